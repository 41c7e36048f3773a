// "/api/drive/...": about, list, search, mkdir, rename, share, delete.
#include "api/handlers.h"
#include "api/wire.h"
#include "base/text.h"
#include "drive/drive.h"
#include "server/reply.h"

namespace marovane {

// As in the other handlers here, a failed Drive call answers 502 whatever the kind of error; 400
// is kept for requests refused before Drive is called.
void handleDriveAbout(App& app, const httplib::Request&, httplib::Response& res) {
  DriveAbout about;
  if (Error err = driveAbout(app, about)) {
    writeError(res, 502, err);
    return;
  }
  writeJSON(res, json{{"name", about.name}, {"email", about.email}, {"limit", about.limit}, {"usage", about.usage}});
}

void handleDriveList(App& app, const httplib::Request& req, httplib::Response& res) {
  std::string folder = queryParam(req, "folder_id");
  // "root" is Drive's alias for the top folder of My Drive. The answer repeats the alias, not the
  // folder's real id.
  if (folder.empty()) folder = "root";
  std::vector<DriveItem> items;
  if (Error err = listDriveChildren(app, folder, queryParam(req, "location"), items)) {
    writeError(res, 502, err);
    return;
  }
  // Encoded entry by entry: a large folder never exists as one JSON tree.
  std::string out = "{\"folder_id\":";
  // The folder id comes from the request, so it is written as an escaped JSON string rather than
  // pasted in.
  appendJSONString(out, folder);
  out += ",\"items\":[";
  for (size_t i = 0; i < items.size(); ++i) {
    // The comma goes before each entry but the first, so an empty folder gives
    // {"folder_id":"root","items":[]}.
    if (i > 0) out += ',';
    out += encodeJSON(driveItemJSON(items[i]));
  }
  out += "]}";
  writeJSONBytes(res, std::move(out));
}

void handleDriveSearch(App& app, const httplib::Request& req, httplib::Response& res) {
  const std::string text(trimSpace(queryParam(req, "q")));
  // Tested after trimming, so a query of blanks alone is refused too and starts no search.
  if (text.empty()) {
    writeError(res, 400, "Thiếu nội dung cần tìm");
    return;
  }
  std::vector<DriveSearchHit> hits;
  if (Error err = searchDriveNames(app, text, hits)) {
    writeError(res, 502, err);
    return;
  }
  ordered_json items = ordered_json::array();
  for (const DriveSearchHit& hit : hits) {
    // Starts from the same fields as a list entry; ordered_json keeps insertion order, so the two
    // parent fields set below come after them.
    ordered_json j = driveItemJSON(hit.item);
    j["parent_id"] = hit.parentID;
    j["parent_name"] = hit.parentName;
    items.push_back(std::move(j));
  }
  writeJSON(res, ordered_json{{"items", std::move(items)}});
}

void handleDriveMkdir(App& app, const httplib::Request& req, httplib::Response& res) {
  const MkdirRequest body = decodeMkdirRequest(req.body);
  // Only the name is checked here; parentID goes to createDriveFolder as decoded, even when empty.
  if (body.name.empty()) {
    writeError(res, 400, "Tên thư mục trống");
    return;
  }
  std::string id;
  if (Error err = createDriveFolder(app, body.name, body.parentID, id)) {
    writeError(res, 502, err);
    return;
  }
  writeJSON(res, json{{"id", id}});
}

void handleDriveRename(App& app, const httplib::Request& req, httplib::Response& res) {
  const RenameRequest body = decodeRenameRequest(req.body);
  // A missing file id and a missing name share one answer, so the client cannot tell from it which
  // was absent.
  if (body.fileID.empty() || body.name.empty()) {
    writeError(res, 400, "Thiếu tên mới");
    return;
  }
  if (Error err = renameDriveItem(app, body.fileID, body.name)) {
    writeError(res, 502, err);
    return;
  }
  writeJSON(res, json{{"success", true}});
}

void handleDriveShare(App& app, const httplib::Request& req, httplib::Response& res) {
  // Taken from the query string, unlike rename and delete, which read their input from the body.
  const std::string fileID = queryParam(req, "file_id");
  if (fileID.empty()) {
    writeError(res, 400, "Thiếu file_id");
    return;
  }
  std::string link;
  if (Error err = shareDriveItem(app, fileID, link)) {
    writeError(res, 502, err);
    return;
  }
  writeJSON(res, json{{"share_link", link}});
}

void handleDriveDelete(App& app, const httplib::Request& req, httplib::Response& res) {
  const DeleteRequest body = decodeDeleteRequest(req.body);
  // One Error stands for the whole list, and the answer names no single item. An empty list is not
  // refused here but passed on like any other.
  if (Error err = deleteDriveItems(app, body.fileIDs, body.permanent)) {
    writeError(res, 502, err);
    return;
  }
  writeJSON(res, json{{"success", true}});
}

}  // namespace marovane
