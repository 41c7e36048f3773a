// A byte count as the user reads it, the same as the page writes it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

namespace marovane {

// "512 B", "1,2 MB", "57,0 MB": units of 1,024, one decimal after a comma.
inline std::string formatBytes(int64_t n) {
  if (n <= 0) return "0 B";
  static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB", "PB"};
  double v = static_cast<double>(n);
  size_t unit = 0;
  while (unit + 1 < std::size(kUnits) && v >= 1024) {
    v /= 1024;
    ++unit;
  }
  if (unit == 0) return std::to_string(n) + " B";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  std::string out = buf;
  if (size_t dot = out.find('.'); dot != std::string::npos) out[dot] = ',';
  return out + " " + kUnits[unit];
}

}  // namespace marovane
