/*
 * Keeps the list of transfers and moves each entry through its states under one lock. Entries join
 * through add(), restore() and their like; a worker takes one with claim(), reports through
 * progress(), ends it with finish(), skip() or fail(), and release() frees its destination.
 * Stopping a running entry only sets its cancelled flag, which fail() later turns into a cancelled
 * or held state. Changes to entries take rising version numbers, from which encodeReport() can
 * tell a page what is new since its last report.
 */
#include "transfer/queue.h"

#include <algorithm>
#include <iterator>

#include "app/log.h"
#include "platform/path_key.h"

namespace marovane {

namespace {

// Indexed by the enum's numeric value and searched the same way back, so the order must match
// TransferStatus: "held" is at index 7 and stands for the value 7. Reordering one side alone would
// silently mislabel entries.
constexpr const char* kStatusTexts[] = {"waiting", "working", "paused", "completed", "skipped",
                                        "failed",  "cancelled", "held", "restored"};
constexpr const char* kHoldReasonTexts[] = {"", "user", "sign_in", "upload_limit", "download_quota", "account"};

// Removals remembered for the reports since a version; a page further
// behind than this gets a full report.
constexpr size_t kMaxRemembered = 20000;

// A limit's hold ends by itself; the user's and a sign-in's do not.
bool endsByItself(HoldReason r) { return r == HoldReason::UploadLimit || r == HoldReason::DownloadQuota; }

// Counted in microseconds, so a later run starts above every version of an earlier one as long as
// that run averaged fewer than a million changes a second and the system clock was not set back.
uint64_t startVersion() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

}  // namespace

const char* holdReasonText(HoldReason r) { return kHoldReasonTexts[static_cast<size_t>(r)]; }

std::optional<HoldReason> holdReasonFromText(std::string_view text) {
  for (size_t i = 0; i < std::size(kHoldReasonTexts); ++i)
    if (text == kHoldReasonTexts[i]) return static_cast<HoldReason>(i);
  return std::nullopt;
}

TransferQueue::TransferQueue() {
  MutexLock g(mu_);
  version_ = orderVersion_ = removedFloor_ = startVersion();
}

const char* statusText(TransferStatus s) { return kStatusTexts[static_cast<size_t>(s)]; }

std::optional<TransferStatus> statusFromText(std::string_view text) {
  for (size_t i = 0; i < std::size(kStatusTexts); ++i)
    if (text == kStatusTexts[i]) return static_cast<TransferStatus>(i);
  return std::nullopt;
}

std::string TransferQueue::nextID() { return "t" + std::to_string(++seq_); }

// The caller sets the status beforehand. The item is touched before the move, since its pointer
// can no longer be used afterwards.
void TransferQueue::append(TransferItemPtr item) {
  TransferProgress& p = progressOf(*item);
  if (p.account.empty()) p.account = account_;
  itemsExist_ = true;
  touchLocked(*item);
  items_.push_back(std::move(item));
}

void TransferQueue::forgetLocked(const TransferItem& item) {
  removed_.emplace_back(++version_, item.job.id);
  if (removed_.size() <= kMaxRemembered) return;
  // A page at the dropped removal's own version has already seen it, so only a lower since forces
  // a full report. With removals at 10, 14 and 20 and the first one dropped, since 10 still gets
  // 14 and 20, while since 9 gets everything.
  removedFloor_ = removed_.front().first;
  removed_.pop_front();
}

// Clears resumeAt_, so a timed hold must set it after this call. The stop request in
// item.cancelled stays until toWaitingLocked() resets it.
void TransferQueue::holdLocked(TransferItem& item, HoldReason reason, std::string notice) {
  TransferProgress& p = progressOf(item);
  p.status_ = TransferStatus::Held;
  p.holdReason_ = reason;
  p.errorMsg = std::move(notice);
  p.errorDetail.clear();
  p.speed = 0;
  p.resumeAt_.reset();
  touchLocked(item);
}

// Leaves doneBytes and progressPct as they were. Wakes nobody: callers change all their entries
// first, then call wakeLocked() once.
void TransferQueue::toWaitingLocked(TransferItem& item) {
  TransferProgress& p = progressOf(item);
  p.status_ = TransferStatus::Waiting;
  p.holdReason_ = HoldReason::None;
  p.resumeAt_.reset();
  p.errorMsg.clear();
  p.errorDetail.clear();
  p.speed = 0;
  // A stop request left from the last run would make fail() record the next run's error as a
  // cancellation or a hold.
  item.cancelled.store(kNoStop);
  touchLocked(item);
}

void TransferQueue::wakeLocked() {
  ++workSignal_;
  workAvailable_.notifyAll();
}

void TransferQueue::add(TransferItemPtr item) {
  MutexLock g(mu_);
  progressOf(*item).status_ = TransferStatus::Waiting;
  append(std::move(item));
  wakeLocked();
}

void TransferQueue::addFailed(TransferItemPtr item, std::string message) {
  MutexLock g(mu_);
  TransferProgress& p = progressOf(*item);
  p.status_ = TransferStatus::Failed;
  p.errorMsg = std::move(message);
  append(std::move(item));
}

void TransferQueue::addSkipped(TransferItemPtr item, std::string reason) {
  MutexLock g(mu_);
  TransferProgress& p = progressOf(*item);
  p.status_ = TransferStatus::Skipped;
  p.errorMsg = std::move(reason);
  append(std::move(item));
}

void TransferQueue::restore(std::vector<Saved> items, bool autoResume) {
  MutexLock g(mu_);
  // The saved hold reason counts only together with Held. An entry saved as held for a sign-in
  // comes back waiting or restored, and once it is waiting, claim() holds it again if noSignIn_ is
  // set.
  for (auto& [item, status, hold] : items) {
    TransferProgress& p = progressOf(*item);
    p.fromLastRun_ = true;
    if (isFinished(status)) {
      p.status_ = status;
    } else if (status == TransferStatus::Held && hold == HoldReason::User) {
      p.status_ = TransferStatus::Held;
      p.holdReason_ = hold;
      p.errorMsg = kUserHoldNotice;
    } else {
      // Any other wait is judged afresh by the run.
      p.status_ = autoResume ? TransferStatus::Waiting : TransferStatus::Restored;
    }
    append(std::move(item));
  }
  // Set even when the saved list is empty, so that the report then shows an empty queue rather
  // than null.
  itemsExist_ = true;
  wakeLocked();
}

// Busy destinations are kept by their path key, so that two names of one
// file (case on Windows) are one destination.
void TransferQueue::markBusyLocked(const std::string& destination) { ++busy_[platform::pathKey(destination)]; }

void TransferQueue::unmarkLocked(const std::string& destination) {
  auto it = busy_.find(platform::pathKey(destination));
  if (it == busy_.end()) return;
  if (--it->second <= 0) busy_.erase(it);
}

bool TransferQueue::busyLocked(const std::string& destination) const {
  return busy_.count(platform::pathKey(destination)) > 0;
}

TransferItemPtr TransferQueue::claim(MonoTime now) {
  if (paused()) return nullptr;
  MutexLock g(mu_);
  releaseDueLocked(now);
  if (networkDown_) return nullptr;
  for (const auto& item : items_) {
    TransferProgress& p = progressOf(*item);
    if (p.status_ != TransferStatus::Waiting) continue;
    if (noSignIn_) {
      // The loop goes on, so one call holds every waiting entry, not just the first.
      holdForSignInLocked(*item);
      continue;
    }
    if (signedOut_) return nullptr;
    if (!belongsLocked(*item)) {
      holdForAccountLocked(*item);
      continue;
    }
    bool download = item->isDownload();
    if (!download && uploadLimitUntil_) continue;
    // Passes over this entry only, so one busy file does not block the entries behind it.
    if (download && busyLocked(p.destination)) continue;
    p.status_ = TransferStatus::Working;
    touchLocked(*item);
    // The check and the mark happen under one hold of the lock, so two workers cannot both get the
    // same file.
    if (download) markBusyLocked(p.destination);
    return item;
  }
  return nullptr;
}

uint64_t TransferQueue::workSignal() {
  MutexLock g(mu_);
  return workSignal_;
}

// A worker must read workSignal() before it calls claim(), then wait here with that value. A wake
// that falls between the two calls has already changed the counter, so the wait ends at once
// instead of sleeping through it.
void TransferQueue::waitForWork(uint64_t seen, std::chrono::milliseconds limit) {
  MutexLock g(mu_);
  workAvailable_.waitFor(limit, [&] {
    mu_.assertHeld();
    return workSignal_ != seen;
  });
}

void TransferQueue::release(TransferItem& item, const std::string& claimedDestination) {
  MutexLock g(mu_);
  unmarkLocked(claimedDestination);
  const std::string& now = progressOf(item).destination;
  // takeDestination() may have renamed the file: claimed as "a.txt" and now "a (1).txt", both are
  // freed. When the name is unchanged, the test keeps it from being unmarked twice.
  if (now != claimedDestination) unmarkLocked(now);
  wakeLocked();
}

// The destination the item had before stays marked as well, until release() frees both.
bool TransferQueue::takeDestination(TransferItem& item, const std::string& candidate) {
  MutexLock g(mu_);
  if (busyLocked(candidate)) return false;
  markBusyLocked(candidate);
  progressOf(item).destination = candidate;
  touchLocked(item);
  return true;
}

std::vector<std::string> TransferQueue::busyDestinations() {
  MutexLock g(mu_);
  std::vector<std::string> out;
  out.reserve(busy_.size());
  for (const auto& [d, n] : busy_) out.push_back(d);
  return out;
}

void TransferQueue::progress(TransferItem& item, int64_t done, const double* speed) {
  MutexLock g(mu_);
  TransferProgress& p = progressOf(item);
  p.status_ = TransferStatus::Working;
  p.doneBytes = done;
  // A total of zero leaves the percentage alone and avoids a division by zero. 50 of 200 bytes
  // gives 25; without the casts the integer division would give 0.
  if (p.totalBytes > 0) p.progressPct = static_cast<double>(done) / static_cast<double>(p.totalBytes) * 100;
  if (speed) p.speed = *speed;
  touchLocked(item);
}

void TransferQueue::showPaused(TransferItem& item) {
  MutexLock g(mu_);
  TransferProgress& p = progressOf(item);
  p.status_ = TransferStatus::Paused;
  p.speed = 0;
  touchLocked(item);
}

void TransferQueue::showRetryNotice(TransferItem& item, const Error& err) {
  MutexLock g(mu_);
  TransferProgress& p = progressOf(item);
  p.speed = 0;
  p.errorMsg = kRetryNotice;
  p.errorDetail = err.detail();
  touchLocked(item);
}

void TransferQueue::showNetworkWait(TransferItem& item, const Error& cause) {
  MutexLock g(mu_);
  TransferProgress& p = progressOf(item);
  p.speed = 0;
  p.errorMsg = kNetworkWaitNotice;
  p.errorDetail = cause.detail();
  touchLocked(item);
}

void TransferQueue::clearNotice(TransferItem& item) {
  MutexLock g(mu_);
  TransferProgress& p = progressOf(item);
  p.errorMsg.clear();
  p.errorDetail.clear();
  touchLocked(item);
}

void TransferQueue::finish(TransferItem& item, std::string notice) {
  MutexLock g(mu_);
  TransferProgress& p = progressOf(item);
  p.errorMsg = std::move(notice);
  p.errorDetail.clear();
  p.doneBytes = p.totalBytes;
  // progress() computes no percentage for an empty file, so 100 is set outright.
  p.progressPct = 100;
  p.speed = 0;
  p.status_ = TransferStatus::Completed;
  touchLocked(item);
}

void TransferQueue::skip(TransferItem& item) {
  MutexLock g(mu_);
  TransferProgress& p = progressOf(item);
  p.doneBytes = p.totalBytes;
  p.progressPct = 100;
  p.status_ = TransferStatus::Skipped;
  touchLocked(item);
}

void TransferQueue::fail(TransferItem& item, const Error& err) {
  {
    MutexLock g(mu_);
    TransferProgress& p = progressOf(item);
    // Touched first so that the cancelled return below is covered too; no report can come in
    // between, as the lock is held to the end of the block.
    touchLocked(item);
    // A run that was asked to stop also ends here with an error, so the user's request is looked
    // at before the error is taken as a failure.
    if (item.cancelled.load() == kStopCancel) {
      p.status_ = TransferStatus::Cancelled;
      return;
    }
    if (item.cancelled.load() == kStopHold) {
      holdLocked(item, HoldReason::User, kUserHoldNotice);
      return;
    }
    p.status_ = TransferStatus::Failed;
    p.errorMsg = err.message();
    p.errorDetail = err.detail();
    p.speed = 0;
  }
  // The library's own wording goes to the log only.
  if (!err.detail().empty()) logLine("Lỗi khi truyền " + item.job.name + ": " + err.message() + " (" + err.detail() + ")");
}

void TransferQueue::update(TransferItem& item, const std::function<void(TransferProgress&)>& change) {
  MutexLock g(mu_);
  change(progressOf(item));
  touchLocked(item);
}

TransferProgress TransferQueue::snapshot(const TransferItem& item) {
  MutexLock g(mu_);
  return progressOf(item);
}

void TransferQueue::pause() {
  // Set before waiting for the lock, so claim() calls that start from now on return nothing even
  // while this call still waits for mu_.
  paused_.store(1);
  MutexLock g(mu_);
  ++version_;
}

void TransferQueue::resume() {
  paused_.store(0);
  networkKick_.fetch_add(1);
  MutexLock g(mu_);
  ++version_;
  // If the limit stayed set, claim() would still pass over the uploads put back to waiting below.
  uploadLimitUntil_.reset();
  for (const auto& item : items_) {
    const TransferProgress& p = progressOf(*item);
    if (p.status_ == TransferStatus::Held && endsByItself(p.holdReason_)) toWaitingLocked(*item);
  }
  wakeLocked();
}

void TransferQueue::reservePartLocked(const TransferItem& item, std::vector<std::string>& out) {
  const std::string& destination = progressOf(item).destination;
  // When two cancelled downloads share a destination, the first reserves it and the second adds
  // nothing, so it is returned once. cleaned() must follow with the returned list, or later
  // downloads to those files stay passed over.
  if (!item.isDownload() || busyLocked(destination)) return;
  markBusyLocked(destination);
  out.push_back(destination);
}

void TransferQueue::cancelIdleLocked(TransferItem& item, std::vector<std::string>& parts) {
  TransferProgress& p = progressOf(item);
  p.status_ = TransferStatus::Cancelled;
  p.holdReason_ = HoldReason::None;
  p.errorMsg.clear();
  p.errorDetail.clear();
  touchLocked(item);
  reservePartLocked(item, parts);
}

std::vector<std::string> TransferQueue::cancel(const std::string& id) {
  std::vector<std::string> parts;
  std::vector<TransferItemPtr> dismissed;  // let go of after the lock
  MutexLock g(mu_);
  const auto start = std::chrono::steady_clock::now();
  // Compacts the list in place: kept entries slide down over the gaps. Dismissing B from A, B, C
  // moves C into the second place, and the erase below cuts off the third.
  auto keep = items_.begin();
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    TransferItem& item = **it;
    TransferProgress& p = progressOf(item);
    const bool selected = id.empty() || item.job.id == id;
    const TransferStatus s = p.status_;
    if (selected && (s == TransferStatus::Waiting || s == TransferStatus::Held || s == TransferStatus::Restored)) {
      cancelIdleLocked(item, parts);
    } else if (selected && isActive(s)) {
      // The run still uses its files, so no part file is reserved here and the status stays as it
      // is until the run ends.
      item.cancelled.store(kStopCancel);
    } else if (selected && !id.empty() && isFinished(s)) {
      // Naming one finished entry dismisses it.
      if (s == TransferStatus::Failed) reservePartLocked(item, parts);
      forgetLocked(item);
      if (p.settling()) clearedSettling_.push_back(*it);
      dismissed.push_back(std::move(*it));
      continue;
    }
    if (keep != it) *keep = std::move(*it);
    ++keep;
  }
  items_.erase(keep, items_.end());
  cancelHoldNs_.store((std::chrono::steady_clock::now() - start).count());
  return parts;
}

void TransferQueue::cleaned(const std::vector<std::string>& destinations) {
  if (destinations.empty()) return;
  MutexLock g(mu_);
  for (const auto& d : destinations) unmarkLocked(d);
  wakeLocked();
}

// While any entry is still held for a sign-in, signedOut_ stays set and claim() returns nothing,
// even for the entries just put back to waiting. Once none is left, the flag clears; a retry never
// sets it.
void TransferQueue::retry(const std::string& id) {
  MutexLock g(mu_);
  for (const auto& item : items_) {
    if (!id.empty() && item->job.id != id) continue;
    if (isRetryable(progressOf(*item).status_)) toWaitingLocked(*item);
  }
  // The sign-in wait ends when no entry is held for it any more.
  signedOut_ = signedOut_ && std::any_of(items_.begin(), items_.end(), [this](const TransferItemPtr& it) {
                 mu_.assertHeld();
                 const TransferProgress& p = progressOf(*it);
                 return p.status_ == TransferStatus::Held && p.holdReason_ == HoldReason::SignIn;
               });
  wakeLocked();
}

void TransferQueue::retryFailed() {
  MutexLock g(mu_);
  for (const auto& item : items_)
    if (progressOf(*item).status_ == TransferStatus::Failed) toWaitingLocked(*item);
  wakeLocked();
}

bool TransferQueue::holdOne(const std::string& id) {
  MutexLock g(mu_);
  for (const auto& item : items_) {
    if (item->job.id != id) continue;
    const TransferStatus s = progressOf(*item).status_;
    if (s == TransferStatus::Waiting || s == TransferStatus::Restored) {
      holdLocked(*item, HoldReason::User, kUserHoldNotice);
      return true;
    }
    if (isActive(s)) {
      // True means only that the stop was asked for: a run that reaches finish() first still ends
      // as completed.
      item->cancelled.store(kStopHold);
      return true;
    }
    return false;
  }
  return false;
}

bool TransferQueue::moveToFront(const std::string& id) {
  MutexLock g(mu_);
  auto it = std::find_if(items_.begin(), items_.end(), [&](const TransferItemPtr& p) { return p->job.id == id; });
  if (it == items_.end()) return false;
  const TransferStatus s = progressOf(**it).status_;
  if (s != TransferStatus::Waiting && s != TransferStatus::Held && s != TransferStatus::Restored) return false;
  // Ahead of the first entry not yet run.
  auto first = std::find_if(items_.begin(), it, [this](const TransferItemPtr& p) {
    mu_.assertHeld();
    const TransferStatus ps = progressOf(*p).status_;
    return ps == TransferStatus::Waiting || ps == TransferStatus::Held || ps == TransferStatus::Restored;
  });
  // The search stops at the entry itself, so with nothing to overtake the rotate changes nothing.
  // Otherwise the rest keep their order: with W running and A, B, C waiting, moving C gives W, C,
  // A, B.
  std::rotate(first, it, it + 1);
  // Entries that merely shifted get no new version of their own, so a page behind this point needs
  // a full report.
  orderVersion_ = ++version_;
  touchLocked(**first);
  wakeLocked();
  return true;
}

void TransferQueue::clearFinished() {
  // Declared before the lock, so it is destroyed after the unlock and freeing many entries does
  // not hold up the workers.
  std::vector<TransferItemPtr> gone;
  MutexLock g(mu_);
  auto split = std::stable_partition(items_.begin(), items_.end(), [this](const TransferItemPtr& it) {
    mu_.assertHeld();
    return !isFinished(progressOf(*it).status_);
  });
  // Settling entries are copied while their pointers are still in the list; the move into gone
  // below takes them out.
  for (auto it = split; it != items_.end(); ++it) {
    forgetLocked(**it);
    if (progressOf(**it).settling()) clearedSettling_.push_back(*it);
  }
  gone.assign(std::make_move_iterator(split), std::make_move_iterator(items_.end()));
  items_.erase(split, items_.end());
}

void TransferQueue::resumeRestored() {
  MutexLock g(mu_);
  for (auto& item : items_)
    if (progressOf(*item).status_ == TransferStatus::Restored) toWaitingLocked(*item);
  wakeLocked();
}

void TransferQueue::holdRestored() {
  MutexLock g(mu_);
  for (auto& item : items_)
    if (TransferProgress& p = progressOf(*item); p.status_ == TransferStatus::Restored) {
      p.status_ = TransferStatus::Held;
      touchLocked(*item);
    }
  wakeLocked();
}

std::vector<std::string> TransferQueue::discardRestored() {
  std::vector<std::string> parts;
  std::vector<TransferItemPtr> gone;
  MutexLock g(mu_);
  std::vector<TransferItemPtr> kept;
  kept.reserve(items_.size());
  for (auto& item : items_) {
    if (progressOf(*item).status_ != TransferStatus::Restored) {
      kept.push_back(std::move(item));
      continue;
    }
    reservePartLocked(*item, parts);
    forgetLocked(*item);
    gone.push_back(std::move(item));
  }
  items_.swap(kept);
  return parts;
}

TransferQueue::RestoredSummary TransferQueue::restoredSummary() {
  RestoredSummary out;
  MutexLock g(mu_);
  for (const auto& item : items_) {
    const TransferProgress& p = progressOf(*item);
    if (p.status_ == TransferStatus::Failed && p.fromLastRun_) ++out.failed;
    if (p.status_ != TransferStatus::Restored) continue;
    ++out.count;
    // One restored entry with 40 of 100 bytes done and another with 0 of 50 give a count of 2 and
    // 110 bytes left.
    out.bytesLeft += p.totalBytes - p.doneBytes;
  }
  return out;
}

void TransferQueue::forEachSaved(const std::function<void(const TransferJob&, const TransferProgress&)>& each) {
  MutexLock g(mu_);
  size_t history = 0;
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    const TransferStatus s = progressOf(**it).status_;
    if (s == TransferStatus::Completed || s == TransferStatus::Skipped) ++history;
  }
  // The oldest of the completed and skipped go first.
  size_t skipHistory = history > kMaxSavedHistory ? history - kMaxSavedHistory : 0;
  for (const auto& item : items_) {
    const TransferStatus s = progressOf(*item).status_;
    // With 1003 completed and skipped entries, 3 are over the limit of 1000, so the first 3 met
    // from the front are left out. Entries in other states neither count nor get dropped.
    if ((s == TransferStatus::Completed || s == TransferStatus::Skipped) && skipHistory > 0) {
      --skipHistory;
      continue;
    }
    each(item->job, progressOf(*item));
  }
  for (const auto& item : clearedSettling_) each(item->job, progressOf(*item));
}

void TransferQueue::settled(TransferItem& item) {
  MutexLock g(mu_);
  progressOf(item).settlingFile.clear();
  touchLocked(item);
  // Matches by address and comes last, because it may drop the queue's own hold on the item; the
  // caller needs to keep its own pointer through this call.
  std::erase_if(clearedSettling_, [&item](const TransferItemPtr& it) { return it.get() == &item; });
}

// Copies the pointers, not the entries: their states go on changing, so read them through
// snapshot().
std::vector<TransferItemPtr> TransferQueue::entries() {
  MutexLock g(mu_);
  return items_;
}

void TransferQueue::setStatusForTest(TransferItem& item, TransferStatus s) {
  MutexLock g(mu_);
  progressOf(item).status_ = s;
  touchLocked(item);
  wakeLocked();
}

void TransferQueue::addForTest(TransferItemPtr item, TransferStatus s) {
  MutexLock g(mu_);
  progressOf(*item).status_ = s;
  append(std::move(item));
  wakeLocked();
}

bool TransferQueue::destinationBusy(const std::string& destination) {
  MutexLock g(mu_);
  return busyLocked(destination);
}

std::string TransferQueue::encodeReport(ReportEncoder encode, std::optional<uint64_t> since) {
  // Held to the end, past the release of mu_, because the scratch buffer is still copied into the
  // reply then. That copy does not hold up the workers.
  MutexLock r(reportMu_);
  std::string& out = reportScratch_;
  out.clear();  // keeps its capacity, so its pages stay mapped
  {
    // One consistent snapshot, encoded straight from the entries under the
    // lock (no intermediate document) into memory already touched.
    MutexLock g(mu_);
    const auto start = std::chrono::steady_clock::now();
    QueueReport report;
    reportEntries_.clear();
    // Lists every entry even for a report since a version; picking out the changed ones is left to
    // encode. The pointers may be used only while mu_ is held.
    for (const auto& item : items_) reportEntries_.push_back({&item->job, &progressOf(*item)});
    report.entries = itemsExist_ ? &reportEntries_ : nullptr;
    report.paused = paused();
    report.version = version_;
    report.conditions = conditionsLocked();
    report.full = !since || *since < orderVersion_ || *since < removedFloor_ || *since > version_;
    if (!report.full) {
      report.since = *since;
      // forgetLocked() appends with rising versions, so removed_ is sorted and can be searched by
      // halves. With removals at 10, 14 and 20, since 14 lists only the last.
      auto it = std::upper_bound(removed_.begin(), removed_.end(), *since,
                                 [](uint64_t v, const std::pair<uint64_t, std::string>& r) { return v < r.first; });
      for (; it != removed_.end(); ++it) report.removed.push_back(it->second);
    }
    encode(out, report);
    reportHoldNs_.store((std::chrono::steady_clock::now() - start).count());
  }
  // A long queue's buffer is kept for the next poll; one that a burst grew
  // far beyond the usual is let go of once the queue shrinks again.
  std::string reply;
  reply.reserve(out.size() + 1);  // room for the reply's closing newline
  reply.append(out);
  // For a reply of 100,000 bytes the limit is 400,000 + 1,048,576 = 1,448,576 bytes of capacity;
  // the fixed part keeps a short queue from giving up its buffer at every poll. The swap frees the
  // memory, which clear() would keep.
  if (out.capacity() > 4 * reply.size() + (1 << 20)) std::string().swap(out);
  return reply;
}

}  // namespace marovane
