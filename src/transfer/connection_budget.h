// The connections that large downloads open beyond the one each entry has
// anyway, counted against a bound read from the settings at each call.
#pragma once

#include <algorithm>
#include <mutex>

namespace marovane {

class ConnectionBudget {
 public:
  // Up to `want` more, as many as keep the count within `limit`.
  int take(int want, int limit) {
    std::lock_guard<std::mutex> g(mu_);
    int n = std::clamp(limit - used_, 0, std::max(want, 0));
    used_ += n;
    return n;
  }
  void give(int n) {
    std::lock_guard<std::mutex> g(mu_);
    used_ -= n;
  }

 private:
  std::mutex mu_;
  int used_ = 0;  // guarded by mu_
};

}  // namespace marovane
