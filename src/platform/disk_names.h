// Which names the disks of this platform take as they are.
#pragma once

#include <string_view>

namespace marovane::platform {

// True when name can be one file or folder name on this platform, kept as
// it is: not empty, "." or "..", and without a separator or a character
// (or, on Windows, an ending or a device name) the system refuses or
// reads otherwise.
bool diskTakesName(std::string_view name);

}  // namespace marovane::platform
