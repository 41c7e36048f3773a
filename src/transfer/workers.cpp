/*
 * Runs the queue's entries on background threads. Worker loops claim one entry at a time, carry it
 * out as a download or an upload and then release it, while a separate loop syncs completed
 * downloads to the disk. The loops share the app's queue and end once app.tasks reports that it is
 * stopping.
 */
#include "transfer/workers.h"

#include <chrono>
#include <exception>

#include "app/log.h"
#include "platform/files.h"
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
  // Read before the run, so that the release below names the destination held at the start even if
  // the entry's progress changes meanwhile.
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

void settleLoop(App& app) {
  while (!app.tasks.stopping()) settleNext(app, kIdlePoll);
}

void workerLoop(App& app) {
  while (!app.tasks.stopping()) {
    // Taken before claim(): work signalled between an empty claim and the wait can then be told
    // from what was already seen.
    const uint64_t seen = app.queue.workSignal();
    if (TransferItemPtr item = app.queue.claim(app.clock->monotonicNow())) {
      runOne(app, item);
      continue;
    }
    app.queue.waitForWork(seen, kIdlePoll);
  }
}

}  // namespace

bool settleNext(App& app, std::chrono::milliseconds wait) {
  Settler::File file;
  if (!app.settler.next(file, wait)) return false;
  Error err = app.syncFile(file.path);
  // A failed sync counts only while the file still exists; otherwise the entry is settled like a
  // synced one.
  if (err && platform::pathExists(file.path)) {
    logLine("Chưa ghi được " + file.path + " xuống đĩa: " + err.message());
    app.queue.update(*file.item, [&](TransferProgress& it) {
      it.errorMsg =
          "Đã tải xong nhưng chưa ghi chắc được xuống đĩa (" + err.message() + "); lần mở sau sẽ kiểm tra lại tệp";
    });
    return true;
  }
  app.queue.settled(*file.item);
  return true;
}

void startTransferWorkers(App& app, int count) {
  for (int i = 0; i < count; ++i) app.tasks.spawn([&app] { workerLoop(app); });
  app.tasks.spawn([&app] { settleLoop(app); });
}

}  // namespace marovane
