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

// One renewal against the token endpoint. Runs without any lock held.
Error renew(App& app, const std::shared_ptr<const TokenData>& record, std::string& token) {
  std::unique_ptr<HttpResponse> resp;
  Error err = postTokenForm(app,
                            {{"client_id", app.config.oauthClientID},
                             {"client_secret", app.config.oauthClientSecret},
                             {"grant_type", "refresh_token"},
                             {"refresh_token", record->refreshToken}},
                            resp);
  if (err) return Error::network("Lỗi mạng khi gia hạn token: " + err.message());

  const int status = resp->status();
  if (status >= 500 || status == 429) {
    // A failing Google server is not a refusal: keep the sign-in.
    return Error::network("Lỗi mạng khi gia hạn token: Google trả mã " + std::to_string(status));
  }
  if (status != 200) {
    resp.reset();
    clearTokensIf(app, record);
    return Error::signedOut("Google từ chối gia hạn phiên. Vui lòng đăng nhập lại.");
  }

  std::string body;
  if (Error readErr = resp->readAll(body, kTokenAnswerLimit))
    return Error::network("Lỗi mạng khi gia hạn token: " + readErr.message());
  resp.reset();
  TokenAnswer answer;
  if (!parseTokenAnswer(body, answer)) return Error::badInput("Không đọc được token từ Google.");

  TokenData renewed = *record;
  renewed.accessToken = answer.accessToken;
  renewed.expiresAt = expiryAfter(app, answer.expiresIn);
  // A sign-in or disconnect that happened during the request wins.
  replaceTokensIf(app, record, renewed);
  token = renewed.accessToken;
  return {};
}

}  // namespace

namespace {

// The token of record, renewed first when it is about to expire or, with
// refused given, when it is the one Google refused. Single flight: one caller
// renews, the others wait for its outcome without a lock held across the
// request.
Error tokenOfRecord(App& app, const std::string* refused, std::string& token) {
  token.clear();
  for (;;) {
    std::shared_ptr<const TokenData> record = currentTokens(app);
    if (!record) return Error::signedOut("Chưa kết nối tài khoản Google Drive.");
    // Written as now + margin < expiry so the earliest time cannot underflow.
    const bool stale = refused ? record->accessToken == *refused
                               : !(app.clock->wallNow() + kExpiryMargin < record->expiresAt);
    if (!stale) {
      // A token saved before answers were checked must not reach a header either.
      if (!isBearerToken(record->accessToken))
        return Error::signedOut("Token đã lưu không hợp lệ. Vui lòng kết nối lại.");
      token = record->accessToken;
      return {};
    }
    if (record->refreshToken.empty()) return Error::signedOut("Phiên đăng nhập hết hạn. Vui lòng kết nối lại.");

    Error outcome;
    if (!app.account.renewal.enterOrWait(outcome)) {
      if (outcome) return outcome;
      continue;  // the record renewed meanwhile is read afresh
    }
    Error err = renew(app, record, token);
    app.account.renewal.finish(err);
    return err;
  }
}

}  // namespace

Error getValidAccessToken(App& app, std::string& token) { return tokenOfRecord(app, nullptr, token); }

Error renewRejectedToken(App& app, const std::string& rejected, std::string& token) {
  const std::string refused = rejected;  // callers may pass token itself
  return tokenOfRecord(app, &refused, token);
}

}  // namespace marovane
