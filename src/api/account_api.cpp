// "/api/status", "/api/login", "/api/oauth/callback", "/api/disconnect".
#include "account/sign_in.h"
#include "account/token_store.h"
#include "api/handlers.h"
#include "server/reply.h"

namespace marovane {
namespace {

// Browsers commonly ignore window.close() in a tab that no script opened, so the text also asks
// the user to close it.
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

// A foreign state, a missing code or a refusal by Google gives 400; an unreachable token endpoint
// or an unreadable answer falls to 500.
int callbackStatus(const Error& err) {
  switch (err.kind()) {
    case ErrorKind::SignedOut:
    case ErrorKind::Http:
    case ErrorKind::NotFound:
      return 400;
    default:
      return 500;
  }
}

}  // namespace

// "connected" only tells that a record is in force: an expired one still counts, and Google is not
// asked.
void handleStatus(App& app, const httplib::Request&, httplib::Response& res) {
  writeJSON(res, json{{"arch", platform::archName()},
                      {"client_id", app.config.oauthClientID},
                      {"connected", currentTokens(app) != nullptr},
                      {"os", platform::osName()},
                      {"version", appVersion}});
}

void handleDisconnect(App& app, const httplib::Request&, httplib::Response& res) {
  // Can block for the revocation's limit of 5 seconds. It returns nothing, so the answer is
  // success even when Google could not be reached.
  disconnect(app);
  writeJSON(res, json{{"success", true}});
}

void handleLogin(App& app, const httplib::Request&, httplib::Response& res) {
  // The browser is launched in a separate task that this answer does not wait for; auth_url lets
  // the client open the page itself.
  writeJSON(res, json{{"auth_url", beginSignIn(app)}, {"status", "browser_opened"}});
}

void handleOAuthCallback(App& app, const httplib::Request& req, httplib::Response& res) {
  if (Error err = finishSignIn(app, queryParam(req, "code"), queryParam(req, "state"))) {
    writeError(res, callbackStatus(err), err);
    return;
  }
  res.status = 200;
  res.set_content(kConfirmationPage, "text/html; charset=utf-8");
}

}  // namespace marovane
