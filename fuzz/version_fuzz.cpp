// isNewerVersion on any three texts: an order (never newer than itself,
// never both ways, transitive), and trailing ".0" parts change nothing.
#include <cstdlib>
#include <string>

#include "update/version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string part[3];
  for (int i = 0, start = 0; i < 3; ++i) {
    size_t cut = text.find('\0', start);
    part[i] = text.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
    start = cut == std::string::npos ? static_cast<int>(text.size()) : static_cast<int>(cut + 1);
  }
  const std::string &a = part[0], &b = part[1], &c = part[2];
  using marovane::isNewerVersion;
  if (isNewerVersion(a, a)) std::abort();
  bool ab = isNewerVersion(a, b), ba = isNewerVersion(b, a);
  if (ab && ba) std::abort();
  if (ab && isNewerVersion(b, c) && !isNewerVersion(a, c)) std::abort();
  if (isNewerVersion(a + ".0", a) || isNewerVersion(a, a + ".0")) std::abort();
  return 0;
}
