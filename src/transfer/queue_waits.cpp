// What the queue waits for before it runs an entry: the network, a sign-in
// of the account that queued it, the end of one of Google's daily limits.
#include "transfer/queue.h"

#include <algorithm>

namespace marovane {

std::string otherAccountNotice(const std::string& account) {
  return "Thuộc tài khoản " + account + " — chờ tài khoản đó kết nối lại";
}

void TransferQueue::holdForSignInLocked(TransferItem& item) {
  holdLocked(item, HoldReason::SignIn, noSignIn_ ? kDisconnectedNotice : kSignInEndedNotice);
  signedOut_ = true;
}

bool TransferQueue::belongsLocked(const TransferItem& item) const {
  const std::string& account = progressOf(item).account;
  return account_.empty() || account.empty() || account == account_;
}

void TransferQueue::holdForAccountLocked(TransferItem& item) {
  holdLocked(item, HoldReason::Account, otherAccountNotice(progressOf(item).account));
}

void TransferQueue::releaseDueLocked(MonoTime now) {
  if (uploadLimitUntil_ && now >= *uploadLimitUntil_) uploadLimitUntil_.reset();
  // One comparison per claim until the earliest hold is due; then one pass
  // finds the next. An early value (its entry retried, cancelled) only
  // costs a pass.
  if (!nextResume_ || now < *nextResume_) return;
  nextResume_.reset();
  for (const auto& item : items_) {
    const TransferProgress& p = progressOf(*item);
    if (p.status_ != TransferStatus::Held || !p.resumeAt_) continue;
    if (now >= *p.resumeAt_) toWaitingLocked(*item);
    else if (!nextResume_ || *p.resumeAt_ < *nextResume_) nextResume_ = p.resumeAt_;
  }
}

void TransferQueue::hold(TransferItem& item, HoldReason reason, std::string notice, std::optional<MonoTime> resumeAt) {
  MutexLock g(mu_);
  holdLocked(item, reason, std::move(notice));
  progressOf(item).resumeAt_ = resumeAt;
  if (resumeAt && (!nextResume_ || *resumeAt < *nextResume_)) nextResume_ = resumeAt;
  if (reason == HoldReason::SignIn) signedOut_ = true;
  if (reason == HoldReason::UploadLimit && resumeAt) uploadLimitUntil_ = resumeAt;
  wakeLocked();
}

void TransferQueue::holdForSignIn(TransferItem& item) {
  MutexLock g(mu_);
  holdForSignInLocked(item);
  wakeLocked();
}

void TransferQueue::setNetworkDown(bool down) {
  MutexLock g(mu_);
  if (networkDown_ == down) return;
  networkDown_ = down;
  ++version_;  // the conditions changed: the next report is not empty
  wakeLocked();
}

void TransferQueue::signedIn(const std::string& account) {
  MutexLock g(mu_);
  signedOut_ = false;
  noSignIn_ = false;
  account_ = account;
  otherAccountsKept_ = false;
  ++version_;  // the conditions changed
  for (const auto& item : items_) {
    const TransferProgress& p = progressOf(*item);
    const bool forSignIn = p.status_ == TransferStatus::Held &&
                           (p.holdReason_ == HoldReason::SignIn || p.holdReason_ == HoldReason::Account);
    if (!forSignIn && p.status_ != TransferStatus::Waiting) continue;
    if (!belongsLocked(*item)) {
      if (p.holdReason_ != HoldReason::Account) holdForAccountLocked(*item);
    } else if (forSignIn) {
      toWaitingLocked(*item);
    }
  }
  wakeLocked();
}

void TransferQueue::disconnected() {
  MutexLock g(mu_);
  noSignIn_ = true;
  ++version_;
  for (const auto& item : items_) {
    // One held for a sign-in Google ended now waits for the user's too.
    const TransferProgress& p = progressOf(*item);
    const bool heldForSignIn = p.status_ == TransferStatus::Held && p.holdReason_ == HoldReason::SignIn;
    if (p.status_ == TransferStatus::Waiting || heldForSignIn) holdForSignInLocked(*item);
  }
  wakeLocked();
}

void TransferQueue::keepOtherAccounts() {
  MutexLock g(mu_);
  otherAccountsKept_ = true;
  ++version_;
}

std::vector<std::string> TransferQueue::discardOtherAccounts() {
  std::vector<std::string> parts;
  MutexLock g(mu_);
  for (const auto& item : items_) {
    const TransferProgress& p = progressOf(*item);
    if (p.status_ == TransferStatus::Held && p.holdReason_ == HoldReason::Account) cancelIdleLocked(*item, parts);
  }
  return parts;
}

QueueConditions TransferQueue::conditionsLocked() const {
  QueueConditions c{networkDown_, signedOut_, uploadLimitUntil_.has_value(), noSignIn_, {}};
  // Asked only while an account is signed in, until the user answers.
  if (otherAccountsKept_ || noSignIn_) return c;
  for (const auto& item : items_) {
    const TransferProgress& p = progressOf(*item);
    if (p.status_ == TransferStatus::Held && p.holdReason_ == HoldReason::Account &&
        std::find(c.otherAccounts.begin(), c.otherAccounts.end(), p.account) == c.otherAccounts.end())
      c.otherAccounts.push_back(p.account);
  }
  return c;
}

QueueConditions TransferQueue::conditions() {
  MutexLock g(mu_);
  return conditionsLocked();
}

}  // namespace marovane
