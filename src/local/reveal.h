// What the file manager may be asked to show.
#pragma once

#include <string>

#include "base/error.h"

namespace marovane {

// Only an absolute path on this computer that exists: never a URL, a
// relative name or a network share, which the platform's opener would hand
// to some other program. On success `cleaned` is the path to reveal.
Error checkRevealPath(const std::string& path, std::string& cleaned);

}  // namespace marovane
