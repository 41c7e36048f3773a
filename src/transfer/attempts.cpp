#include "transfer/attempts.h"

#include <algorithm>

#include "transfer/progress.h"
#include "transfer/queue.h"

namespace marovane {

namespace {

constexpr std::chrono::milliseconds kBackoffPoll{200};
constexpr int kMaxAttempts = 6;

}  // namespace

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
