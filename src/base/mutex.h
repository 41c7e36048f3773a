// A mutex that Clang's thread-safety analysis understands (-Wthread-safety):
// members carry GUARDED_BY(mu_), functions REQUIRES(mu_) or EXCLUDES(mu_),
// and a clang build proves that every access holds the right lock. With
// other compilers the annotations vanish and these are plain std types.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>

#if defined(__clang__)
#define MAROVANE_TSA(x) __attribute__((x))
#else
#define MAROVANE_TSA(x)
#endif

#define CAPABILITY(x) MAROVANE_TSA(capability(x))
#define SCOPED_CAPABILITY MAROVANE_TSA(scoped_lockable)
#define GUARDED_BY(x) MAROVANE_TSA(guarded_by(x))
#define PT_GUARDED_BY(x) MAROVANE_TSA(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) MAROVANE_TSA(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) MAROVANE_TSA(acquired_after(__VA_ARGS__))
#define REQUIRES(...) MAROVANE_TSA(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) MAROVANE_TSA(requires_shared_capability(__VA_ARGS__))
#define ACQUIRE(...) MAROVANE_TSA(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) MAROVANE_TSA(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) MAROVANE_TSA(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) MAROVANE_TSA(release_shared_capability(__VA_ARGS__))
#define RELEASE_GENERIC(...) MAROVANE_TSA(release_generic_capability(__VA_ARGS__))
#define EXCLUDES(...) MAROVANE_TSA(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) MAROVANE_TSA(assert_capability(x))

namespace marovane {

class CondVar;

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void lock() ACQUIRE() { mu_.lock(); }
  void unlock() RELEASE() { mu_.unlock(); }
  // Tells the analysis the caller holds this mutex where it cannot see the
  // lock taken: in a wait's predicate, which runs with it held. No check at
  // run time.
  void assertHeld() const ASSERT_CAPABILITY(this) {}

 private:
  friend class CondVar;
  std::mutex mu_;
};

class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
  ~MutexLock() RELEASE() { mu_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mu_;
};

class CAPABILITY("shared_mutex") SharedMutex {
 public:
  void lock() ACQUIRE() { mu_.lock(); }
  void unlock() RELEASE() { mu_.unlock(); }
  void lockShared() ACQUIRE_SHARED() { mu_.lock_shared(); }
  void unlockShared() RELEASE_SHARED() { mu_.unlock_shared(); }

 private:
  std::shared_mutex mu_;
};

class SCOPED_CAPABILITY WriterLock {
 public:
  explicit WriterLock(SharedMutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
  ~WriterLock() RELEASE() { mu_.unlock(); }

 private:
  SharedMutex& mu_;
};

class SCOPED_CAPABILITY ReaderLock {
 public:
  explicit ReaderLock(SharedMutex& mu) ACQUIRE_SHARED(mu) : mu_(mu) { mu_.lockShared(); }
  ~ReaderLock() RELEASE() { mu_.unlockShared(); }

 private:
  SharedMutex& mu_;
};

// Waits on a Mutex the caller holds. (Not annotated: the analysis cannot
// tie the pointer kept here to the caller's lock expression.)
class CondVar {
 public:
  explicit CondVar(Mutex* mu) : mu_(mu) {}
  // Like std::condition_variable::wait_for with a predicate; the predicate
  // runs with the mutex held.
  template <typename Pred>
  bool waitFor(std::chrono::milliseconds limit, Pred pred) {
    std::unique_lock<std::mutex> lk(mu_->mu_, std::adopt_lock);
    bool met = cv_.wait_for(lk, limit, pred);
    lk.release();
    return met;
  }
  void notifyAll() { cv_.notify_all(); }

 private:
  Mutex* const mu_;
  std::condition_variable cv_;
};

}  // namespace marovane
