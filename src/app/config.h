// Configuration read once at start from the environment (no command line).
#pragma once

#include <string>

namespace marovane {

struct Config {
  std::string oauthClientID;
  std::string oauthClientSecret;  // never logged
  std::string authURL = "https://accounts.google.com/o/oauth2/v2/auth";
  std::string tokenURL = "https://oauth2.googleapis.com/token";
  // Where "Ngắt kết nối" revokes the refresh token: MAROVANE_REVOKE_URL,
  // else "revoke" beside the token endpoint (as Google has them).
  std::string revokeURL = "https://oauth2.googleapis.com/revoke";
  std::string driveAPI = "https://www.googleapis.com";  // base of "/drive/v3/..." and "/upload/drive/v3/..."
  std::string updateURL;  // scheme and host; empty: no update check
  bool noWindow = false;
  std::string launcher;  // MAROVANE_LAUNCHER
  // What the page must send with every API request (X-Marovane-Page-Key):
  // MAROVANE_PAGE_KEY, else the key kept in the configuration folder (so
  // that an open tab goes on after a restart), else a new random one.
  // Never logged except in the page's own address.
  std::string pageKey;
  bool pageKeyFromEnv = false;

  // The environment, with the build's values where a variable is unset.
  static Config fromEnvironment();
};

}  // namespace marovane
