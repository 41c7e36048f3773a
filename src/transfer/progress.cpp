/*
 * Feeds a transfer's bytes through pause, stop and progress handling. Each ProgressReader::read
 * first waits out a pause, then reads from its source and reports the new total through
 * ProgressMeter to the queue.
 */
#include "transfer/progress.h"

#include <algorithm>

#include "transfer/queue.h"

namespace marovane {

namespace {

constexpr std::chrono::milliseconds kPausePoll{200};

}  // namespace

Error stoppingError() { return Error::internal("Chương trình đang dừng."); }

Error waitWhilePaused(App& app, TransferItem& item) {
  while (app.queue.paused()) {
    if (item.stopRequested()) return Error::cancelled();
    if (app.tasks.stopping()) return stoppingError();
    item.pausedInAttempt.store(1);
    app.queue.showPaused(item);
    app.clock->sleepFor(kPausePoll);
  }
  // Reached without a pause too, so a cancel or hold is noticed before each read.
  if (item.stopRequested()) return Error::cancelled();
  return {};
}

// Starting from the offset keeps bytes of an earlier attempt out of the speed.
ProgressMeter::ProgressMeter(App& app, TransferItemPtr item, int64_t done)
    : app_(app), item_(std::move(item)), lastDone_(done) {}

void ProgressMeter::record(int64_t done) {
  std::lock_guard<std::mutex> tick(mu_);
  Clock::MonoTime now = app_.clock->monotonicNow();
  if (!ticked_) {
    lastTick_ = now;
    ticked_ = true;
  }
  double speed = 0;
  const double elapsed = std::chrono::duration<double>(now - lastTick_).count();
  // Shorter gaps are left to add up. Going from 1,000,000 to 3,000,000 bytes in 0.5 s gives
  // 4,000,000 bytes a second.
  const bool measured = elapsed >= 0.5;
  if (measured) {
    speed = static_cast<double>(done - lastDone_) / elapsed;
    lastTick_ = now;
    lastDone_ = done;
  }
  app_.queue.progress(*item_, done, measured ? &speed : nullptr);
}

ProgressReader::ProgressReader(App& app, TransferItemPtr item, int64_t offset, Source r)
    : app_(app), item_(item), r_(std::move(r)), done_(offset), meter_(app, std::move(item), offset) {}

// A return of 0 with err set means the wait was broken off, not that the data ended.
size_t ProgressReader::read(char* buf, size_t len, Error& err) {
  if (Error paused = waitWhilePaused(app_, *item_)) {
    err = paused;
    return 0;
  }
  size_t n = r_(buf, len, err);
  done_ += static_cast<int64_t>(n);
  meter_.record(done_);
  return n;
}

}  // namespace marovane
