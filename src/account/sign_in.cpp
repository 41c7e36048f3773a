#include "account/sign_in.h"

#include "account/access_token.h"
#include "account/pkce.h"
#include "account/token_endpoint.h"
#include "account/token_store.h"
#include "app/handlers.h"
#include "app/reply.h"

namespace marovane {
namespace {

constexpr const char* kDriveScope = "https://www.googleapis.com/auth/drive";

constexpr const char* kConfirmationPage = R"(<!DOCTYPE html>
<html lang="vi">
<head>
<meta charset="utf-8">
<title>Đăng nhập thành công</title>
</head>
<body style="background:#10151a;color:#5ee0b8;font-family:sans-serif;text-align:center;padding:80px">
<h2>✓ Đăng nhập Google Drive thành công!</h2>
<p style="color:#94a3b8">Bạn có thể đóng tab này và quay lại cửa sổ Marovane.</p>
<script>setTimeout(function () { window.close(); }, 1500);</script>
</body>
</html>
)";

}  // namespace

std::string redirectAddress(const App& app) {
  return "http://127.0.0.1:" + std::to_string(app.serverPort.load()) + "/api/oauth/callback";
}

std::string authorizationURL(const App& app, const std::string& challenge, const std::string& state) {
  return app.config.authURL + "?client_id=" + queryEscape(app.config.oauthClientID) +
         "&redirect_uri=" + queryEscape(redirectAddress(app)) +
         "&response_type=code&scope=" + queryEscape(kDriveScope) +
         "&code_challenge=" + queryEscape(challenge) +
         "&code_challenge_method=S256&state=" + queryEscape(state) + "&access_type=offline&prompt=consent";
}

void handleLogin(App& app, const httplib::Request&, httplib::Response& res) {
  std::lock_guard<std::mutex> hold(app.account.oauthLock);
  app.account.pkceVerifier = generateRandomString(32);
  app.account.oauthState = generateRandomString(32);
  std::string url = authorizationURL(app, codeChallenge(app.account.pkceVerifier), app.account.oauthState);
  app.tasks.spawn([launcher = app.launcher, url] { launcher->openBrowser(url); });
  writeJSON(res, json{{"auth_url", url}, {"status", "browser_opened"}});
}

void handleOAuthCallback(App& app, const httplib::Request& req, httplib::Response& res) {
  const std::string code = queryParam(req, "code");
  const std::string state = queryParam(req, "state");
  std::string verifier;
  bool valid = false;
  {
    std::lock_guard<std::mutex> hold(app.account.oauthLock);
    if (!app.account.oauthState.empty() && state == app.account.oauthState) {
      // A state is good for one answer from Google, whatever it says.
      verifier = std::move(app.account.pkceVerifier);
      app.account.pkceVerifier.clear();
      app.account.oauthState.clear();
      valid = !code.empty();
    }
  }
  if (!valid) {
    writeError(res, 400, "Phiên đăng nhập không hợp lệ hoặc bị từ chối.");
    return;
  }

  std::unique_ptr<HttpResponse> resp;
  Error err = postTokenForm(app,
                            {{"client_id", app.config.oauthClientID},
                             {"client_secret", app.config.oauthClientSecret},
                             {"code", code},
                             {"code_verifier", verifier},
                             {"grant_type", "authorization_code"},
                             {"redirect_uri", redirectAddress(app)}},
                            resp);
  if (err) {
    writeError(res, 500, "Lỗi kết nối tới máy chủ Google: " + err.message());
    return;
  }
  std::string body;
  Error readErr = resp->readAll(body, kTokenAnswerLimit);
  const int status = resp->status();
  resp.reset();
  if (status != 200) {
    // Google's answer is shown as received, even when cut short.
    writeError(res, 400, "Google từ chối đăng nhập: " + body);
    return;
  }
  TokenAnswer answer;
  if (readErr || !parseTokenAnswer(body, answer)) {
    writeError(res, 500, "Không đọc được token từ Google.");
    return;
  }

  TokenData record;
  record.AccessToken = answer.accessToken;
  record.RefreshToken = answer.refreshToken;
  record.ExpiresAt = expiryAfter(app, answer.expiresIn);
  record.ClientID = app.config.oauthClientID;
  // The sign-in is in force for this run even when the file cannot be written.
  saveTokens(app, std::move(record));
  res.status = 200;
  res.set_content(kConfirmationPage, "text/html; charset=utf-8");
}

}  // namespace marovane
