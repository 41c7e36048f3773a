/*
 * Implements Clock over the standard library's steady clock, system clock and thread sleep.
 */
#include "base/clock.h"

#include <thread>

namespace marovane {
namespace {

class RealClock : public Clock {
 public:
  MonoTime monotonicNow() override { return std::chrono::steady_clock::now(); }
  WallTime wallNow() override { return std::chrono::system_clock::now(); }
  void sleepFor(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
};

}  // namespace

std::shared_ptr<Clock> Clock::real() {
  // Built on the first call; the language makes that initialisation thread-safe.
  static std::shared_ptr<Clock> clock = std::make_shared<RealClock>();
  return clock;
}

}  // namespace marovane
