// Names, environment and the program's folders on Linux.
#include <pwd.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace marovane::platform {


std::string platformName() { return "Linux"; }
std::string osName() { return "linux"; }
std::string archName() {
#if defined(__aarch64__)
  return "arm64";
#else
  return "amd64";
#endif
}

void initProcess() {
  std::signal(SIGCHLD, SIG_IGN);
  // A write to a closed pipe or socket then fails with EPIPE instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
}

// Unset and empty variables look the same to callers.
std::string getEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string homeDir() {
  std::string home = getEnv("HOME");
  if (!home.empty()) return home;
  if (struct passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

// The first non-empty base wins. With only HOME=/home/u set the result is
// /home/u/.config/Marovane; with none set it is the relative "Marovane", under the working
// directory. The folder is created on the way.
std::string configDir() {
  std::string base = getEnv("APPDATA");
  if (base.empty()) base = getEnv("USERPROFILE");
  if (base.empty()) {
    base = getEnv("XDG_CONFIG_HOME");
    if (base.empty() && !getEnv("HOME").empty()) base = getEnv("HOME") + "/.config";
  }
  std::string dir = base.empty() ? std::string("Marovane") : posixpath::join(base, "Marovane");
  makeDirs(dir, 0755);
  return dir;
}

// Only builds the name; loadOrCreateKey makes the folder, with mode 0700.
std::string dataKeyDir() {
  std::string base = getEnv("XDG_DATA_HOME");
  if (base.empty()) base = homeDir() + "/.local/share";
  return posixpath::join(base, "Marovane");
}

}  // namespace marovane::platform
