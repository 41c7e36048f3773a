// LocalItem: one local entry as the page receives it.
#pragma once

#include <cstdint>
#include <string>

namespace marovane {

struct LocalItem {
  std::string name;
  std::string path;
  bool isDir = false;
  int64_t size = 0;     // 0 for folders, places and drives
  std::string modTime;  // RFC 3339, local offset; empty for places and drives
  std::string kind;     // "place", "drive" or empty
  int64_t free = 0;     // drives only
  int64_t total = 0;    // drives only
};

}  // namespace marovane
