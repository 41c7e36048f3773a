// settings.json: the automatic resumption setting.
#include "app/handlers.h"
#include "base/json_out.h"
#include "persist/persist.h"

namespace marovane {

std::string settingsFile(App& app) { return platform::nativepath::join(app.configDir(), "settings.json"); }

void loadSettings(App& app) {
  std::string text;
  if (!platform::readFile(settingsFile(app), text)) return;
  json doc = json::parse(text, nullptr, false);
  if (!doc.is_object()) return;
  auto it = doc.find("auto_resume");
  if (it == doc.end() || !it->is_boolean()) return;
  std::lock_guard<std::mutex> g(app.settings.settingsLock);
  app.settings.currentSettings.AutoResume = it->get<bool>();
}

void saveSettings(App& app) {
  // Held across encoding and writing, so two quick changes reach the file
  // in the order they were made.
  std::lock_guard<std::mutex> saving(app.settings.settingsFileLock);
  bool autoResume;
  {
    std::lock_guard<std::mutex> g(app.settings.settingsLock);
    autoResume = app.settings.currentSettings.AutoResume;
  }
  std::string text = std::string("{\n  \"auto_resume\": ") + (autoResume ? "true" : "false") + "\n}";
  platform::writeFileAtomic(settingsFile(app), text, 0644);
}

}  // namespace marovane
