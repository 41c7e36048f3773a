#include <algorithm>
#include <limits>

#include "drive/drive.h"

namespace marovane {

int64_t leadingInt64(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size() || s[i] < '0' || s[i] > '9') return 0;
  int64_t n = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    int d = s[i] - '0';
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
  const std::string suffix = googleMimeType.substr(std::min(googleMimeType.size(), std::string(kGoogleAppsPrefix).size()));
  for (const auto& k : kKinds)
    if (suffix == k.suffix) return k.name;
  return "Tài liệu Google";
}

ApiFile apiFileFromJSON(const json& j) {
  ApiFile f;
  f.ID = jsonText(j, "id");
  f.Name = jsonText(j, "name");
  f.MimeType = jsonText(j, "mimeType");
  f.Size = jsonText(j, "size");
  f.WebViewLink = jsonText(j, "webViewLink");
  f.ModifiedTime = jsonText(j, "modifiedTime");
  f.ResourceKey = jsonText(j, "resourceKey");
  if (j.is_object()) {
    if (auto sc = j.find("shortcutDetails"); sc != j.end() && sc->is_object()) {
      f.TargetID = jsonText(*sc, "targetId");
      f.TargetMimeType = jsonText(*sc, "targetMimeType");
      f.TargetResourceKey = jsonText(*sc, "targetResourceKey");
    }
    auto caps = j.find("capabilities");
    if (caps != j.end() && caps->is_object()) {
      auto can = caps->find("canDownload");
      if (can != caps->end() && can->is_boolean()) f.CanDownload = can->get<bool>();
    }
  }
  return f;
}

DriveItem toItem(const ApiFile& f) {
  DriveItem d;
  d.ID = f.ID;
  d.Name = f.Name;
  d.MimeType = f.MimeType;
  d.Size = leadingInt64(f.Size);
  d.IsDir = f.MimeType == kFolderMime;
  d.IsGoogleDoc = !d.IsDir && f.MimeType.rfind(kGoogleAppsPrefix, 0) == 0;
  d.WebViewLink = f.WebViewLink;
  d.ModifiedTime = f.ModifiedTime;
  d.CanDownload = f.CanDownload.value_or(true);
  if (f.MimeType == kShortcutMime && !f.TargetID.empty()) {
    // Shown and handled as what it points to.
    d.ShortcutTarget = f.TargetID;
    d.MimeType = f.TargetMimeType;
    d.IsDir = f.TargetMimeType == kFolderMime;
    d.IsGoogleDoc = !d.IsDir && f.TargetMimeType.rfind(kGoogleAppsPrefix, 0) == 0;
  }
  return d;
}

void rememberResourceKeys(App& app, const ApiFile& f) {
  app.resourceKeys.remember(f.ID, f.ResourceKey);
  app.resourceKeys.remember(f.TargetID, f.TargetResourceKey);
}

}  // namespace marovane
