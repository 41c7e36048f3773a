// When two paths name one file. Any thread.
#pragma once

#include <string>

namespace marovane::platform {

// The form under which paths that name the same file are equal: the path
// itself on Linux, whose file systems tell case apart; upper-cased as NTFS
// compares names on Windows ("Ảnh.JPG" and "ảnh.jpg" are one file there).
std::string pathKey(const std::string& path);

}  // namespace marovane::platform
