// Placeholder until this subsystem is built: every route answers 501.
#include "app/handlers.h"
#include "app/reply.h"

namespace marovane {

// Leaves the account state as it is; with no response to write, it cannot report 501 as the
// handlers do.
void loadSavedTokens(App&) {}
void handleStatus(App&, const httplib::Request&, httplib::Response& res) { writeError(res, 501, "Chức năng chưa sẵn sàng."); }
void handleLogin(App&, const httplib::Request&, httplib::Response& res) { writeError(res, 501, "Chức năng chưa sẵn sàng."); }
void handleOAuthCallback(App&, const httplib::Request&, httplib::Response& res) { writeError(res, 501, "Chức năng chưa sẵn sàng."); }
void handleDisconnect(App&, const httplib::Request&, httplib::Response& res) { writeError(res, 501, "Chức năng chưa sẵn sàng."); }

}  // namespace marovane

#include "account/access_token.h"

namespace marovane {

// Fast path only until renewal is built.
Error getValidAccessToken(App& app, std::string& token) {
  // Held to the end of the call, so callers pass one at a time; it is taken before stateLock.
  std::lock_guard<std::mutex> hold(app.account.refreshLock);
  std::shared_ptr<TokenData> t;
  {
    std::shared_lock<std::shared_mutex> g(app.account.stateLock);
    // Copying the pointer keeps the record alive, so the token can be read after stateLock is
    // released.
    t = app.account.currentTokens;
  }
  // On this path token is left unchanged.
  if (!t) return Error::other("Chưa kết nối tài khoản Google Drive.");
  token = t->AccessToken;
  return {};
}

}  // namespace marovane
