/*
 * Layers the configuration: struct defaults, then build values, then environment variables, then
 * clean-up of the base addresses.
 */
#include "app/config.h"

#include "account/pkce.h"
#include "app/build_values.h"
#include "platform/system.h"

namespace marovane {
namespace {

// An empty variable counts as unset, so it cannot blank out a default.
void setFromEnv(std::string& field, const char* name) {
  std::string v = platform::getEnv(name);
  if (!v.empty()) field = v;
}

std::string withoutTrailingSlash(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

Config Config::fromEnvironment() {
  Config c;
  c.oauthClientID = kBuildClientID;
  c.oauthClientSecret = kBuildClientSecret;
  c.updateURL = kBuildUpdateURL;
  setFromEnv(c.oauthClientID, "MAROVANE_OAUTH_CLIENT_ID");
  setFromEnv(c.oauthClientSecret, "MAROVANE_OAUTH_CLIENT_SECRET");
  setFromEnv(c.authURL, "MAROVANE_AUTH_URL");
  setFromEnv(c.tokenURL, "MAROVANE_TOKEN_URL");
  // Runs before MAROVANE_REVOKE_URL is read, so that variable still wins. The last slash must lie
  // beyond the scheme's "//": a path "/a/token" gives "/a/revoke", while an address with no path
  // keeps the default.
  if (const size_t slash = c.tokenURL.rfind('/'); slash != std::string::npos && slash > c.tokenURL.find("//") + 1)
    c.revokeURL = c.tokenURL.substr(0, slash + 1) + "revoke";
  setFromEnv(c.revokeURL, "MAROVANE_REVOKE_URL");
  setFromEnv(c.driveAPI, "MAROVANE_DRIVE_API");
  setFromEnv(c.updateURL, "MAROVANE_UPDATE_URL");
  c.driveAPI = withoutTrailingSlash(c.driveAPI);
  c.updateURL = withoutTrailingSlash(c.updateURL);
  c.noWindow = platform::getEnv("MAROVANE_NO_WINDOW") == "1";
  c.launcher = platform::getEnv("MAROVANE_LAUNCHER");
  setFromEnv(c.pageKey, "MAROVANE_PAGE_KEY");
  // Recorded before the random key is filled in, which would otherwise look like one from the
  // environment.
  c.pageKeyFromEnv = !c.pageKey.empty();
  if (c.pageKey.empty()) c.pageKey = generateRandomString(32);
  return c;
}

}  // namespace marovane
