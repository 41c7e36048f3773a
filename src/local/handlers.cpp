// "/api/local/list", "/api/local/reveal" and "/api/local/open".
#include "app/handlers.h"
#include "app/reply.h"
#include "local/listing.h"

namespace marovane {

void handleLocalList(App&, const httplib::Request& req, httplib::Response& res) {
  std::string path = queryParam(req, "path");
  if (path.empty()) path = defaultFolder();
  if (path == kDrivesPath) {
    std::string out = "{\"current_path\":\"::drives\",\"items\":[";
    bool first = true;
    for (const LocalItem& item : listDrives()) {
      if (!first) out += ',';
      first = false;
      appendLocalItemJSON(out, item);
    }
    out += "],\"parent_path\":\"\"}";
    writeJSONBytes(res, std::move(out));
    return;
  }
  FolderListing listing;
  if (Error err = listFolder(path, listing)) {
    writeError(res, 400, "Không thể mở thư mục " + listing.path + ": " + err.message());
    return;
  }
  int64_t freeBytes = 0, totalBytes = 0;
  platform::diskSpace(listing.path, freeBytes, totalBytes);
  writeJSONBytes(res, encodeFolderReply(listing, freeBytes));
}

void handleLocalReveal(App& app, const httplib::Request& req, httplib::Response& res) {
  std::string path = queryParam(req, "path");
  if (path.empty()) {
    writeError(res, 400, "Thiếu đường dẫn");
    return;
  }
  // Whether the file manager starts, or the path exists, is not examined.
  app.launcher->reveal(path);
  writeJSON(res, json{{"success", true}});
}

void handleLocalOpen(App& app, const httplib::Request& req, httplib::Response& res) {
  std::string path = queryParam(req, "path");
  if (path.empty()) {
    writeError(res, 400, "Thiếu đường dẫn");
    return;
  }
  // Only an existing file or folder named by a full path reaches the opener:
  // a web address or a relative name would make it start something else.
  platform::FileInfo info;
  if (!platform::nativepath::isAbs(path)) {
    writeError(res, 400, "Không mở được " + path + ": cần đường dẫn đầy đủ");
    return;
  }
  if (Error err = platform::statPath(path, info)) {
    writeError(res, 404, "Không mở được file: " + err.message());
    return;
  }
  app.launcher->open(path);
  writeJSON(res, json{{"success", true}});
}

}  // namespace marovane
