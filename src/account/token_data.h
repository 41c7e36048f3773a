#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "base/error.h"
#include "base/mutex.h"

namespace marovane {

// The stored sign-in (tokens.json).
struct TokenData {
  std::string AccessToken;
  std::string RefreshToken;
  std::chrono::system_clock::time_point ExpiresAt;
  std::string ClientID;  // stored for reference only
};

// Account state of the application.
struct AccountState {
  // Guards currentTokens. Order: oauthLock, then storeLock,
  // then stateLock. A record in force is never changed in place: a renewal
  // puts a new one in force, so a fetched reference stays safe to read.
  std::shared_mutex stateLock;
  std::shared_ptr<const TokenData> currentTokens;

  // Serialises every change of the sign-in with its write or removal of
  // tokens.json, so the file always holds the record last put in force.
  std::mutex storeLock;

  // The renewal in flight, if any: one caller renews, the others wait on
  // renewDone for its outcome. Never held across the request.
  Mutex renewMu;
  bool renewing GUARDED_BY(renewMu) = false;
  uint64_t renewRound GUARDED_BY(renewMu) = 0;  // renewals ended
  Error renewError GUARDED_BY(renewMu);          // the last one's outcome
  CondVar renewDone{&renewMu};

  // Serialises the two sign-in calls; guards the two texts below.
  std::mutex oauthLock;
  std::string pkceVerifier;
  std::string oauthState;
};

}  // namespace marovane
