/*
 * Encodes text for URLs byte by byte: isUnreserved picks the bytes that pass unchanged and
 * appendPercent writes the rest, so a multi-byte UTF-8 character comes out as several %XX groups.
 * The two escapers differ in how they treat a blank and in the extra characters a path keeps.
 */
#include "net/http_client.h"

namespace marovane {
namespace {

const char kHexUpper[] = "0123456789ABCDEF";

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

// Taking c as unsigned keeps c >> 4 within 0..15; a negative char would index outside the table.
// 0xC3 gives 12 and 3, so %C3.
void appendPercent(std::string& out, unsigned char c) {
  out += '%';
  out += kHexUpper[c >> 4];
  out += kHexUpper[c & 0xF];
}

}  // namespace

std::string queryEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (isUnreserved(c)) out += static_cast<char>(c);
    else if (c == ' ') out += '+';
    else appendPercent(out, c);
  }
  return out;
}

std::string pathEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    // Go's path-segment rule: these sub-delims and ':' '@' stay as they are.
    if (isUnreserved(c) || c == '$' || c == '&' || c == '+' || c == ',' || c == ':' || c == ';' ||
        c == '=' || c == '@')
      out += static_cast<char>(c);
    else appendPercent(out, c);
  }
  return out;
}

std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    if (!out.empty()) out += '&';
    out += queryEscape(k);
    out += '=';
    out += queryEscape(v);
  }
  return out;
}

}  // namespace marovane
