// The system's reason for a failed call, in the user's language (inside the
// platform layer only).
#pragma once

#include <string>

#include "base/error.h"

namespace marovane::platform {

std::string reasonText(int code);
// "<what> <path>: <reason>" as a local file error.
Error systemError(const char* what, const std::string& path, int code);

}  // namespace marovane::platform
