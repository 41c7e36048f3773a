// One queue entry and the states it goes through.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace marovane {

// The life of an entry. Only TransferQueue moves an entry from one state to
// another; everyone else reads it.
//
//   waiting --claim--> working <--> paused        (the queue's pause)
//   working --finish/skip/fail--> completed | skipped | failed | cancelled
//   waiting | held | restored --cancel--> cancelled
//   failed | held | restored --retry--> waiting
//   restored --resume/hold--> waiting | held      (the restore prompt)
//   waiting | restored | working --hold--> held   (with a HoldReason)
//   held --its time, a new sign-in, "Tiếp tục"--> waiting
//   waiting of another account than the one signed in --claim--> held
enum class TransferStatus : uint8_t {
  Waiting,
  Working,
  Paused,
  Completed,
  Skipped,
  Failed,
  Cancelled,
  Held,
  Restored,
};

// The word the page and the saved queue use ("waiting", "working", ...).
const char* statusText(TransferStatus s);
std::optional<TransferStatus> statusFromText(std::string_view text);
// Ended one way or another: the queue's clear removes these.
inline bool isFinished(TransferStatus s) {
  return s == TransferStatus::Completed || s == TransferStatus::Skipped || s == TransferStatus::Failed ||
         s == TransferStatus::Cancelled;
}
// May be put back to waiting by the retry control.
inline bool isRetryable(TransferStatus s) {
  return s == TransferStatus::Failed || s == TransferStatus::Held || s == TransferStatus::Restored;
}
// Run by a worker right now: cancelling asks the worker to stop.
inline bool isActive(TransferStatus s) { return s == TransferStatus::Working || s == TransferStatus::Paused; }

// Why a held entry waits. The user's own hold lasts until the user resumes
// it; the others end by themselves (a time, a new sign-in) or on "Tiếp tục".
enum class HoldReason : uint8_t {
  None,
  User,           // "Đã tạm dừng": paused on its own
  SignIn,         // Google ended the sign-in
  UploadLimit,    // Google's daily upload limit
  DownloadQuota,  // this file's daily download quota
  Account,        // queued under another Google account than the one signed in
};
const char* holdReasonText(HoldReason r);
std::optional<HoldReason> holdReasonFromText(std::string_view text);

// What the cancel control asked of a running entry (TransferItem::cancelled).
enum StopRequest : int32_t { kNoStop = 0, kStopCancel = 1, kStopHold = 2 };

class TransferQueue;

// What to transfer: filled in by the producer before the entry joins the
// queue and never changed after, so any thread reads it without a lock.
struct TransferJob {
  std::string id;
  std::string direction;  // "download" or "upload"
  std::string name;
  std::string source;
  std::string fileID;
  std::string localPath;
  std::string folderID;
  std::string resourceKey;  // of fileID, for a link-shared file
  // A Google document, downloaded as this format (files.export); its size
  // is known only once it has come.
  std::string exportMime;
  // An upload's source as planned (FileInfo::device, inode; both 0 when
  // unknown): only that file is ever read for it.
  uint64_t sourceDevice = 0;
  uint64_t sourceInode = 0;

  bool isDownload() const { return direction == "download"; }
};

// How far an entry has come. The queue owns it: it is changed through
// TransferQueue::update and the transitions, and read as a copy
// (TransferQueue::progress) or inside a report, always under the queue's
// lock.
struct TransferProgress {
  // Where the entry goes; a download may take another free name when it
  // starts (TransferQueue::takeDestination).
  std::string destination;
  int64_t totalBytes = 0;
  int64_t doneBytes = 0;
  double progressPct = 0;
  double speed = 0;
  std::string errorMsg;     // left out of the JSON when empty
  std::string errorDetail;  // technical detail of errorMsg for the tooltip; left out when empty
  std::string sessionURL;  // an upload's resumable session
  // An upload's Drive file of the same name that it becomes a new revision
  // of (files.update), once the run has found it; empty: a new file.
  std::string updateID;
  std::string driveModified;  // the Drive file's modifiedTime a download started from
  // An upload's source file time as last sent (the Drive file keeps it).
  std::chrono::system_clock::time_point localModTime{};
  // The Google account (its address) signed in when the entry joined the
  // queue; empty when not known. It runs only under that account.
  std::string account;
  // A download whose file took its name before it was on the disk: that
  // file's identity ("device:inode", see platform::FileInfo) until the
  // settler has synced it. Saved with the entry, as unfinished, even once
  // cleared: after a crash the next run knows the file under the name as
  // its own, checks it and fetches it again when the crash cut it short.
  std::string settlingFile;
  bool settling() const { return !settlingFile.empty(); }

  TransferStatus status() const { return status_; }
  HoldReason holdReason() const { return holdReason_; }
  // The queue's version at this entry's last change (see TransferQueue).
  uint64_t version() const { return version_; }

 private:
  friend class TransferQueue;
  TransferStatus status_ = TransferStatus::Waiting;
  HoldReason holdReason_ = HoldReason::None;
  // Held for a limit: back to waiting by itself at this time.
  std::optional<std::chrono::steady_clock::time_point> resumeAt_;
  uint64_t version_ = 0;
  bool fromLastRun_ = false;  // came back from the saved queue
};

class TransferItem {
 public:
  explicit TransferItem(TransferJob j, TransferProgress start = {})
      : job(std::move(j)), progress_(std::move(start)) {}
  TransferItem(const TransferItem&) = delete;
  TransferItem& operator=(const TransferItem&) = delete;

  const TransferJob job;
  bool isDownload() const { return job.isDownload(); }

  // A StopRequest: set by the cancel and hold controls, read by the worker;
  // no lock.
  std::atomic<int32_t> cancelled{kNoStop};
  bool stopRequested() const { return cancelled.load() != kNoStop; }
  // Set by the worker's progress reader when it waited out a pause within the
  // current attempt; the attempt loop clears and reads it. Worker only.
  std::atomic<int32_t> pausedInAttempt{0};

 private:
  friend class TransferQueue;
  // Reached only through TransferQueue::progressOf, which requires the
  // queue's lock.
  TransferProgress progress_;
};

using TransferItemPtr = std::shared_ptr<TransferItem>;

}  // namespace marovane
