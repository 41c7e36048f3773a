// A clock that moves only when the test says so. Sleeping does not advance
// it; a sleeper just yields briefly and looks again, so background loops
// keep running, see stopping() and see the time the test sets.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "base/clock.h"

namespace testing_support {

class ManualClock : public marovane::Clock {
 public:
  MonoTime monotonicNow() override {
    std::lock_guard<std::mutex> g(mu_);
    return mono_;
  }
  WallTime wallNow() override {
    std::lock_guard<std::mutex> g(mu_);
    return wall_;
  }
  void sleepFor(std::chrono::milliseconds) override {
    ++sleeps_;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  void advance(std::chrono::milliseconds d) {
    std::lock_guard<std::mutex> g(mu_);
    mono_ += d;
    wall_ += d;
  }
  int64_t sleeps() const { return sleeps_.load(); }
  // Waits until sleepers have slept n more times, so they have seen the time.
  void settle(int n = 3) {
    int64_t start = sleeps_.load();
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sleeps_.load() < start + n && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
  }

 private:
  std::mutex mu_;
  MonoTime mono_{std::chrono::hours(1)};
  WallTime wall_{std::chrono::hours(24 * 365 * 56)};
  std::atomic<int64_t> sleeps_{0};
};

}  // namespace testing_support
