/*
 * Turns the Drive items a user picked into queue entries, one per file, and mirrors folders on the
 * local disk. startDownloads queues the leading files itself and hands the rest to a background
 * task. Both go through enqueueDownload, whose recursive walk lists each folder and ends every
 * file as a queued, skipped or failed entry.
 */
#include "transfer/download_plan.h"

#include <algorithm>
#include <set>
#include <vector>

#include "account/access_token.h"
#include "drive/drive.h"
#include "persist/persist.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "transfer/download_names.h"
#include "transfer/queue.h"

namespace marovane {

namespace {

void planDownload(App& app, const DriveRef& ref, const std::string& folder, std::set<std::string>& walked) {
  TransferJob job;
  job.direction = "download";
  job.source = "Google Drive";
  TransferProgress start;
  start.destination = platform::nativepath::join(folder, safeLocalName(ref.name));

  if (!ref.isDir) {
    job.id = app.queue.nextID();
    job.name = ref.name;
    job.fileID = ref.id;
    job.resourceKey = app.resourceKeys.keyOf(ref.id);
    start.totalBytes = ref.size;
    // Google's own document kinds have no bytes to download, so they are fetched as an export; a
    // kind without an export format is shown as skipped with the reason.
    if (ref.mimeType.rfind(kGoogleAppsPrefix, 0) == 0) {
      const ExportFormat* format = exportFormatFor(ref.mimeType);
      if (!format) {
        app.queue.addSkipped(std::make_shared<TransferItem>(std::move(job), std::move(start)),
                             googleKindName(ref.mimeType) + " không tải về được thành tệp; hãy mở trên web.");
        return;
      }
      job.name = ref.name + format->extension;
      job.exportMime = format->mimeType;
      // Built again from the name with its extension, so that shortening a long name keeps a short
      // extension.
      start.destination = platform::nativepath::join(folder, safeLocalName(job.name));
      start.totalBytes = 0;  // known once it has come
    }
    app.queue.add(std::make_shared<TransferItem>(std::move(job), std::move(start)));
    return;
  }
  // Shortcuts can lead back to a folder above; a folder already visited in this walk is not
  // entered again, which ends such loops.
  if (!walked.insert(ref.id).second) return;

  std::vector<DriveItem> children;
  // A folder that cannot be listed becomes one failed entry, its name marked with "/", and its
  // siblings are still walked.
  if (Error err = listDriveChildren(app, ref.id, "", children)) {
    job.id = app.queue.nextID();
    job.name = ref.name + "/";
    app.queue.addFailed(std::make_shared<TransferItem>(std::move(job), std::move(start)), err.message());
    return;
  }
  platform::makeDirs(start.destination, 0755);
  for (const auto& child : children) {
    if (app.tasks.stopping()) return;
    // A shortcut is followed to its target's id but keeps its own name locally.
    const std::string& target = child.shortcutTarget.empty() ? child.id : child.shortcutTarget;
    planDownload(app, {target, child.name, child.size, child.isDir, child.mimeType}, start.destination, walked);
  }
}

}  // namespace

void enqueueDownload(App& app, const DriveRef& ref, const std::string& folder) {
  // The set lasts for one picked item, so picking the same folder twice walks it twice.
  std::set<std::string> walked;
  planDownload(app, ref, folder, walked);
}

Error startDownloads(App& app, std::vector<DriveRef> items, const std::string& destDir) {
  if (destDir.empty() || destDir == platform::kDrivesPath)
    return Error::badInput("Hãy mở một thư mục trên máy trước khi tải về");
  const std::string folder = platform::userFolder(destDir);
  std::string token;
  // The token itself is not used here; asking for it reports a sign-in problem to the caller
  // before anything is queued.
  if (Error err = getValidAccessToken(app, token)) return err;
  // Files join the queue, and its file, before the page hears they are
  // queued; folders are walked on Drive afterwards, in the order given.
  auto firstFolder = std::find_if(items.begin(), items.end(), [](const DriveRef& r) { return r.isDir; });
  // Stops at the first folder: for files a and b, folder D, then file c, a and b are queued now
  // while D and c wait for the task, which keeps their order.
  for (auto it = items.begin(); it != firstFolder; ++it) enqueueDownload(app, *it, folder);
  saveQueue(app);
  if (firstFolder == items.end()) return {};
  items.erase(items.begin(), firstFolder);
  app.tasks.spawn([&app, items = std::move(items), folder] {
    for (const auto& ref : items) {
      if (app.tasks.stopping()) return;
      enqueueDownload(app, ref, folder);
    }
    saveQueue(app);
  });
  return {};
}

}  // namespace marovane
