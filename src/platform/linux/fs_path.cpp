/*
 * Builds the path from the string's bytes as they are, without conversion.
 */
#include "platform/fs_path.h"

namespace marovane::platform {

std::filesystem::path fsPath(const std::string& utf8) { return std::filesystem::path(utf8); }

}  // namespace marovane::platform
