// Both path flavours: cleaning is idempotent, the parent of a path is clean
// and absolute exactly when the path is, a root is its own parent, and
// joining gives a clean path; nothing crashes on any text.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/paths.h"

namespace {

// The input is cut into two texts, and one template runs the same checks on them twice, with the
// POSIX and then the Windows path functions as its arguments. The first property that fails prints
// its name, both texts and the result to stderr and aborts, which the fuzzer records as a crash.
// Bytes outside printable ASCII are shown as hex escapes so that the report stays readable.
std::string shown(const std::string& s) {
  std::string out;
  // Unsigned, so that byte 0xff prints as \xff; a negative char would widen to ffffffff and
  // overrun the escape's two digits.
  for (unsigned char c : s) {
    char buf[8];
    std::snprintf(buf, sizeof buf, c >= 0x20 && c < 0x7f ? "%c" : "\\x%02x", c);
    out += buf;
  }
  return out;
}

void check(bool ok, const char* what, const std::string& a, const std::string& b, const std::string& got) {
  if (ok) return;
  std::fprintf(stderr, "broken: %s; a=\"%s\" b=\"%s\" got \"%s\"\n", what, shown(a).c_str(), shown(b).c_str(),
               shown(got).c_str());
  std::abort();
}

template <std::string (*Clean)(const std::string&), std::string (*Dir)(const std::string&),
          std::string (*Base)(const std::string&), std::string (*Join)(const std::string&, const std::string&),
          bool (*IsAbs)(const std::string&), bool (*IsRoot)(const std::string&)>
void checkFlavour(const std::string& a, const std::string& b) {
  std::string c = Clean(a);
  check(Clean(c) == c, "clean is idempotent", a, b, c);
  check(!c.empty(), "clean is never empty", a, b, c);
  std::string parent = Dir(a);
  check(Clean(parent) == parent, "the parent is clean", a, b, parent);
  check(IsAbs(parent) == IsAbs(c), "the parent is absolute like the path", a, b, parent);
  if (IsRoot(a)) check(Clean(parent) == c, "a root is its own parent", a, b, parent);
  // The result is dropped: this call only has to return without crashing.
  Base(a);
  std::string joined = Join(a, b);
  // An empty join is let through separately, because clean never returns an empty text and the
  // comparison would fail.
  check(joined.empty() || Clean(joined) == joined, "a join is clean", a, b, joined);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t cut = text.find('\0');
  // Without a NUL, cut is npos: a takes the whole text and b is empty. Later NULs stay inside b.
  std::string a = text.substr(0, cut);
  std::string b = cut == std::string::npos ? "" : text.substr(cut + 1);
  namespace p = marovane::platform::posixpath;
  namespace w = marovane::platform::winpath;
  checkFlavour<p::clean, p::dir, p::base, p::join, p::isAbs, p::isRoot>(a, b);
  checkFlavour<w::clean, w::dir, w::base, w::join, w::isAbs, w::isRoot>(a, b);
  return 0;
}
