// A UTF-8 path as std::filesystem takes it on this platform.
#pragma once

#include <filesystem>
#include <string>

namespace marovane::platform {

// On Windows a long path comes in the "\\?\" form (see toWidePath), which
// std::filesystem passes to the system as it is.
std::filesystem::path fsPath(const std::string& utf8);

}  // namespace marovane::platform
