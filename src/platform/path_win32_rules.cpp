// Windows path rules as pure functions ("\" separators, "/" accepted, drive
// letters and \\server\share volumes, the parent of a root is itself). They
// serve the Windows build and are tested on every build.
#include <vector>

#include "platform/paths.h"

namespace marovane::platform::winpath {
namespace {

bool isSep(char c) { return c == '\\' || c == '/'; }

std::string fromSlash(std::string s) {
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

// Length of the leading "C:" or "\\server\share"; 0 when there is none.
size_t volumeLen(const std::string& p) {
  if (p.size() < 2) return 0;
  char c = p[0];
  if (p[1] == ':' && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return 2;
  size_t l = p.size();
  if (l >= 5 && isSep(p[0]) && isSep(p[1]) && !isSep(p[2]) && p[2] != '.') {
    for (size_t n = 3; n < l - 1; ++n) {
      if (!isSep(p[n])) continue;
      ++n;
      if (isSep(p[n]) || p[n] == '.') return 0;
      while (n < l && !isSep(p[n])) ++n;
      return n;
    }
  }
  return 0;
}

bool isUNC(const std::string& vol) { return vol.size() > 2; }

// Lexical clean of the part after the volume: "\" separators, no empty,
// "." or inner ".." elements; "." when nothing is left.
std::string cleanRest(const std::string& rest) {
  bool rooted = !rest.empty() && isSep(rest[0]);
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < rest.size()) {
    size_t j = i;
    while (j < rest.size() && !isSep(rest[j])) ++j;
    std::string seg = rest.substr(i, j - i);
    i = j + 1;
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else if (!rooted) parts.push_back("..");
      continue;
    }
    parts.push_back(seg);
  }
  std::string out = rooted ? "\\" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '\\';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

// A relative path whose cleaning brought a name such as "C:" to the front
// would read as a drive ("x\..\C:\y" is not "C:\y"); ".\" keeps it relative.
std::string keepRelative(std::string cleaned) {
  return volumeLen(cleaned) > 0 ? ".\\" + cleaned : cleaned;
}

std::string lexicalClean(const std::string& p) {
  size_t vl = volumeLen(p);
  std::string vol = fromSlash(p.substr(0, vl));
  std::string rest = p.substr(vl);
  if (rest.empty()) return isUNC(vol) ? vol : vol + ".";
  return vl == 0 ? keepRelative(cleanRest(rest)) : vol + cleanRest(rest);
}

}  // namespace

std::string clean(const std::string& p) {
  // A bare drive means its root, not the drive's current folder. Only a
  // letter makes a drive: "1:" is a plain name, and cleaning it twice must
  // not add a separator each time.
  if (p.size() == 2 && volumeLen(p) == 2) return p + "\\";
  return lexicalClean(p);
}

std::string join(const std::string& a, const std::string& b) {
  if (a.empty()) return b.empty() ? "" : lexicalClean(b);
  if (b.empty()) return lexicalClean(a);
  std::string out = a;
  std::string tail = b;
  if (isSep(a.back())) {
    // Never build a "\\" volume out of two plain elements.
    size_t k = 0;
    while (k < tail.size() && isSep(tail[k])) ++k;
    tail.erase(0, k);
  } else if (a.back() != ':') {
    out += '\\';
  }
  return lexicalClean(out + tail);
}

std::string dir(const std::string& p) {
  std::string c = clean(p);
  size_t vl = volumeLen(c);
  std::string vol = c.substr(0, vl);
  size_t i = c.size();
  while (i > vl && c[i - 1] != '\\') --i;
  std::string d = cleanRest(c.substr(vl, i - vl));
  if (d == "." && isUNC(vol)) return vol;
  return vl == 0 ? keepRelative(d) : vol + d;
}

std::string base(const std::string& p) {
  if (p.empty()) return ".";
  std::string s = p;
  while (!s.empty() && isSep(s.back())) s.pop_back();
  s = s.substr(volumeLen(s));
  size_t i = s.size();
  while (i > 0 && !isSep(s[i - 1])) --i;
  s = s.substr(i);
  return s.empty() ? "\\" : s;
}

bool isAbs(const std::string& p) {
  size_t vl = volumeLen(p);
  if (vl == 0) return false;
  if (isSep(p[0]) && isSep(p[1])) return true;
  return vl < p.size() && isSep(p[vl]);
}

bool isRoot(const std::string& p) {
  std::string c = clean(p);
  size_t vl = volumeLen(c);
  std::string rest = c.substr(vl);
  return rest == "\\" || (rest.empty() && vl > 2);
}

}  // namespace marovane::platform::winpath
