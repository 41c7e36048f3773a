// The one user setting and the persistence state the App holds.
#pragma once

#include <mutex>
#include <string>

namespace marovane {

struct appSettings {
  bool AutoResume = false;
};

struct SettingsState {
  // Guards currentSettings. Never held together with queueLock.
  std::mutex settingsLock;
  appSettings currentSettings;
  // Serialises saveSettings, so the file always ends with the last value
  // set; taken before settingsLock.
  std::mutex settingsFileLock;

  // The last encoded queue document ("" at start); guarded by App::saveLock.
  std::string lastQueueJSON;
};

}  // namespace marovane
