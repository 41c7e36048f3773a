// "/api/update/check" and "/api/update/open".
#include "api/handlers.h"
#include "app/reply.h"
#include "update/update_check.h"

namespace marovane {

void handleUpdateCheck(App& app, const httplib::Request&, httplib::Response& res) {
  writeJSON(res, checkForUpdate(app));
}

void handleOpenDownload(App& app, const httplib::Request& req, httplib::Response& res) {
  if (Error err = openUpdateDownload(app, queryParam(req, "url"))) {
    writeError(res, 400, err);
    return;
  }
  writeJSON(res, json{{"success", true}});
}

}  // namespace marovane
