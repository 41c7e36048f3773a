// Downloads into a part file beside the destination, resumed with Range.
#include "transfer/download_run.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "app/log.h"
#include "base/byte_count.h"
#include "base/rfc3339.h"
#include "drive/drive.h"
#include "drive/drive_answer.h"
#include "persist/persist.h"
#include "platform/files.h"
#include "platform/path_key.h"
#include "platform/paths.h"
#include "transfer/attempts.h"
#include "transfer/checksum.h"
#include "transfer/download_names.h"
#include "transfer/download_segments.h"
#include "transfer/hash_pipe.h"
#include "transfer/progress.h"
#include "transfer/queue.h"

namespace marovane {

namespace {

// Also the size of each of the hash pipe's slots; a read takes what the
// connection holds, and a pause holds the reads. As large as what the HTTP
// client takes from the socket at once, and small enough that a slot is
// still in the CPU's cache when it is hashed: with 32 KiB a gigabyte cost
// a quarter more CPU, with 1 MiB slots the copies went through memory.
constexpr size_t kCopyBuffer = 128 * 1024;
// 4 MiB in all: the hash thread shares the CPUs with the connection (and,
// on two cores, with whatever else runs); with 1 MiB the connection waited
// whenever the hash was not scheduled for a millisecond, and a gigabyte
// over loopback took a quarter longer.
constexpr size_t kHashSlots = 32;
// How long one connection of a download that could take more is timed
// before they join it (StreamProbe).
constexpr std::chrono::milliseconds kProbeTime{1000};
// A file this large takes its name before it is on the disk, and the settler
// syncs it behind the queue; the entry is saved first, naming the file, so
// that a crash in between is found. A smaller one is synced before its
// rename: that costs less than saving the queue (thousands of entries, a
// few megabytes) for every file.
constexpr int64_t kSettleBehindBytes = 16 << 20;

// The file's identity on its volume as TransferProgress::settlingFile keeps
// it; empty when it cannot be read.
std::string identityOf(const std::string& path) {
  platform::FileInfo info;
  if (platform::statPath(path, info) || info.isDir) return {};
  return std::to_string(info.device) + ":" + std::to_string(info.inode);
}

// Picks a free numbered destination and takes it for the entry. The disk is
// looked at without the queue's lock; taking the name is checked again
// under it, so two downloads never end up with the same one.
Error renumberDestination(App& app, TransferItem& item, std::string& destination) {
  for (;;) {
    std::vector<std::string> busy = app.queue.busyDestinations();
    std::string next;
    Error err = uniquePath(destination, next, [&busy](const std::string& c) {
      return std::find(busy.begin(), busy.end(), platform::pathKey(c)) != busy.end();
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
// size is known. With a probe, a body slower than its rate over its first
// second stops there, as the probe then says.
Error copyToPart(App& app, const TransferItemPtr& itemPtr, HttpResponse& resp, const std::string& partPath,
                 int64_t offset, bool append, ContentHash* hash, StreamProbe* probe) {
  const TransferItem& item = *itemPtr;
  std::unique_ptr<platform::OutputFile> out;
  if (Error err = platform::openForWrite(partPath, append, 0644, out)) return err;

  app.queue.clearNotice(*itemPtr);
  ProgressReader reader(app, itemPtr, offset,
                        [&resp](char* buf, size_t len, Error& err) { return resp.read(buf, len, err); });
  // With a hash, the bytes are read into the pipe's own slots: written from
  // there, then hashed on the pipe's thread while the next ones arrive.
  std::optional<HashPipe> pipe;
  if (hash) pipe.emplace(*hash, kHashSlots, kCopyBuffer);
  std::vector<char> own(pipe ? 0 : kCopyBuffer);
  Error copyErr;
  int64_t written = offset;
  const Clock::MonoTime started = app.clock->monotonicNow();
  bool timing = probe != nullptr;
  for (;;) {
    Error readErr;
    char* buf = pipe ? pipe->slot() : own.data();
    size_t n = reader.read(buf, kCopyBuffer, readErr);
    if (n > 0 && (copyErr = out->write(buf, n))) break;
    written += static_cast<int64_t>(n);
    if (pipe) pipe->push(n);
    if (readErr) {
      copyErr = readErr;
      break;
    }
    if (n == 0) break;
    if (timing && app.clock->monotonicNow() - started >= kProbeTime) {
      timing = false;
      probe->slow = written - offset < probe->bytesPerSecond * kProbeTime.count() / 1000;
      if (probe->slow) break;
    }
  }
  if (pipe) pipe->finish();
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
  if (probe && probe->slow) return {};
  if (const int64_t total = app.queue.snapshot(item).totalBytes; total >= 1 && size != total)
    return Error::network("Mới nhận " + std::to_string(size) + "/" + std::to_string(total) + " byte");
  return {};
}

}  // namespace

Error downloadFrom(App& app, const TransferItemPtr& itemPtr, const std::string& partPath, int64_t offset,
                   ContentHash* hash, StreamProbe* probe) {
  const TransferItem& item = *itemPtr;
  const int64_t total = app.queue.snapshot(item).totalBytes;
  if (total > 0 && offset == total) return hash ? hashFilePrefix(partPath, offset, *hash) : Error{};

  std::unique_ptr<HttpResponse> resp;  // closes the body on every way out
  if (Error err = openMedia(app, item.job.fileID, offset, resp)) return err;
  bool append = false;
  const int status = resp->status();
  if (status == 206 && offset > 0 && rangeMatches(resp->header("Content-Range"), offset, total)) {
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
  return copyToPart(app, itemPtr, *resp, partPath, offset, append, hash, probe);
}

namespace {

// A Drive file that keeps changing while it downloads is given up after
// this many changes, rather than fetched forever.
constexpr int kMaxDriveChanges = 3;
// Room left beside a download on its disk, for the file system's own needs.
constexpr int64_t kFreeSpaceMargin = 8 << 20;

// One run of a download entry, from its destination to the file in place.
class DownloadRun {
 public:
  DownloadRun(App& app, TransferItemPtr item)
      : app_(app), itemPtr_(std::move(item)), item_(*itemPtr_), destination_(now().destination) {}

  void run() {
    // A restored entry brings its file's key back from transfers.json.
    app_.resourceKeys.remember(item_.job.fileID, item_.job.resourceKey);
    // The file as Drive has it now: a part file of another version is of
    // no use, and a file already at the destination is compared with it.
    // Without an answer the fetch goes on; its verification asks again.
    (void)changedOnDrive();
    const bool going = takeDestination();
    // Decided: the file a crash may have caught is dealt with.
    if (!leftFile_.empty()) app_.queue.update(item_, [](TransferProgress& it) { it.settlingFile.clear(); });
    if (!going) return;
    const std::string folder = platform::nativepath::dir(destination_);
    platform::makeDirs(folder, 0755);
    if (!platform::isDirectory(folder)) {
      app_.queue.fail(item_, Error::localFile("Không tạo được thư mục " + folder + " để lưu tệp."));
      return;
    }
    if (Error err = checkFreeSpace()) {
      app_.queue.fail(item_, err);
      return;
    }
    if (item_.job.exportMime.empty() ? fetchWhole() : fetchExport()) finishAtDestination();
  }

 private:
  // The entry's progress as the queue holds it; this run is its only writer.
  TransferProgress now() const { return app_.queue.snapshot(item_); }

  // Reads the Drive file's modification time, size and checksums into the
  // entry and expected_. changed: the file changed since the entry last
  // knew it (its work files are then discarded). A failed request changes
  // nothing.
  Error refresh(bool& changed) {
    changed = false;
    json reply;
    if (Error err = driveCall(app_, metadataRequest(app_, item_.job.fileID), nullptr, &reply)) return err;
    checksumsAsked_ = true;
    const DriveChecksum drive = checksumOf(reply);
    const TransferProgress known = now();
    const ApiFile file = apiFileFromJSON(reply);
    const int64_t size = file.size.empty() ? -1 : leadingInt64(file.size);
    changed = (!known.driveModified.empty() && known.driveModified != file.modifiedTime) ||
                         (size >= 0 && known.totalBytes > 0 && size != known.totalBytes) ||
                         (expected_.known() && drive.known() &&
                          (expected_.sha256 != drive.sha256 || expected_.md5 != drive.md5));
    if (changed) discardWorkFiles(destination_);
    expected_ = drive;
    app_.queue.update(item_, [&](TransferProgress& it) {
      it.driveModified = file.modifiedTime;
      if (size >= 0) it.totalBytes = size;
    });
    if (changed) ++changes_;
    return {};
  }
  // True when the file changed; a failed request counts as no change.
  bool changedOnDrive() {
    bool changed = false;
    return !refresh(changed) && changed;
  }

  // The destination this run writes: the entry's, or the next free name
  // when a file that is not ours has it. A file there with the Drive file's
  // very bytes ends the entry as skipped; one with other bytes stays, and
  // this one takes another name. The file this entry left there in a run
  // that a crash or a kill ended before it was on the disk is ours: kept
  // when Drive's checksum says it is whole, else fetched again in its
  // place. False when the entry has been ended.
  bool takeDestination() {
    // A range record without a part file is not ours (a file of the user's
    // with that name): it must not be overwritten, so the name is taken.
    const bool taken = !platform::pathExists(partPathFor(destination_)) &&
                       (platform::pathExists(destination_) || platform::pathExists(rangeRecordPathFor(destination_)));
    if (!taken) return true;
    const bool ours = !leftFile_.empty() && identityOf(destination_) == leftFile_;
    if ((!ours || checkable()) && holdsTheDriveFile(destination_)) {
      app_.queue.skip(item_);
      return false;
    }
    if (ours) {
      logLine("Tệp " + destination_ + " có thể chưa kịp ghi hết xuống đĩa lần trước; tải lại");
      if (Error err = platform::removeFile(destination_)) {
        app_.queue.fail(item_, err);
        return false;
      }
      return true;
    }
    if (Error err = renumberDestination(app_, item_, destination_)) {
      app_.queue.fail(item_, err);
      return false;
    }
    return true;
  }

  // A download that cannot fit fails at once rather than part of the way:
  // the bytes still to write (a part file may hold some) and a margin,
  // against the free space where it goes. An unknown size (an export) or
  // free space passes.
  Error checkFreeSpace() const {
    const int64_t total = now().totalBytes;
    if (total <= 0) return {};
    int64_t have = 0;
    if (!platform::fileSize(partPathFor(destination_), have)) have = 0;
    const int64_t left = std::max<int64_t>(0, total - have);
    const std::string folder = platform::nativepath::dir(destination_);
    int64_t freeBytes = 0, totalBytes = 0;
    if (!platform::diskSpace(folder, freeBytes, totalBytes) || freeBytes >= left + kFreeSpaceMargin) return {};
    return Error::localFile("Không đủ chỗ trống trên ổ chứa " + folder + " (cần " + formatBytes(left) + ", còn " +
                            formatBytes(freeBytes) + ")");
  }

  // Size alone is no identity: Drive's checksum decides. An export has
  // none: a file with the document's modification time is its export.
  bool holdsTheDriveFile(const std::string& path) {
    if (!item_.job.exportMime.empty()) {
      WallTime modified;
      platform::FileInfo info;
      return parseRFC3339(now().driveModified, modified) && !platform::statPath(path, info) &&
             info.modTime == modified;
    }
    int64_t size = -1;
    if (!expected_.known() || !platform::fileSize(path, size) || size != now().totalBytes) return false;
    ContentHash hash(expected_);
    return !hashFilePrefix(path, size, hash) && hash.matches(expected_);
  }

  // Whether a file can be told whole by Drive's checksum (an export's
  // bytes have none).
  bool checkable() const { return expected_.known() && item_.job.exportMime.empty(); }

  // Whether a download is to hash what it writes: not when Drive has said
  // that it keeps no checksum for the file (verify() asks once more).
  bool hashWanted() const { return expected_.known() || !checksumsAsked_; }

  // Checks a whole part file's hash (null: not hashed) against Drive's
  // checksum. Bytes that do not match are fetched once more from zero (a
  // second mismatch fails the entry), unless Drive's file changed
  // meanwhile: then the new one is fetched. None and again false: verified,
  // or Drive keeps no checksum.
  Error verify(ContentHash* hash, bool& again) {
    again = false;
    if (!expected_.known()) {
      bool changed = false;
      if (Error err = refresh(changed)) return err;
      if (!expected_.known()) return {};  // Drive keeps none for this file
    }
    std::optional<ContentHash> late;
    bool readable = true;
    if (!hash) {
      // Drive named no checksum when the download began but does now. A
      // part file that cannot be read whole does not match.
      const std::string partPath = partPathFor(destination_);
      int64_t size = 0;
      late.emplace(expected_);
      readable = platform::fileSize(partPath, size) && !hashFilePrefix(partPath, size, *late);
      hash = &*late;
    }
    if (readable && hash->matches(expected_)) return {};
    discardWorkFiles(destination_);
    again = true;
    if (changedOnDrive()) return changedTooOften();
    if (++mismatches_ > 1) return Error::badInput(kMismatch);
    return {};
  }

  Error changedTooOften() const {
    if (changes_ <= kMaxDriveChanges) return {};
    return Error::badInput("Tệp trên Google Drive thay đổi liên tục trong lúc tải; hãy thử lại sau.");
  }

  // Fetches the file into the part file until it is whole and verified,
  // over several connections when that is worth it; a Drive file that
  // changed meanwhile is fetched anew. False when the entry has been ended.
  bool fetchWhole() {
    const std::string partPath = partPathFor(destination_);
    bool oneStream = false;
    bool slow = false;  // one connection proved slow: others join it
    for (bool again = true; again;) {
      ContentHash segmentsHash(expected_);
      ContentHash* const segmentsHashed = hashWanted() ? &segmentsHash : nullptr;
      const SegmentedEnd end = oneStream ? SegmentedEnd::NotUsed
                                         : downloadInSegments(app_, itemPtr_, destination_, segmentsHashed, slow);
      if (end == SegmentedEnd::Ended) return false;
      if (end == SegmentedEnd::Again) continue;
      oneStream = oneStream || end == SegmentedEnd::OneStream;
      if (end == SegmentedEnd::Changed) {
        bool changed = false;
        Error err = refresh(changed);
        if (!err && !changed) ++changes_;  // the answers said so before the metadata did
        if (!err) err = changedTooOften();
        if (err) {
          endRun(app_, item_, err);
          return false;
        }
        continue;
      }
      if (end == SegmentedEnd::Whole) {
        Error err = verify(segmentsHashed, again);
        if (err) {
          endRun(app_, item_, err);
          return false;
        }
        continue;
      }
      // One connection, timed when others may join it.
      const AppSettings settings = app_.settings.get();
      StreamProbe probe{settings.fastStreamBytes};
      const bool timed = !oneStream && !slow && probe.bytesPerSecond > 0 && segmentable(settings, now().totalBytes);
      bool retrying = false;
      auto attempt = [&]() -> Error {
        // A failed attempt may have met a Drive file that changed: the next
        // one asks first, and fetches the new file from zero.
        if (retrying && changedOnDrive()) {
          if (Error err = changedTooOften()) return err;
        }
        retrying = true;
        for (;;) {
          int64_t offset = 0;
          if (!platform::fileSize(partPath, offset)) offset = 0;
          if (const int64_t total = now().totalBytes; total > 0 && offset > total) {
            discardWorkFile(partPath);
            offset = 0;
          }
          ContentHash hash(expected_);
          ContentHash* const hashed = hashWanted() ? &hash : nullptr;
          if (Error err = downloadFrom(app_, itemPtr_, partPath, offset, hashed, timed ? &probe : nullptr)) return err;
          if (probe.slow) return {};
          bool retry = false;
          if (Error err = verify(hashed, retry)) return err;
          if (!retry) return {};
        }
      };
      if (runAttempts(app_, item_, attempt, [&] { discardWorkFile(partPath); })) return false;
      slow = probe.slow;
      again = slow;
    }
    return true;
  }

  // Exports a Google document into the part file. An export cannot be
  // continued: each attempt writes it from its start. Its size is known
  // once it has come. False when the entry has been ended.
  bool fetchExport() {
    const std::string partPath = partPathFor(destination_);
    auto attempt = [&]() -> Error {
      std::unique_ptr<HttpResponse> resp;  // closes the body on every way out
      if (Error err = openExport(resp)) return err;
      return copyToPart(app_, itemPtr_, *resp, partPath, 0, false, nullptr, nullptr);
    };
    if (runAttempts(app_, item_, attempt, [&] { discardWorkFile(partPath); })) return false;
    int64_t size = 0;
    if (platform::fileSize(partPath, size)) app_.queue.update(item_, [&](TransferProgress& it) { it.totalBytes = size; });
    return true;
  }

  // The exported bytes: files.export, or, for a document over Drive's
  // export limit (10 MB), the address its exportLinks give for the format.
  Error openExport(std::unique_ptr<HttpResponse>& resp) {
    if (Error err = openDrive(app_, exportRequest(app_, item_.job.fileID, item_.job.exportMime), resp)) return err;
    if (resp->status() < 300) return {};
    const DriveAnswer refused = readDriveAnswer(*resp, 2048, false);
    if (refused.status != 403 || !hasReason(refused, "exportSizeLimitExceeded")) return answerError(refused);
    json reply;
    if (Error err = driveCall(app_, fileRequest(app_, "GET", item_.job.fileID, {{"fields", "exportLinks"}}), nullptr,
                              &reply))
      return err;
    std::string link;
    if (auto links = reply.find("exportLinks"); links != reply.end()) link = jsonText(*links, item_.job.exportMime.c_str());
    if (link.empty()) return answerError(refused);
    DriveRequest viaLink;
    viaLink.url = link;
    viaLink.items = {item_.job.fileID};
    if (Error err = openDrive(app_, viaLink, resp)) return err;
    if (resp->status() < 300) return {};
    return answerError(readDriveAnswer(*resp, 2048, false));
  }

  // Renames the part file to the destination, with the Drive file's
  // modification time, and ends the entry. A file that appeared under the
  // name meanwhile (the user's own, or another program's) stays; this one
  // takes the next free name and says so.
  void finishAtDestination() {
    const std::string partPath = partPathFor(destination_), wanted = destination_;
    // A large file reaches the disk behind the queue; the saved entry names
    // it first (takeDestination deals with it after a crash). A small one
    // is on the disk before it takes its name; the part file stays for the
    // next run when that fails.
    int64_t size = 0;
    const std::string settling =
        platform::fileSize(partPath, size) && size >= kSettleBehindBytes ? identityOf(partPath) : std::string();
    if (settling.empty()) {
      if (Error err = app_.syncFile(partPath)) {
        app_.queue.fail(item_, err);
        return;
      }
    } else {
      app_.queue.update(item_, [&](TransferProgress& it) { it.settlingFile = settling; });
      saveQueue(app_);
    }
    WallTime modified;
    if (parseRFC3339(now().driveModified, modified)) {
      if (Error err = platform::setModTime(partPath, modified)) logLine(err.message());
    }
    for (;;) {
      Error err = platform::renameNoReplace(partPath, destination_);
      if (!err) break;
      if (err.isNameTaken()) err = renumberDestination(app_, item_, destination_);
      if (err) {
        // No file took the name: the part file stays for the next run.
        app_.queue.update(item_, [](TransferProgress& it) { it.settlingFile.clear(); });
        app_.queue.fail(item_, err);
        return;
      }
    }
    if (!settling.empty()) {
      if (destination_ != wanted) saveQueue(app_);  // the entry names where the file went
      app_.settler.add(itemPtr_, destination_);
    }
    if (destination_ == wanted) {
      app_.queue.finish(item_);
      return;
    }
    app_.queue.finish(item_, "đã lưu thành “" + platform::nativepath::base(destination_) + "” vì tên “" +
                                 platform::nativepath::base(wanted) + "” đã có tệp khác");
  }

  App& app_;
  const TransferItemPtr itemPtr_;
  TransferItem& item_;
  std::string destination_;
  // The file this entry left under its name before it was on the disk, in
  // a run that ended before the settler synced it ("" none).
  const std::string leftFile_ = now().settlingFile;
  DriveChecksum expected_;
  bool checksumsAsked_ = false;  // Drive has answered with the file's metadata
  int mismatches_ = 0;
  int changes_ = 0;
};

}  // namespace

void runDownloadTask(App& app, TransferItemPtr item) { DownloadRun(app, std::move(item)).run(); }

}  // namespace marovane
