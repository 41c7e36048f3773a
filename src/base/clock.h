// The seam through which every time-dependent part (back-off, the saver, the
// pause poll, progress speed) reads the time and sleeps, so that tests can
// run seconds of waiting without waiting.
#pragma once

#include <chrono>
#include <memory>

namespace marovane {

class Clock {
 public:
  using MonoTime = std::chrono::steady_clock::time_point;
  using WallTime = std::chrono::system_clock::time_point;

  virtual ~Clock() = default;
  virtual MonoTime monotonicNow() = 0;
  virtual WallTime wallNow() = 0;
  virtual void sleepFor(std::chrono::milliseconds d) = 0;

  // The real clock, shared by the whole process.
  static std::shared_ptr<Clock> real();
};

}  // namespace marovane
