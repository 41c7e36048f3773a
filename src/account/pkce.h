// Random values and the PKCE (RFC 7636, S256) challenge of the sign-in.
#pragma once

#include <string>
#include <string_view>

namespace marovane {

// n bytes from the secure random source as base64url without padding
// (n = 32 gives 43 characters).
std::string generateRandomString(size_t n);
// base64url without padding of SHA-256 over the verifier.
std::string codeChallenge(std::string_view verifier);
std::string base64URL(std::string_view bytes);

}  // namespace marovane
