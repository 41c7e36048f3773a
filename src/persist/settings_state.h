#pragma once

#include <mutex>

namespace marovane {

struct appSettings {
  bool AutoResume = false;
};

struct SettingsState {
  std::mutex settingsLock;  // guards currentSettings
  appSettings currentSettings;
};

}  // namespace marovane
