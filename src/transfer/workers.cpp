#include "transfer/workers.h"

#include <chrono>
#include <exception>

#include "transfer/download_run.h"
#include "transfer/drop.h"
#include "transfer/queue.h"
#include "transfer/upload_run.h"

namespace marovane {

namespace {

// Idle workers look again at least this often, even without a signal.
constexpr std::chrono::milliseconds kIdlePoll{150};

void runOne(App& app, const TransferItemPtr& item) {
  bool download = item->isDownload();
  const std::string claimed = app.queue.snapshot(*item).destination;
  // Nothing may escape a worker thread.
  try {
    if (download) runDownloadTask(app, item);
    else runUploadTask(app, item);
  } catch (const std::exception& e) {
    app.queue.fail(*item, Error::internal(std::string("Lỗi nội bộ: ") + e.what()));
  } catch (...) {
    app.queue.fail(*item, Error::internal("Lỗi nội bộ không xác định."));
  }
  if (download) app.queue.release(*item, claimed);
  else releaseDropped(app, *item);
}

void workerLoop(App& app) {
  while (!app.tasks.stopping()) {
    const uint64_t seen = app.queue.workSignal();
    if (TransferItemPtr item = app.queue.claim(app.clock->monotonicNow())) {
      runOne(app, item);
      continue;
    }
    app.queue.waitForWork(seen, kIdlePoll);
  }
}

}  // namespace

void startTransferWorkers(App& app, int count) {
  for (int i = 0; i < count; ++i) app.tasks.spawn([&app] { workerLoop(app); });
}

}  // namespace marovane
