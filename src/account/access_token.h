#pragma once

#include <cstdint>
#include <string>

#include "base/rfc3339.h"
#include "app/app.h"
#include "base/error.h"

namespace marovane {

// The access token every Drive request carries, renewed when it is within
// 60 s of expiry. One renewal at a time; callers meanwhile share its
// outcome. No lock is held across the request. Any thread.
// Errors: "Chưa kết nối tài khoản Google Drive." (signed out), "Phiên đăng
// nhập hết hạn. Vui lòng kết nối lại." (expired, no refresh token), "Lỗi
// mạng khi gia hạn token: ..." (network kind; no answer, or Google answered
// 5xx/429: the sign-in is kept), "Google từ chối gia hạn phiên. Vui lòng
// đăng nhập lại." (refused: signed out, file removed).
Error getValidAccessToken(App& app, std::string& token);
// After Google refused `rejected` with 401 (revoked, or the local clock is
// wrong): renews it whatever its expiry says, unless the token has changed
// since, which is then given. Concurrent callers that met the same refusal
// share one renewal. Errors as getValidAccessToken.
Error renewRejectedToken(App& app, const std::string& rejected, std::string& token);

// Now plus expiresIn seconds, for a token answer.
inline constexpr int64_t kMaxExpiresIn = int64_t{10} * 365 * 24 * 3600;
WallTime expiryAfter(App& app, int64_t expiresIn);

}  // namespace marovane
