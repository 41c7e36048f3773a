// One queue entry and the queue's shared state.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "transfer/connection_budget.h"

namespace marovane {

struct TransferItem {
  // Guarded by QueueState::queueLock (sent to the page in this order).
  std::string ID;
  std::string Direction;  // "download" or "upload"
  std::string Name;
  std::string Source;
  std::string Destination;
  int64_t TotalBytes = 0;
  int64_t DoneBytes = 0;
  double ProgressPct = 0;
  double Speed = 0;
  std::string Status;
  std::string ErrorMsg;  // left out of the JSON when empty
  std::string ErrorDetail;  // technical detail of ErrorMsg for the tooltip; left out when empty

  // Never sent to the page; also guarded by queueLock, but the worker that
  // runs the entry may read them without it (only it writes them).
  std::string fileID;
  std::string localPath;
  std::string folderID;
  std::string sessionURL;
  std::chrono::system_clock::time_point localModTime{};
  std::string driveModified;
  std::string resourceKey;  // of fileID, for a link-shared file

  // Set by the cancel control, read by the worker; no lock.
  std::atomic<int32_t> cancelled{0};
  // Set by the worker's progress reader when it waited out a pause within the
  // current attempt; the attempt loop clears and reads it. Worker only.
  std::atomic<int32_t> pausedInAttempt{0};
};

using TransferItemPtr = std::shared_ptr<TransferItem>;

struct QueueState {
  // Guards transferItems, itemsExist and every field of every entry except
  // `cancelled`. Never held together with the settings lock.
  std::mutex queueLock;
  std::vector<TransferItemPtr> transferItems;
  bool itemsExist = false;  // false until the first entry of the run: reported as null
  // Destinations of the downloads being run, with a count: an entry whose
  // destination is listed here is passed over, so two entries never write
  // one part file at the same time.
  std::map<std::string, int> busyDestinations;
  // Bumped (under queueLock) and signalled whenever an entry may have become
  // claimable: enqueue, resume, retry, a destination set free.
  uint64_t workSignal = 0;
  std::condition_variable workAvailable;

  std::atomic<int32_t> queuePaused{0};
  // Extra connections of large downloads, across the workers.
  ConnectionBudget extraConnections;
  std::atomic<int64_t> transferSeq{0};

  // The queue report is encoded into this buffer, whose pages stay mapped
  // from one poll to the next: encoding a long queue into fresh memory
  // spends most of its time in page faults, with queueLock held. The copy
  // into the reply is made after queueLock is released. Order: reportLock
  // before queueLock.
  std::mutex reportLock;
  std::string reportScratch;  // guarded by reportLock
};

}  // namespace marovane
