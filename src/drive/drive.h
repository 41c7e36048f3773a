// Drive metadata access: the one request function, listings and folder
// creation. Stateless; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "base/error.h"
#include "base/json_out.h"

namespace marovane {

inline constexpr const char* kFolderMime = "application/vnd.google-apps.folder";
inline constexpr const char* kGoogleAppsPrefix = "application/vnd.google-apps.";
inline constexpr const char* kShortcutMime = "application/vnd.google-apps.shortcut";

// A Drive file resource as read.
struct apiFile {
  std::string ID, Name, MimeType, Size, WebViewLink, ModifiedTime;
  std::optional<bool> CanDownload;  // capabilities.canDownload
  std::string ResourceKey;
  // shortcutDetails of a shortcut
  std::string TargetID, TargetMimeType, TargetResourceKey;
};

// One Drive entry as the page receives it.
struct DriveItem {
  std::string ID, Name, MimeType;
  int64_t Size = 0;
  bool IsDir = false, IsGoogleDoc = false;
  std::string WebViewLink, ModifiedTime;
  bool CanDownload = true;
  // A shortcut: the item it points to, which opening and downloading use
  // (ID stays the shortcut's own, for rename and delete). Kind and type are
  // the target's.
  std::string ShortcutTarget;
};

// Members of the wrong type read as absent.
apiFile apiFileFromJSON(const json& j);
DriveItem toItem(const apiFile& f);
// Remembers the resource keys a file resource carries (its own, and its
// shortcut target's).
void rememberResourceKeys(App& app, const apiFile& f);
// Record order: id, name, mime_type, size, is_dir, is_google_doc,
// web_view_link, modified_time, can_download, then shortcut_target_id for
// shortcuts only.
ordered_json driveItemJSON(const DriveItem& item);

// The leading decimal integer of s (optional sign); 0 when there is none or
// it does not fit.
int64_t leadingInt64(std::string_view s);
// The text member key of an object, or "" (absent, wrong type, not an object).
std::string jsonText(const json& j, const char* key);

// app.config.driveAPI + path, then "?" and the query form-encoded with keys in
// ascending order (nothing appended when the query is empty).
std::string driveURL(const App& app, const std::string& path,
                     const std::map<std::string, std::string>& query = {});

// One metadata call: bearer token, optional JSON body (keys ascending),
// optional reply decoded while it streams in (null reads as {}). Errors are
// the user's sentences; a failure to reach Drive, or a body cut while read,
// has ErrorKind::Network; an error status has ErrorKind::Http (NotFound for
// 404) with Google's reasons.
// A rate limit, a passing server failure or a network failure is repeated,
// up to kDriveCallAttempts in all, after waits of 1, 2, 4, 8 s (jittered, or
// Retry-After when longer) through app.clock. Before each repeat,
// beforeRepeat (when given) may find what the failed attempt did after all:
// true ends the call as a success with that reply. A 401 renews the token
// once and repeats once. A DELETE repeated after a failure succeeds on 404.
// The resource keys known for the items the URL names go along.
inline constexpr int kDriveCallAttempts = 5;
using RepeatCheck = std::function<bool(json& reply)>;
Error driveCall(App& app, const std::string& method, const std::string& url, const json* body, json* out,
                const RepeatCheck& beforeRepeat = {});
// The Drive items a request URL names: the id of "/drive/v3/files/ID..." and
// the folder of a "'ID' in parents" query.
std::vector<std::string> driveIDsInURL(const std::string& url);
// An error for a response with an error status: lead followed by the
// "message" of Google's error document within the first 2,048 bytes of the
// body (nothing when there is none), with the status and Google's reasons.
// Does not close the response.
Error driveStatusError(HttpResponse& resp, const std::string& lead);
// Decodes the first JSON value of a body as it streams in.
Error decodeJSONReply(HttpResponse& resp, json& out);

// A name search hit with the id and name of the folder that holds it (the
// name empty when it could not be read, or past the lookups allowed).
struct DriveSearchHit {
  DriveItem item;
  std::string parentID, parentName;
};
// Up to 100 entries of the user's Drive (shared drives included) whose name
// contains text, not trashed.
Error searchDriveNames(App& app, const std::string& text, std::vector<DriveSearchHit>& hits);

// All entries of one Drive place, all pages. On failure items is left empty.
Error listDriveChildren(App& app, const std::string& folderID, const std::string& location,
                        std::vector<DriveItem>& items);
// The request bodies of "/api/drive/mkdir", "/api/drive/rename" and
// "/api/drive/delete". A body that is not a JSON object reads as {}; a member
// of the wrong type reads as absent; names come trimmed of white space.
struct mkdirRequest {
  std::string name, parentID;
};
struct renameRequest {
  std::string fileID, name;
};
struct deleteRequest {
  std::vector<std::string> fileIDs;
  bool permanent = false;
};
mkdirRequest decodeMkdirRequest(const std::string& body);
renameRequest decodeRenameRequest(const std::string& body);
deleteRequest decodeDeleteRequest(const std::string& body);

// The account's name, address and storage figures (0 when not told).
struct DriveAbout {
  std::string name, email;
  int64_t limit = 0, usage = 0;
};
Error driveAbout(App& app, DriveAbout& out);
Error renameDriveItem(App& app, const std::string& fileID, const std::string& name);
// Lets anyone with the link read the item; link is its web address.
Error shareDriveItem(App& app, const std::string& fileID, std::string& link);
// Moves each item to the bin, or deletes it for good; the error holds every
// failure's sentence, one a line.
Error deleteDriveItems(App& app, const std::vector<std::string>& fileIDs, bool permanent);

// Creates a folder under parentID ("" = "root"); returns its ID ("" on failure).
Error createDriveFolder(App& app, const std::string& name, const std::string& parentID, std::string& newID);

}  // namespace marovane
