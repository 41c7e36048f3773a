#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "base/error.h"
#include "base/mutex.h"

namespace marovane {

// The stored sign-in (tokens.json).
struct TokenData {
  std::string accessToken;
  std::string refreshToken;
  std::chrono::system_clock::time_point expiresAt;
  std::string clientID;  // stored for reference only
};

// One task at a time; callers that arrive while it runs wait for its outcome
// instead of running it again. The lock is never held across the task.
class SingleFlight {
 public:
  // True: the caller runs the task and must call finish. False: another
  // caller's task ended meanwhile; its outcome is in outcome.
  bool enterOrWait(Error& outcome) EXCLUDES(mu_) {
    MutexLock g(mu_);
    if (!running_) {
      running_ = true;
      return true;
    }
    const uint64_t round = round_;
    while (running_ && round_ == round)
      done_.waitFor(std::chrono::milliseconds(200),
                    [&] {
                      mu_.assertHeld();
                      return !running_ || round_ != round;
                    });
    outcome = last_;
    return false;
  }
  void finish(const Error& outcome) EXCLUDES(mu_) {
    MutexLock g(mu_);
    running_ = false;
    ++round_;
    last_ = outcome;
    done_.notifyAll();
  }

 private:
  Mutex mu_;
  bool running_ GUARDED_BY(mu_) = false;
  uint64_t round_ GUARDED_BY(mu_) = 0;  // tasks ended
  Error last_ GUARDED_BY(mu_);
  CondVar done_{&mu_};
};

// Account state of the application. A record in force is never changed in
// place: a renewal puts a new one in force, so a fetched record stays safe
// to read.
class AccountState {
 public:
  // The record in force, or null.
  std::shared_ptr<const TokenData> tokens() const EXCLUDES(stateMu_) {
    ReaderLock g(stateMu_);
    return current_;
  }
  // Puts a record in force (null signs out) in memory; the token store
  // writes the file under withStoreHeld.
  void putInForce(std::shared_ptr<const TokenData> record) EXCLUDES(stateMu_) {
    WriterLock g(stateMu_);
    current_ = std::move(record);
  }
  // Runs change alone among the changes of the sign-in, so that a change and
  // its write or removal of tokens.json stay together and the file always
  // holds the record last put in force.
  template <typename F>
  auto withStoreHeld(F&& change) EXCLUDES(storeMu_) {
    MutexLock g(storeMu_);
    return change();
  }

  // The sign-in waiting for Google's answer: its PKCE verifier and state.
  struct PendingSignIn {
    std::string verifier, state;
  };
  void beginSignIn(PendingSignIn pending) EXCLUDES(signInMu_) {
    MutexLock g(signInMu_);
    pending_ = std::move(pending);
  }
  // The verifier of the sign-in that state names, which ends it: a state is
  // good for one answer from Google, whatever it says. False when state
  // names none.
  bool takeSignIn(const std::string& state, std::string& verifier) EXCLUDES(signInMu_) {
    MutexLock g(signInMu_);
    if (pending_.state.empty() || state != pending_.state) return false;
    verifier = std::move(pending_.verifier);
    pending_ = {};
    return true;
  }
  PendingSignIn pendingSignIn() const EXCLUDES(signInMu_) {
    MutexLock g(signInMu_);
    return pending_;
  }

  // The renewal of the access token: one at a time.
  SingleFlight renewal;

 private:
  mutable SharedMutex stateMu_;
  std::shared_ptr<const TokenData> current_ GUARDED_BY(stateMu_);
  Mutex storeMu_ ACQUIRED_BEFORE(stateMu_);
  mutable Mutex signInMu_;
  PendingSignIn pending_ GUARDED_BY(signInMu_);
};

}  // namespace marovane
