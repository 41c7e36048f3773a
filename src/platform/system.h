// The process and its surroundings: the build's platform, environment,
// the program's folders, memory and the local time.
#pragma once

#include <cstdint>
#include <string>

namespace marovane::platform {

// --- names of the build's platform -------------------------------------
std::string platformName();  // "Linux" / "Windows": "[Marovane for Linux] ", "Marovane-Linux/0.2.7"
std::string osName();        // "linux" / "windows": the status reply and the update manifest
std::string archName();      // "amd64" / "arm64"

// Process-wide set-up at start: launched children are never waited for and
// a closed peer must not kill the process.
void initProcess();

// --- environment and folders --------------------------------------------
std::string getEnv(const char* name);  // "" when unset
// APPDATA, else USERPROFILE, joined with "Marovane"; on Linux then
// $XDG_CONFIG_HOME/Marovane, else $HOME/.config/Marovane, else "Marovane".
// Created (0755) when missing, failures ignored; never cached.
std::string configDir();
std::string homeDir();  // $HOME, else the password database
// Folder of the per-user key that protects tokens.json (outside configDir).
std::string dataKeyDir();


// Gives the heap's free memory back to the system (after a large request).
void releaseFreeMemory();


// --- local time -------------------------------------------------------------
struct LocalTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int utcOffsetSeconds = 0;  // east of UTC
};
// The wall clock of the user's time zone at the given instant.
LocalTime localTime(int64_t unixSeconds);
int64_t nowUnixSeconds();

}  // namespace marovane::platform
