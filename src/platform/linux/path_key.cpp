/*
 * The key is the path unchanged, so paths compare byte for byte.
 */
#include "platform/path_key.h"

namespace marovane::platform {

std::string pathKey(const std::string& path) { return path; }

}  // namespace marovane::platform
