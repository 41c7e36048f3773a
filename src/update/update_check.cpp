/*
 * Fetches a JSON manifest from the configured update address and offers its release only when that
 * is newer than the running version and its download address is on the same host. A failure at any
 * step gives an empty result, so callers cannot tell it from having no update.
 */
#include "update/update_check.h"

#include <sstream>

#include "base/json_read.h"
#include "update/download_address.h"
#include "update/version.h"

namespace marovane {
namespace {

constexpr size_t kManifestLimit = 1 << 20;

// Reads a text member; absent or null leaves out empty. False on another type.
bool textMember(const ordered_json& obj, const char* key, std::string& out) {
  const ordered_json* v = memberCI(obj, key);
  if (!v || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

// One JSON value of the manifest's shape; the release named after the
// platform ("windows", "linux").
bool parseManifest(const std::string& body, UpdateRelease& out) {
  std::istringstream in(body);
  ordered_json doc;
  try {
    in >> doc;
  } catch (const ordered_json::exception&) {
    return false;
  }
  if (!doc.is_object() || !textMember(doc, "notes", out.notes)) return false;
  const ordered_json* release = memberCI(doc, platform::osName());
  // A manifest without a release for this platform still parses; version and url stay empty, and
  // checkForUpdate then turns it down because an empty url has no scheme.
  if (!release || release->is_null()) return true;
  return release->is_object() && textMember(*release, "version", out.version) &&
         textMember(*release, "url", out.url);
}

}  // namespace

std::optional<UpdateRelease> checkForUpdate(App& app, std::chrono::milliseconds limit) {
  const std::string host = updateHostOf(app.config.updateURL);
  if (host.empty()) return std::nullopt;

  HttpRequest req;
  req.url = app.config.updateURL + "/marovane/latest.json";
  req.headers = {{"User-Agent", "Marovane-" + platform::platformName() + "/" + appVersion},
                 {"Cache-Control", "no-cache"}};
  req.timeout = limit;
  int status = 0;
  std::string body;
  // A reply counts only when the fetch gave no error and the status is exactly 200; kManifestLimit
  // (1,048,576) is handed to fetch to bound the body.
  if (app.http->fetch(req, status, body, kManifestLimit) || status != 200) return std::nullopt;

  UpdateRelease r;
  if (!parseManifest(body, r) || !isNewerVersion(r.version, appVersion) ||
      !isAcceptableDownloadAddress(r.url, host))
    return std::nullopt;
  return r;
}

Error openUpdateDownload(App& app, const std::string& url) {
  // The url comes from the caller rather than from a checked release, so it is tested again before
  // the browser gets it.
  if (!isAcceptableDownloadAddress(url, updateHostOf(app.config.updateURL))) return Error::badInput("Link không hợp lệ");
  app.launcher->openBrowser(url);
  return {};
}

}  // namespace marovane
