// Removing folders (std::filesystem over UTF-8 paths, the long form on
// Windows): the same on every platform.
#pragma once

#include <string>

#include "base/error.h"

namespace marovane::platform {

// Removes the folder when it is empty; a folder with something in it, or
// none there, is left as it is (false).
bool removeEmptyFolder(const std::string& path);
// Removes the folder and everything in it (links themselves, never what
// they lead to). A missing folder is no error.
Error removeTree(const std::string& path);

}  // namespace marovane::platform
