/*
 * Runs the sign-in from the browser page to the stored tokens, and the disconnect that ends it.
 * beginSignIn keeps the verifier and state in the account state and sends only the verifier's hash
 * through the browser. finishSignIn takes them back by the returned state, trades code and
 * verifier for tokens and saves them. The redirect address is built once for each half, and the
 * two must be equal for Google to accept the code.
 */
#include "account/sign_in.h"

#include "account/access_token.h"
#include "account/pkce.h"
#include "account/token_endpoint.h"
#include "account/token_store.h"
#include "app/log.h"

namespace marovane {
namespace {

constexpr const char* kDriveScope = "https://www.googleapis.com/auth/drive";
constexpr std::chrono::seconds kRevokeLimit{5};

}  // namespace

// Reads the port at each call, so serverPort must be set before a sign-in starts and stay the same
// until its code is exchanged.
std::string redirectAddress(const App& app) {
  return "http://127.0.0.1:" + std::to_string(app.serverPort.load()) + "/api/oauth/callback";
}

// access_type=offline asks for a refresh token, and prompt=consent makes Google issue one again to
// an account that has already consented.
std::string authorizationURL(const App& app, const std::string& challenge, const std::string& state) {
  return app.config.authURL + "?client_id=" + queryEscape(app.config.oauthClientID) +
         "&redirect_uri=" + queryEscape(redirectAddress(app)) +
         "&response_type=code&scope=" + queryEscape(kDriveScope) +
         "&code_challenge=" + queryEscape(challenge) +
         "&code_challenge_method=S256&state=" + queryEscape(state) + "&access_type=offline&prompt=consent";
}

std::string beginSignIn(App& app) {
  AccountState::PendingSignIn pending{generateRandomString(32), generateRandomString(32)};
  const std::string url = authorizationURL(app, codeChallenge(pending.verifier), pending.state);
  // Stored before the browser is started, so an answer cannot arrive ahead of its state. A second
  // sign-in replaces the first, whose late answer is then refused.
  app.account.beginSignIn(std::move(pending));
  app.tasks.spawn([launcher = app.launcher, url] { launcher->openBrowser(url); });
  return url;
}

Error finishSignIn(App& app, const std::string& code, const std::string& state) {
  std::string verifier;
  // takeSignIn stands first so that a matching state is used up even when the answer has no code,
  // as after a refused consent.
  if (!app.account.takeSignIn(state, verifier) || code.empty()) return Error::signedOut("Phiên đăng nhập không hợp lệ hoặc bị từ chối.");

  std::unique_ptr<HttpResponse> resp;
  Error err = postTokenForm(app,
                            {{"client_id", app.config.oauthClientID},
                             {"client_secret", app.config.oauthClientSecret},
                             {"code", code},
                             {"code_verifier", verifier},
                             {"grant_type", "authorization_code"},
                             {"redirect_uri", redirectAddress(app)}},
                            resp);
  if (err) return Error::network("Lỗi kết nối tới máy chủ Google: " + err.message());
  std::string body;
  Error readErr = resp->readAll(body, kTokenAnswerLimit);
  // Copied out because the reset below destroys the response.
  const int status = resp->status();
  resp.reset();
  // Google's answer is shown as received, even when cut short.
  if (status != 200) return Error::http(status, {}, "Google từ chối đăng nhập: " + body);
  TokenAnswer answer;
  // A read error counts only here, after the status: a refusal is reported with whatever part of
  // its body arrived.
  if (readErr || !parseTokenAnswer(body, answer)) return Error::badInput("Không đọc được token từ Google.");

  TokenData record;
  record.accessToken = answer.accessToken;
  record.refreshToken = answer.refreshToken;
  record.expiresAt = expiryAfter(app, answer.expiresIn);
  record.clientID = app.config.oauthClientID;
  // The sign-in is in force for this run even when the file cannot be written.
  if (Error err = saveTokens(app, std::move(record)))
    logLine("[Marovane] Không lưu được phiên đăng nhập, cần đăng nhập lại ở lần mở sau: " + err.message());
  return {};
}

void disconnect(App& app) {
  // The shared pointer keeps this record readable during the request even if another thread
  // changes the sign-in. Without a refresh token Google is not asked.
  if (std::shared_ptr<const TokenData> record = app.account.tokens(); record && !record->refreshToken.empty()) {
    HttpRequest req;
    req.method = "POST";
    req.url = app.config.revokeURL;
    req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    req.body = formEncode({{"token", record->refreshToken}});
    // Offline, the disconnect goes on after a short wait.
    req.timeout = kRevokeLimit;
    int status = 0;
    std::string body;
    Error err = app.http->fetch(req, status, body, 4096);
    if (err) logLine("[Marovane] Không thu hồi được phiên đăng nhập ở Google: " + err.message());
    else if (status != 200) logLine("[Marovane] Google không thu hồi phiên đăng nhập (mã " + std::to_string(status) + ").");
  }
  clearTokens(app);
}

}  // namespace marovane
