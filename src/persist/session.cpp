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

  std::lock_guard<std::mutex> g(app.queue.queueLock);
  auto& items = app.queue.transferItems;
  if (action == "discard") {
    std::vector<TransferItemPtr> kept;
    for (auto& item : items) {
      if (item->Status != "restored") kept.push_back(std::move(item));
      else if (item->Direction == "download") deletePartFileLocked(app.queue, item->Destination);
    }
    items = std::move(kept);
    return;
  }
  const char* to = action == "resume" ? "waiting" : "held";
  for (auto& item : items)
    if (item->Status == "restored") item->Status = to;
  wakeWorkersLocked(app.queue);
}

}  // namespace

void handleSession(App& app, const httplib::Request& req, httplib::Response& res) {
  if (req.method == "POST") act(app, queryParam(req, "action"));

  int64_t bytesLeft = 0, restored = 0;
  {
    std::lock_guard<std::mutex> g(app.queue.queueLock);
    for (const auto& item : app.queue.transferItems) {
      if (item->Status != "restored") continue;
      ++restored;
      bytesLeft += item->TotalBytes - item->DoneBytes;
    }
  }
  bool autoResume;
  {
    std::lock_guard<std::mutex> g(app.settings.settingsLock);
    autoResume = app.settings.currentSettings.AutoResume;
  }
  writeJSON(res, json{{"auto_resume", autoResume}, {"bytes_left", bytesLeft}, {"restored", restored}});
}

}  // namespace marovane
