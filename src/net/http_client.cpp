// What every HttpClient implementation shares.
#include <algorithm>

#include "base/text.h"
#include "net/http_client.h"

namespace marovane {
namespace {

// Compared as a whole by the defaulted ==, so scheme, host and port must all match.
struct Origin {
  std::string scheme, host;
  int port = 0;
  bool operator==(const Origin&) const = default;
};

// Scheme, host and port of an absolute URL, in lower case, the port
// filled in from the scheme; an empty host when it is not one.
Origin originOf(std::string_view url) {
  Origin o;
  const size_t sep = url.find("://");
  if (sep == std::string_view::npos) return o;
  o.scheme = lowerASCII(std::string(url.substr(0, sep)));
  std::string_view authority = url.substr(sep + 3);
  // Without any of these characters find_first_of gives npos, and substr keeps the whole rest.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  size_t hostEnd = authority.rfind(':');
  if (size_t bracket = authority.rfind(']'); bracket != std::string_view::npos && hostEnd != std::string_view::npos &&
                                             hostEnd < bracket)
    hostEnd = std::string_view::npos;  // a colon of an IPv6 address
  o.host = lowerASCII(std::string(authority.substr(0, hostEnd)));
  if (hostEnd != std::string_view::npos) {
    for (char c : authority.substr(hostEnd + 1)) {
      // Testing the port before it grows bounds it at 65535 * 10 + 9, so the int can't overflow. A
      // non-digit gives an empty Origin, which credentialsMayFollow refuses.
      if (c < '0' || c > '9' || o.port > 65535) return {};
      o.port = o.port * 10 + (c - '0');
    }
  } else {
    o.port = o.scheme == "https" ? 443 : o.scheme == "http" ? 80 : 0;
  }
  return o;
}

}  // namespace

bool credentialsMayFollow(std::string_view from, std::string_view to) {
  const Origin a = originOf(from);
  // The empty-host test is needed because two addresses that both fail to parse would otherwise
  // compare equal.
  return !a.host.empty() && a == originOf(to);
}

std::string HttpResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers_)
    if (equalsIgnoringASCIICase(k, name)) return v;
  return {};
}

// Appends to out, and limit counts what out already held. Reaching limit ends the read with
// success, the body cut at that point.
Error HttpResponse::readAll(std::string& out, size_t limit) {
  char buf[32 * 1024];
  for (;;) {
    Error err;
    size_t n = read(buf, sizeof buf, err);
    // Done before err is looked at, so bytes that arrive together with an error are kept.
    if (n > 0 && out.size() < limit) out.append(buf, std::min(n, limit - out.size()));
    if (err) return err;
    if (n == 0 || out.size() >= limit) return {};
  }
}

Error HttpClient::fetch(const HttpRequest& req, int& status, std::string& body, size_t limit) {
  std::unique_ptr<HttpResponse> resp;
  if (Error err = send(req, resp)) return err;
  // Set before the body is read, so the caller has the status even when readAll fails.
  status = resp->status();
  return resp->readAll(body, limit);
}

}  // namespace marovane
