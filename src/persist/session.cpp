// "/api/session": the restore prompt's report and the user's choices.
#include "app/handlers.h"
#include "app/reply.h"
#include "persist/persist.h"
#include "transfer/download.h"
#include "transfer/queue.h"

namespace marovane {
namespace {

void setAutoResume(App& app, bool on) {
  {
    std::lock_guard<std::mutex> g(app.settings.settingsLock);
    app.settings.currentSettings.AutoResume = on;
  }
  saveSettings(app);
}

void act(App& app, const std::string& action) {
  if (action == "auto_on") return setAutoResume(app, true);
  if (action == "auto_off") return setAutoResume(app, false);
  if (action != "resume" && action != "later" && action != "discard") return;

  if (action == "discard") deletePartFiles(app, app.queue.discardRestored());
  else if (action == "resume") app.queue.resumeRestored();
  else app.queue.holdRestored();
}

}  // namespace

void handleSession(App& app, const httplib::Request& req, httplib::Response& res) {
  if (req.method == "POST") act(app, queryParam(req, "action"));

  const TransferQueue::RestoredSummary restored = app.queue.restoredSummary();
  bool autoResume;
  {
    std::lock_guard<std::mutex> g(app.settings.settingsLock);
    autoResume = app.settings.currentSettings.AutoResume;
  }
  writeJSON(res, json{{"auto_resume", autoResume}, {"bytes_left", restored.bytesLeft}, {"restored", restored.count}});
}

}  // namespace marovane
