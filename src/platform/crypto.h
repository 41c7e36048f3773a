// Digests, secure random bytes and the user-scope protection of
// tokens.json (OpenSSL on Linux, BCrypt and DPAPI on Windows).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include "base/error.h"

namespace marovane::platform {

// --- user-scope data protection (tokens.json) -------------------------------
Error protectData(const std::string& plain, std::string& blob);
Error unprotectData(const std::string& blob, std::string& plain);


// --- cryptography (OpenSSL on Linux, BCrypt on Windows) -------------------
// A running digest of a byte stream, for Drive's content checksums.
class Digest {
 public:
  enum class Kind { Sha256, Md5 };
  // Null only when the system cannot make the digest.
  static std::unique_ptr<Digest> create(Kind kind);
  virtual ~Digest() = default;
  virtual void update(const char* data, size_t len) = 0;
  // The raw digest bytes, once; "" when the system failed.
  virtual std::string finish() = 0;
};
// The 32-byte SHA-256 digest of data.
std::string sha256(std::string_view data);
// Fills buf with n bytes from the system's secure random source; false when
// the source fails.
bool secureRandom(char* buf, size_t n);

}  // namespace marovane::platform
