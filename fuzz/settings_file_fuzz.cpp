// settings.json: whatever the file holds, loading it leaves a usable setting
// and never crashes; a file the program wrote reads back as written.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "app/handlers.h"
#include "persist/persist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/marovane-fuzz-settings-XXXXXX";
    return std::string(::mkdtemp(tmpl));
  }();
  marovane::App app;
  app.configDirOverride = dir;
  {
    std::ofstream out(marovane::settingsFile(app), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  marovane::loadSettings(app);
  bool loaded = app.settings.currentSettings.AutoResume;
  marovane::saveSettings(app);
  marovane::App again;
  again.configDirOverride = dir;
  marovane::loadSettings(again);
  if (again.settings.currentSettings.AutoResume != loaded) std::abort();
  return 0;
}
