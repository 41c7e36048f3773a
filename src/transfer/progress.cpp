#include "transfer/progress.h"

#include <algorithm>

#include "app/log.h"
#include "transfer/queue.h"

namespace marovane {

namespace {

constexpr std::chrono::milliseconds kPausePoll{200};
constexpr std::chrono::milliseconds kBackoffPoll{200};
constexpr int kMaxAttempts = 6;

// Only tests tear an App down while transfers run; the entry then ends
// without touching its files.
Error stoppingError() { return Error::internal("Chương trình đang dừng."); }

}  // namespace

Error waitWhilePaused(App& app, TransferItem& item) {
  while (app.queue.paused()) {
    if (item.cancelled.load() == 1) return Error::cancelled();
    if (app.tasks.stopping()) return stoppingError();
    item.pausedInAttempt.store(1);
    app.queue.showPaused(item);
    app.clock->sleepFor(kPausePoll);
  }
  if (item.cancelled.load() == 1) return Error::cancelled();
  return {};
}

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
  const bool measured = elapsed >= 0.5;
  if (measured) {
    speed = static_cast<double>(done - lastDone_) / elapsed;
    lastTick_ = now;
    lastDone_ = done;
  }
  app_.queue.progress(*item_, done, measured ? &speed : nullptr);
}

progressReader::progressReader(App& app, TransferItemPtr item, int64_t offset, Source r)
    : app_(app), item_(item), r_(std::move(r)), done_(offset), meter_(app, std::move(item), offset) {}

size_t progressReader::Read(char* buf, size_t len, Error& err) {
  if (Error paused = waitWhilePaused(app_, *item_)) {
    err = paused;
    return 0;
  }
  size_t n = r_(buf, len, err);
  done_ += static_cast<int64_t>(n);
  meter_.record(done_);
  return n;
}

bool backoff(App& app, TransferItem& item, int attempt) {
  auto wait = std::chrono::seconds(int64_t{1} << std::min(attempt, 4));
  Clock::MonoTime start = app.clock->monotonicNow();
  while (app.clock->monotonicNow() - start < wait) {
    if (item.cancelled.load() == 1) return false;
    if (app.tasks.stopping()) return true;
    app.clock->sleepFor(kBackoffPoll);
  }
  return true;
}

Error runAttempts(App& app, TransferItem& item, const std::function<Error()>& attempt,
                  const std::function<void()>& cleanup) {
  for (int n = 1;; ++n) {
    item.pausedInAttempt.store(0);
    Error err = attempt();
    if (err.ok()) return err;
    if (err.isCancelled() || item.cancelled.load() == 1) {
      if (cleanup) cleanup();
      app.queue.fail(item, Error::cancelled());
      return Error::cancelled();
    }
    // A connection left idle through a pause may be dropped by either side;
    // that is the pause's doing, not a failure: go on at once, uncounted.
    if (err.isTransient() && item.pausedInAttempt.load() == 1 && !app.tasks.stopping()) {
      --n;
      continue;
    }
    if (!err.isTransient() || n >= kMaxAttempts) {
      app.queue.fail(item, err);
      return err;
    }
    app.queue.showRetryNotice(item, err);
    if (!backoff(app, item, n)) {
      if (cleanup) cleanup();
      app.queue.fail(item, Error::cancelled());
      return Error::cancelled();
    }
    if (app.tasks.stopping()) {
      app.queue.fail(item, stoppingError());
      return stoppingError();
    }
  }
}

}  // namespace marovane
