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
Error stoppingError() { return Error::other("Chương trình đang dừng."); }

}  // namespace

Error waitWhilePaused(App& app, TransferItem& item) {
  while (app.queue.queuePaused.load() == 1) {
    if (item.cancelled.load() == 1) return Error::cancelled();
    if (app.tasks.stopping()) return stoppingError();
    item.pausedInAttempt.store(1);
    updateItem(app, item, [](TransferItem& it) {
      it.Status = "paused";
      it.Speed = 0;
    });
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
  updateItem(app_, *item_, [&](TransferItem& it) {
    it.Status = "working";
    it.DoneBytes = done;
    if (it.TotalBytes > 0) it.ProgressPct = static_cast<double>(done) / static_cast<double>(it.TotalBytes) * 100;
    double elapsed = std::chrono::duration<double>(now - lastTick_).count();
    if (elapsed >= 0.5) {
      it.Speed = static_cast<double>(done - lastDone_) / elapsed;
      lastTick_ = now;
      lastDone_ = done;
    }
  });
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

void failItem(App& app, TransferItem& item, const Error& err) {
  updateItem(app, item, [&](TransferItem& it) {
    if (it.cancelled.load() == 1) {
      it.Status = "cancelled";
      return;
    }
    it.Status = "failed";
    it.ErrorMsg = err.message();
    it.ErrorDetail = err.detail();
    it.Speed = 0;
  });
  if (!err.detail().empty()) logLine("Lỗi khi truyền " + item.Name + ": " + err.message() + " (" + err.detail() + ")");
}

void finishItem(App& app, TransferItem& item) {
  updateItem(app, item, [](TransferItem& it) {
    it.DoneBytes = it.TotalBytes;
    it.ProgressPct = 100;
    it.Speed = 0;
    it.Status = "completed";
  });
}

bool isTransientError(const Error& err, bool download) {
  if (err.ok() || err.isCancelled()) return false;
  if (err.isNetwork()) return true;
  const std::string& text = err.message();
  if (text.find("connection") != std::string::npos) return true;
  return download && text.find("unexpected EOF") != std::string::npos;
}

Error runAttempts(App& app, TransferItem& item, bool download, const std::function<Error()>& attempt,
                  const std::function<void()>& cleanup) {
  for (int n = 1;; ++n) {
    item.pausedInAttempt.store(0);
    Error err = attempt();
    if (err.ok()) return err;
    if (err.isCancelled() || item.cancelled.load() == 1) {
      if (cleanup) cleanup();
      failItem(app, item, Error::cancelled());
      return Error::cancelled();
    }
    // A connection left idle through a pause may be dropped by either side;
    // that is the pause's doing, not a failure: go on at once, uncounted.
    if (isTransientError(err, download) && item.pausedInAttempt.load() == 1 && !app.tasks.stopping()) {
      --n;
      continue;
    }
    if (!isTransientError(err, download) || n >= kMaxAttempts) {
      failItem(app, item, err);
      return err;
    }
    updateItem(app, item, [&](TransferItem& it) {
      it.Speed = 0;
      it.ErrorMsg = kRetryNotice;
      it.ErrorDetail = err.detail();
    });
    if (!backoff(app, item, n)) {
      if (cleanup) cleanup();
      failItem(app, item, Error::cancelled());
      return Error::cancelled();
    }
    if (app.tasks.stopping()) {
      failItem(app, item, stoppingError());
      return stoppingError();
    }
  }
}

}  // namespace marovane
