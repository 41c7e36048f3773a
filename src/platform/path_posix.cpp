// POSIX path rules ("/" separators, lexical clean, the parent of "/" is "/").
#include <vector>

#include "platform/paths.h"

namespace marovane::platform::posixpath {

// Keeps the elements as a stack that ".." pops: "/a/./b/../c" becomes "/a/c".
std::string clean(const std::string& p) {
  if (p.empty()) return ".";
  bool rooted = p[0] == '/';
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string seg = p.substr(i, j - i);
    i = j + 1;
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      // With nothing to pop, ".." is dropped under a root ("/../a" is "/a") but kept in a relative
      // path, so "../../a" stays whole.
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else if (!rooted) parts.push_back("..");
      continue;
    }
    parts.push_back(seg);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

// Two empty parts give an empty string, not ".".
std::string join(const std::string& a, const std::string& b) {
  if (a.empty()) return b.empty() ? "" : clean(b);
  if (b.empty()) return clean(a);
  return clean(a + "/" + b);
}

// Cleaned first, so a trailing slash does not count: the parent of "a/b/" is "a".
std::string dir(const std::string& p) {
  std::string c = clean(p);
  size_t slash = c.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return c.substr(0, slash);
}

// Not cleaned, unlike dir: "/a/b//" gives "b", but "a/.." gives "..".
std::string base(const std::string& p) {
  if (p.empty()) return ".";
  std::string s = p;
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  if (s == "/") return "/";
  size_t slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

bool isAbs(const std::string& p) { return !p.empty() && p[0] == '/'; }
// Cleaning makes "/a/.." count as the root too.
bool isRoot(const std::string& p) { return clean(p) == "/"; }

}  // namespace marovane::platform::posixpath
