#include "account/access_token.h"

#include <algorithm>

#include "account/token_endpoint.h"
#include "account/token_store.h"

namespace marovane {
namespace {

constexpr auto kExpiryMargin = std::chrono::seconds(60);

}  // namespace

WallTime expiryAfter(App& app, int64_t expiresIn) {
  // A wild "expires_in" must not overflow the clock.
  expiresIn = std::clamp<int64_t>(expiresIn, -kMaxExpiresIn, kMaxExpiresIn);
  return app.clock->wallNow() + std::chrono::seconds(expiresIn);
}

namespace {

// Renews the access token of record (refreshLock held).
Error renewLocked(App& app, const std::shared_ptr<const TokenData>& record, std::string& token) {
  if (record->RefreshToken.empty()) return Error::other("Phiên đăng nhập hết hạn. Vui lòng kết nối lại.");

  std::unique_ptr<HttpResponse> resp;
  Error err = postTokenForm(app,
                            {{"client_id", app.config.oauthClientID},
                             {"client_secret", app.config.oauthClientSecret},
                             {"grant_type", "refresh_token"},
                             {"refresh_token", record->RefreshToken}},
                            resp);
  if (err) return Error::network("Lỗi mạng khi gia hạn token: " + err.message());

  const int status = resp->status();
  if (status >= 500 || status == 429) {
    // A failing Google server is not a refusal: keep the sign-in.
    return Error::network("Lỗi mạng khi gia hạn token: Google trả mã " + std::to_string(status));
  }
  if (status != 200) {
    clearTokensIf(app, record);
    return Error::other("Google từ chối gia hạn phiên. Vui lòng đăng nhập lại.");
  }

  std::string body;
  if (Error readErr = resp->readAll(body, kTokenAnswerLimit))
    return Error::network("Lỗi mạng khi gia hạn token: " + readErr.message());
  resp.reset();
  TokenAnswer answer;
  if (!parseTokenAnswer(body, answer)) return Error::other("Không đọc được token từ Google.");

  TokenData renewed = *record;
  renewed.AccessToken = answer.accessToken;
  renewed.ExpiresAt = expiryAfter(app, answer.expiresIn);
  // A sign-in or disconnect that happened during the request wins.
  replaceTokensIf(app, record, renewed);
  token = renewed.AccessToken;
  return {};
}

}  // namespace

Error getValidAccessToken(App& app, std::string& token) {
  token.clear();
  std::lock_guard<std::mutex> hold(app.account.refreshLock);
  std::shared_ptr<const TokenData> record = currentTokens(app);
  if (!record) return Error::other("Chưa kết nối tài khoản Google Drive.");
  // Written as now + margin < expiry so the earliest time cannot underflow.
  if (app.clock->wallNow() + kExpiryMargin < record->ExpiresAt) {
    // A token saved before answers were checked must not reach a header either.
    if (!isBearerToken(record->AccessToken)) return Error::other("Token đã lưu không hợp lệ. Vui lòng kết nối lại.");
    token = record->AccessToken;
    return {};
  }
  return renewLocked(app, record, token);
}

Error renewRejectedToken(App& app, const std::string& rejected, std::string& token) {
  const std::string refused = rejected;  // callers may pass token itself
  token.clear();
  std::lock_guard<std::mutex> hold(app.account.refreshLock);
  std::shared_ptr<const TokenData> record = currentTokens(app);
  if (!record) return Error::other("Chưa kết nối tài khoản Google Drive.");
  // Another caller met the same refusal first and has renewed already.
  if (record->AccessToken != refused) {
    if (!isBearerToken(record->AccessToken)) return Error::other("Token đã lưu không hợp lệ. Vui lòng kết nối lại.");
    token = record->AccessToken;
    return {};
  }
  return renewLocked(app, record, token);
}

}  // namespace marovane
