/*
 * Decides whether a download address may be opened by comparing its host with that of the
 * configured update address. Both go through the same parser, which refuses malformed text before
 * it splits off scheme and host, so the final comparison works on parts cut out by the same rules.
 */
#include "update/download_address.h"

namespace marovane {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The host is a view into the parsed text and must not outlive it, which is why updateHostOf
// returns a copy.
struct Parts {
  std::string scheme;     // lower case
  std::string_view host;  // with port when written
};

// Every "%" starts a two-digit escape; no control characters or blanks.
bool cleanText(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c <= 0x20 || c == 0x7f) return false;
    // Both digits must lie inside the text: for "%4", i is 0 and the size 2, so 0 + 2 >= 2 refuses
    // it.
    if (c == '%' && (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2]))) return false;
  }
  return true;
}

bool validUserinfo(std::string_view u) {
  for (char c : u) {
    if (isAlpha(c) || isDigit(c)) continue;
    if (std::string_view("-._:~!$&'()*+,;=%@").find(c) == std::string_view::npos) return false;
  }
  return true;
}

// Host name or address, then an optional ":digits".
bool validHost(std::string_view h) {
  size_t colon = h.rfind(':');
  std::string_view name = h, port;
  // Colons inside a fully bracketed address are not port separators: "[::1]" stays whole, while
  // "[::1]:8080" does not end in "]" and splits at its last colon into "[::1]" and "8080".
  if (colon != std::string_view::npos && (h.empty() || h[0] != '[' || h.back() != ']')) {
    name = h.substr(0, colon);
    port = h.substr(colon + 1);
    for (char c : port)
      if (!isDigit(c)) return false;
  }
  for (char c : name) {
    if (isAlpha(c) || isDigit(c)) continue;
    if (std::string_view("-._~!$&'()*+,;=%[]:").find(c) == std::string_view::npos) return false;
  }
  return true;
}

// An absolute URL with an authority ("scheme://[user@]host[:port][/...]").
bool parseAbsolute(std::string_view s, Parts& out) {
  if (!cleanText(s)) return false;
  size_t colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(s[0])) return false;
  for (size_t i = 1; i < colon; ++i)
    if (!isAlpha(s[i]) && !isDigit(s[i]) && s[i] != '+' && s[i] != '-' && s[i] != '.') return false;
  std::string_view rest = s.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return false;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // Browsers read "\" as "/" in web addresses: it would end the host early.
  if (authority.find('\\') != std::string_view::npos) return false;
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos && !validUserinfo(authority.substr(0, at))) return false;
  out.host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (out.host.empty() || !validHost(out.host)) return false;
  out.scheme.clear();
  for (size_t i = 0; i < colon; ++i)
    out.scheme += static_cast<char>(s[i] >= 'A' && s[i] <= 'Z' ? s[i] - 'A' + 'a' : s[i]);
  return true;
}

}  // namespace

std::string updateHostOf(std::string_view updateURL) {
  Parts p;
  if (updateURL.empty() || !parseAbsolute(updateURL, p)) return {};
  return std::string(p.host);
}

bool isAcceptableDownloadAddress(std::string_view address, std::string_view updateHost) {
  Parts p;
  // Only the scheme was lowercased, so hosts are compared byte for byte: "example.com" and
  // "example.com:443" differ. An empty updateHost refuses every address.
  return !updateHost.empty() && parseAbsolute(address, p) && p.scheme == "https" && p.host == updateHost;
}

}  // namespace marovane
