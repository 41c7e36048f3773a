// Background tasks of one App (workers, saver, planning tasks). The App's
// destructor asks them to stop and joins them, so tests can build and drop
// as many Apps as they like.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace marovane {

class TaskGroup {
 public:
  ~TaskGroup() { stopAndJoin(); }

  void spawn(std::function<void()> fn) {
    std::lock_guard<std::mutex> g(lock_);
    threads_.emplace_back(std::move(fn));
  }
  // True once the owner is going away; long-running loops test it.
  bool stopping() const { return stopping_.load(); }

  void stopAndJoin() {
    stopping_.store(true);
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> g(lock_);
      threads.swap(threads_);
    }
    for (auto& t : threads)
      if (t.joinable()) t.join();
  }

 private:
  std::atomic<bool> stopping_{false};
  std::mutex lock_;
  std::vector<std::thread> threads_;
};

}  // namespace marovane
