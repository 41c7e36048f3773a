// The user's settings and the persistence state the App holds.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace marovane {

struct appSettings {
  bool AutoResume = false;
  // Large downloads: files of at least SegmentedMinBytes go over up to
  // DownloadConnections connections at once (1: one connection); all
  // downloads together open at most TotalConnections.
  int DownloadConnections = 4;
  int TotalConnections = 8;
  int64_t SegmentedMinBytes = int64_t{64} << 20;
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
