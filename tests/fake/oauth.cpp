// OAuth 2.0 endpoints: the consent page answers at once with a redirect,
// the token endpoint checks the client, the code and the PKCE verifier.
#include <openssl/sha.h>

#include <nlohmann/json.hpp>

#include "fake/fake_google.h"

namespace fake {
namespace {

// Stands in for an OAuth server with three routes that meet only through the maps and fields of g.
// The authorization route stores a grant under a fresh code, the token route trades that code or a
// refresh token for an access token, and the revoke route takes tokens back. Each handler holds
// g.mu while it touches that state, up to its return. The helpers above the routes rebuild the
// PKCE challenge from the verifier and shape the redirects and JSON errors.
std::string base64URL(const unsigned char* data, size_t n) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned bits = 0;
  int have = 0;
  for (size_t i = 0; i < n; ++i) {
    bits = (bits << 8) | data[i];
    have += 8;
    // At most 4 bits are left over from the last byte, so have peaks at 12; older bits shifted up
    // in bits are masked off by & 63.
    while (have >= 6) {
      out += kAlphabet[(bits >> (have - 6)) & 63];
      have -= 6;
    }
  }
  // Leftover bits are padded with zeros on the right and no = is added: the single byte 0xFF gives
  // 63 and then 48, so "_w". A 32-byte digest gives 43 characters.
  if (have > 0) out += kAlphabet[(bits << (6 - have)) & 63];
  return out;
}

std::string s256(const std::string& verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return base64URL(digest, sizeof digest);
}

// An absent parameter and an empty one look the same to callers, which is why they test with
// empty().
std::string param(const httplib::Request& req, const char* key) {
  return req.has_param(key) ? req.get_param_value(key) : std::string();
}

void oauthError(httplib::Response& res, int status, const std::string& error,
                const std::string& description) {
  res.status = status;
  nlohmann::json j = {{"error", error}, {"error_description", description}};
  res.set_content(j.dump(2), "application/json; charset=utf-8");
}

void redirectTo(httplib::Response& res, const std::string& redirectURI, const httplib::Params& params) {
  res.status = 302;
  // A redirect URI that already has a query is extended: /cb?x=1 goes on with &code=, while /cb
  // starts with ?code=.
  res.set_header("Location", redirectURI + (redirectURI.find('?') == std::string::npos ? "?" : "&") +
                                 httplib::detail::params_to_query_str(params));
}

}  // namespace

void registerOAuthRoutes(FakeGoogle& g, httplib::Server& s) {
  s.Get("/o/oauth2/v2/auth", [&g](const httplib::Request& req, httplib::Response& res) {
    std::string redirectURI = param(req, "redirect_uri");
    std::lock_guard<std::mutex> lock(g.mu);
    if (param(req, "client_id") != g.clientID || redirectURI.empty() ||
        param(req, "response_type") != "code") {
      oauthError(res, 400, "invalid_request", "The OAuth client was not found or the request is malformed.");
      return;
    }
    // Refusal travels back through the redirect with the caller's state, and no code is stored. It
    // is tested before PKCE, so a request without a challenge is redirected here too.
    if (g.refuseAuthorization) {
      redirectTo(res, redirectURI, {{"error", "access_denied"}, {"state", param(req, "state")}});
      return;
    }
    if (param(req, "code_challenge_method") != "S256" || param(req, "code_challenge").empty()) {
      oauthError(res, 400, "invalid_request", "PKCE S256 is required.");
      return;
    }
    // Google's login_hint picks the account that consents.
    const std::string hint = param(req, "login_hint");
    // newID runs with g.mu held, so it must not lock that mutex itself.
    OAuthGrant grant{g.newID("code-"), param(req, "code_challenge"), redirectURI, g.clientID,
                     hint.empty() ? g.userEmail : hint};
    g.codes[grant.code] = grant;
    redirectTo(res, redirectURI,
               {{"code", grant.code}, {"scope", param(req, "scope")}, {"state", param(req, "state")}});
  });

  s.Post("/token", [&g](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(g.mu);
    // Counted and recorded before any check, so refused requests show up as well.
    ++g.tokenRequests;
    g.lastTokenBody = req.body;
    if (param(req, "client_id") != g.clientID || param(req, "client_secret") != g.clientSecret) {
      oauthError(res, 401, "invalid_client", "Unauthorized");
      return;
    }
    nlohmann::json answer;
    std::string grantType = param(req, "grant_type");
    if (grantType == "authorization_code") {
      auto it = g.codes.find(param(req, "code"));
      // The end() test must come first, since the others read through the iterator. A mismatch
      // leaves the code stored, so a later request with the right verifier can still use it.
      if (it == g.codes.end() || it->second.redirectURI != param(req, "redirect_uri") ||
          it->second.challenge != s256(param(req, "code_verifier"))) {
        oauthError(res, 400, "invalid_grant", "Bad Request");
        return;
      }
      // Copied out before the erase, which invalidates the iterator.
      const std::string account = it->second.email;
      g.codes.erase(it);  // a code is good once
      std::string refresh = g.newID("1//refresh-");
      g.refreshTokens[refresh] = g.clientID;
      g.tokenAccounts[refresh] = account;
      answer["refresh_token"] = refresh;
    } else if (grantType == "refresh_token") {
      // The refresh token stays in the map and is not sent again, so the client goes on using the
      // one it has.
      auto it = g.refreshTokens.find(param(req, "refresh_token"));
      if (it == g.refreshTokens.end() || it->second != param(req, "client_id")) {
        oauthError(res, 400, "invalid_grant", "Token has been expired or revoked.");
        return;
      }
    } else {
      oauthError(res, 400, "unsupported_grant_type", "Invalid grant_type: " + grantType);
      return;
    }
    // The outgoing token joins the earlier ones before it is overwritten; an empty one, as before
    // the first issue, or one starting with revoked- is left out.
    if (!g.lastAccessToken.empty() && g.lastAccessToken.rfind("revoked-", 0) != 0)
      g.earlierAccessTokens.insert(g.lastAccessToken);
    g.lastAccessToken = g.newID("ya29.access-");
    // The account follows the chain from code to refresh token to access token, so a login_hint
    // given at consent still decides it after later refreshes.
    const std::string granted = grantType == "authorization_code" ? answer["refresh_token"].get<std::string>()
                                                                  : param(req, "refresh_token");
    if (auto account = g.tokenAccounts.find(granted); account != g.tokenAccounts.end())
      g.tokenAccounts[g.lastAccessToken] = account->second;
    answer["access_token"] = g.lastAccessToken;
    answer["expires_in"] = g.expiresIn;
    answer["scope"] = "https://www.googleapis.com/auth/drive";
    answer["token_type"] = "Bearer";
    res.set_content(answer.dump(2), "application/json; charset=utf-8");
  });

  // Revocation: a refresh token (or an access token) given in the form
  // stops working; an unknown one is refused with invalid_token.
  s.Post("/revoke", [&g](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(g.mu);
    const std::string token = param(req, "token");
    auto it = g.refreshTokens.find(token);
    if (it == g.refreshTokens.end() && token != g.lastAccessToken) {
      oauthError(res, 400, "invalid_token", "Token expired or revoked");
      return;
    }
    // The iterator is end() when the token matched only lastAccessToken, and erasing end() is
    // undefined.
    if (it != g.refreshTokens.end()) g.refreshTokens.erase(it);
    g.revokedTokens.push_back(token);
    res.set_content("{}", "application/json; charset=utf-8");
  });
}

}  // namespace fake
