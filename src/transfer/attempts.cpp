#include "transfer/attempts.h"

#include <algorithm>

#include "transfer/network_wait.h"
#include "transfer/progress.h"
#include "transfer/queue.h"

namespace marovane {

namespace {

constexpr std::chrono::milliseconds kBackoffPoll{200};
constexpr int kMaxAttempts = 6;
// Google's daily limits are tried again after this long (or on "Tiếp tục").
constexpr std::chrono::hours kLimitWait{1};

constexpr const char* kUploadLimit =
    "Google đã giới hạn dung lượng tải lên trong ngày (khoảng 750 GB). Các file tải lên sẽ tự tiếp tục sau.";
constexpr const char* kDownloadQuota =
    "Google đã giới hạn lượt tải file này trong ngày. File sẽ tự tải lại sau.";

bool isUploadLimit(const TransferItem& item, const Error& err) {
  return !item.isDownload() && err.isRateLimit() && err.hasReason("userRateLimitExceeded");
}

}  // namespace

void endStopped(App& app, TransferItem& item, const std::function<void()>& cleanup) {
  if (item.cancelled.load() != kStopHold && cleanup) cleanup();
  app.queue.fail(item, Error::cancelled());
}

void endRun(App& app, TransferItem& item, const Error& err) {
  const auto later = app.clock->monotonicNow() + kLimitWait;
  if (err.isSignedOut()) app.queue.holdForSignIn(item);
  else if (err.status() == 403 && err.hasReason("downloadQuotaExceeded"))
    app.queue.hold(item, HoldReason::DownloadQuota, kDownloadQuota, later);
  else if (isUploadLimit(item, err)) app.queue.hold(item, HoldReason::UploadLimit, kUploadLimit, later);
  else app.queue.fail(item, err);
}

bool backoff(App& app, TransferItem& item, int attempt) {
  auto wait = std::chrono::seconds(int64_t{1} << std::min(attempt, 4));
  Clock::MonoTime start = app.clock->monotonicNow();
  while (app.clock->monotonicNow() - start < wait) {
    if (item.stopRequested()) return false;
    if (app.tasks.stopping()) return true;
    app.clock->sleepFor(kBackoffPoll);
  }
  return true;
}

Error runAttempts(App& app, TransferItem& item, const std::function<Error()>& attempt,
                  const std::function<void()>& cleanup) {
  auto stopped = [&] {
    endStopped(app, item, cleanup);
    return Error::cancelled();
  };
  for (int n = 1;; ++n) {
    item.pausedInAttempt.store(0);
    const Clock::WallTime wallBefore = app.clock->wallNow();
    const Clock::MonoTime monoBefore = app.clock->monotonicNow();
    Error err = attempt();
    if (err.ok()) return err;
    if (err.isCancelled() || item.stopRequested()) return stopped();
    // A connection left idle through a pause may be dropped by either side;
    // that is the pause's doing, not a failure: go on at once, uncounted.
    if (err.isTransient() && item.pausedInAttempt.load() == 1 && !app.tasks.stopping()) {
      --n;
      continue;
    }
    // A lost network, or a computer that slept, is waited out, uncounted.
    const bool slept = sleptBetween(app, wallBefore, monoBefore);
    if ((err.isNetwork() || slept) && !app.tasks.stopping()) {
      const NetworkWait wait = waitOutNetwork(app, item, err);
      if (wait == NetworkWait::Stopped && item.stopRequested()) return stopped();
      if (wait == NetworkWait::CameBack || (wait == NetworkWait::Answers && slept)) {
        --n;
        continue;
      }
    }
    // Once the daily upload limit is known, another upload does not knock
    // on it six times.
    const bool limitKnown = isUploadLimit(item, err) && app.queue.conditions().uploadLimit;
    if (!err.isTransient() || n >= kMaxAttempts || limitKnown) {
      endRun(app, item, err);
      return err;
    }
    app.queue.showRetryNotice(item, err);
    if (!backoff(app, item, n)) return stopped();
    if (app.tasks.stopping()) {
      app.queue.fail(item, stoppingError());
      return stoppingError();
    }
  }
}

}  // namespace marovane
