// Google's OAuth 2.0 token endpoint: the code exchange of the sign-in and
// the renewal both post a form there and read the same kind of answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.h"
#include "base/error.h"
#include "net/http_client.h"

namespace marovane {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// Posts the fields, sorted by key, to app.config.tokenURL. A network error
// when no answer came; otherwise resp holds the answer, body unread.
Error postTokenForm(App& app, FormFields fields, std::unique_ptr<HttpResponse>& resp);

struct TokenAnswer {
  std::string accessToken;
  std::string refreshToken;  // empty when absent (renewals)
  int64_t expiresIn = 0;
};

// RFC 6750's b64token: the only text an "Authorization: Bearer" header may
// carry, so a token can never add a line or a header to a request.
bool isBearerToken(std::string_view token);

// Reads one JSON value from body. False unless it is an object with an
// "access_token" text that isBearerToken() accepts and, when present, an integer "expires_in"
// and a text "refresh_token" (keys matched without regard to case).
bool parseTokenAnswer(const std::string& body, TokenAnswer& out);

// The whole exchange with the token endpoint, connection to last byte.
inline constexpr std::chrono::milliseconds kTokenRequestLimit{30000};

// Bodies of token answers are small; anything larger is not one.
inline constexpr size_t kTokenAnswerLimit = 1 << 20;

}  // namespace marovane
