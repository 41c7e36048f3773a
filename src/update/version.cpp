/*
 * Orders dotted version strings: both are cut at their dots, the pieces become clamped integers,
 * and the first unequal pair decides.
 */
#include "update/version.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace marovane {
namespace {

// The views point into the text behind s, which must outlive them. An empty string yields one
// empty part, as does the end of "1.".
std::vector<std::string_view> splitDots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

int64_t partValue(std::string_view p) {
  bool negative = false;
  if (!p.empty() && (p[0] == '+' || p[0] == '-')) {
    negative = p[0] == '-';
    p.remove_prefix(1);
  }
  if (p.empty()) return 0;
  for (char c : p)
    if (c < '0' || c > '9') return 0;
  // Accumulate towards the sign so INT64_MIN itself is reachable.
  int64_t v = 0;
  const int64_t lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
  for (char c : p) {
    int d = c - '0';
    if (negative) {
      // Tested before multiplying, so nothing overflows: for d = 9 the bound is
      // -922337203685477579, and a v of -922337203685477580 returns lo.
      if (v < (lo + d) / 10) return lo;
      v = v * 10 - d;
    } else {
      if (v > (hi - d) / 10) return hi;
      v = v * 10 + d;
    }
  }
  return v;
}

}  // namespace

bool isNewerVersion(std::string_view latest, std::string_view current) {
  auto a = splitDots(latest), b = splitDots(current);
  // "1.2" against "1.2.0" takes a third round, 0 against 0, and ends equal.
  for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
    int64_t x = i < a.size() ? partValue(a[i]) : 0;
    int64_t y = i < b.size() ? partValue(b[i]) : 0;
    if (x != y) return x > y;
  }
  return false;
}

}  // namespace marovane
