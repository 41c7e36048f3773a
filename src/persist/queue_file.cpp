// transfers.json: the saver, immediate saves and the restore at start-up.
#include <chrono>

#include "app/log.h"
#include "persist/persist.h"
#include "persist/saved_transfer.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "transfer/queue.h"

namespace marovane {
namespace {

// Owner only: the file holds resumable upload session addresses, which let
// anyone holding them write into the user's Drive.
constexpr int kQueueFileMode = 0600;

// Keeps an undecodable queue file for the user before the saver may
// replace or delete it.
void moveAside(const std::string& path, const std::string& bytes, const std::string& reason) {
  const std::string bad = path + ".bad";
  Error err = platform::renameFile(path, bad);
  if (err) err = platform::writeFileAtomic(bad, bytes, kQueueFileMode);
  if (err) {
    logLine("[Marovane] Tệp hàng đợi " + path + " bị hỏng (" + reason + ") và không giữ lại được: " +
            err.message());
    return;
  }
  logLine("[Marovane] Tệp hàng đợi " + path + " bị hỏng (" + reason + "); đã chuyển sang " + bad + ".");
}

}  // namespace

std::string transfersFile(App& app) { return platform::nativepath::join(app.configDir(), "transfers.json"); }

void saveQueue(App& app) {
  // One save at a time: the comparison with the last document and the
  // write must not interleave with another save's.
  MutexLock saving(app.queueFile.lock);

  ordered_json records = ordered_json::array();
  app.queue.forEachSaved([&](const TransferJob& job, const TransferProgress& progress) {
    records.push_back(savedTransferJSON(toSaved(job, progress)));
  });
  std::string encoded = encodeJSON(records);
  std::string& last = app.queueFile.lastJSON;
  if (encoded == last) return;
  // Recorded before writing: a failed write is tried again only when the
  // content changes.
  last = encoded;

  const std::string path = transfersFile(app);
  if (records.empty()) {
    if (Error err = platform::removeFile(path)) logLine("[Marovane] Không xoá được hàng đợi đã lưu: " + err.message());
    return;
  }
  if (Error err = platform::writeFileAtomic(path, encoded, kQueueFileMode))
    logLine("[Marovane] Không lưu được hàng đợi: " + err.message());
}

void startQueueSaver(App& app) {
  app.tasks.spawn([&app] {
    using namespace std::chrono_literals;
    for (;;) {
      // Short sleeps, so that the App can be torn down without waiting.
      const auto due = app.clock->monotonicNow() + 2s;
      while (app.clock->monotonicNow() < due) {
        if (app.tasks.stopping()) return;
        app.clock->sleepFor(100ms);
      }
      if (app.tasks.stopping()) return;
      saveQueue(app);
    }
  });
}

void restoreQueue(App& app) {
  const std::string path = transfersFile(app);
  std::string bytes;
  if (!platform::readFile(path, bytes)) return;
  std::vector<SavedTransfer> saved;
  std::string reason;
  if (!decodeSavedTransfers(bytes, saved, reason)) {
    moveAside(path, bytes, reason);
    return;
  }
  // Records that cannot run as they stand are dropped, and the file as it
  // was is kept aside for the user.
  const size_t read = saved.size();
  std::erase_if(saved, [&](const SavedTransfer& t) {
    const std::string fault = savedTransferFault(t);
    if (fault.empty()) return false;
    logLine("[Marovane] Bỏ tác vụ \"" + t.name + "\" trong " + path + ": " + fault + ".");
    return true;
  });
  if (saved.size() != read) {
    const std::string bad = path + ".bad";
    if (Error err = platform::writeFileAtomic(bad, bytes, kQueueFileMode))
      logLine("[Marovane] Không giữ lại được bản cũ của " + path + ": " + err.message());
    else
      logLine("[Marovane] Bản cũ của " + path + " được giữ ở " + bad + ".");
  }
  if (saved.empty()) return;
  {
    MutexLock g(app.queueFile.lock);
    app.queueFile.lastJSON = bytes;
  }
  const bool autoResume = app.settings.get().autoResume;
  std::vector<TransferQueue::Saved> items;
  items.reserve(saved.size());
  size_t unfinished = 0;
  for (const auto& t : saved) {
    TransferJob job;
    job.id = app.queue.nextID();
    job.direction = t.direction;
    job.name = t.name;
    job.source = t.source;
    job.fileID = t.fileID;
    job.localPath = t.localPath;
    job.folderID = t.folderID;
    job.resourceKey = t.resourceKey;
    job.exportMime = t.exportMime;
    (void)parseSourceID(t.sourceID, job.sourceDevice, job.sourceInode);  // checked by savedTransferFault
    TransferProgress start;
    start.destination = t.destination;
    start.totalBytes = t.totalBytes;
    start.doneBytes = t.doneBytes;
    start.progressPct = t.totalBytes >= 1 ? static_cast<double>(t.doneBytes) / t.totalBytes * 100 : 0;
    start.sessionURL = t.sessionURL;
    start.driveModified = t.driveModified;
    start.updateID = t.updateID;
    start.localModTime = t.localModTime;
    start.account = t.account;
    start.settlingFile = t.settlingFile;
    start.errorMsg = t.errorMsg;
    auto item = std::make_shared<TransferItem>(std::move(job), std::move(start));
    // Both read as they were written: checked by savedTransferFault.
    const TransferStatus status = t.status.empty() ? TransferStatus::Waiting : *statusFromText(t.status);
    const HoldReason hold = *holdReasonFromText(t.hold);
    if (!isFinished(status)) ++unfinished;
    items.push_back({std::move(item), status, hold});
  }
  app.queue.restore(std::move(items), autoResume);
  const size_t ended = saved.size() - unfinished;
  logLine("[Marovane] Khôi phục " + std::to_string(unfinished) + " tác vụ chưa xong" +
          (ended ? " và " + std::to_string(ended) + " tác vụ đã kết thúc" : "") + " (tự tiếp tục: " +
          (autoResume ? "true" : "false") + ").");
}

}  // namespace marovane
