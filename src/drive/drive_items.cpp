/*
 * Converts Drive's JSON file resources into the items the page shows, and maps Google document
 * types to export formats and display names. JSON is first read leniently into an ApiFile, then
 * toItem derives the size, the kind flags and the shortcut handling from it. Resource keys go a
 * separate way, into the store in App that requests draw on.
 */
#include <algorithm>
#include <limits>

#include "drive/drive.h"

namespace marovane {

// "-42abc" gives -42, " 15" gives 15 and "x1" gives 0.
int64_t leadingInt64(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size() || s[i] < '0' || s[i] > '9') return 0;
  int64_t n = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    int d = s[i] - '0';
    // Tested before multiplying, because signed overflow is undefined: at n = 922337203685477580 a
    // next digit of 7 still fits, while 8 returns 0.
    if (n > (std::numeric_limits<int64_t>::max() - d) / 10) return 0;
    n = n * 10 + d;
  }
  return negative ? -n : n;
}

std::string jsonText(const json& j, const char* key) {
  if (!j.is_object()) return {};
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const ExportFormat* exportFormatFor(const std::string& googleMimeType) {
  static const struct {
    const char* google;
    ExportFormat format;
  } kFormats[] = {
      {"application/vnd.google-apps.document",
       {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", ".docx"}},
      {"application/vnd.google-apps.spreadsheet",
       {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", ".xlsx"}},
      {"application/vnd.google-apps.presentation",
       {"application/vnd.openxmlformats-officedocument.presentationml.presentation", ".pptx"}},
      {"application/vnd.google-apps.drawing", {"application/pdf", ".pdf"}},
  };
  // The result points into the static table, so it stays valid and the caller must not free it.
  for (const auto& f : kFormats)
    if (googleMimeType == f.google) return &f.format;
  return nullptr;
}

std::string googleKindName(const std::string& googleMimeType) {
  static const struct {
    const char* suffix;
    const char* name;
  } kKinds[] = {{"form", "Google Biểu mẫu"}, {"site", "Google Sites"},  {"map", "Google My Maps"},
                {"script", "Google Apps Script"}, {"jam", "Google Jamboard"}, {"fusiontable", "Google Fusion Tables"}};
  // The min keeps substr from throwing on a type shorter than the prefix.
  // "application/vnd.google-apps.form" leaves "form".
  const std::string suffix = googleMimeType.substr(std::min(googleMimeType.size(), std::string(kGoogleAppsPrefix).size()));
  for (const auto& k : kKinds)
    if (suffix == k.suffix) return k.name;
  return "Tài liệu Google";
}

ApiFile apiFileFromJSON(const json& j) {
  ApiFile f;
  f.id = jsonText(j, "id");
  f.name = jsonText(j, "name");
  f.mimeType = jsonText(j, "mimeType");
  // Drive sends 64-bit numbers as JSON strings, so size is read as text and converted in toItem.
  f.size = jsonText(j, "size");
  f.webViewLink = jsonText(j, "webViewLink");
  f.modifiedTime = jsonText(j, "modifiedTime");
  f.resourceKey = jsonText(j, "resourceKey");
  if (j.is_object()) {
    if (auto sc = j.find("shortcutDetails"); sc != j.end() && sc->is_object()) {
      f.targetID = jsonText(*sc, "targetId");
      f.targetMimeType = jsonText(*sc, "targetMimeType");
      f.targetResourceKey = jsonText(*sc, "targetResourceKey");
    }
    auto caps = j.find("capabilities");
    if (caps != j.end() && caps->is_object()) {
      auto can = caps->find("canDownload");
      // Left unset when the reply does not say, which toItem takes as downloadable.
      if (can != caps->end() && can->is_boolean()) f.canDownload = can->get<bool>();
    }
  }
  return f;
}

DriveItem toItem(const ApiFile& f) {
  DriveItem d;
  d.id = f.id;
  d.name = f.name;
  d.mimeType = f.mimeType;
  d.size = leadingInt64(f.size);
  d.isDir = f.mimeType == kFolderMime;
  // The folder type shares the prefix, so folders have to be ruled out first.
  d.isGoogleDoc = !d.isDir && f.mimeType.rfind(kGoogleAppsPrefix, 0) == 0;
  d.webViewLink = f.webViewLink;
  d.modifiedTime = f.modifiedTime;
  d.canDownload = f.canDownload.value_or(true);
  // The flags set above describe the shortcut itself, so they are worked out again from the
  // target's type. A shortcut without a target id keeps its own type.
  if (f.mimeType == kShortcutMime && !f.targetID.empty()) {
    // Shown and handled as what it points to.
    d.shortcutTarget = f.targetID;
    d.mimeType = f.targetMimeType;
    d.isDir = f.targetMimeType == kFolderMime;
    d.isGoogleDoc = !d.isDir && f.targetMimeType.rfind(kGoogleAppsPrefix, 0) == 0;
  }
  return d;
}

// Both keys are kept because a later request may name either the shortcut or its target.
void rememberResourceKeys(App& app, const ApiFile& f) {
  app.resourceKeys.remember(f.id, f.resourceKey);
  app.resourceKeys.remember(f.targetID, f.targetResourceKey);
}

}  // namespace marovane
