/*
 * Turns names into lower-case keys for sorting, independently of the C locale. ASCII bytes are
 * converted directly; other characters are decoded, mapped one to one by lowerRune and encoded
 * again.
 */
#include "local/name_order.h"

#include <cstdint>

#include "base/utf8.h"

namespace marovane {
namespace {

char32_t lowerRune(char32_t r) {
  // For ranges where capital and small letters alternate, starting with a capital at lo. With lo
  // 0x1EA0, 0x1EA0 has offset 0 and becomes 0x1EA1, while 0x1EA1 has offset 1 and stays.
  auto evenUpper = [&](char32_t lo, char32_t hi) { return r >= lo && r <= hi && (r - lo) % 2 == 0; };
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
  // 0xD7 is the multiplication sign, which sits among the capitals but has no small form.
  if (r >= 0xC0 && r <= 0xDE && r != 0xD7) return r + 32;
  if (r < 0x100) return r;
  if (r == 0x130) return 'i';
  if (r == 0x178) return 0xFF;
  if (evenUpper(0x100, 0x12F) || evenUpper(0x132, 0x137) || evenUpper(0x139, 0x148) || evenUpper(0x14A, 0x177) ||
      evenUpper(0x179, 0x17E))
    return r + 1;
  if (r == 0x1A0 || r == 0x1AF) return r + 1;  // Ơ, Ư
  if (evenUpper(0x1CD, 0x1DC) || evenUpper(0x1DE, 0x1EF) || evenUpper(0x1F8, 0x21F)) return r + 1;
  if (r == 0x386) return 0x3AC;
  if (r >= 0x388 && r <= 0x38A) return r + 37;
  if (r == 0x38C) return 0x3CC;
  if (r == 0x38E || r == 0x38F) return r + 63;
  if (r >= 0x391 && r <= 0x3AB && r != 0x3A2) return r + 32;
  if (r >= 0x400 && r <= 0x40F) return r + 80;
  if (r >= 0x410 && r <= 0x42F) return r + 32;
  if (evenUpper(0x460, 0x481) || evenUpper(0x48A, 0x4BF) || evenUpper(0x4D0, 0x52F)) return r + 1;
  if (r == 0x4C0) return 0x4CF;
  if (r >= 0x4C1 && r <= 0x4CE && (r - 0x4C1) % 2 == 0) return r + 1;
  if (r >= 0x531 && r <= 0x556) return r + 48;
  if (r == 0x1E9E) return 0xDF;
  if (evenUpper(0x1E00, 0x1E95) || evenUpper(0x1EA0, 0x1EFF)) return r + 1;
  if (r >= 0xFF21 && r <= 0xFF3A) return r + 32;
  return r;
}

}  // namespace

void appendLowerName(std::string& out, std::string_view name) {
  size_t i = 0;
  while (i < name.size()) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c);
      ++i;
      continue;
    }
    size_t n;
    // n receives the number of bytes consumed; the loop ends only if it is at least 1, for invalid
    // input too.
    const char32_t r = decodeUtf8(name, i, n);
    appendUtf8(out, lowerRune(r));
    i += n;
  }
}

std::string lowerName(std::string_view name) {
  std::string out;
  // Only a first guess: an invalid byte grows to the three bytes of U+FFFD.
  out.reserve(name.size());
  appendLowerName(out, name);
  return out;
}

}  // namespace marovane
