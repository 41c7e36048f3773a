#include "transfer/link_id.h"

#include <string_view>

#include "base/text.h"

namespace marovane {
namespace {

// Scanned by hand rather than with std::regex: its matcher recurses once per
// character, so a pasted text of some 100,000 ID characters overflowed the
// stack and ended the process.
bool isIDChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

size_t idRunAt(std::string_view s, size_t pos) {
  size_t end = pos;
  while (end < s.size() && isIDChar(s[end])) ++end;
  return end - pos;
}

// The ID after the leftmost `prefix` followed by at least one ID character.
// With anyOf, the prefix's first character may be any character of anyOf.
std::string afterPrefix(std::string_view s, std::string_view prefix, std::string_view anyOf = {}) {
  for (size_t at = 0; at + prefix.size() <= s.size(); ++at) {
    bool head = anyOf.empty() ? s[at] == prefix[0] : anyOf.find(s[at]) != std::string_view::npos;
    if (!head || s.substr(at + 1, prefix.size() - 1) != prefix.substr(1)) continue;
    size_t start = at + prefix.size();
    if (size_t n = idRunAt(s, start)) return std::string(s.substr(start, n));
  }
  return {};
}

}  // namespace

std::string parseDriveID(const std::string& text) {
  const std::string_view s = trimSpace(text);
  // In this order, the first that matches anywhere deciding.
  for (std::string_view prefix : {"/folders/", "/file/d/", "/d/"})
    if (std::string id = afterPrefix(s, prefix); !id.empty()) return id;
  if (std::string id = afterPrefix(s, "?id=", "?&"); !id.empty()) return id;
  if (s.size() >= 25 && s.size() <= 60 && idRunAt(s, 0) == s.size()) return std::string(s);
  return {};
}

std::string parseResourceKey(const std::string& text) {
  return afterPrefix(trimSpace(text), "?resourcekey=", "?&");
}

}  // namespace marovane
