#include "platform/path_key.h"

#include <windows.h>

#include "platform/win_util.h"

namespace marovane::platform {

std::string pathKey(const std::string& path) {
  std::wstring w;
  if (!toWide(path, w) || w.empty()) return path;
  // The invariant upper-casing is the one the file system's name table follows.
  const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, w.c_str(), static_cast<int>(w.size()), nullptr, 0,
                              nullptr, nullptr, 0);
  if (n <= 0) return path;
  std::wstring upper(static_cast<size_t>(n), L'\0');
  LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, w.c_str(), static_cast<int>(w.size()), upper.data(), n, nullptr,
                nullptr, 0);
  return narrow(upper);
}

}  // namespace marovane::platform
