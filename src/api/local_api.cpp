// "/api/local/list", "/api/local/reveal" and "/api/local/open".
#include "api/handlers.h"
#include "api/wire.h"
#include "local/listing.h"
#include "local/reveal.h"
#include "platform/paths.h"
#include "server/reply.h"

namespace marovane {

void handleLocalList(App&, const httplib::Request& req, httplib::Response& res) {
  std::string path = platform::pathFromText(queryParam(req, "path"));
  if (path.empty()) path = defaultFolder();
  if (path == platform::kDrivesPath) {
    writeJSONBytes(res, encodeDrivesReply(listDrives()));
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

namespace {

// Reveal and open hand the launcher only an existing absolute local path:
// the opener would follow a URL as readily as a file.
void launchLocalPath(App& app, const httplib::Request& req, httplib::Response& res,
                     void (platform::Launcher::*action)(const std::string&)) {
  std::string path = platform::pathFromText(queryParam(req, "path"));
  if (path.empty()) {
    writeError(res, 400, "Thiếu đường dẫn");
    return;
  }
  std::string local;
  if (Error err = checkRevealPath(path, local)) {
    writeError(res, 400, err);
    return;
  }
  // Whether the program starts is not examined.
  (app.launcher.get()->*action)(local);
  writeJSON(res, json{{"success", true}});
}

}  // namespace

void handleLocalReveal(App& app, const httplib::Request& req, httplib::Response& res) {
  launchLocalPath(app, req, res, &platform::Launcher::reveal);
}

void handleLocalOpen(App& app, const httplib::Request& req, httplib::Response& res) {
  launchLocalPath(app, req, res, &platform::Launcher::open);
}

}  // namespace marovane
