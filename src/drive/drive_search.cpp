// Search by name: entries anywhere in the user's Drive whose name
// contains a text, each with the folder that holds it.
#include "drive/drive.h"

namespace marovane {
namespace {

// Drive answers a name query from its index quickly, but the folder names
// cost one call each: the first page of hits and a bounded number of
// distinct folders keep the reply prompt.
constexpr const char* kMaxHits = "100";
constexpr size_t kMaxFolderLookups = 30;

}  // namespace

Error searchDriveNames(App& app, const std::string& text, std::vector<DriveSearchHit>& hits) {
  hits.clear();
  json page;
  Error err = driveCall(app,
                        driveRequest(app, "GET", "/drive/v3/files",
                                 {{"q", "name contains " + driveQueryText(text) + " and trashed = false"},
                                  {"fields",
                                   "files(id,name,mimeType,size,webViewLink,modifiedTime,capabilities/canDownload,parents)"},
                                  {"pageSize", kMaxHits},
                                  {"supportsAllDrives", "true"},
                                  {"includeItemsFromAllDrives", "true"}}),
                        nullptr, &page);
  if (err) return err;
  std::map<std::string, std::string> folderNames;
  auto files = page.find("files");
  if (files == page.end() || !files->is_array()) return {};
  for (const json& f : *files) {
    DriveSearchHit hit;
    hit.item = toItem(apiFileFromJSON(f));
    auto parents = f.find("parents");
    if (parents != f.end() && parents->is_array() && !parents->empty() && (*parents)[0].is_string())
      hit.parentID = (*parents)[0].get<std::string>();
    hits.push_back(std::move(hit));
  }
  for (DriveSearchHit& hit : hits) {
    if (hit.parentID.empty()) continue;
    auto known = folderNames.find(hit.parentID);
    if (known == folderNames.end()) {
      std::string name;
      if (folderNames.size() < kMaxFolderLookups) {
        json folder;
        // A folder that cannot be read is shown without its name.
        if (!driveCall(app, fileRequest(app, "GET", hit.parentID, {{"fields", "id,name"}}), nullptr, &folder))
          name = jsonText(folder, "name");
      }
      known = folderNames.emplace(hit.parentID, name).first;
    }
    hit.parentName = known->second;
  }
  return {};
}

}  // namespace marovane
