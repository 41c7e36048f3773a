// The worker pool: each worker runs one entry at a time.
#include <chrono>
#include <exception>

#include "app/handlers.h"
#include "transfer/download.h"
#include "transfer/progress.h"
#include "transfer/queue.h"
#include "transfer/upload.h"

namespace marovane {

namespace {

// Idle workers look again at least this often, even without a signal.
constexpr std::chrono::milliseconds kIdlePoll{150};

void runOne(App& app, const TransferItemPtr& item) {
  bool download = item->Direction == "download";
  std::string claimed = item->Destination;
  // Nothing may escape a worker thread.
  try {
    if (download) runDownloadTask(app, item);
    else runUploadTask(app, item);
  } catch (const std::exception& e) {
    failItem(app, *item, Error::other(std::string("Lỗi nội bộ: ") + e.what()));
  } catch (...) {
    failItem(app, *item, Error::other("Lỗi nội bộ không xác định."));
  }
  if (download) releaseDestinations(app, *item, claimed);
}

void workerLoop(App& app) {
  QueueState& q = app.queue;
  while (!app.tasks.stopping()) {
    uint64_t seen;
    {
      std::lock_guard<std::mutex> g(q.queueLock);
      seen = q.workSignal;
    }
    if (TransferItemPtr item = nextWaiting(app)) {
      runOne(app, item);
      continue;
    }
    std::unique_lock<std::mutex> lk(q.queueLock);
    q.workAvailable.wait_for(lk, kIdlePoll, [&] { return q.workSignal != seen; });
  }
}

}  // namespace

void startTransferWorkers(App& app, int count) {
  for (int i = 0; i < count; ++i) app.tasks.spawn([&app] { workerLoop(app); });
}

}  // namespace marovane
