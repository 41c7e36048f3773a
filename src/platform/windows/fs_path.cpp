/*
 * Turns UTF-8 text into a filesystem path through toWidePath; text that it refuses is passed as
 * UTF-8.
 */
#include "platform/fs_path.h"

#include "platform/win_util.h"

namespace marovane::platform {

std::filesystem::path fsPath(const std::string& utf8) {
  std::wstring w;
  if (toWidePath(utf8, w)) return std::filesystem::path(w);
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace marovane::platform
