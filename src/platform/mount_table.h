// Reading the Linux mount table (a pure function, so tests can feed it text).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace marovane::platform {

// The mount points that stand in for drive letters, from the text of
// /proc/self/mounts: "/" and real file systems mounted under /media, /mnt
// and /run/media. "/" first, then in ascending order, without duplicates.
std::vector<std::string> volumeMountPoints(std::string_view mountsText);

}  // namespace marovane::platform
