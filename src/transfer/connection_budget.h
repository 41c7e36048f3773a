// The connections that large downloads open beyond the one each entry has
// anyway, counted against a bound read from the settings at each call.
#pragma once

#include <algorithm>

#include "base/mutex.h"

namespace marovane {

class ConnectionBudget {
 public:
  // Up to `want` more, as many as keep the count within `limit`.
  int take(int want, int limit) EXCLUDES(mu_) {
    MutexLock g(mu_);
    int n = std::clamp(limit - used_, 0, std::max(want, 0));
    used_ += n;
    return n;
  }
  void give(int n) EXCLUDES(mu_) {
    MutexLock g(mu_);
    used_ -= n;
  }

 private:
  Mutex mu_;
  int used_ GUARDED_BY(mu_) = 0;
};

}  // namespace marovane
