#include "transfer/queue.h"

#include <algorithm>
#include <iterator>

#include "app/log.h"
#include "platform/path_key.h"

namespace marovane {

namespace {

constexpr const char* kStatusTexts[] = {"waiting", "working", "paused", "completed", "skipped",
                                        "failed",  "cancelled", "held", "restored"};

}  // namespace

const char* statusText(TransferStatus s) { return kStatusTexts[static_cast<size_t>(s)]; }

std::optional<TransferStatus> statusFromText(std::string_view text) {
  for (size_t i = 0; i < std::size(kStatusTexts); ++i)
    if (text == kStatusTexts[i]) return static_cast<TransferStatus>(i);
  return std::nullopt;
}

std::string TransferQueue::nextID() { return "t" + std::to_string(++seq_); }

void TransferQueue::append(TransferItemPtr item) {
  itemsExist_ = true;
  items_.push_back(std::move(item));
}

void TransferQueue::wakeLocked() {
  ++workSignal_;
  workAvailable_.notifyAll();
}

void TransferQueue::add(TransferItemPtr item) {
  MutexLock g(mu_);
  item->status_ = TransferStatus::Waiting;
  append(std::move(item));
  wakeLocked();
}

void TransferQueue::addFailed(TransferItemPtr item, std::string message) {
  MutexLock g(mu_);
  item->status_ = TransferStatus::Failed;
  item->ErrorMsg = std::move(message);
  append(std::move(item));
}

void TransferQueue::addSkipped(TransferItemPtr item, std::string reason) {
  MutexLock g(mu_);
  item->status_ = TransferStatus::Skipped;
  item->ErrorMsg = std::move(reason);
  append(std::move(item));
}

void TransferQueue::restore(std::vector<TransferItemPtr> items, bool autoResume) {
  MutexLock g(mu_);
  for (auto& item : items) {
    item->status_ = autoResume ? TransferStatus::Waiting : TransferStatus::Restored;
    append(std::move(item));
  }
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

TransferItemPtr TransferQueue::claim() {
  if (paused()) return nullptr;
  MutexLock g(mu_);
  for (const auto& item : items_) {
    if (item->status_ != TransferStatus::Waiting) continue;
    bool download = item->isDownload();
    if (download && busyLocked(item->Destination)) continue;
    item->status_ = TransferStatus::Working;
    if (download) markBusyLocked(item->Destination);
    return item;
  }
  return nullptr;
}

uint64_t TransferQueue::workSignal() {
  MutexLock g(mu_);
  return workSignal_;
}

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
  if (item.Destination != claimedDestination) unmarkLocked(item.Destination);
  wakeLocked();
}

bool TransferQueue::takeDestination(TransferItem& item, const std::string& candidate) {
  MutexLock g(mu_);
  if (busyLocked(candidate)) return false;
  markBusyLocked(candidate);
  item.Destination = candidate;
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
  item.status_ = TransferStatus::Working;
  item.DoneBytes = done;
  if (item.TotalBytes > 0) item.ProgressPct = static_cast<double>(done) / static_cast<double>(item.TotalBytes) * 100;
  if (speed) item.Speed = *speed;
}

void TransferQueue::showPaused(TransferItem& item) {
  MutexLock g(mu_);
  item.status_ = TransferStatus::Paused;
  item.Speed = 0;
}

void TransferQueue::showRetryNotice(TransferItem& item, const Error& err) {
  MutexLock g(mu_);
  item.Speed = 0;
  item.ErrorMsg = kRetryNotice;
  item.ErrorDetail = err.detail();
}

void TransferQueue::clearNotice(TransferItem& item) {
  MutexLock g(mu_);
  item.ErrorMsg.clear();
  item.ErrorDetail.clear();
}

void TransferQueue::finish(TransferItem& item, std::string notice) {
  MutexLock g(mu_);
  item.ErrorMsg = std::move(notice);
  item.ErrorDetail.clear();
  item.DoneBytes = item.TotalBytes;
  item.ProgressPct = 100;
  item.Speed = 0;
  item.status_ = TransferStatus::Completed;
}

void TransferQueue::skip(TransferItem& item) {
  MutexLock g(mu_);
  item.DoneBytes = item.TotalBytes;
  item.ProgressPct = 100;
  item.status_ = TransferStatus::Skipped;
}

void TransferQueue::fail(TransferItem& item, const Error& err) {
  {
    MutexLock g(mu_);
    if (item.cancelled.load() == 1) {
      item.status_ = TransferStatus::Cancelled;
      return;
    }
    item.status_ = TransferStatus::Failed;
    item.ErrorMsg = err.message();
    item.ErrorDetail = err.detail();
    item.Speed = 0;
  }
  // The library's own wording goes to the log only (Name never changes).
  if (!err.detail().empty()) logLine("Lỗi khi truyền " + item.Name + ": " + err.message() + " (" + err.detail() + ")");
}

void TransferQueue::update(TransferItem& item, const std::function<void(TransferItem&)>& change) {
  MutexLock g(mu_);
  change(item);
}

void TransferQueue::read(const std::function<void()>& look) {
  MutexLock g(mu_);
  look();
}

void TransferQueue::pause() { paused_.store(1); }

void TransferQueue::resume() {
  paused_.store(0);
  MutexLock g(mu_);
  wakeLocked();
}

void TransferQueue::reservePartLocked(const TransferItem& item, std::vector<std::string>& out) {
  if (!item.isDownload() || busyLocked(item.Destination)) return;
  markBusyLocked(item.Destination);
  out.push_back(item.Destination);
}

std::vector<std::string> TransferQueue::cancel(const std::string& id) {
  std::vector<std::string> parts;
  std::vector<TransferItemPtr> dismissed;  // let go of after the lock
  MutexLock g(mu_);
  const auto start = std::chrono::steady_clock::now();
  auto keep = items_.begin();
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    TransferItem& item = **it;
    const bool selected = id.empty() || item.ID == id;
    const TransferStatus s = item.status_;
    if (selected && (s == TransferStatus::Waiting || s == TransferStatus::Held || s == TransferStatus::Restored)) {
      item.status_ = TransferStatus::Cancelled;
      reservePartLocked(item, parts);
    } else if (selected && isActive(s)) {
      item.cancelled.store(1);
    } else if (selected && !id.empty() && isFinished(s)) {
      // Naming one finished entry dismisses it.
      if (s == TransferStatus::Failed) reservePartLocked(item, parts);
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

void TransferQueue::retry(const std::string& id) {
  MutexLock g(mu_);
  for (const auto& item : items_) {
    if (!id.empty() && item->ID != id) continue;
    if (!isRetryable(item->status_)) continue;
    item->status_ = TransferStatus::Waiting;
    item->ErrorMsg.clear();
    item->ErrorDetail.clear();
    item->Speed = 0;
    item->cancelled.store(0);
  }
  wakeLocked();
}

void TransferQueue::clearFinished() {
  std::vector<TransferItemPtr> gone;
  MutexLock g(mu_);
  auto split = std::stable_partition(items_.begin(), items_.end(),
                                     [](const TransferItemPtr& it) { return !isFinished(it->status_); });
  gone.assign(std::make_move_iterator(split), std::make_move_iterator(items_.end()));
  items_.erase(split, items_.end());
}

void TransferQueue::resumeRestored() {
  MutexLock g(mu_);
  for (auto& item : items_)
    if (item->status_ == TransferStatus::Restored) item->status_ = TransferStatus::Waiting;
  wakeLocked();
}

void TransferQueue::holdRestored() {
  MutexLock g(mu_);
  for (auto& item : items_)
    if (item->status_ == TransferStatus::Restored) item->status_ = TransferStatus::Held;
  wakeLocked();
}

std::vector<std::string> TransferQueue::discardRestored() {
  std::vector<std::string> parts;
  std::vector<TransferItemPtr> gone;
  MutexLock g(mu_);
  std::vector<TransferItemPtr> kept;
  kept.reserve(items_.size());
  for (auto& item : items_) {
    if (item->status_ != TransferStatus::Restored) {
      kept.push_back(std::move(item));
      continue;
    }
    reservePartLocked(*item, parts);
    gone.push_back(std::move(item));
  }
  items_.swap(kept);
  return parts;
}

TransferQueue::RestoredSummary TransferQueue::restoredSummary() {
  RestoredSummary out;
  MutexLock g(mu_);
  for (const auto& item : items_) {
    if (item->status_ != TransferStatus::Restored) continue;
    ++out.count;
    out.bytesLeft += item->TotalBytes - item->DoneBytes;
  }
  return out;
}

void TransferQueue::forEachUnfinished(const std::function<void(const TransferItem&)>& each) {
  MutexLock g(mu_);
  for (const auto& item : items_)
    if (!isFinished(item->status_)) each(*item);
}

std::vector<TransferItemPtr> TransferQueue::entries() {
  MutexLock g(mu_);
  return items_;
}

void TransferQueue::setStatusForTest(TransferItem& item, TransferStatus s) {
  MutexLock g(mu_);
  item.status_ = s;
  wakeLocked();
}

void TransferQueue::addForTest(TransferItemPtr item, TransferStatus s) {
  MutexLock g(mu_);
  item->status_ = s;
  append(std::move(item));
  wakeLocked();
}

bool TransferQueue::destinationBusy(const std::string& destination) {
  MutexLock g(mu_);
  return busyLocked(destination);
}

std::string TransferQueue::encodeReport(ReportEncoder encode) {
  MutexLock r(reportMu_);
  std::string& out = reportScratch_;
  out.clear();  // keeps its capacity, so its pages stay mapped
  {
    // One consistent snapshot, encoded straight from the entries under the
    // lock (no intermediate document) into memory already touched.
    MutexLock g(mu_);
    const auto start = std::chrono::steady_clock::now();
    encode(out, itemsExist_ ? &items_ : nullptr, paused());
    reportHoldNs_.store((std::chrono::steady_clock::now() - start).count());
  }
  // A long queue's buffer is kept for the next poll; one that a burst grew
  // far beyond the usual is let go of once the queue shrinks again.
  std::string reply;
  reply.reserve(out.size() + 1);  // room for the reply's closing newline
  reply.append(out);
  if (out.capacity() > 4 * reply.size() + (1 << 20)) std::string().swap(out);
  return reply;
}

}  // namespace marovane
