// Both path flavours: cleaning is idempotent, the parent of a path is clean
// and absolute exactly when the path is, a root is its own parent, and
// joining gives a clean path; nothing crashes on any text.
#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

template <std::string (*Clean)(const std::string&), std::string (*Dir)(const std::string&),
          std::string (*Base)(const std::string&), std::string (*Join)(const std::string&, const std::string&),
          bool (*IsAbs)(const std::string&), bool (*IsRoot)(const std::string&)>
void checkFlavour(const std::string& a, const std::string& b) {
  std::string c = Clean(a);
  check(Clean(c) == c);
  check(!c.empty());
  std::string parent = Dir(a);
  check(Clean(parent) == parent);
  check(IsAbs(parent) == IsAbs(c));
  if (IsRoot(a)) check(Clean(parent) == c);
  Base(a);
  std::string joined = Join(a, b);
  check(joined.empty() || Clean(joined) == joined);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t cut = text.find('\0');
  std::string a = text.substr(0, cut);
  std::string b = cut == std::string::npos ? "" : text.substr(cut + 1);
  namespace p = marovane::platform::posixpath;
  namespace w = marovane::platform::winpath;
  checkFlavour<p::clean, p::dir, p::base, p::join, p::isAbs, p::isRoot>(a, b);
  checkFlavour<w::clean, w::dir, w::base, w::join, w::isAbs, w::isRoot>(a, b);
  return 0;
}
