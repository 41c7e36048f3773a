// What downloads and uploads share while bytes move: the pause, the
// progress meter and the reader that feeds it.
#pragma once

#include <functional>
#include <mutex>

#include "app/app.h"
#include "base/error.h"

namespace marovane {

// Only tests tear an App down while transfers run; an entry then ends with
// this error, without touching its files.
Error stoppingError();

// While the queue is paused, shows the entry "paused" and waits; returns
// Error::cancelled() when its cancellation was requested, an error when the
// App is going away, none to go on.
Error waitWhilePaused(App& app, TransferItem& item);

// Records the bytes of an entry done so far: doneBytes, progressPct, and
// speed over ticks of at least half a second. Safe from several threads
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
// honours pause and cancel, records doneBytes, progressPct and speed.
// One per attempt, used by one thread at a time.
class ProgressReader {
 public:
  using Source = std::function<size_t(char* buf, size_t len, Error& err)>;
  ProgressReader(App& app, TransferItemPtr item, int64_t offset, Source r);
  // Returns the count and the source's error unchanged; Error::cancelled()
  // when the entry's cancellation was requested.
  size_t read(char* buf, size_t len, Error& err);
  int64_t done() const { return done_; }

 private:
  App& app_;
  TransferItemPtr item_;
  Source r_;
  int64_t done_;
  ProgressMeter meter_;
};

}  // namespace marovane
