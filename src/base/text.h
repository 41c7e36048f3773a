// Small text rules used everywhere: one trim, one ASCII case-insensitive
// comparison, one comparison of secrets.
#pragma once

#include <string>
#include <string_view>

namespace marovane {

// Without leading and trailing blanks, tabs, line feeds, carriage returns,
// vertical tabs and form feeds.
inline std::string_view trimSpace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  size_t b = 0, e = s.size();
  while (b < e && space(s[b])) ++b;
  while (e > b && space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// A-Z as a-z; other bytes as they are.
inline std::string lowerASCII(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Equal when A-Z and a-z are taken as the same; other bytes compare as they are.
inline bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// given equals a non-empty secret, in a time that depends only on the
// secret's length (not on where they first differ).
inline bool secretsEqual(std::string_view given, std::string_view secret) {
  if (secret.empty()) return false;
  size_t diff = given.size() ^ secret.size();
  for (size_t i = 0; i < secret.size(); ++i)
    diff |= static_cast<unsigned char>((i < given.size() ? given[i] : 0) ^ secret[i]);
  return diff == 0;
}

}  // namespace marovane
