// "/api/session": the restore prompt's report and the user's choices.
#include "api/handlers.h"
#include "persist/persist.h"
#include "server/reply.h"

namespace marovane {

void handleSession(App& app, const httplib::Request& req, httplib::Response& res) {
  if (req.method == "POST") applyRestoreChoice(app, queryParam(req, "action"));
  const RestorePrompt p = restorePrompt(app);
  writeJSON(res, json{{"auto_resume", p.autoResume}, {"bytes_left", p.bytesLeft}, {"failed", p.failed}, {"restored", p.restored}});
}

}  // namespace marovane
