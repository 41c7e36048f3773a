// Uploads through resumable sessions: the session outlives failed attempts
// and restarts, and each attempt first asks it how much it already holds.
#include "transfer/upload_run.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "app/log.h"
#include "base/rfc3339.h"
#include "drive/drive.h"
#include "drive/drive_answer.h"
#include "persist/persist.h"
#include "platform/paths.h"
#include "transfer/attempts.h"
#include "transfer/checksum.h"
#include "transfer/drop.h"
#include "transfer/queue.h"
#include "transfer/source_check.h"
#include "transfer/upload_body.h"

namespace marovane {

namespace {

std::string code(int status) { return std::to_string(status); }

// The entry's progress as the queue holds it now; this run is the only one
// that changes its session, target and size.
TransferProgress now(App& app, const TransferItem& item) { return app.queue.snapshot(item); }

constexpr const char* kIdentical = "đã có trên Google Drive với nội dung giống hệt";
constexpr const char* kNewRevision = "đã thành phiên bản mới của tệp cùng tên trên Google Drive";

// Drive's file made by the session, from a final answer ("id" member).
std::string createdFileID(HttpResponse& resp) {
  std::string body;
  if (resp.readAll(body, 64 * 1024)) return {};
  json j = json::parse(body, nullptr, false);
  if (!j.is_object() || !j.contains("id") || !j["id"].is_string()) return {};
  return j["id"].get<std::string>();
}

// A Drive file that is neither the old content nor the new. A delete that
// fails leaves it in the user's Drive, so it is logged; the upload goes on
// either way, since the next session makes a whole file beside it.
void deleteMixedFile(App& app, const std::string& fileID) {
  if (Error err = driveCall(app, fileRequest(app, "DELETE", fileID), nullptr, nullptr))
    logLine("Không xoá được tệp " + fileID + " có nội dung lẫn cũ và mới trên Google Drive: " + err.message());
}

// Compares the Drive file's checksum with what was read (SHA-256 when Drive
// gives it, else MD5 of the file read again). A file whose bytes
// differ is removed from Drive: it is neither the old nor the new content.
// A new revision of the user's file is never deleted: the next one replaces
// its content, and Drive keeps the earlier ones.
Error verifyCreated(App& app, TransferItem& item, const std::string& fileID, ContentHash& hash, UploadCheck* check) {
  const bool ours = now(app, item).updateID.empty();
  if (sourceChanged(item.job.localPath, check->snapshot)) {
    // The Drive file may hold old bytes and new: the next session replaces it.
    if (!fileID.empty() && ours) deleteMixedFile(app, fileID);
    return check->markChanged();
  }
  if (fileID.empty()) return {};  // nothing to ask about; the sizes matched
  json reply;
  if (Error err = driveCall(app, fileRequest(app, "GET", fileID, {{"fields", "md5Checksum,sha256Checksum"}}), nullptr,
                            &reply))
    return err;
  DriveChecksum drive = checksumOf(reply);
  if (!drive.known()) return {};
  if (!drive.sha256.empty()) {
    if (hash.matches(drive)) return {};
  } else {
    // Drive gave MD5 alone: the file is read once more for it (from the
    // page cache, as a rule, so soon after it was sent), and must still be
    // the file that was sent.
    ContentHash md5{ContentHash::Md5Only{}};
    if (!hashFilePrefix(item.job.localPath, now(app, item).totalBytes, md5) && md5.matches(drive) &&
        !sourceChanged(item.job.localPath, check->snapshot))
      return {};
  }
  if (ours) deleteMixedFile(app, fileID);
  return check->markChanged();
}

// The status query. Leaves offset at what the session holds, sets complete
// when Drive already has the whole file, and drops the session only when
// Google says it is gone (404, 410).
Error querySession(App& app, TransferItem& item, int64_t& offset, bool& complete, std::string* fileID) {
  const TransferProgress progress = now(app, item);
  DriveRequest req;
  req.method = "PUT";
  req.url = progress.sessionURL;
  req.headers = {{"Content-Range", "bytes */" + std::to_string(progress.totalBytes)}};
  req.body = std::string();  // sent with Content-Length: 0
  std::unique_ptr<HttpResponse> resp;
  if (Error err = openDrive(app, req, resp)) return err;
  const int status = resp->status();
  if (status == 200 || status == 201) {
    complete = true;
    if (fileID) *fileID = createdFileID(*resp);
    return {};
  }
  if (status == 308) {
    offset = resumeOffset(resp->header("Range"), progress.totalBytes);
    return {};
  }
  if (status == 404 || status == 410) {
    app.queue.update(item, [](TransferProgress& it) { it.sessionURL.clear(); });
    return {};
  }
  const DriveAnswer a = readDriveAnswer(*resp, 2048, false);
  std::string text = reasonMessage(a);
  if (text.empty()) text = "Tải lên thất bại (mã " + code(status) + "): " + a.message;
  return answerError(a, text);
}

// A session for a new file (files.create), or for a new revision of the
// Drive file the entry replaces (files.update: same file, name and place).
Error openSession(App& app, TransferItem& item) {
  ordered_json meta = ordered_json::object();
  const DriveQuery query = {{"uploadType", "resumable"}, {"supportsAllDrives", "true"}};
  const TransferProgress progress = now(app, item);
  DriveRequest req;
  if (progress.updateID.empty()) {
    const std::string parent = item.job.folderID.empty() ? "root" : item.job.folderID;
    meta["name"] = platform::nativepath::base(item.job.localPath);
    meta["parents"] = ordered_json::array({parent});
    req = driveRequest(app, "POST", "/upload/drive/v3/files", query, {parent});
  } else {
    req = driveRequest(app, "PATCH", "/upload/drive/v3/files/" + pathEscape(progress.updateID), query, {progress.updateID});
  }
  // The Drive file keeps the local file's time, as a copy on disk would.
  if (progress.localModTime != WallTime{}) meta["modifiedTime"] = formatRFC3339(progress.localModTime, 0);
  req.headers = {{"Content-Type", "application/json; charset=UTF-8"},
                 {"X-Upload-Content-Length", std::to_string(progress.totalBytes)}};
  req.body = encodeJSON(meta);
  std::unique_ptr<HttpResponse> resp;
  if (Error err = openDrive(app, req, resp)) return err;
  const int status = resp->status();
  const std::string location = resp->header("Location");
  if (status == 200 && !location.empty()) {
    resp.reset();
    app.queue.update(item, [&](TransferProgress& it) { it.sessionURL = location; });
    // The session must survive a crash of the process from now on.
    saveQueue(app);
    return {};
  }
  if (status == 404 && !progress.updateID.empty()) {
    // The file it was to replace is gone: a new one is made instead.
    resp.reset();
    app.queue.update(item, [](TransferProgress& it) { it.updateID.clear(); });
    return openSession(app, item);
  }
  const DriveAnswer a = readDriveAnswer(*resp, 2048, false);
  std::string text = reasonMessage(a);
  if (text.empty())
    text = "Google không mở được phiên tải lên (mã " + code(status) + ")" +
           (a.message.empty() ? "" : ": " + a.message);
  return answerError(a, text);
}

// One request round of an attempt: query or open the session, send the data.
// sessionGone: the data request found the session expired; it was dropped.
Error sendOnce(App& app, const TransferItemPtr& itemPtr, bool& sessionGone, UploadCheck* check);

}  // namespace

int64_t resumeOffset(const std::string& range, int64_t total) {
  long long last = 0;
  if (range.empty() || std::sscanf(range.c_str(), "bytes=0-%lld", &last) != 1) return 0;
  if (last < 0 || last >= total) return 0;
  return last + 1;
}

Error uploadAttempt(App& app, const TransferItemPtr& itemPtr, UploadCheck* check) {
  // A session that expired while its data was sent is replaced at once.
  bool sessionGone = false;
  Error err = sendOnce(app, itemPtr, sessionGone, check);
  if (sessionGone) err = sendOnce(app, itemPtr, sessionGone, check);
  return err;
}

namespace {

Error sendOnce(App& app, const TransferItemPtr& itemPtr, bool& sessionGone, UploadCheck* check) {
  TransferItem& item = *itemPtr;
  sessionGone = false;
  ContentHash hash{ContentHash::Sha256Only{}};
  auto stale = [&] { return check && sourceChanged(item.job.localPath, check->snapshot); };
  int64_t offset = 0;
  if (!now(app, item).sessionURL.empty()) {
    if (stale()) return check->markChanged();
    bool complete = false;
    std::string fileID;
    if (Error err = querySession(app, item, offset, complete, check ? &fileID : nullptr)) return err;
    if (complete) {
      if (!check) return {};
      if (hashFilePrefix(item.job.localPath, now(app, item).totalBytes, hash)) return check->markChanged();
      return verifyCreated(app, item, fileID, hash, check);
    }
  }
  if (now(app, item).sessionURL.empty()) {
    if (stale()) return check->markChanged();
    if (Error err = openSession(app, item)) return err;
  }
  // The hash covers the whole file: the bytes Drive already holds first.
  if (check && offset > 0 && hashFilePrefix(item.job.localPath, offset, hash)) return check->markChanged();
  if (stale()) return check->markChanged();

  std::unique_ptr<platform::InputFile> file;
  if (Error err = platform::openForRead(item.job.localPath, offset, file)) return err;
  // What the handle reads must be the file examined a moment ago: one
  // swapped in between is looked at again (and refused if it is a link).
  uint64_t device = 0, inode = 0;
  if (!file->identity(device, inode)) return Error::localFile("Không xem được tệp nguồn " + item.job.localPath);
  if (check && (device != check->snapshot.device || inode != check->snapshot.inode)) return check->markChanged();
  // Declared after hash and before body: it stops before either goes.
  std::optional<HashPipe> pipe;
  if (check) pipe.emplace(hash);
  UploadBody body(app, itemPtr, std::move(file), offset, check, pipe ? &*pipe : nullptr);

  const TransferProgress progress = now(app, item);
  HttpRequest req;
  req.method = "PUT";
  req.url = progress.sessionURL;  // the session URL alone authorises the data
  if (progress.totalBytes > 0)
    req.headers.emplace_back("Content-Range", "bytes " + std::to_string(offset) + "-" +
                                                  std::to_string(progress.totalBytes - 1) + "/" +
                                                  std::to_string(progress.totalBytes));
  if (body.length() > 0) {
    req.bodyLength = body.length();
    req.bodySource = [&body](char* buf, size_t len, Error& err) { return body.read(buf, len, err); };
  } else {
    req.body = std::string();
  }

  app.queue.clearNotice(item);

  std::unique_ptr<HttpResponse> resp;
  if (Error err = app.http->send(req, resp)) return err;
  const int status = resp->status();
  if (status == 200 || status == 201) {
    if (!check) return {};
    pipe->finish();
    const std::string fileID = createdFileID(*resp);
    resp.reset();
    return verifyCreated(app, item, fileID, hash, check);
  }
  // 308 here: Drive holds less than was sent, so the data was cut short.
  if (status == 308) return Error::network("Google nhận thiếu dữ liệu (mã " + code(status) + ")");
  const DriveAnswer a = readDriveAnswer(*resp, 2048, false);
  if (status == 404 || status == 410) {
    app.queue.update(item, [](TransferProgress& it) { it.sessionURL.clear(); });
    sessionGone = true;
    // Transient: the next attempt opens a new session.
    return Error::network("Phiên tải lên đã hết hạn (mã " + code(status) + ")");
  }
  std::string text = reasonMessage(a);
  if (text.empty()) text = "Tải lên thất bại (mã " + code(status) + "): " + a.message;
  return answerError(a, text);
}

}  // namespace

namespace {

void dropOlderSession(App& app, TransferItem& item) {
  std::string fileID;
  int64_t offset = 0;
  bool complete = false;
  if (!querySession(app, item, offset, complete, &fileID) && complete && !fileID.empty() && now(app, item).updateID.empty())
    deleteMixedFile(app, fileID);
  app.queue.update(item, [](TransferProgress& it) { it.sessionURL.clear(); });
}

// Where a file goes that has a namesake in its Drive folder (exactly one,
// with binary content): the same bytes (Drive's MD5 against the local
// file's) end the entry as identical; other bytes become a new revision of
// it. Otherwise a new file: two namesakes cannot tell which one is meant.
Error chooseTarget(App& app, TransferItem& item, bool& identical) {
  identical = false;
  std::vector<NamedItem> named;
  if (Error err = findNamedItems(app, item.job.folderID, platform::nativepath::base(item.job.localPath), named)) return err;
  std::erase_if(named, [](const NamedItem& n) { return n.mimeType.rfind(kGoogleAppsPrefix, 0) == 0; });
  if (named.size() != 1) return {};
  const NamedItem& same = named.front();
  const int64_t total = now(app, item).totalBytes;
  if (same.size == total && !same.md5.empty()) {
    ContentHash hash{ContentHash::Md5Only{}};
    if (!hashFilePrefix(item.job.localPath, total, hash) && hash.matches(DriveChecksum{"", same.md5})) {
      identical = true;
      return {};
    }
  }
  app.queue.update(item, [&](TransferProgress& it) { it.updateID = same.id; });
  return {};
}

}  // namespace

void runUploadTask(App& app, TransferItemPtr itemPtr) {
  TransferItem& item = *itemPtr;
  UploadCheck check;
  Error snapErr = takeSnapshot(item.job.localPath, check.snapshot);
  if (!snapErr) snapErr = checkPlannedSource(item, check.snapshot);
  if (snapErr) {
    app.queue.fail(item, droppedSourceError(app, item.job.localPath, std::move(snapErr)));
    return;
  }
  const SourceSnapshot& info = check.snapshot;
  // A session belongs to the version of the file it was opened for; a Drive
  // file it already made (the program stopped before it could check) holds
  // that older version and is replaced.
  if (const TransferProgress last = now(app, item);
      !last.sessionURL.empty() && (info.size != last.totalBytes || info.modTime != last.localModTime))
    dropOlderSession(app, item);
  app.queue.update(item, [&](TransferProgress& it) {
    it.totalBytes = info.size;
    it.localModTime = info.modTime;
  });
  // A source that changes is sent once more from its new content, in a new
  // session; a second change fails the entry.
  int restarts = 0;
  const TransferProgress start = now(app, item);
  bool targetChosen = !start.sessionURL.empty() || !start.updateID.empty(), identical = false;
  auto attempt = [&]() -> Error {
    if (!targetChosen) {
      if (Error err = chooseTarget(app, item, identical)) return err;
      targetChosen = true;
      if (identical) return {};
    }
    for (;;) {
      check.changed = false;
      Error err = uploadAttempt(app, itemPtr, &check);
      if (!check.changed) return err;
      if (restarts++ >= 1) return Error::localFile(kSourceChanged);
      if (Error err = takeSnapshot(item.job.localPath, check.snapshot)) return err;
      if (Error err = checkPlannedSource(item, check.snapshot)) return err;
      app.queue.update(item, [&](TransferProgress& it) {
        it.sessionURL.clear();
        it.totalBytes = info.size;
        it.localModTime = info.modTime;
        it.doneBytes = 0;
        it.progressPct = 0;
      });
    }
  };
  if (runAttempts(app, item, attempt, {})) return;
  if (identical) {
    app.queue.update(item, [](TransferProgress& it) { it.errorMsg = kIdentical; });
    app.queue.skip(item);
    return;
  }
  app.queue.finish(item, now(app, item).updateID.empty() ? "" : kNewRevision);
}

}  // namespace marovane
