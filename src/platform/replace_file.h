// The system half of writeFileAtomic (inside the platform layer only).
#pragma once

#include <string>

#include "base/error.h"

namespace marovane::platform {

// Temporary sibling, flushed to the disk, renamed over path; the temporary
// is removed on failure. Callers serialise writes of one path.
Error replaceFile(const std::string& path, const std::string& data, int mode);

}  // namespace marovane::platform
