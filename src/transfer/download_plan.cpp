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

void planDownload(App& app, const std::string& id, const std::string& name, int64_t size, bool isDir,
                  const std::string& folder, std::set<std::string>& walked) {
  const std::string localPath = platform::nativepath::join(folder, safeLocalName(name));
  auto item = std::make_shared<TransferItem>();
  item->Direction = "download";
  item->Source = "Google Drive";
  item->Destination = localPath;

  if (!isDir) {
    item->ID = app.queue.nextID();
    item->Name = name;
    item->TotalBytes = size;
    item->fileID = id;
    item->resourceKey = app.resourceKeys.keyOf(id);
    app.queue.add(item);
    return;
  }
  if (!walked.insert(id).second) return;

  std::vector<DriveItem> children;
  if (Error err = listDriveChildren(app, id, "", children)) {
    item->ID = app.queue.nextID();
    item->Name = name + "/";
    app.queue.addFailed(item, err.message());
    return;
  }
  platform::makeDirs(localPath, 0755);
  for (const auto& child : children) {
    if (app.tasks.stopping()) return;
    if (child.IsGoogleDoc && !child.IsDir) continue;
    const std::string& target = child.ShortcutTarget.empty() ? child.ID : child.ShortcutTarget;
    planDownload(app, target, child.Name, child.Size, child.IsDir, localPath, walked);
  }
}

}  // namespace

void enqueueDownload(App& app, const std::string& id, const std::string& name, int64_t size, bool isDir,
                     const std::string& folder) {
  std::set<std::string> walked;
  planDownload(app, id, name, size, isDir, folder, walked);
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
  for (auto it = items.begin(); it != firstFolder; ++it) enqueueDownload(app, it->ID, it->Name, it->Size, false, folder);
  saveQueue(app);
  if (firstFolder == items.end()) return {};
  items.erase(items.begin(), firstFolder);
  app.tasks.spawn([&app, items = std::move(items), folder] {
    for (const auto& ref : items) {
      if (app.tasks.stopping()) return;
      enqueueDownload(app, ref.ID, ref.Name, ref.Size, ref.IsDir, folder);
    }
    saveQueue(app);
  });
  return {};
}

}  // namespace marovane
