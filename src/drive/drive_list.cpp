/*
 * Lists the content of one Drive place by following page tokens to the end. The place decides the
 * query: the top of the shared drives has an endpoint of its own, while shared items and ordinary
 * folders use the files endpoint with different filters. Results gather in a local list that is
 * handed to the caller only after the last page.
 */
#include "drive/drive.h"

namespace marovane {
namespace {

// A member not named here is missing from the reply and would read as absent in apiFileFromJSON,
// so the two must change together.
const char* kFileFields =
    "nextPageToken,files(id,name,mimeType,size,webViewLink,modifiedTime,capabilities/canDownload,resourceKey,"
    "shortcutDetails(targetId,targetMimeType,targetResourceKey))";

// Fetches pages until one comes without a next-page token; onPage takes
// each decoded page in order.
template <typename OnPage>
Error eachPage(App& app, const std::string& path, DriveQuery query, const std::vector<std::string>& items,
               OnPage onPage) {
  for (;;) {
    json page;
    if (Error err = driveCall(app, driveRequest(app, "GET", path, query, items), nullptr, &page)) return err;
    onPage(page);
    std::string next = jsonText(page, "nextPageToken");
    if (next.empty()) return {};
    // The other parameters stay in query, so each page is asked for with the same filter, order
    // and fields.
    query["pageToken"] = next;
  }
}

const json& member(const json& page, const char* key) {
  // Static because a reference to it is returned; a missing or mistyped list thus reads as an
  // empty page.
  static const json empty = json::array();
  auto it = page.find(key);
  return it != page.end() && it->is_array() ? *it : empty;
}

}  // namespace

Error listDriveChildren(App& app, const std::string& folderID, const std::string& location,
                        std::vector<DriveItem>& items) {
  items.clear();
  std::vector<DriveItem> found;
  Error err;
  if (location == "team" && folderID == "root") {
    err = eachPage(app, "/drive/v3/drives",
                   {{"pageSize", "100"}, {"fields", "nextPageToken,drives(id,name)"}}, {}, [&](const json& page) {
                     for (const json& d : member(page, "drives")) {
                       DriveItem item;
                       item.id = jsonText(d, "id");
                       item.name = jsonText(d, "name");
                       // The request asks only for id and name, so the folder type is filled in
                       // here.
                       item.mimeType = kFolderMime;
                       item.isDir = true;
                       found.push_back(std::move(item));
                     }
                   });
  } else {
    // Only the top of the shared items is special; a folder below it is listed by its parent id
    // like others.
    const bool sharedTop = location == "shared" && folderID == "root";
    const std::string q = sharedTop ? "sharedWithMe = true and trashed = false" : inFolderQuery(folderID);
    err = eachPage(app, "/drive/v3/files",
                   {{"q", q},
                    {"fields", kFileFields},
                    {"pageSize", "1000"},
                    {"orderBy", "folder,name_natural"},
                    {"supportsAllDrives", "true"},
                    {"includeItemsFromAllDrives", "true"}},
                   sharedTop ? std::vector<std::string>{} : std::vector<std::string>{folderID}, [&](const json& page) {
                     const json& files = member(page, "files");
                     found.reserve(found.size() + files.size());
                     for (const json& f : files) {
                       const ApiFile file = apiFileFromJSON(f);
                       // sendOnce takes the keys for later requests on these items from this
                       // store.
                       rememberResourceKeys(app, file);
                       found.push_back(toItem(file));
                     }
                   });
  }
  // A failure on a later page drops the earlier pages too, so a partial listing cannot pass for a
  // complete one.
  if (err) return err;
  items = std::move(found);
  return {};
}

}  // namespace marovane
