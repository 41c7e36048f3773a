// Downloads into a part file beside the destination, resumed with Range.
#include "transfer/download_run.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "app/log.h"
#include "drive/drive.h"
#include "drive/drive_answer.h"
#include "transfer/attempts.h"
#include "transfer/checksum.h"
#include "transfer/download_names.h"
#include "transfer/download_segments.h"
#include "transfer/progress.h"
#include "transfer/queue.h"

namespace marovane {

namespace {

constexpr size_t kCopyBuffer = 32 * 1024;

// Picks a free numbered destination and takes it for the entry. The disk is
// looked at without the queue's lock; taking the name is checked again
// under it, so two downloads never end up with the same one.
Error renumberDestination(App& app, TransferItem& item, std::string& destination) {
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

// The Drive file's modification time, size and checksums.
DriveRequest metadataRequest(const App& app, const std::string& fileID) {
  return fileRequest(app, "GET", fileID, {{"fields", "modifiedTime,size,md5Checksum,sha256Checksum"}});
}

constexpr const char* kMismatch =
    "Nội dung tải về không khớp với tệp trên Google Drive (đã tải lại từ đầu một lần); bản lỗi đã bị xoá";

// The Drive file's modification time, size and checksums; a changed file
// invalidates what its part file (and range record) hold. A failed request
// changes nothing.
void checkModifiedTime(App& app, TransferItem& item, const std::string& destination, DriveChecksum& checksum) {
  json reply;
  if (driveCall(app, metadataRequest(app, item.fileID), nullptr, &reply)) return;
  checksum = checksumOf(reply);
  const ApiFile file = apiFileFromJSON(reply);
  const std::string& modified = file.ModifiedTime;
  const int64_t size = file.Size.empty() ? -1 : leadingInt64(file.Size);
  const bool changed = (!item.driveModified.empty() && item.driveModified != modified) ||
                       (size >= 0 && item.TotalBytes > 0 && size != item.TotalBytes);
  if (changed) discardWorkFiles(destination);
  app.queue.update(item, [&](TransferItem& it) {
    it.driveModified = modified;
    if (size >= 0) it.TotalBytes = size;
  });
}

Error fetchChecksum(App& app, const TransferItem& item, DriveChecksum& checksum) {
  json reply;
  if (Error err = driveCall(app, metadataRequest(app, item.fileID), nullptr, &reply)) return err;
  checksum = checksumOf(reply);
  return {};
}

std::string rangeStartText(const char* prefix, int64_t offset) { return prefix + std::to_string(offset) + "-"; }

// A 206 continues the part file only when its Content-Range starts at the
// asked offset and, when the size is known, ends the file where we expect.
bool rangeMatches(const std::string& contentRange, int64_t offset, int64_t total) {
  if (contentRange.rfind(rangeStartText("bytes ", offset), 0) != 0) return false;
  if (total <= 0) return true;
  size_t slash = contentRange.rfind('/');
  return slash != std::string::npos && contentRange.substr(slash + 1) == std::to_string(total);
}

}  // namespace

DriveRequest mediaRequest(const App& app, const std::string& fileID, bool acknowledgeAbuse, int64_t offset) {
  DriveQuery query = {{"alt", "media"}};
  if (acknowledgeAbuse) query["acknowledgeAbuse"] = "true";
  DriveRequest req = fileRequest(app, "GET", fileID, query);
  if (offset > 0) req.headers.emplace_back("Range", rangeStartText("bytes=", offset));
  return req;
}

bool acknowledgeAbuseAfter(const std::string& fileID, const DriveAnswer& refused, std::atomic<bool>& acknowledged) {
  if (refused.status != 403 || !hasReason(refused, "cannotDownloadAbusiveFile")) return false;
  if (!acknowledged.exchange(true))
    logLine("Google gắn cờ lạm dụng cho tệp " + fileID + "; tải theo yêu cầu của người dùng");
  return true;
}

namespace {

// Opens the file's content from offset: the answer of a status below 400 (or
// 416) in resp; a refusal is the error the user reads, and a flag for abuse
// is acknowledged once.
Error openMedia(App& app, const std::string& fileID, int64_t offset, std::unique_ptr<HttpResponse>& resp) {
  std::atomic<bool> acknowledge{false};
  for (;;) {
    if (Error err = openDrive(app, mediaRequest(app, fileID, acknowledge.load(), offset), resp)) return err;
    const int status = resp->status();
    if (status < 400 || status == 416) return {};
    DriveAnswer answer = readDriveAnswer(*resp, 2048, false);
    if (!acknowledge && acknowledgeAbuseAfter(fileID, answer, acknowledge)) continue;
    // Transient answers keep the attempt schedule; the message is what the
    // user reads if the last attempt meets it too.
    return answerError(answer);
  }
}

// Copies the answer's body to the part file (appended from offset, or
// written anew from 0), through the entry's progress and the hash. Checks
// that the part file holds what was written, and the whole file when its
// size is known.
Error copyToPart(App& app, const TransferItemPtr& itemPtr, HttpResponse& resp, const std::string& partPath,
                 int64_t offset, bool append, ContentHash* hash) {
  const TransferItem& item = *itemPtr;
  std::unique_ptr<platform::OutputFile> out;
  if (Error err = platform::openForWrite(partPath, append, 0644, out)) return err;

  app.queue.clearNotice(*itemPtr);
  ProgressReader reader(app, itemPtr, offset,
                        [&resp](char* buf, size_t len, Error& err) { return resp.read(buf, len, err); });
  std::vector<char> buf(kCopyBuffer);
  Error copyErr;
  int64_t written = offset;
  for (;;) {
    Error readErr;
    size_t n = reader.Read(buf.data(), buf.size(), readErr);
    if (n > 0 && (copyErr = out->write(buf.data(), n))) break;
    written += static_cast<int64_t>(n);
    if (hash) hash->update(buf.data(), n);
    if (readErr) {
      copyErr = readErr;
      break;
    }
    if (n == 0) break;
  }
  Error closeErr = out->close();
  if (copyErr) return copyErr;
  if (closeErr) return closeErr;

  int64_t size = 0;
  // Writes go to the file's end, so a part file cut or grown by someone
  // else meanwhile has another size than what was written: its bytes are
  // not the ones hashed, and the next attempt starts from zero.
  if (!platform::fileSize(partPath, size) || size != written) {
    discardWorkFile(partPath);
    return Error::network("Tệp tạm " + partPath + " bị thay đổi trong lúc tải, tải lại từ đầu");
  }
  if (item.TotalBytes >= 1 && size != item.TotalBytes)
    return Error::network("Mới nhận " + std::to_string(size) + "/" + std::to_string(item.TotalBytes) + " byte");
  return {};
}

}  // namespace

Error downloadFrom(App& app, const TransferItemPtr& itemPtr, const std::string& partPath, int64_t offset,
                   ContentHash* hash) {
  const TransferItem& item = *itemPtr;
  if (item.TotalBytes > 0 && offset == item.TotalBytes) return hash ? hashFilePrefix(partPath, offset, *hash) : Error{};

  std::unique_ptr<HttpResponse> resp;  // closes the body on every way out
  if (Error err = openMedia(app, item.fileID, offset, resp)) return err;
  bool append = false;
  const int status = resp->status();
  if (status == 206 && offset > 0 && rangeMatches(resp->header("Content-Range"), offset, item.TotalBytes)) {
    append = true;
  } else if (status == 200) {
    offset = 0;
  } else if (status == 206) {
    // Bytes of an unknown place in the file: the next attempt asks for all.
    discardWorkFile(partPath);
    return Error::network("Google Drive trả về một khoảng byte khác với yêu cầu, tải lại từ đầu");
  } else if (status == 416) {
    discardWorkFile(partPath);
    return Error::network("Khoảng byte không hợp lệ, tải lại từ đầu");
  } else {
    return driveStatusError(*resp, "Google Drive báo lỗi " + std::to_string(status) + ": ");
  }

  // The hash covers the whole file: the bytes already on disk first.
  if (append && hash) {
    if (Error err = hashFilePrefix(partPath, offset, *hash)) return err;
  }
  return copyToPart(app, itemPtr, *resp, partPath, offset, append, hash);
}

namespace {

// Checks a whole part file's hash against Drive's checksum (asked for when
// the metadata had none). Bytes that do not match are fetched once more
// from zero; a second mismatch fails the entry.
class Verifier {
 public:
  Verifier(App& app, const TransferItem& item, const std::string& destination, DriveChecksum expected)
      : app_(app), item_(item), destination_(destination), expected_(std::move(expected)) {}
  const DriveChecksum& expected() const { return expected_; }
  // None and again false: verified, or Drive keeps no checksum for the file.
  // again: the work files are gone and the file is to be fetched anew.
  Error check(ContentHash& hash, bool& again) {
    again = false;
    if (!expected_.known()) {
      if (Error err = fetchChecksum(app_, item_, expected_)) return err;
      if (!expected_.known()) return {};
    }
    if (hash.matches(expected_)) return {};
    discardWorkFiles(destination_);
    if (++mismatches_ > 1) return Error::badInput(kMismatch);
    again = true;
    return {};
  }

 private:
  App& app_;
  const TransferItem& item_;
  const std::string& destination_;
  DriveChecksum expected_;
  int mismatches_ = 0;
};

// The destination this run writes: the entry's, or the next free name when
// a file that is not ours has it. False when the entry has been ended
// (skipped as already there, or failed).
bool takeDestination(App& app, TransferItem& item, std::string& destination) {
  // A range record without a part file is not ours (a file of the user's
  // with that name): it must not be overwritten, so the name is taken.
  const bool taken = !platform::pathExists(partPathFor(destination)) &&
                     (platform::pathExists(destination) || platform::pathExists(rangeRecordPathFor(destination)));
  if (!taken) return true;
  int64_t size = -1;
  if (item.TotalBytes > 0 && platform::fileSize(destination, size) && size == item.TotalBytes) {
    app.queue.skip(item);
    return false;
  }
  if (Error err = renumberDestination(app, item, destination)) {
    app.queue.fail(item, err);
    return false;
  }
  return true;
}

// Fetches the file into the part file until it is whole and verified, over
// several connections when that is worth it. False when the entry has been
// ended.
bool fetchWhole(App& app, const TransferItemPtr& itemPtr, const std::string& destination, Verifier& verifier) {
  TransferItem& item = *itemPtr;
  const std::string partPath = partPathFor(destination);
  bool oneStream = false;
  for (bool again = true; again;) {
    const SegmentedEnd end = oneStream ? SegmentedEnd::NotUsed : downloadInSegments(app, itemPtr, destination);
    if (end == SegmentedEnd::Ended) return false;
    oneStream = oneStream || end == SegmentedEnd::OneStream;
    if (end == SegmentedEnd::Whole) {
      // Ranges arrive out of order: the assembled file is hashed once whole.
      ContentHash hash(verifier.expected());
      Error err = hashFilePrefix(partPath, item.TotalBytes, hash);
      if (!err) err = verifier.check(hash, again);
      if (err) {
        app.queue.fail(item, err);
        return false;
      }
      continue;
    }
    auto attempt = [&]() -> Error {
      for (;;) {
        int64_t offset = 0;
        if (!platform::fileSize(partPath, offset)) offset = 0;
        if (item.TotalBytes > 0 && offset > item.TotalBytes) {
          discardWorkFile(partPath);
          offset = 0;
        }
        ContentHash hash(verifier.expected());
        if (Error err = downloadFrom(app, itemPtr, partPath, offset, &hash)) return err;
        bool retry = false;
        if (Error err = verifier.check(hash, retry)) return err;
        if (!retry) return {};
      }
    };
    if (runAttempts(app, item, attempt, [&] { discardWorkFile(partPath); })) return false;
    again = false;
  }
  return true;
}

// Renames the part file to the destination and ends the entry. A file that
// appeared under the name meanwhile (the user's own, or another program's)
// stays; this one takes the next free name and says so.
void finishAtDestination(App& app, TransferItem& item, std::string destination) {
  const std::string partPath = partPathFor(destination), wanted = destination;
  for (;;) {
    Error err = platform::renameNoReplace(partPath, destination);
    if (!err) break;
    if (!err.isNameTaken()) {
      app.queue.fail(item, err);
      return;
    }
    if (Error e = renumberDestination(app, item, destination)) {
      app.queue.fail(item, e);
      return;
    }
  }
  if (destination == wanted) {
    app.queue.finish(item);
    return;
  }
  app.queue.finish(item, "đã lưu thành “" + platform::nativepath::base(destination) + "” vì tên “" +
                             platform::nativepath::base(wanted) + "” đã có tệp khác");
}

}  // namespace

void runDownloadTask(App& app, TransferItemPtr itemPtr) {
  TransferItem& item = *itemPtr;
  std::string destination = item.Destination;
  if (!takeDestination(app, item, destination)) return;
  platform::makeDirs(platform::nativepath::dir(destination), 0755);
  // A restored entry brings its file's key back from transfers.json.
  app.resourceKeys.remember(item.fileID, item.resourceKey);
  DriveChecksum expected;
  checkModifiedTime(app, item, destination, expected);
  Verifier verifier(app, item, destination, std::move(expected));
  if (fetchWhole(app, itemPtr, destination, verifier)) finishAtDestination(app, item, destination);
}

}  // namespace marovane
