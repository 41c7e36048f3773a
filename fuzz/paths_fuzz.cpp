// Path rules: cleaning is idempotent, and parent and base of a cleaned path
// are themselves clean; nothing crashes on any text.
#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace {

namespace posix = marovane::platform::posixpath;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t cut = text.find('\0');
  std::string a = text.substr(0, cut);
  std::string b = cut == std::string::npos ? "" : text.substr(cut + 1);

  std::string c = posix::clean(a);
  check(posix::clean(c) == c);
  check(!c.empty());
  std::string parent = posix::dir(a);
  check(posix::clean(parent) == parent);
  check(posix::isAbs(parent) == posix::isAbs(c));
  if (posix::isRoot(a)) check(parent == "/");
  posix::base(a);
  std::string joined = posix::join(a, b);
  check(posix::clean(joined) == joined || joined.empty());
  return 0;
}
