#include "transfer/download_plan.h"

#include <algorithm>
#include <set>
#include <vector>

#include "account/access_token.h"
#include "drive/drive.h"
#include "persist/persist.h"
#include "transfer/download_names.h"
#include "transfer/queue.h"

namespace marovane {

namespace {

void planDownload(App& app, const DriveRef& ref, const std::string& folder, std::set<std::string>& walked) {
  auto item = std::make_shared<TransferItem>();
  item->Direction = "download";
  item->Source = "Google Drive";
  item->Destination = platform::nativepath::join(folder, safeLocalName(ref.Name));

  if (!ref.IsDir) {
    item->ID = app.queue.nextID();
    item->Name = ref.Name;
    item->TotalBytes = ref.Size;
    item->fileID = ref.ID;
    item->resourceKey = app.resourceKeys.keyOf(ref.ID);
    if (ref.MimeType.rfind(kGoogleAppsPrefix, 0) == 0) {
      const ExportFormat* format = exportFormatFor(ref.MimeType);
      if (!format) {
        app.queue.addSkipped(item, googleKindName(ref.MimeType) + " không tải về được thành tệp; hãy mở trên web.");
        return;
      }
      item->Name = ref.Name + format->extension;
      item->Destination = platform::nativepath::join(folder, safeLocalName(item->Name));
      item->exportMime = format->mimeType;
      item->TotalBytes = 0;  // known once it has come
    }
    app.queue.add(item);
    return;
  }
  if (!walked.insert(ref.ID).second) return;

  std::vector<DriveItem> children;
  if (Error err = listDriveChildren(app, ref.ID, "", children)) {
    item->ID = app.queue.nextID();
    item->Name = ref.Name + "/";
    app.queue.addFailed(item, err.message());
    return;
  }
  platform::makeDirs(item->Destination, 0755);
  for (const auto& child : children) {
    if (app.tasks.stopping()) return;
    const std::string& target = child.ShortcutTarget.empty() ? child.ID : child.ShortcutTarget;
    planDownload(app, {target, child.Name, child.Size, child.IsDir, child.MimeType}, item->Destination, walked);
  }
}

}  // namespace

void enqueueDownload(App& app, const DriveRef& ref, const std::string& folder) {
  std::set<std::string> walked;
  planDownload(app, ref, folder, walked);
}

Error startDownloads(App& app, std::vector<DriveRef> items, const std::string& destDir) {
  if (destDir.empty() || destDir == platform::kDrivesPath)
    return Error::badInput("Hãy mở một thư mục trên máy trước khi tải về");
  const std::string folder = platform::userFolder(destDir);
  std::string token;
  if (Error err = getValidAccessToken(app, token)) return err;
  // Files join the queue, and its file, before the page hears they are
  // queued; folders are walked on Drive afterwards, in the order given.
  auto firstFolder = std::find_if(items.begin(), items.end(), [](const DriveRef& r) { return r.IsDir; });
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
