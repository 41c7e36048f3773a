// Uploads through resumable sessions: the session outlives failed attempts
// and restarts, and each attempt first asks it how much it already holds.
#include "transfer/upload.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "account/access_token.h"
#include "drive/drive.h"
#include "persist/persist.h"
#include "transfer/progress.h"
#include "transfer/queue.h"

namespace marovane {

namespace {

std::string code(int status) { return std::to_string(status); }

// The status query. Leaves offset at what the session holds, sets complete
// when Drive already has the whole file, and drops a session that no longer
// answers as a live one.
Error querySession(App& app, TransferItem& item, const std::string& token, int64_t& offset, bool& complete) {
  HttpRequest req;
  req.method = "PUT";
  req.url = item.sessionURL;
  req.headers = {{"Authorization", "Bearer " + token},
                 {"Content-Range", "bytes */" + std::to_string(item.TotalBytes)}};
  req.body = std::string();  // sent with Content-Length: 0
  std::unique_ptr<HttpResponse> resp;
  if (Error err = app.http->send(req, resp)) return err;
  const int status = resp->status();
  const std::string range = resp->header("Range");
  resp.reset();
  if (status == 200 || status == 201) {
    complete = true;
  } else if (status == 308) {
    offset = resumeOffset(range, item.TotalBytes);
  } else {
    app.queue.update(item, [](TransferItem& it) { it.sessionURL.clear(); });
  }
  return {};
}

Error openSession(App& app, TransferItem& item, const std::string& token) {
  ordered_json meta;
  meta["name"] = platform::nativepath::base(item.localPath);
  meta["parents"] = ordered_json::array({item.folderID.empty() ? "root" : item.folderID});
  HttpRequest req;
  req.method = "POST";
  req.url = app.config.driveAPI + "/upload/drive/v3/files?uploadType=resumable&supportsAllDrives=true";
  req.headers = {{"Authorization", "Bearer " + token},
                 {"Content-Type", "application/json; charset=UTF-8"},
                 {"X-Upload-Content-Length", std::to_string(item.TotalBytes)}};
  req.body = encodeJSON(meta);
  std::unique_ptr<HttpResponse> resp;
  if (Error err = app.http->send(req, resp)) return err;
  const int status = resp->status();
  const std::string location = resp->header("Location");
  resp.reset();
  if (status != 200 || location.empty())
    return Error::http(status, "", "Google không mở được phiên tải lên (mã " + code(status) + ")");
  app.queue.update(item, [&](TransferItem& it) { it.sessionURL = location; });
  // The session must survive a crash of the process from now on.
  saveQueue(app);
  return {};
}

}  // namespace

int64_t resumeOffset(const std::string& range, int64_t total) {
  long long last = 0;
  if (range.empty() || std::sscanf(range.c_str(), "bytes=0-%lld", &last) != 1) return 0;
  if (last < 0 || last >= total) return 0;
  return last + 1;
}

Error uploadAttempt(App& app, const TransferItemPtr& itemPtr) {
  TransferItem& item = *itemPtr;
  std::string token;
  if (Error err = getValidAccessToken(app, token)) return err;

  int64_t offset = 0;
  if (!item.sessionURL.empty()) {
    bool complete = false;
    if (Error err = querySession(app, item, token, offset, complete)) return err;
    if (complete) return {};
  }
  if (item.sessionURL.empty()) {
    if (Error err = openSession(app, item, token)) return err;
  }

  std::unique_ptr<platform::InputFile> file;
  if (Error err = platform::openForRead(item.localPath, offset, file)) return err;
  platform::InputFile* raw = file.get();
  progressReader reader(app, itemPtr, offset,
                        [raw](char* buf, size_t len, Error& err) { return raw->read(buf, len, err); });
  const std::string path = item.localPath;
  int64_t remaining = item.TotalBytes - offset;

  HttpRequest req;
  req.method = "PUT";
  req.url = item.sessionURL;  // the session URL alone authorises the data
  if (item.TotalBytes > 0)
    req.headers.emplace_back("Content-Range", "bytes " + std::to_string(offset) + "-" +
                                                  std::to_string(item.TotalBytes - 1) + "/" +
                                                  std::to_string(item.TotalBytes));
  if (remaining > 0) {
    req.bodyLength = remaining;
    // Exactly `remaining` bytes, or the request fails as a network error.
    req.bodySource = [&](char* buf, size_t len, Error& err) -> size_t {
      if (remaining == 0) return 0;
      Error readErr;
      size_t n = reader.Read(buf, static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(len), remaining)), readErr);
      if (readErr) {
        err = readErr.isCancelled() ? readErr : Error::network(readErr.message());
        return 0;
      }
      if (n == 0) {
        err = Error::network("Tệp " + path + " ngắn hơn lúc bắt đầu tải lên");
        return 0;
      }
      remaining -= static_cast<int64_t>(n);
      char probe;
      Error probeErr;
      if (remaining == 0 && raw->read(&probe, 1, probeErr) > 0) {
        err = Error::network("Tệp " + path + " dài hơn lúc bắt đầu tải lên");
        return 0;
      }
      return n;
    };
  } else {
    req.body = std::string();
  }

  app.queue.clearNotice(item);

  std::unique_ptr<HttpResponse> resp;
  if (Error err = app.http->send(req, resp)) return err;
  const int status = resp->status();
  if (status == 200 || status == 201) return {};
  // 308 here: Drive holds less than was sent, so the data was cut short.
  if (status == 308) return Error::network("Google trả mã " + code(status));
  if (status >= 500) return Error::http(status, "", "Google trả mã " + code(status));
  return driveStatusError(*resp, "Tải lên thất bại (mã " + code(status) + "): ");
}

void runUploadTask(App& app, TransferItemPtr itemPtr) {
  TransferItem& item = *itemPtr;
  platform::FileInfo info;
  Error err = platform::statPath(item.localPath, info);
  if (!err && info.isDir) err = Error::localFile(item.localPath + " là một thư mục, không phải tệp");
  if (err) {
    app.queue.fail(item, err);
    return;
  }
  app.queue.update(item, [&](TransferItem& it) {
    // A session belongs to the version of the file it was opened for.
    if (!it.sessionURL.empty() && (info.size != it.TotalBytes || info.modTime != it.localModTime))
      it.sessionURL.clear();
    it.TotalBytes = info.size;
    it.localModTime = info.modTime;
  });
  if (runAttempts(app, item, [&] { return uploadAttempt(app, itemPtr); }, {})) return;
  app.queue.finish(item);
}

}  // namespace marovane
