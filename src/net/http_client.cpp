// What every HttpClient implementation shares.
#include <algorithm>

#include "base/text.h"
#include "net/http_client.h"

namespace marovane {
std::string HttpResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers_)
    if (equalsIgnoringASCIICase(k, name)) return v;
  return {};
}

Error HttpResponse::readAll(std::string& out, size_t limit) {
  char buf[32 * 1024];
  for (;;) {
    Error err;
    size_t n = read(buf, sizeof buf, err);
    if (n > 0 && out.size() < limit) out.append(buf, std::min(n, limit - out.size()));
    if (err) return err;
    if (n == 0 || out.size() >= limit) return {};
  }
}

Error HttpClient::fetch(const HttpRequest& req, int& status, std::string& body, size_t limit) {
  std::unique_ptr<HttpResponse> resp;
  if (Error err = send(req, resp)) return err;
  status = resp->status();
  return resp->readAll(body, limit);
}

}  // namespace marovane
