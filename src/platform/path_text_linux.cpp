// Linux names are bytes: a name that is not UTF-8 gets a lossless text form
// for the page and the API, so that it can still be opened and uploaded.
#include <cstdio>

#include "platform/platform.h"

namespace marovane::platform {

namespace {

constexpr const char* kRawPrefix = "raw:";

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t sequenceLength(const std::string& s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((b(i + k) & 0xC0) != 0x80) return 0;
  // Overlong forms, surrogates and code points past U+10FFFF.
  if (c == 0xE0 && b(i + 1) < 0xA0) return 0;
  if (c == 0xED && b(i + 1) > 0x9F) return 0;
  if (c == 0xF0 && b(i + 1) < 0x90) return 0;
  if (c == 0xF4 && b(i + 1) > 0x8F) return 0;
  return n;
}

bool isUTF8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    size_t n = sequenceLength(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string pathToText(const std::string& native) {
  if (isUTF8(native)) return native;
  std::string out = kRawPrefix;
  for (size_t i = 0; i < native.size();) {
    size_t n = sequenceLength(native, i);
    if (n == 0 || native[i] == '%') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(native[i]));
      out += hex;
      ++i;
      continue;
    }
    out.append(native, i, n);
    i += n;
  }
  return out;
}

std::string pathFromText(const std::string& text) {
  const std::string prefix = kRawPrefix;
  if (text.compare(0, prefix.size(), prefix) != 0) return text;
  std::string out;
  for (size_t i = prefix.size(); i < text.size(); ++i) {
    int hi = -1, lo = -1;
    if (text[i] == '%' && i + 2 < text.size() && (hi = hexValue(text[i + 1])) >= 0 &&
        (lo = hexValue(text[i + 2])) >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace marovane::platform
