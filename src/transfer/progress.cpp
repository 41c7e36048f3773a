#include "transfer/progress.h"

#include <algorithm>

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

progressReader::progressReader(App& app, TransferItemPtr item, int64_t offset, Source r)
    : app_(app), item_(std::move(item)), r_(std::move(r)), done_(offset), lastDone_(offset) {}

size_t progressReader::Read(char* buf, size_t len, Error& err) {
  TransferItem& item = *item_;
  while (app_.queue.paused()) {
    if (item.cancelled.load() == 1) {
      err = Error::cancelled();
      return 0;
    }
    if (app_.tasks.stopping()) {
      err = stoppingError();
      return 0;
    }
    app_.queue.showPaused(item);
    app_.clock->sleepFor(kPausePoll);
  }
  if (item.cancelled.load() == 1) {
    err = Error::cancelled();
    return 0;
  }

  size_t n = r_(buf, len, err);
  done_ += static_cast<int64_t>(n);

  Clock::MonoTime now = app_.clock->monotonicNow();
  if (!ticked_) {
    lastTick_ = now;
    ticked_ = true;
  }
  double elapsed = std::chrono::duration<double>(now - lastTick_).count();
  double speed = 0;
  const bool measured = elapsed >= 0.5;
  if (measured) {
    speed = static_cast<double>(done_ - lastDone_) / elapsed;
    lastTick_ = now;
    lastDone_ = done_;
  }
  app_.queue.progress(item, done_, measured ? &speed : nullptr);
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
    Error err = attempt();
    if (err.ok()) return err;
    if (err.isCancelled() || item.cancelled.load() == 1) {
      if (cleanup) cleanup();
      app.queue.fail(item, Error::cancelled());
      return Error::cancelled();
    }
    if (!err.isTransient() || n >= kMaxAttempts) {
      app.queue.fail(item, err);
      return err;
    }
    app.queue.showRetryNotice(item);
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
