/*
 * Turns a JSON tree into compact text by appending to a single string. encodeJSON starts
 * encodeValue, which recurses through arrays and objects and hands keys and strings to
 * appendJSONString and floats to appendJSONNumber. Those helpers keep no state, so text written
 * through them directly matches the tree's encoding.
 */
#include "base/json_out.h"

#include <charconv>
#include <cmath>

#include "base/utf8.h"

namespace marovane {
namespace {

const char kHex[] = "0123456789abcdef";

// A template so that both object types share one walk; members come out in the order the type
// iterates. Recursion goes as deep as the value is nested.
template <typename J>
void encodeValue(std::string& out, const J& v) {
  switch (v.type()) {
    case nlohmann::detail::value_t::null:
    case nlohmann::detail::value_t::discarded:
      out += "null";
      break;
    case nlohmann::detail::value_t::boolean:
      out += v.template get<bool>() ? "true" : "false";
      break;
    case nlohmann::detail::value_t::number_integer:
      out += std::to_string(v.template get<int64_t>());
      break;
    // Kept apart from signed integers so that values above the int64_t maximum survive.
    case nlohmann::detail::value_t::number_unsigned:
      out += std::to_string(v.template get<uint64_t>());
      break;
    case nlohmann::detail::value_t::number_float:
      appendJSONNumber(out, v.template get<double>());
      break;
    case nlohmann::detail::value_t::string:
      appendJSONString(out, v.template get_ref<const std::string&>());
      break;
    case nlohmann::detail::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        encodeValue(out, e);
      }
      out += ']';
      break;
    }
    case nlohmann::detail::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        appendJSONString(out, it.key());
        out += ':';
        encodeValue(out, it.value());
      }
      out += '}';
      break;
    }
    case nlohmann::detail::value_t::binary:
      out += "null";
      break;
  }
}

}  // namespace

void appendJSONNumber(std::string& out, double d) {
  if (!std::isfinite(d)) {  // JSON has no such numbers
    out += "null";
    return;
  }
  // "-0" would read back as the integer 0 and encode differently.
  if (d == 0) d = 0;
  char buf[64];
  // Without a format argument to_chars gives the shortest text that reads back as the same double,
  // whatever the locale: 2.0 becomes "2" and 0.1 becomes "0.1".
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  out.append(buf, r.ptr);
}

void appendJSONNumber(std::string& out, int64_t n) {
  // The longest int64_t takes 20 characters with its sign, so the buffer cannot run out.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

void appendJSONString(std::string& out, std::string_view s) {
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    // Runs of plain ASCII go in one append: replies are mostly such text.
    size_t plain = i;
    while (plain < s.size()) {
      unsigned char p = static_cast<unsigned char>(s[plain]);
      if (p < 0x20 || p >= 0x80 || p == '"' || p == '\\' || p == '<' || p == '>' || p == '&') break;
      ++plain;
    }
    if (plain > i) {
      out.append(s.data() + i, plain - i);
      i = plain;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<': case '>': case '&':
        default:
          if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    size_t n = utf8SequenceLength(s, i);
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    // In UTF-8, U+2028 is E2 80 A8 and U+2029 is E2 80 A9. Testing n first keeps the reads at i +
    // 1 and i + 2 inside s.
    if (n == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.data() + i, n);
    }
    i += n;
  }
  out += '"';
}

std::string encodeJSON(const json& value) {
  std::string out;
  encodeValue(out, value);
  return out;
}

std::string encodeJSON(const ordered_json& value) {
  std::string out;
  encodeValue(out, value);
  return out;
}

}  // namespace marovane
