// A fake Google service on loopback: OAuth endpoints, Drive v3 metadata,
// media downloads, resumable uploads and the update manifest, with faults
// injected on demand. Tests start it in-process; fake_google is the
// standalone executable.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace fake {

// A fault applied to matching requests. Matching: method ("" any), path
// prefix ("" any) and a text the raw query must contain ("" any).
struct Fault {
  std::string method;
  std::string pathPrefix;
  std::string queryContains;
  int skip = 0;    // let this many matching requests through first (the k-th request: skip = k-1)
  int times = 1;   // applications left; -1 forever
  int status = 0;  // answer with this status instead of the real handler
  std::string body;  // with status: the body; empty gives a Drive error document
  bool emptyBody = false;  // with status: answer with no body at all
  std::string contentType = "application/json; charset=UTF-8";
  long delayMs = 0;      // wait before handling
  int64_t cutAfter = -1; // send only this many bytes of the real body, then drop the connection
  bool ignoreRange = false;  // media: answer 200 with the whole file despite a Range header
  int64_t holdAfter = -1;    // send this many bytes of the real body, then wait for releaseHeld()
  // Uploads: applied by the upload handler to data requests only (status
  // queries pass), after their body was read, so the connection stays sound.
  bool uploadData = false;
  // With uploadData: keep only this many bytes of the body, then drop the
  // connection; with holdCut, first wait for releaseHeld().
  int64_t cutRequestAfter = -1;
  bool holdCut = false;
};

struct FakeFile {
  std::string id;
  std::string name;
  std::string mimeType = "application/octet-stream";
  std::vector<std::string> parents;  // "root" stands for My Drive's top
  std::string content;
  std::string modifiedTime = "2026-01-02T03:04:05.000Z";
  bool trashed = false;
  bool canDownload = true;
  bool sharedWithMe = false;
  bool hasSize = true;  // folders and Google documents report no size
  std::string webViewLink;  // derived from the id when empty
};

struct SharedDrive {
  std::string id;
  std::string name;
};

struct UploadSession {
  std::string id;
  std::string name;
  std::string parent;
  std::string mimeType;
  int64_t total = -1;
  std::string data;
  bool expired = false;      // answers expiredStatus
  int expiredStatus = 404;   // 404 or 410
  std::string fileID;        // set when complete
  std::vector<std::string> contentRanges;  // of every PUT, in order ("" when absent)
};

struct OAuthGrant {
  std::string code, challenge, redirectURI, clientID;
};

class FakeGoogle {
 public:
  FakeGoogle();
  ~FakeGoogle();

  // Binds 127.0.0.1 on the given port (0: any) and serves on a thread.
  bool start(int port = 0);
  void stop();
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void addFault(const Fault& f);
  void clearFaults();
  // Every request seen: "METHOD path?query".
  std::vector<std::string> requests();
  // Every request seen as sent: "METHOD target" (query raw, in its order).
  std::vector<std::string> rawRequests();
  void clearRequests();

  // --- state, guarded by mu -----------------------------------------------
  std::mutex mu;
  std::map<std::string, FakeFile> files;  // by id
  std::vector<SharedDrive> drives;
  std::map<std::string, UploadSession> uploads;
  std::vector<std::string> permissions;  // "fileID:role:type"
  // OAuth
  std::string clientID = "test-client";
  std::string clientSecret = "test-secret";
  bool refuseAuthorization = false;   // authorization endpoint redirects with error=access_denied
  std::map<std::string, OAuthGrant> codes;  // code -> grant
  std::map<std::string, std::string> refreshTokens;  // refresh token -> client id
  std::string lastAccessToken;
  int64_t expiresIn = 3599;
  int tokenRequests = 0;
  std::string lastTokenBody;  // the form of the last token request, as sent
  // about
  std::string userName = "Người Dùng Thử";
  std::string userEmail = "nguoidung@example.com";
  int64_t quotaLimit = 16106127360;  // 0: unlimited (no "limit" member)
  int64_t quotaUsage = 1073741824;
  // update manifest
  int manifestStatus = 200;
  std::string manifestBody;  // served as is at /marovane/latest.json
  long manifestDelayMs = 0;
  httplib::Headers manifestRequestHeaders;  // of the last manifest request
  // media: the Range header of each alt=media request, "" when none
  std::vector<std::string> mediaRanges;
  // paging of files.list (and drives.list) when the request gives no pageSize smaller
  int maxPageSize = 1000;
  // Media and upload bodies move at most this fast (0: unlimited), as over a
  // real connection. Set before start().
  int64_t bytesPerSecond = 0;
  // Called after every request that may change the state (any method but
  // GET and HEAD), before its answer is sent. Set before start().
  std::function<void()> afterChange;
  std::atomic<int64_t> nextID{1};

  // Adds a file (content given) or folder; returns its id.
  std::string addFile(const std::string& name, const std::string& parent, const std::string& content,
                      const std::string& mimeType = "application/octet-stream");
  std::string addFolder(const std::string& name, const std::string& parent);
  std::string newID(const char* prefix = "f");

  // Lets every body held by a holdAfter fault go on (and later ones pass).
  void releaseHeld();

  // Faults: the matching fault for this request, consumed; or none.
  bool takeFault(const httplib::Request& req, Fault& out);
  // The matching uploadData fault, consumed; or none.
  bool takeUploadDataFault(const httplib::Request& req, Fault& out);
  // Blocks until releaseHeld().
  void waitHeld();
  // Sleeps as long as n bytes take at bytesPerSecond.
  void pace(size_t n) const;

 private:
  httplib::Server svr_;
  std::thread thread_;
  int port_ = 0;
  std::mutex faultMu_;
  std::vector<std::pair<Fault, int>> faults_;  // fault, matches seen
  std::vector<std::string> requests_;
  std::vector<std::string> rawRequests_;
  std::mutex holdMu_;
  std::condition_variable holdCv_;
  bool released_ = false;
};

// Route groups, one file each.
void registerOAuthRoutes(FakeGoogle& g, httplib::Server& s);
void registerDriveMetaRoutes(FakeGoogle& g, httplib::Server& s);
void registerUploadRoutes(FakeGoogle& g, httplib::Server& s);
void registerManifestRoutes(FakeGoogle& g, httplib::Server& s);
// GET /drive/v3/files/ID is shared: alt=media goes to the media handler.
void serveFileMetadata(FakeGoogle& g, const std::string& id, const httplib::Request& req, httplib::Response& res);
void serveFileMedia(FakeGoogle& g, const std::string& id, const httplib::Request& req, httplib::Response& res);

// A Drive error document.
std::string driveErrorBody(int status, const std::string& message);
// Answers 401 and returns false unless the request carries
// "Bearer " + lastAccessToken (any token while that is empty).
bool checkBearer(FakeGoogle& g, const httplib::Request& req, httplib::Response& res);

}  // namespace fake
