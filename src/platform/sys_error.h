// The system's reason for a failed call, in the user's language (inside the
// platform layer only).
#pragma once

#include <string>

namespace marovane::platform {

std::string reasonText(int code);

}  // namespace marovane::platform
