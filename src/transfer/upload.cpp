// Uploads through resumable sessions: the session outlives failed attempts
// and restarts, and each attempt first asks it how much it already holds.
#include "transfer/upload.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "account/access_token.h"
#include "drive/drive.h"
#include "drive/drive_answer.h"
#include "persist/persist.h"
#include "transfer/progress.h"
#include "transfer/queue.h"

namespace marovane {

namespace {

std::string code(int status) { return std::to_string(status); }

// The status query. Leaves offset at what the session holds, sets complete
// when Drive already has the whole file, and drops the session only when
// Google says it is gone (404, 410). A 401 renews the token and asks again.
Error querySession(App& app, TransferItem& item, std::string& token, int64_t& offset, bool& complete) {
  for (bool renewed = false;;) {
    HttpRequest req;
    req.method = "PUT";
    req.url = item.sessionURL;
    req.headers = {{"Authorization", "Bearer " + token},
                   {"Content-Range", "bytes */" + std::to_string(item.TotalBytes)}};
    req.body = std::string();  // sent with Content-Length: 0
    std::unique_ptr<HttpResponse> resp;
    if (Error err = app.http->send(req, resp)) return err;
    const int status = resp->status();
    if (status == 200 || status == 201) {
      complete = true;
      return {};
    }
    if (status == 308) {
      offset = resumeOffset(resp->header("Range"), item.TotalBytes);
      return {};
    }
    if (status == 404 || status == 410) {
      app.queue.update(item, [](TransferItem& it) { it.sessionURL.clear(); });
      return {};
    }
    const DriveAnswer a = readDriveAnswer(*resp, 2048, false);
    resp.reset();
    if (status == 401 && !renewed) {
      renewed = true;
      if (Error err = renewRejectedToken(app, token, token)) return err;
      continue;
    }
    std::string text = reasonMessage(a);
    if (text.empty()) text = "Tải lên thất bại (mã " + code(status) + "): " + a.message;
    return answerError(a, text);
  }
}

Error openSession(App& app, TransferItem& item, std::string& token) {
  ordered_json meta;
  meta["name"] = platform::nativepath::base(item.localPath);
  meta["parents"] = ordered_json::array({item.folderID.empty() ? "root" : item.folderID});
  for (bool renewed = false;;) {
    HttpRequest req;
    req.method = "POST";
    req.url = app.config.driveAPI + "/upload/drive/v3/files?uploadType=resumable&supportsAllDrives=true";
    req.headers = {{"Authorization", "Bearer " + token},
                   {"Content-Type", "application/json; charset=UTF-8"},
                   {"X-Upload-Content-Length", std::to_string(item.TotalBytes)}};
    if (std::string keys = app.resourceKeys.header({item.folderID}); !keys.empty())
      req.headers.emplace_back("X-Goog-Drive-Resource-Keys", keys);
    req.body = encodeJSON(meta);
    std::unique_ptr<HttpResponse> resp;
    if (Error err = app.http->send(req, resp)) return err;
    const int status = resp->status();
    const std::string location = resp->header("Location");
    if (status == 200 && !location.empty()) {
      resp.reset();
      app.queue.update(item, [&](TransferItem& it) { it.sessionURL = location; });
      // The session must survive a crash of the process from now on.
      saveQueue(app);
      return {};
    }
    const DriveAnswer a = readDriveAnswer(*resp, 2048, false);
    resp.reset();
    if (status == 401 && !renewed) {
      renewed = true;
      if (Error err = renewRejectedToken(app, token, token)) return err;
      continue;
    }
    std::string text = reasonMessage(a);
    if (text.empty())
      text = "Google không mở được phiên tải lên (mã " + code(status) + ")" +
             (a.message.empty() ? "" : ": " + a.message);
    return answerError(a, text);
  }
}

// One request round of an attempt: query or open the session, send the data.
// sessionGone: the data request found the session expired; it was dropped.
Error sendOnce(App& app, const TransferItemPtr& itemPtr, std::string& token, bool& sessionGone);

}  // namespace

int64_t resumeOffset(const std::string& range, int64_t total) {
  long long last = 0;
  if (range.empty() || std::sscanf(range.c_str(), "bytes=0-%lld", &last) != 1) return 0;
  if (last < 0 || last >= total) return 0;
  return last + 1;
}

Error uploadAttempt(App& app, const TransferItemPtr& itemPtr) {
  std::string token;
  if (Error err = getValidAccessToken(app, token)) return err;
  // A session that expired while its data was sent is replaced at once.
  bool sessionGone = false;
  Error err = sendOnce(app, itemPtr, token, sessionGone);
  if (sessionGone) err = sendOnce(app, itemPtr, token, sessionGone);
  return err;
}

namespace {

Error sendOnce(App& app, const TransferItemPtr& itemPtr, std::string& token, bool& sessionGone) {
  TransferItem& item = *itemPtr;
  sessionGone = false;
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
        err = readErr.isCancelled() ? readErr : Error::network(readErr.message()).withDetail(readErr.detail());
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
  if (status == 308) return Error::network("Google nhận thiếu dữ liệu (mã " + code(status) + ")");
  const DriveAnswer a = readDriveAnswer(*resp, 2048, false);
  if (status == 404 || status == 410) {
    app.queue.update(item, [](TransferItem& it) { it.sessionURL.clear(); });
    sessionGone = true;
    // Transient: the next attempt opens a new session.
    return Error::network("Phiên tải lên đã hết hạn (mã " + code(status) + ")");
  }
  std::string text = reasonMessage(a);
  if (text.empty()) text = "Tải lên thất bại (mã " + code(status) + "): " + a.message;
  return answerError(a, text);
}

}  // namespace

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
