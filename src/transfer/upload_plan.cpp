// Upload planning: local files and folders turned into queue entries, each
// local folder recreated on Drive as the walk reaches it.
#include "transfer/upload_plan.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "account/access_token.h"
#include "drive/drive.h"
#include "persist/persist.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "transfer/download_names.h"
#include "transfer/drop.h"
#include "transfer/queue.h"

namespace marovane {

namespace {

// Folders entered in one walk, by device and inode, so that a link back into
// the tree ends the walk instead of looping forever.
using Entered = std::set<std::pair<uint64_t, uint64_t>>;

TransferJob newJob(App& app, const std::string& path, const std::string& name) {
  TransferJob job;
  job.id = app.queue.nextID();
  job.direction = "upload";
  job.name = name;
  job.source = shownSource(app, path);
  return job;
}

TransferItemPtr newEntry(TransferJob job, int64_t size = 0) {
  TransferProgress start;
  start.destination = "Google Drive";
  start.totalBytes = size;
  return std::make_shared<TransferItem>(std::move(job), std::move(start));
}

void enqueueFailed(App& app, const std::string& path, const std::string& name, const std::string& message) {
  app.queue.addFailed(newEntry(newJob(app, path, name)), message);
}

// The Drive folder a local folder goes into: the one folder of its name
// already there (an upload made again merges into it), else a new one,
// which keeps the local folder's time as its files do. A lookup that
// fails makes a new one: nothing is lost, at worst a second folder.
Error driveFolderFor(App& app, const platform::FileInfo& info, const std::string& parentID, std::string& id) {
  std::vector<NamedItem> named;
  if (!findNamedItems(app, parentID, info.name, named)) {
    std::erase_if(named, [](const NamedItem& n) { return n.mimeType != kFolderMime; });
    if (named.size() == 1) {
      id = named.front().id;
      return {};
    }
  }
  return createDriveFolder(app, info.name, parentID, id, info.modTime);
}

// chosen: the path is one the user picked (a link there is what they saw
// and meant); inside a folder, links are left out, so that a link planted
// in a shared folder cannot send a file from elsewhere.
void plan(App& app, const std::string& path, const std::string& folderID, Entered& entered, bool chosen) {
  if (app.tasks.stopping()) return;
  platform::FileInfo info;
  if (Error err = platform::statPath(path, info)) {
    enqueueFailed(app, path, platform::nativepath::base(path), err.message());
    return;
  }
  if (info.isLink && !chosen) {
    app.queue.addSkipped(newEntry(newJob(app, path, info.name + (info.isDir ? "/" : ""))),
                         "là liên kết (symlink), Marovane không đi theo liên kết bên trong thư mục tải lên");
    return;
  }
  if (!info.isDir) {
    TransferJob job = newJob(app, path, info.name);
    job.localPath = path;
    job.folderID = folderID;
    job.sourceDevice = info.device;
    job.sourceInode = info.inode;
    app.queue.add(newEntry(std::move(job), info.size));
    return;
  }
  if (!entered.insert({info.device, info.inode}).second) {
    enqueueFailed(app, path, info.name + "/",
                  "Bỏ qua " + path + ": thư mục này đã có trong lượt tải lên này (qua một liên kết).");
    return;
  }
  std::string driveFolder;
  if (Error err = driveFolderFor(app, info, folderID, driveFolder)) {
    enqueueFailed(app, path, info.name + "/", err.message());
    return;
  }
  // The program's own work files (a download in progress here) are not
  // the user's content.
  for (const auto& name : platform::listNames(path))
    if (!platform::isHiddenName(name) && !isWorkFileName(name))
      plan(app, platform::nativepath::join(path, name), driveFolder, entered, false);
}

}  // namespace

void enqueueUpload(App& app, const std::string& path, const std::string& folderID) {
  Entered entered;
  plan(app, path, folderID, entered, true);
}

Error startUploads(App& app, std::vector<std::string> paths, const std::string& folderID) {
  std::string token;
  if (Error err = getValidAccessToken(app, token)) return err;
  for (auto& p : paths) p = platform::userFolder(p);
  // Files join the queue, and its file, before the page hears they are
  // queued; folders are walked (and made on Drive) afterwards, in order.
  auto firstFolder = std::find_if(paths.begin(), paths.end(), [](const std::string& p) { return platform::isDirectory(p); });
  for (auto it = paths.begin(); it != firstFolder; ++it) enqueueUpload(app, *it, folderID);
  saveQueue(app);
  if (firstFolder == paths.end()) return {};
  paths.erase(paths.begin(), firstFolder);
  app.tasks.spawn([&app, paths = std::move(paths), folderID] {
    for (const auto& p : paths) enqueueUpload(app, p, folderID);
    saveQueue(app);
  });
  return {};
}

}  // namespace marovane
