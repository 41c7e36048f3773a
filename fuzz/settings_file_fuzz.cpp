// settings.json: whatever the file holds, loading never crashes and changes
// the setting only for an object whose "auto_resume" is a boolean; the file
// the program writes reads back as the value written.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "base/json_out.h"
#include "persist/persist.h"

namespace {

const std::string& folder() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/marovane-fuzz-settings-XXXXXX";
    return std::string(::mkdtemp(tmpl));
  }();
  return dir;
}

void put(marovane::App& app, const uint8_t* data, size_t size) {
  std::ofstream out(marovane::settingsFile(app), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (bool before : {false, true}) {
    marovane::App app;
    app.configDirOverride = folder();
    app.settings.update([&](marovane::AppSettings& s) { s.autoResume = before; });
    put(app, data, size);
    marovane::loadSettings(app);
    bool after = app.settings.get().autoResume;
    if (after != before) {
      marovane::json doc = marovane::json::parse(std::string(data, data + size), nullptr, false);
      if (!doc.is_object() || !doc.contains("auto_resume") || doc["auto_resume"] != after) std::abort();
    }
  }
  // The written form, once per value: it is synced to disk, so not per input.
  static bool written = [] {
    for (bool value : {true, false}) {
      marovane::App app;
      app.configDirOverride = folder();
      app.settings.update([&](marovane::AppSettings& s) { s.autoResume = value; });
      marovane::saveSettings(app);
      marovane::App again;
      again.configDirOverride = folder();
      again.settings.update([&](marovane::AppSettings& s) { s.autoResume = !value; });
      marovane::loadSettings(again);
      if (again.settings.get().autoResume != value) std::abort();
    }
    return true;
  }();
  (void)written;
  return 0;
}
