// The transfer queue: the one owner of the entries and of every change of
// their state. Its methods are the transitions; nothing else assigns a
// status. Its lock is private and held only for short, in-memory work: no
// file or network I/O happens under it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json_out.h"
#include "base/mutex.h"
#include "transfer/item.h"

namespace marovane {

// The notice shown while a worker waits before another attempt.
inline constexpr const char* kRetryNotice = "Mạng rớt, đang thử lại…";
// Shown on the entries that wait for the network to come back.
inline constexpr const char* kNetworkWaitNotice = "Đang chờ mạng…";
inline constexpr const char* kUserHoldNotice = "Đã tạm dừng";
// Entries held for a sign-in say what ended it: Google, or the user.
inline constexpr const char* kSignInEndedNotice = "Phiên đăng nhập Google đã hết hạn hoặc bị thu hồi — hãy kết nối lại";
inline constexpr const char* kDisconnectedNotice = "Đã ngắt kết nối Google — hãy kết nối lại để tiếp tục";
// What an entry queued under another account says while it waits for it.
std::string otherAccountNotice(const std::string& account);

using MonoTime = std::chrono::steady_clock::time_point;

// States the whole queue waits in, for the page.
struct QueueConditions {
  bool networkDown = false;  // the workers wait for the network
  bool signedOut = false;    // Google ended the sign-in: entries are held for a new one
  bool uploadLimit = false;  // Google's daily upload limit: uploads are held
  // No sign-in is in force since the user disconnected (or since a start
  // without one): the sign-in wait is the user's doing, not Google's.
  bool disconnected = false;
  // Accounts whose entries are held while another one is signed in, until
  // the user says whether to keep them (in order of the entries).
  std::vector<std::string> otherAccounts;
};

// What a report is made of, read under the queue's lock. A full report
// lists every entry; a report since a version lists the entries changed
// after it and the IDs removed after it.
struct QueueReport {
  // One entry: what it transfers and how far it has come.
  struct Entry {
    const TransferJob* job;
    const TransferProgress* progress;
  };
  const std::vector<Entry>* entries = nullptr;  // null before the first entry
  bool paused = false;
  uint64_t version = 0;
  bool full = true;
  uint64_t since = 0;
  std::vector<std::string> removed;
  QueueConditions conditions;
};


class TransferQueue {
 public:
  TransferQueue();

  // "t" + the next number of the run; never reused.
  std::string nextID();

  // --- producers (planning, restore) ---------------------------------------
  // Appends an entry, filled completely by the producer, as waiting, and
  // wakes a worker.
  void add(TransferItemPtr item) EXCLUDES(mu_);
  // Appends an entry that failed before it could run (a folder that cannot
  // be listed or made).
  void addFailed(TransferItemPtr item, std::string message) EXCLUDES(mu_);
  // Appends an entry left out on purpose, with the reason.
  void addSkipped(TransferItemPtr item, std::string reason) EXCLUDES(mu_);
  // An entry of the saved queue and the state it was saved in.
  struct Saved {
    TransferItemPtr item;
    TransferStatus status = TransferStatus::Waiting;  // Waiting: unfinished
    HoldReason hold = HoldReason::None;
  };
  // Appends the entries of the saved queue. Unfinished ones are waiting when
  // the user resumes automatically, else restored (the restore prompt
  // decides); ended ones keep their state, and so do the user's holds.
  void restore(std::vector<Saved> items, bool autoResume) EXCLUDES(mu_);

  // --- workers -----------------------------------------------------------
  // The first waiting entry, now working; null when none, when paused, or
  // while the queue waits for the network or a sign-in. Entries held for a
  // limit whose time has come (by now) are waiting again first; uploads are
  // passed over while the daily upload limit holds. Nothing runs without a
  // sign-in, nor against another account's Drive: waiting entries met on
  // the way are held for a sign-in or for their account. A download whose
  // destination is in use (another running download, or a part file being
  // deleted) is passed over; the claimed download's destination is marked
  // busy until release().
  TransferItemPtr claim(MonoTime now = {}) EXCLUDES(mu_);
  // Blocks until an entry may have become claimable since `seen` (a value
  // of workSignal()) or until limit passes.
  uint64_t workSignal() EXCLUDES(mu_);
  void waitForWork(uint64_t seen, std::chrono::milliseconds limit) EXCLUDES(mu_);
  // Sets free the destinations a run marked (its destination at the claim
  // and, when the run renamed it, the current one) and wakes the workers.
  void release(TransferItem& item, const std::string& claimedDestination) EXCLUDES(mu_);
  // Marks candidate busy for item and makes it the item's destination,
  // unless it is busy already (false).
  bool takeDestination(TransferItem& item, const std::string& candidate) EXCLUDES(mu_);
  // The destinations in use now (a copy).
  // By their platform::pathKey.
  std::vector<std::string> busyDestinations() EXCLUDES(mu_);

  // Progress of a running entry: working again (after a pause), its bytes,
  // and its speed when a new one was measured.
  void progress(TransferItem& item, int64_t done, const double* speed) EXCLUDES(mu_);
  // The queue is paused and the running entry waits.
  void showPaused(TransferItem& item) EXCLUDES(mu_);
  // Between attempts: the retry notice, speed 0, and the failure's detail
  // for the tooltip.
  void showRetryNotice(TransferItem& item, const Error& err) EXCLUDES(mu_);
  // An attempt starts: the notice goes.
  void clearNotice(TransferItem& item) EXCLUDES(mu_);
  // The ends of a run.
  // Completed, with all its bytes; a notice tells what the user should know
  // of it (the name it got instead of the one asked for).
  void finish(TransferItem& item, std::string notice = {}) EXCLUDES(mu_);
  void skip(TransferItem& item) EXCLUDES(mu_);    // skipped: the file was already there
  // Failed with the error's text and speed 0, or cancelled (nothing else
  // changed) when its cancellation was requested.
  void fail(TransferItem& item, const Error& err) EXCLUDES(mu_);
  // Held with the reason and the notice that says why; a limit's hold ends
  // by itself at resumeAt. A sign-in hold makes the queue wait for a new
  // sign-in; an upload-limit hold passes over every upload until resumeAt.
  void hold(TransferItem& item, HoldReason reason, std::string notice, std::optional<MonoTime> resumeAt = {})
      EXCLUDES(mu_);
  // Held for a sign-in: the run found none it could use. The notice says
  // whether the user disconnected or Google ended the sign-in.
  void holdForSignIn(TransferItem& item) EXCLUDES(mu_);

  // The network: while down, nothing is claimed and the running entries
  // wait (showNetworkWait); "Tiếp tục" bumps networkKick() so that they try
  // again at once.
  void setNetworkDown(bool down) EXCLUDES(mu_);
  uint64_t networkKick() const { return networkKick_.load(); }
  // The wait's notice, with the failure's detail for the tooltip.
  void showNetworkWait(TransferItem& item, const Error& cause) EXCLUDES(mu_);
  // A sign-in is in force, of that account ("" when not known; at start-up
  // the saved one). Entries held for a sign-in of this account, or of an
  // unknown one, are waiting again; waiting or held entries queued under
  // another account are held for it, and the page asks about them. New
  // entries belong to this account.
  void signedIn(const std::string& account = {}) EXCLUDES(mu_);
  // No sign-in is in force: the user disconnected, or none was found at
  // start. Nothing runs; waiting entries are held for a sign-in, saying so.
  void disconnected() EXCLUDES(mu_);
  // The user's answers for entries of other accounts: keep them held for
  // their account (not asked again until the next sign-in), or cancel them
  // (returns part files to delete, as cancel()).
  void keepOtherAccounts() EXCLUDES(mu_);
  std::vector<std::string> discardOtherAccounts() EXCLUDES(mu_);
  QueueConditions conditions() EXCLUDES(mu_);

  // A settling download's file is on the disk, or gone: the entry is saved
  // as it stands from now on, and one the user cleared meanwhile is
  // forgotten.
  void settled(TransferItem& item) EXCLUDES(mu_);

  // Changes the entry's progress (never its status) under the lock. The
  // change must be short, must not do I/O and must not call back into the
  // queue.
  void update(TransferItem& item, const std::function<void(TransferProgress&)>& change) EXCLUDES(mu_);
  // A copy of the entry's progress, as it is now.
  TransferProgress snapshot(const TransferItem& item) EXCLUDES(mu_);

  // --- controls ------------------------------------------------------------
  void pause() EXCLUDES(mu_);
  // Ends the pause, and the waits it can end: holds for a limit and the
  // wait for the network try again at once.
  void resume() EXCLUDES(mu_);
  bool paused() const { return paused_.load() == 1; }
  // Cancels one entry (id) or all (""): waiting, held and restored ones
  // become cancelled, running ones are asked to stop; naming one finished
  // entry dismisses it. Returns the destinations of downloads whose part
  // files are now to be deleted; they stay reserved (no download claims
  // them) until cleaned() is called with them.
  std::vector<std::string> cancel(const std::string& id) EXCLUDES(mu_);
  // Puts failed, held and restored entries (one, or all for "") back to waiting.
  void retry(const std::string& id) EXCLUDES(mu_);
  // Puts every failed entry back to waiting.
  void retryFailed() EXCLUDES(mu_);
  // Pauses one entry: a waiting or restored one is held at once, a running
  // one is asked to stop and is held when it has (its part file and upload
  // session kept). False when there is no such entry to pause.
  bool holdOne(const std::string& id) EXCLUDES(mu_);
  // Moves a waiting, held or restored entry ahead of every other entry not
  // yet running. False when there is no such entry.
  bool moveToFront(const std::string& id) EXCLUDES(mu_);
  // Removes the finished entries.
  void clearFinished() EXCLUDES(mu_);
  // The restore prompt's three answers.
  void resumeRestored() EXCLUDES(mu_);
  void holdRestored() EXCLUDES(mu_);
  // Removes the restored entries; returns part files to delete, as cancel().
  std::vector<std::string> discardRestored() EXCLUDES(mu_);
  // Sets free destinations returned by cancel() or discardRestored().
  void cleaned(const std::vector<std::string>& destinations) EXCLUDES(mu_);

  struct RestoredSummary {
    int64_t count = 0, bytesLeft = 0;
    int64_t failed = 0;  // failed entries kept from the last run
  };
  RestoredSummary restoredSummary() EXCLUDES(mu_);

  // --- reports -------------------------------------------------------------
  // The queue's report, from one consistent snapshot: encode writes it into
  // out under the lock. Every change of an entry gives it the queue's next
  // version; a report since a version the queue can still account for
  // (no reordering, no removal forgotten since) lists only the changes, any
  // other is full. out's memory is kept from one report to the next.
  using ReportEncoder = void (*)(std::string& out, const QueueReport& report);
  std::string encodeReport(ReportEncoder encode, std::optional<uint64_t> since = {}) EXCLUDES(reportMu_, mu_);
  // Calls each for every entry worth saving, with its state, under the lock
  // (in memory only): the unfinished, the failed and cancelled ones until
  // the user clears them, the last kMaxSavedHistory completed and skipped
  // ones, and settling downloads the user cleared.
  static constexpr size_t kMaxSavedHistory = 1000;
  void forEachSaved(const std::function<void(const TransferJob&, const TransferProgress&)>& each) EXCLUDES(mu_);
  // The entries (a copy of the list).
  std::vector<TransferItemPtr> entries() EXCLUDES(mu_);

  // How long the last report and the last cancel held the lock (for the
  // benchmarks: a poll or a cancel must never stall the workers).
  std::chrono::nanoseconds lastReportHold() const { return std::chrono::nanoseconds(reportHoldNs_.load()); }
  std::chrono::nanoseconds lastCancelHold() const { return std::chrono::nanoseconds(cancelHoldNs_.load()); }

  // Tests put entries into states a run would reach.
  void setStatusForTest(TransferItem& item, TransferStatus s) EXCLUDES(mu_);
  void addForTest(TransferItemPtr item, TransferStatus s) EXCLUDES(mu_);
  bool destinationBusy(const std::string& destination) EXCLUDES(mu_);

 private:
  // The one way to an entry's progress, so that the analysis proves every
  // read and change holds the lock.
  TransferProgress& progressOf(TransferItem& item) REQUIRES(mu_) { return item.progress_; }
  const TransferProgress& progressOf(const TransferItem& item) const REQUIRES(mu_) { return item.progress_; }
  // An entry whose account is not known is taken to be the one signed in.
  void append(TransferItemPtr item) REQUIRES(mu_);
  // Every change of an entry goes through here: it gets the next version.
  void touchLocked(TransferItem& item) REQUIRES(mu_) { progressOf(item).version_ = ++version_; }
  // An entry leaves the list: its removal is remembered for the reports.
  void forgetLocked(const TransferItem& item) REQUIRES(mu_);
  void holdLocked(TransferItem& item, HoldReason reason, std::string notice) REQUIRES(mu_);
  void toWaitingLocked(TransferItem& item) REQUIRES(mu_);
  void holdForSignInLocked(TransferItem& item) REQUIRES(mu_);
  // Queued under the account signed in, or one of them is not known.
  bool belongsLocked(const TransferItem& item) const REQUIRES(mu_);
  void holdForAccountLocked(TransferItem& item) REQUIRES(mu_);
  QueueConditions conditionsLocked() const REQUIRES(mu_);
  void releaseDueLocked(MonoTime now) REQUIRES(mu_);
  void wakeLocked() REQUIRES(mu_);
  void markBusyLocked(const std::string& destination) REQUIRES(mu_);
  void unmarkLocked(const std::string& destination) REQUIRES(mu_);
  bool busyLocked(const std::string& destination) const REQUIRES(mu_);
  // Reserves a download's part file for deletion unless a run uses it.
  void reservePartLocked(const TransferItem& item, std::vector<std::string>& out) REQUIRES(mu_);
  // An entry not running is cancelled; its part file, if any, joins parts.
  void cancelIdleLocked(TransferItem& item, std::vector<std::string>& parts) REQUIRES(mu_);

  // Order: reportMu_ before mu_.
  Mutex reportMu_;
  // The report is encoded into this buffer, whose pages stay mapped from
  // one poll to the next: encoding a long queue into fresh memory spends
  // most of its time in page faults, with the lock held.
  std::string reportScratch_ GUARDED_BY(reportMu_);
  std::vector<QueueReport::Entry> reportEntries_ GUARDED_BY(reportMu_);

  // Guards the list and every entry's progress.
  Mutex mu_ ACQUIRED_AFTER(reportMu_);
  std::vector<TransferItemPtr> items_ GUARDED_BY(mu_);
  bool itemsExist_ GUARDED_BY(mu_) = false;  // false until the first entry: reported as null
  // Destinations in use, with a count: a running download's, or a part file
  // being deleted. A download whose destination is listed is passed over,
  // so two entries never write one part file at the same time.
  std::map<std::string, int> busy_ GUARDED_BY(mu_);
  // Settling downloads the user cleared or dismissed: gone from the list
  // and the reports, still saved (as unfinished) until their files are on
  // the disk.
  std::vector<TransferItemPtr> clearedSettling_ GUARDED_BY(mu_);
  // Bumped and signalled whenever an entry may have become claimable.
  uint64_t workSignal_ GUARDED_BY(mu_) = 0;
  CondVar workAvailable_{&mu_};

  // Versions start at the time the queue was made, so that a page still
  // holding a version of an earlier run gets a full report.
  uint64_t version_ GUARDED_BY(mu_);
  uint64_t orderVersion_ GUARDED_BY(mu_);  // the last reordering
  std::deque<std::pair<uint64_t, std::string>> removed_ GUARDED_BY(mu_);  // version, ID
  uint64_t removedFloor_ GUARDED_BY(mu_);  // removals before this are forgotten
  bool networkDown_ GUARDED_BY(mu_) = false;
  bool signedOut_ GUARDED_BY(mu_) = false;
  bool noSignIn_ GUARDED_BY(mu_) = false;  // see disconnected()
  std::string account_ GUARDED_BY(mu_);    // of the sign-in in force; "" not known
  bool otherAccountsKept_ GUARDED_BY(mu_) = false;
  std::optional<MonoTime> uploadLimitUntil_ GUARDED_BY(mu_);
  // No held entry resumes by itself before this (see releaseDueLocked).
  std::optional<MonoTime> nextResume_ GUARDED_BY(mu_);
  std::atomic<uint64_t> networkKick_{0};

  std::atomic<int32_t> paused_{0};
  std::atomic<int64_t> reportHoldNs_{0};
  std::atomic<int64_t> cancelHoldNs_{0};
  std::atomic<int64_t> seq_{0};
};


}  // namespace marovane
