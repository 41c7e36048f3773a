// The user's settings and the persistence state the App holds.
#pragma once

#include <cstdint>
#include <string>

#include "base/mutex.h"

namespace marovane {

struct AppSettings {
  bool autoResume = false;
  // Large downloads: files of at least segmentedMinBytes go over up to
  // downloadConnections connections at once (1: one connection); all
  // downloads together open at most totalConnections. Such a download
  // begins over one connection, and the others join when that one brings
  // less than fastStreamBytes a second (0: they start together): over a
  // link one connection fills, more only cost CPU and requests.
  int downloadConnections = 4;
  int totalConnections = 8;
  int64_t segmentedMinBytes = int64_t{64} << 20;
  int64_t fastStreamBytes = int64_t{64} << 20;
};

// The settings in force. Any thread; never held with the queue's lock.
class SettingsState {
 public:
  AppSettings get() const EXCLUDES(mu_) {
    MutexLock g(mu_);
    return current_;
  }
  // Changes the settings in memory; saveSettings writes them.
  template <typename F>
  void update(F&& change) EXCLUDES(mu_) {
    MutexLock g(mu_);
    change(current_);
  }
  // Runs write with the settings in force, one write at a time, so two
  // quick changes reach settings.json in the order they were made.
  template <typename F>
  void withFileHeld(F&& write) EXCLUDES(fileMu_, mu_) {
    MutexLock saving(fileMu_);
    write(get());
  }

 private:
  Mutex fileMu_ ACQUIRED_BEFORE(mu_);
  mutable Mutex mu_;
  AppSettings current_ GUARDED_BY(mu_);
};

// The queue's file: one save at a time, and the document it last wrote.
struct QueueFileState {
  Mutex lock;
  // "" at start: the first save always writes.
  std::string lastJSON GUARDED_BY(lock);
};

}  // namespace marovane
