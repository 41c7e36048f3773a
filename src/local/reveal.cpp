/*
 * Checks a path in two stages, first its form and then its existence on disk, and returns the
 * normalised path through cleaned.
 */
#include "local/reveal.h"

#include "platform/files.h"
#include "platform/paths.h"

namespace marovane {

Error checkRevealPath(const std::string& path, std::string& cleaned) {
  auto separator = [](char c) { return c == '/' || c == '\\'; };
  // Two leading separators name a network share on Windows.
  const bool share = path.size() >= 2 && separator(path[0]) && separator(path[1]);
  if (!platform::nativepath::isAbs(path) || share)
    return Error::badInput("Chỉ mở được đường dẫn trên máy này: " + path);
  // Already filled in when the lookup below fails, so use it only if no error came back.
  cleaned = platform::nativepath::clean(path);
  platform::FileInfo info;
  if (platform::statPath(cleaned, info)) return Error::localFile("Không tìm thấy: " + path);
  return {};
}

}  // namespace marovane
