#include "local/name_order.h"

#include <cstdint>

namespace marovane {
namespace {

char32_t lowerRune(char32_t r) {
  auto evenUpper = [&](char32_t lo, char32_t hi) { return r >= lo && r <= hi && (r - lo) % 2 == 0; };
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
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

void appendRune(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

// Decodes the rune at s[i]; n is its length, 1 with U+FFFD when invalid.
char32_t decode(std::string_view s, size_t i, size_t& n) {
  auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t c = b(i);
  n = 1;
  size_t len;
  char32_t r;
  if (c < 0xC2) return 0xFFFD;
  if (c < 0xE0) len = 2, r = c & 0x1F;
  else if (c < 0xF0) len = 3, r = c & 0x0F;
  else if (c < 0xF5) len = 4, r = c & 0x07;
  else return 0xFFFD;
  if (i + len > s.size()) return 0xFFFD;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0xFFFD;
    r = (r << 6) | (b(i + k) & 0x3F);
  }
  if ((len == 3 && (r < 0x800 || (r >= 0xD800 && r <= 0xDFFF))) || (len == 4 && (r < 0x10000 || r > 0x10FFFF)))
    return 0xFFFD;
  n = len;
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
    char32_t r = decode(name, i, n);
    appendRune(out, lowerRune(r));
    i += n;
  }
}

std::string lowerName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  appendLowerName(out, name);
  return out;
}

}  // namespace marovane
