// Linux names are bytes: a name that is not UTF-8 gets a lossless text form
// for the page and the API, so that it can still be opened and uploaded.
#include <cstdio>

#include "base/utf8.h"
#include "platform/paths.h"

namespace marovane::platform {

namespace {

constexpr const char* kRawPrefix = "raw:";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string pathToText(const std::string& native) {
  if (isUtf8(native)) return native;
  std::string out = kRawPrefix;
  for (size_t i = 0; i < native.size();) {
    size_t n = utf8SequenceLength(native, i);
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
