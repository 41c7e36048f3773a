/*
 * Posts forms to the token endpoint and turns its JSON answer into a TokenAnswer. The two halves
 * meet in the caller, which reads the body, checks the status and only then has the text parsed.
 */
#include "account/token_endpoint.h"

#include <algorithm>
#include <sstream>

#include "base/json_read.h"

namespace marovane {

Error postTokenForm(App& app, FormFields fields, std::unique_ptr<HttpResponse>& resp) {
  // Sorts the function's own copy, so the body has the same field order however the caller listed
  // them.
  std::sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  HttpRequest req;
  req.method = "POST";
  req.url = app.config.tokenURL;
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  req.body = formEncode(fields);
  // A stalled endpoint must not hold a sign-in or every Drive call forever.
  req.timeout = kTokenRequestLimit;
  return app.http->send(req, resp);
}

// Takes a run of allowed characters, then '=' signs up to the end. "ab==" passes; "a=b" stops at
// the 'b' and fails; "==" fails for having nothing before the padding.
bool isBearerToken(std::string_view token) {
  size_t n = 0;
  while (n < token.size()) {
    const char c = token[n];
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~' || c == '+' || c == '/';
    if (!ok) break;
    ++n;
  }
  if (n == 0) return false;
  while (n < token.size() && token[n] == '=') ++n;
  return n == token.size();
}

bool parseTokenAnswer(const std::string& body, TokenAnswer& out) {
  std::istringstream in(body);
  ordered_json doc;
  try {
    in >> doc;  // one value; what follows it is not looked at
  } catch (const ordered_json::exception&) {
    return false;
  }
  // Filled apart from out, so a refused answer leaves out untouched.
  TokenAnswer a;
  const ordered_json* access = memberCI(doc, "access_token");
  if (!access || !access->is_string() || !isBearerToken(access->get_ref<const std::string&>())) return false;
  a.accessToken = access->get<std::string>();
  if (const ordered_json* refresh = memberCI(doc, "refresh_token"); refresh && !refresh->is_null()) {
    if (!refresh->is_string()) return false;
    a.refreshToken = refresh->get<std::string>();
  }
  // Absent or null leaves 0; a quoted "3600" or a fraction refuses the whole answer.
  if (const ordered_json* expires = memberCI(doc, "expires_in"); expires && !expires->is_null()) {
    if (!expires->is_number_integer()) return false;
    a.expiresIn = expires->get<int64_t>();
  }
  out = std::move(a);
  return true;
}

}  // namespace marovane
