#include "drive/drive.h"

namespace marovane {
namespace {

const char* kFileFields =
    "nextPageToken,files(id,name,mimeType,size,webViewLink,modifiedTime,capabilities/canDownload,resourceKey,"
    "shortcutDetails(targetId,targetMimeType,targetResourceKey))";

// Fetches pages until one comes without a next-page token; onPage takes
// each decoded page in order.
template <typename OnPage>
Error eachPage(App& app, const std::string& path, std::map<std::string, std::string> query, OnPage onPage) {
  for (;;) {
    json page;
    if (Error err = driveCall(app, "GET", driveURL(app, path, query), nullptr, &page)) return err;
    onPage(page);
    std::string next = jsonText(page, "nextPageToken");
    if (next.empty()) return {};
    query["pageToken"] = next;
  }
}

const json& member(const json& page, const char* key) {
  static const json empty = json::array();
  auto it = page.find(key);
  return it != page.end() && it->is_array() ? *it : empty;
}

// "'ID' in parents and trashed = false", each quote of the ID escaped.
std::string childrenQuery(const std::string& id) {
  std::string out = "'";
  for (char c : id) {
    if (c == '\'') out += '\\';
    out += c;
  }
  out += "' in parents and trashed = false";
  return out;
}

}  // namespace

Error listDriveChildren(App& app, const std::string& folderID, const std::string& location,
                        std::vector<DriveItem>& items) {
  items.clear();
  std::vector<DriveItem> found;
  Error err;
  if (location == "team" && folderID == "root") {
    err = eachPage(app, "/drive/v3/drives",
                   {{"pageSize", "100"}, {"fields", "nextPageToken,drives(id,name)"}}, [&](const json& page) {
                     for (const json& d : member(page, "drives")) {
                       DriveItem item;
                       item.ID = jsonText(d, "id");
                       item.Name = jsonText(d, "name");
                       item.MimeType = kFolderMime;
                       item.IsDir = true;
                       found.push_back(std::move(item));
                     }
                   });
  } else {
    std::string q = location == "shared" && folderID == "root" ? "sharedWithMe = true and trashed = false"
                                                               : childrenQuery(folderID);
    err = eachPage(app, "/drive/v3/files",
                   {{"q", q},
                    {"fields", kFileFields},
                    {"pageSize", "1000"},
                    {"orderBy", "folder,name_natural"},
                    {"supportsAllDrives", "true"},
                    {"includeItemsFromAllDrives", "true"}},
                   [&](const json& page) {
                     const json& files = member(page, "files");
                     found.reserve(found.size() + files.size());
                     for (const json& f : files) {
                       const apiFile file = apiFileFromJSON(f);
                       rememberResourceKeys(app, file);
                       found.push_back(toItem(file));
                     }
                   });
  }
  if (err) return err;
  items = std::move(found);
  return {};
}

}  // namespace marovane
