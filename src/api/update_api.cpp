// "/api/update/check" and "/api/update/open".
#include "api/handlers.h"
#include "api/wire.h"
#include "server/reply.h"
#include "update/update_check.h"

namespace marovane {

void handleUpdateCheck(App& app, const httplib::Request&, httplib::Response& res) {
  // Having no release is an ordinary reply with "available" false, not an error.
  writeJSON(res, updateCheckJSON(checkForUpdate(app)));
}

void handleOpenDownload(App& app, const httplib::Request& req, httplib::Response& res) {
  // The url comes from the request, and openUpdateDownload decides whether to take it; any failure
  // answers 400.
  if (Error err = openUpdateDownload(app, queryParam(req, "url"))) {
    writeError(res, 400, err);
    return;
  }
  writeJSON(res, json{{"success", true}});
}

}  // namespace marovane
