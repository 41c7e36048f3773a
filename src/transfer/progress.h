// What downloads and uploads share: the progress reader, the attempt loop
// with its back-off, and the two routines that end an entry.
#pragma once

#include <functional>
#include <mutex>

#include "app/app.h"
#include "base/error.h"

namespace marovane {

// The retry notice shown while a worker waits before another attempt.
inline constexpr const char* kRetryNotice = "Mạng rớt, đang thử lại…";

// While the queue is paused, shows the entry "paused" and waits; returns
// Error::cancelled() when its cancellation was requested, an error when the
// App is going away, none to go on.
Error waitWhilePaused(App& app, TransferItem& item);

// Records the bytes of an entry done so far: DoneBytes, ProgressPct, and
// Speed over ticks of at least half a second. Safe from several threads
// (a download's connections report their sum).
class ProgressMeter {
 public:
  ProgressMeter(App& app, TransferItemPtr item, int64_t done);
  void record(int64_t done);

 private:
  App& app_;
  TransferItemPtr item_;
  std::mutex mu_;  // guards the tick
  Clock::MonoTime lastTick_{};
  bool ticked_ = false;
  int64_t lastDone_;
};

// Wraps a data source (a download's response body, an upload's file):
// honours pause and cancel, records DoneBytes, ProgressPct and Speed.
// One per attempt, used by one thread at a time.
class progressReader {
 public:
  using Source = std::function<size_t(char* buf, size_t len, Error& err)>;
  progressReader(App& app, TransferItemPtr item, int64_t offset, Source r);
  // Returns the count and the source's error unchanged; Error::cancelled()
  // when the entry's cancellation was requested.
  size_t Read(char* buf, size_t len, Error& err);
  int64_t done() const { return done_; }

 private:
  App& app_;
  TransferItemPtr item_;
  Source r_;
  int64_t done_;
  ProgressMeter meter_;
};

// Waits min(2^attempt, 16) s on app.clock in 200 ms steps; false when the
// entry's cancellation was requested meanwhile. Ends early (true) when the
// App is going away.
bool backoff(App& app, TransferItem& item, int attempt);
// Ends the entry: "cancelled" when its cancellation was requested (nothing
// else changes), else "failed" with the error's text and speed 0.
void failItem(App& app, TransferItem& item, const Error& err);
// Ends the entry "completed" with all its bytes.
void finishItem(App& app, TransferItem& item);
// Network errors by kind; otherwise "connection" in the text, and for
// downloads "unexpected EOF".
bool isTransientError(const Error& err, bool download);

// The attempt loop shared by both directions: at most six attempts with
// back-off between transient failures; the retry notice is shown during each
// wait. `cleanup` runs when the entry ends cancelled (a download deletes its
// part file). Returns none when an attempt succeeded (the caller ends the
// entry), else the error the entry has already been ended with.
Error runAttempts(App& app, TransferItem& item, bool download, const std::function<Error()>& attempt,
                  const std::function<void()>& cleanup);

}  // namespace marovane
