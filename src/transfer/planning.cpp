/*
 * Turns a download request into queue entries. decodeDownloadRequest reads the body into a
 * selection and a folder; startDownloads queues the files that come before the first folder and
 * leaves the rest to a background task. Both routes go through enqueueDownload, which walks
 * folders recursively and adds entries as it meets them.
 */
#include "transfer/planning.h"

#include <algorithm>
#include <set>
#include <vector>

#include "account/access_token.h"
#include "drive/drive.h"
#include "persist/persist.h"
#include "transfer/download.h"
#include "transfer/queue.h"

namespace marovane {

namespace {

// Members may be missing or null; a member of the wrong type refuses the body.
template <typename Check, typename Get>
bool member(const json& obj, const char* key, Check check, Get get) {
  // A missing or null member returns true without calling get, so the target keeps its default. A
  // "size" given as the text "12" fails the integer check and returns false.
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!check(*it)) return false;
  get(*it);
  return true;
}

}  // namespace

bool decodeDownloadRequest(const std::string& body, std::vector<driveRef>& items, std::string& destDir) {
  // With exceptions turned off, malformed text comes back as a discarded value, tested on the next
  // line.
  json doc = json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return false;
  auto isString = [](const json& j) { return j.is_string(); };
  bool ok = member(doc, "dest_dir", isString, [&](const json& j) { destDir = platform::pathFromText(j.get<std::string>()); });
  ok = ok && member(doc, "items", [](const json& j) { return j.is_array(); }, [&](const json& list) {
         for (const auto& e : list) {
           driveRef ref;
           bool good = e.is_object() &&
                       member(e, "id", isString, [&](const json& j) { ref.ID = j.get<std::string>(); }) &&
                       member(e, "name", isString, [&](const json& j) { ref.Name = j.get<std::string>(); }) &&
                       member(e, "size", [](const json& j) { return j.is_number_integer(); },
                              [&](const json& j) { ref.Size = j.get<int64_t>(); }) &&
                       member(e, "is_dir", [](const json& j) { return j.is_boolean(); },
                              [&](const json& j) { ref.IsDir = j.get<bool>(); });
           if (!good) {
             items.clear();
             return;
           }
           items.push_back(ref);
         }
       });
  return ok;
}

namespace {

void planDownload(App& app, const std::string& id, const std::string& name, int64_t size, bool isDir,
                  const std::string& folder, std::set<std::string>& walked) {
  // The name is made safe at each level, so a Drive name cannot add or climb a path level: "a/b"
  // becomes "a_b", and ".." becomes "khong-ten".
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
  // Shortcuts can lead back to a folder already walked, which would recurse without end. Each
  // folder ID is therefore walked once, and only its first place in the tree receives its
  // contents. Files are not tracked: one reached twice gets two entries.
  if (!walked.insert(id).second) return;

  std::vector<DriveItem> children;
  if (Error err = listDriveChildren(app, id, "", children)) {
    item->ID = app.queue.nextID();
    item->Name = name + "/";
    app.queue.addFailed(item, err.message());
    return;
  }
  // Made only after the listing succeeded, so a folder that cannot be listed leaves no empty
  // directory, while an empty Drive folder still gets its local one.
  platform::makeDirs(localPath, 0755);
  for (const auto& child : children) {
    if (app.tasks.stopping()) return;
    if (child.IsGoogleDoc && !child.IsDir) continue;
    // The target's ID goes with the shortcut's own name, so walked recognises a folder whether it
    // is reached directly or through a shortcut.
    const std::string& target = child.ShortcutTarget.empty() ? child.ID : child.ShortcutTarget;
    planDownload(app, target, child.Name, child.Size, child.IsDir, localPath, walked);
  }
}

}  // namespace

void enqueueDownload(App& app, const std::string& id, const std::string& name, int64_t size, bool isDir,
                     const std::string& folder) {
  // A fresh set for each call: two selected folders that overlap are each walked in full.
  std::set<std::string> walked;
  planDownload(app, id, name, size, isDir, folder, walked);
}

Error startDownloads(App& app, std::vector<driveRef> items, const std::string& destDir) {
  if (destDir.empty() || destDir == platform::kDrivesPath)
    return Error::badInput("Hãy mở một thư mục trên máy trước khi tải về");
  const std::string folder = platform::userFolder(destDir);
  std::string token;
  // The token is not used here. Asking for it makes a sign-in problem fail the request before
  // anything is queued.
  if (Error err = getValidAccessToken(app, token)) return err;
  // Files join the queue, and its file, before the page hears they are
  // queued; folders are walked on Drive afterwards, in the order given.
  auto firstFolder = std::find_if(items.begin(), items.end(), [](const driveRef& r) { return r.IsDir; });
  // For a selection a, b, folder D, c, this queues a and b now; D and c go to the task, which
  // keeps c behind D.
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
