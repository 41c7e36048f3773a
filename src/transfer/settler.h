// Large downloads reach the disk behind the queue. Such an entry ends as
// soon as its verified file has its name; a thread of its own then syncs
// the files in the order they ended, while the next downloads run. Until
// then the entry is settling (TransferProgress::settlingFile): saved as
// unfinished and naming its file, so that after a crash the next run
// checks that file and fetches it again when the crash cut it short.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <utility>

#include "base/mutex.h"
#include "transfer/item.h"

namespace marovane {

class Settler {
 public:
  struct File {
    TransferItemPtr item;
    std::string path;
  };
  // The entry's file is to be synced; the entry is settling already.
  void add(TransferItemPtr item, std::string path) EXCLUDES(mu_) {
    MutexLock g(mu_);
    pending_.push_back({std::move(item), std::move(path)});
    cv_.notifyAll();
  }
  // The next file, waiting at most limit for one; false when none came.
  bool next(File& out, std::chrono::milliseconds limit) EXCLUDES(mu_) {
    MutexLock g(mu_);
    if (!cv_.waitFor(limit, [this] {
          mu_.assertHeld();
          return !pending_.empty();
        }))
      return false;
    out = std::move(pending_.front());
    pending_.pop_front();
    return true;
  }

 private:
  Mutex mu_;
  CondVar cv_{&mu_};
  std::deque<File> pending_ GUARDED_BY(mu_);
};

}  // namespace marovane
