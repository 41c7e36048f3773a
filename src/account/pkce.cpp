/*
 * Encodes bytes as unpadded base64url and builds the sign-in's random values and PKCE challenge on
 * it, so both are plain ASCII of letters, digits, '-' and '_'.
 */
#include "account/pkce.h"

#include <stdexcept>

#include "platform/crypto.h"

namespace marovane {

std::string base64URL(std::string_view bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // The exact output length: 32 bytes give (128 + 2) / 3 = 43 characters.
  out.reserve((bytes.size() * 4 + 2) / 3);
  size_t i = 0;
  // Goes through unsigned char because a signed char of 0x80 or more would sign-extend and
  // overwrite its neighbours in v.
  auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  // One leftover byte gives two characters and two give three; the missing low bits are zero.
  if (size_t rest = bytes.size() - i; rest > 0) {
    unsigned v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    if (rest == 2) out += kAlphabet[v >> 6 & 63];
  }
  return out;
}

std::string generateRandomString(size_t n) {
  std::string bytes(n, '\0');
  // Without a working random source no sign-in is safe; there is nothing
  // sensible to fall back to.
  if (!platform::secureRandom(bytes.data(), n))
    throw std::runtime_error("secure random source failed");
  return base64URL(bytes);
}

std::string codeChallenge(std::string_view verifier) {
  return base64URL(platform::sha256(verifier));
}

}  // namespace marovane
