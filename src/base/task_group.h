// Background tasks of one App (workers, saver, planning tasks). The App's
// destructor asks them to stop and joins them, so tests can build and drop
// as many Apps as they like.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace marovane {

class TaskGroup {
 public:
  ~TaskGroup() { stopAndJoin(); }

  void spawn(std::function<void()> fn) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard<std::mutex> g(lock_);
    // Every transfer request starts a short planning task: join the ended
    // ones here, or a long session would pile up unjoined threads.
    std::erase_if(tasks_, [](Task& t) {
      if (!t.done->load()) return false;
      t.thread.join();
      return true;
    });
    tasks_.push_back({std::thread([fn = std::move(fn), done] {
                        fn();
                        done->store(true);
                      }),
                      done});
  }
  // True once the owner is going away; long-running loops test it.
  bool stopping() const { return stopping_.load(); }
  // Threads started and not yet joined.
  size_t held() {
    std::lock_guard<std::mutex> g(lock_);
    return tasks_.size();
  }

  void stopAndJoin() {
    stopping_.store(true);
    std::vector<Task> tasks;
    {
      std::lock_guard<std::mutex> g(lock_);
      tasks.swap(tasks_);
    }
    for (auto& t : tasks)
      if (t.thread.joinable()) t.thread.join();
  }

 private:
  struct Task {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::atomic<bool> stopping_{false};
  std::mutex lock_;
  std::vector<Task> tasks_;
};

}  // namespace marovane
