#include <regex>

#include "transfer/link.h"

namespace marovane {
namespace {

// Built once at start-up and only read afterwards, so requests share them.
const std::regex driveLinkPatterns[] = {
    std::regex("/folders/([a-zA-Z0-9_-]+)"),
    std::regex("/file/d/([a-zA-Z0-9_-]+)"),
    std::regex("/d/([a-zA-Z0-9_-]+)"),
    std::regex("[?&]id=([a-zA-Z0-9_-]+)"),
};
const std::regex bareIDPattern("^[a-zA-Z0-9_-]{25,60}$");

std::string trimSpace(const std::string& s) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  size_t b = 0, e = s.size();
  while (b < e && space(s[b])) ++b;
  while (e > b && space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

}  // namespace

std::string parseDriveID(const std::string& text) {
  const std::string s = trimSpace(text);
  std::smatch m;
  for (const std::regex& re : driveLinkPatterns)
    if (std::regex_search(s, m, re)) return m[1];
  if (std::regex_match(s, bareIDPattern)) return s;
  return {};
}

}  // namespace marovane
