/*
 * Picks the volume mount points out of mount-table text. Each line is cut into its first three
 * blank-separated fields; the second, unescaped, is the mount point and the third the file system
 * type, which rules out kernel file systems. Accepted paths gather in a set, which sorts them and
 * drops duplicates.
 */
#include "platform/mount_table.h"

#include <algorithm>
#include <set>

namespace marovane::platform {
namespace {

// Kernel file systems that hold no user files.
const std::set<std::string_view> kPseudoTypes = {
    "autofs", "binfmt_misc", "bpf",  "cgroup",    "cgroup2", "configfs", "debugfs", "devpts",
    "devtmpfs", "efivarfs", "fusectl", "hugetlbfs", "mqueue",  "nsfs",     "proc",    "pstore",
    "ramfs",  "rpc_pipefs", "securityfs", "sysfs", "tmpfs",   "tracefs",
};

// The table writes blanks, tabs, newlines and back slashes as \ooo.
std::string unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  auto oct = [](char c) { return c >= '0' && c <= '7'; };
  for (size_t i = 0; i < s.size(); ++i) {
    // "\040" becomes 0*64 + 4*8 + 0 = 32, a blank; a back slash without three octal digits after
    // it is copied as it stands.
    if (s[i] == '\\' && i + 3 < s.size() && oct(s[i + 1]) && oct(s[i + 2]) && oct(s[i + 3])) {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
      continue;
    }
    out += s[i];
  }
  return out;
}

// The test for "/" after the prefix keeps "/mnt2" from counting as under "/mnt".
bool under(const std::string& path, std::string_view top) {
  return path == top || (path.size() > top.size() && path.compare(0, top.size(), top) == 0 && path[top.size()] == '/');
}

}  // namespace

std::vector<std::string> volumeMountPoints(std::string_view text) {
  std::set<std::string> found;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;

    std::string_view fields[3];
    size_t f = 0, i = 0;
    while (f < 3 && i < line.size()) {
      while (i < line.size() && line[i] == ' ') ++i;
      size_t start = i;
      while (i < line.size() && line[i] != ' ') ++i;
      if (i > start) fields[f++] = line.substr(start, i - start);
    }
    if (f < 3) continue;
    // Unescaped only after the split, or a blank in the name would cut the field in two.
    std::string point = unescape(fields[1]);
    // Taken before the type check, so the root is listed whatever its file system.
    if (point == "/") {
      found.insert(point);
      continue;
    }
    if (kPseudoTypes.count(fields[2])) continue;
    if (under(point, "/media") || under(point, "/mnt") || under(point, "/run/media")) found.insert(point);
  }
  std::vector<std::string> out;
  if (found.erase("/")) out.push_back("/");
  out.insert(out.end(), found.begin(), found.end());
  return out;
}

}  // namespace marovane::platform
