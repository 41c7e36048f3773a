// settings.json: automatic resumption and the download connection settings.
#include "app/log.h"
#include "base/json_out.h"
#include "persist/persist.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace marovane {

std::string settingsFile(App& app) { return platform::nativepath::join(app.configDir(), "settings.json"); }

// A file that is missing, broken or not an object leaves the settings untouched. Otherwise each
// key is judged by itself, so one bad value does not cost the others.
void loadSettings(App& app) {
  std::string text;
  if (!platform::readFile(settingsFile(app), text)) return;
  json doc = json::parse(text, nullptr, false);
  if (!doc.is_object()) return;
  app.settings.update([&doc](AppSettings& s) {
    auto it = doc.find("auto_resume");
    if (it != doc.end() && it->is_boolean()) s.autoResume = it->get<bool>();
    // Values out of range keep the default.
    auto count = [&doc](const char* key, int64_t low, int64_t high, auto& field) {
      // Both limits are inclusive, and the range is tested on the 64-bit value before the cast to
      // the field's own type.
      auto v = doc.find(key);
      if (v != doc.end() && v->is_number_integer() && v->get<int64_t>() >= low && v->get<int64_t>() <= high)
        field = static_cast<std::remove_reference_t<decltype(field)>>(v->get<int64_t>());
    };
    // A value of 16 is taken, while 0 or 17 leaves the field as it was.
    count("download_connections", 1, 16, s.downloadConnections);
    count("total_connections", 1, 64, s.totalConnections);
    count("segmented_min_bytes", 1, int64_t{1} << 50, s.segmentedMinBytes);
    // The only one of the four that accepts 0.
    count("fast_stream_bytes", 0, int64_t{1} << 50, s.fastStreamBytes);
  });
}

void saveSettings(App& app) {
  app.settings.withFileHeld([&app](const AppSettings& s) {
    // Download settings are written only when changed from their defaults,
    // so a file without them keeps its usual one-line form.
    const AppSettings defaults;
    // auto_resume is always written, so every optional entry can begin with its own comma and none
    // is left trailing. If only total_connections was changed, to 12, its line follows auto_resume
    // directly. The values are numbers or booleans, so nothing needs escaping.
    std::string text = std::string("{\n  \"auto_resume\": ") + (s.autoResume ? "true" : "false");
    auto add = [&text](const char* key, int64_t value, int64_t fallback) {
      if (value != fallback) text += std::string(",\n  \"") + key + "\": " + std::to_string(value);
    };
    add("download_connections", s.downloadConnections, defaults.downloadConnections);
    add("total_connections", s.totalConnections, defaults.totalConnections);
    add("segmented_min_bytes", s.segmentedMinBytes, defaults.segmentedMinBytes);
    add("fast_stream_bytes", s.fastStreamBytes, defaults.fastStreamBytes);
    text += "\n}";
    if (Error err = platform::writeFileAtomic(settingsFile(app), text, 0644))
      logLine("[Marovane] Không lưu được cài đặt: " + err.message());
  });
}

}  // namespace marovane
