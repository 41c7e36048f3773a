// Downloads into a part file beside the destination, resumed with Range.
#include "transfer/download.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "account/access_token.h"
#include "app/log.h"
#include "drive/drive.h"
#include "drive/drive_answer.h"
#include "transfer/local_files.h"
#include "transfer/progress.h"
#include "transfer/queue.h"

namespace marovane {

namespace {

constexpr size_t kCopyBuffer = 32 * 1024;

std::string fileURL(App& app, const std::string& fileID, const std::string& query) {
  return app.config.driveAPI + "/drive/v3/files/" + pathEscape(fileID) + "?" + query;
}

// Picks a free numbered destination and takes it for the entry. The disk is
// looked at without the queue's lock; taking the name is checked again
// under it, so two downloads never end up with the same one.
Error renumberDestination(App& app, TransferItem& item, std::string& destination) {
  // A false from takeDestination means the name was claimed after the busy list was copied, so the
  // next round copies the list anew. The caller's destination changes only on success.
  for (;;) {
    std::vector<std::string> busy = app.queue.busyDestinations();
    std::string next;
    Error err = uniquePath(destination, next, [&busy](const std::string& c) {
      return std::find(busy.begin(), busy.end(), c) != busy.end();
    });
    if (err) return err;
    if (app.queue.takeDestination(item, next)) {
      destination = next;
      return {};
    }
  }
}

// The Drive file's modification time; a changed file invalidates the part
// file's bytes. A failed request changes nothing.
void checkModifiedTime(App& app, TransferItem& item, const std::string& partPath) {
  json reply;
  if (driveCall(app, "GET", fileURL(app, item.fileID, "fields=modifiedTime&supportsAllDrives=true"), nullptr, &reply))
    return;
  std::string modified;
  if (reply.is_object() && reply.contains("modifiedTime") && reply["modifiedTime"].is_string())
    modified = reply["modifiedTime"].get<std::string>();
  // Compared before the update below overwrites the old time. On a first run no time is known, so
  // an existing part file is kept.
  if (!item.driveModified.empty() && item.driveModified != modified) removeFile(partPath);
  app.queue.update(item, [&](TransferItem& it) { it.driveModified = modified; });
}

// Serves the request header and the check of its answer: offset 500 gives "bytes=500-" and "bytes
// 500-". The closing dash keeps 500 from matching 5000.
std::string rangeStartText(const char* prefix, int64_t offset) { return prefix + std::to_string(offset) + "-"; }

}  // namespace

std::string mediaURL(App& app, const std::string& fileID, bool acknowledgeAbuse) {
  return fileURL(app, fileID,
                 acknowledgeAbuse ? "alt=media&supportsAllDrives=true&acknowledgeAbuse=true"
                                  : "alt=media&supportsAllDrives=true");
}

bool acknowledgeAbuseAfter(const std::string& fileID, const DriveAnswer& refused, std::atomic<bool>& acknowledged) {
  if (refused.status != 403 || !hasReason(refused, "cannotDownloadAbusiveFile")) return false;
  // The exchange lets just one caller write the log line, even when several requests of the entry
  // meet the refusal together.
  if (!acknowledged.exchange(true))
    logLine("Google gắn cờ lạm dụng cho tệp " + fileID + "; tải theo yêu cầu của người dùng");
  return true;
}

void deletePartFiles(App& app, const std::vector<std::string>& destinations) {
  for (const auto& d : destinations) {
    removeFile(partPathFor(d));
    removeFile(rangeRecordPathFor(d));
  }
  // The names are released last: a new download taking one earlier could have its fresh part file
  // deleted by the loop above.
  app.queue.cleaned(destinations);
}

// offset must equal the part file's present size, since resumed bytes are appended without
// seeking. The request loop settles token and abuse refusals, then the status decides between
// appending, starting over and failing.
Error downloadFrom(App& app, const TransferItemPtr& itemPtr, const std::string& partPath, int64_t offset) {
  TransferItem& item = *itemPtr;
  // A part file that is already whole needs no request; a range starting at the end, such as byte
  // 1000 of 1000, would be answered with 416. A total of 0 means the size is unknown.
  if (item.TotalBytes > 0 && offset == item.TotalBytes) return {};

  std::string token;
  if (Error err = getValidAccessToken(app, token)) return err;

  // A 401 renews the token once (revoked, or the local clock is wrong).
  std::unique_ptr<HttpResponse> resp;
  const std::string keys = app.resourceKeys.header({item.fileID});
  std::atomic<bool> acknowledge{false};
  bool renewed = false;
  // Each of the two repeats can happen once, so at most three requests go out. The URL and headers
  // are rebuilt every round because the token or the acknowledgement may have changed.
  for (;;) {
    HttpRequest req;
    req.url = mediaURL(app, item.fileID, acknowledge.load());
    req.headers.emplace_back("Authorization", "Bearer " + token);
    if (!keys.empty()) req.headers.emplace_back("X-Goog-Drive-Resource-Keys", keys);
    if (offset > 0) req.headers.emplace_back("Range", rangeStartText("bytes=", offset));
    resp.reset();
    if (Error err = app.http->send(req, resp)) return err;
    const int status = resp->status();
    // 416 leaves the loop with the good answers because it needs the part file removed, which is
    // done below.
    if (status < 400 || status == 416) break;
    DriveAnswer answer = readDriveAnswer(*resp, 2048, false);
    if (status == 401 && !renewed) {
      renewed = true;
      if (Error err = renewRejectedToken(app, token, token)) return err;
      continue;
    }
    if (!acknowledge && acknowledgeAbuseAfter(item.fileID, answer, acknowledge)) continue;
    // Transient answers keep the attempt schedule; the message is what the
    // user reads if the last attempt meets it too.
    return answerError(answer);
  }

  bool append = false;
  const int status = resp->status();
  // Appending needs proof that the body starts where the part file ends; otherwise append stays
  // false.
  if (status == 206 && offset > 0 &&
      resp->header("Content-Range").rfind(rangeStartText("bytes ", offset), 0) == 0) {
    append = true;
  } else if (status == 200 || status == 206) {
    offset = 0;
  } else if (status == 416) {
    // With the part file gone, the next attempt measures offset 0 and sends no Range header.
    removeFile(partPath);
    return Error::network("Khoảng byte không hợp lệ, tải lại từ đầu");
  } else {
    return driveStatusError(*resp, "Google Drive báo lỗi " + std::to_string(status) + ": ");
  }

  std::unique_ptr<platform::OutputFile> out;
  // Opened only once the status is accepted, so a refused request does not truncate bytes already
  // fetched.
  if (Error err = platform::openForWrite(partPath, append, 0644, out)) return err;

  app.queue.clearNotice(item);

  HttpResponse* body = resp.get();
  // The reader starts counting at offset, so progress goes on from the resumed bytes. It reads
  // through a raw pointer into resp, which must therefore live until the loop ends.
  progressReader reader(app, itemPtr, offset,
                        [body](char* buf, size_t len, Error& err) { return body->read(buf, len, err); });
  std::vector<char> buf(kCopyBuffer);
  Error copyErr;
  for (;;) {
    Error readErr;
    size_t n = reader.Read(buf.data(), buf.size(), readErr);
    // Bytes are written before the read error is looked at: what arrived along with a failure is
    // kept, and the next attempt resumes after it.
    if (n > 0 && (copyErr = out->write(buf.data(), n))) break;
    if (readErr) {
      copyErr = readErr;
      break;
    }
    if (n == 0) break;
  }
  resp.reset();
  Error closeErr = out->close();
  if (copyErr) return copyErr;
  if (closeErr) return closeErr;

  int64_t size = 0;
  // Catches a body that ended early without an error. With 700 of 1000 bytes the part file stays,
  // and a further attempt asks from byte 700.
  if (item.TotalBytes >= 1 && fileSize(partPath, size) && size != item.TotalBytes)
    return Error::network("Mới nhận " + std::to_string(size) + "/" + std::to_string(item.TotalBytes) +
                        " byte");
  return {};
}

// Settles the destination name first, then fetches into the part file over several connections or
// one, and renames it at the end. Each early return leaves the entry already ended.
void runDownloadTask(App& app, TransferItemPtr itemPtr) {
  TransferItem& item = *itemPtr;
  std::string destination = item.Destination;
  std::string partPath = partPathFor(destination);

  // A destination without a part file is a file that was there before; with one beside it, the
  // name is kept and the download resumes.
  if (pathExists(destination) && !pathExists(partPath)) {
    int64_t size = -1;
    // Equal size alone counts as already downloaded. When the total is unknown the entry is never
    // skipped and gets a numbered name instead.
    if (item.TotalBytes > 0 && fileSize(destination, size) && size == item.TotalBytes) {
      app.queue.skip(item);
      return;
    }
    if (Error err = renumberDestination(app, item, destination)) {
      app.queue.fail(item, err);
      return;
    }
    partPath = partPathFor(destination);
  }

  platform::makeDirs(platform::nativepath::dir(destination), 0755);
  // A restored entry brings its file's key back from transfers.json.
  app.resourceKeys.remember(item.fileID, item.resourceKey);
  // Must run before any offset is measured, because it may delete the part file.
  checkModifiedTime(app, item, partPath);

  bool whole = false;
  // True means the segmented path took the entry over; without whole there is nothing left to do
  // here. False leaves the fetch to the single connection.
  if (downloadInSegments(app, itemPtr, destination, whole)) {
    if (!whole) return;
  } else {
    auto attempt = [&]() -> Error {
      // Measured afresh in each attempt, as the one before may have added bytes or removed the
      // file. A part file larger than the total, say 1200 of 1000, cannot be a prefix and is
      // dropped.
      int64_t offset = 0;
      if (!fileSize(partPath, offset)) offset = 0;
      if (item.TotalBytes > 0 && offset > item.TotalBytes) {
        removeFile(partPath);
        offset = 0;
      }
      return downloadFrom(app, itemPtr, partPath, offset);
    };
    if (runAttempts(app, item, attempt, [&] { removeFile(partPath); })) return;
  }

  // The final name receives the content only after the fetch has succeeded, so an interrupted
  // download never appears under it.
  if (Error err = platform::renameFile(partPath, destination)) {
    app.queue.fail(item, err);
    return;
  }
  app.queue.finish(item);
}

}  // namespace marovane
