/*
 * Computes one-shot SHA-256 digests and fills buffers with random bytes through OpenSSL.
 */
#include <openssl/rand.h>
#include <openssl/sha.h>

#include "platform/platform.h"

namespace marovane::platform {

std::string sha256(std::string_view data) {
  std::string digest(SHA256_DIGEST_LENGTH, '\0');
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
         reinterpret_cast<unsigned char*>(digest.data()));
  return digest;
}

bool secureRandom(char* buf, size_t n) {
  // RAND_bytes also reports failure as 0 or -1, so success is tested as exactly 1.
  return RAND_bytes(reinterpret_cast<unsigned char*>(buf), static_cast<int>(n)) == 1;
}

}  // namespace marovane::platform
