// Names, environment and the program's folders on Windows.
#include <cwchar>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/win_util.h"

namespace marovane::platform {

std::string platformName() { return "Windows"; }
std::string osName() { return "windows"; }
std::string archName() {
#if defined(__aarch64__) || defined(_M_ARM64)
  return "arm64";
#else
  return "amd64";
#endif
}

void initProcess() {
  // The log is UTF-8; the console shows it as such only when told.
  SetConsoleOutputCP(CP_UTF8);
  // A drive without a medium must fail quietly, not ask the user.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

std::string getEnv(const char* name) {
  std::wstring wname = widen(name);
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  value.resize(n);
  return narrow(value);
}

std::string homeDir() {
  std::string home = getEnv("USERPROFILE");
  if (home.empty() && !getEnv("HOMEDRIVE").empty()) home = getEnv("HOMEDRIVE") + getEnv("HOMEPATH");
  return home;
}

std::string configDir() {
  std::string base = getEnv("APPDATA");
  if (base.empty()) base = getEnv("USERPROFILE");
  std::string dir = base.empty() ? std::string("Marovane") : winpath::join(base, "Marovane");
  makeDirs(dir, 0755);
  return dir;
}

std::string dataKeyDir() {
  // The data protection service keeps the key; nothing is stored here.
  std::string base = getEnv("LOCALAPPDATA");
  return base.empty() ? configDir() : winpath::join(base, "Marovane");
}

}  // namespace marovane::platform
