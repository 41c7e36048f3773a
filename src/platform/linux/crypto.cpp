/*
 * Hashes data through OpenSSL, either piece by piece with a Digest object or in one call, and
 * supplies random bytes. A streaming digest is created with its context ready, fed by update() and
 * closed by finish().
 */
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include "platform/crypto.h"

namespace marovane::platform {

namespace {

class EvpDigest : public Digest {
 public:
  explicit EvpDigest(EVP_MD_CTX* ctx) : ctx_(ctx) {}
  ~EvpDigest() override { EVP_MD_CTX_free(ctx_); }
  void update(const char* data, size_t len) override {
    if (ctx_ && len > 0) EVP_DigestUpdate(ctx_, data, len);
  }
  // Succeeds once: the context is then freed and nulled, so a later finish() gives "" and a later
  // update() does nothing. If finalising fails, the destructor still frees the context.
  std::string finish() override {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (!ctx_ || EVP_DigestFinal_ex(ctx_, d, &n) != 1) return {};
    EVP_MD_CTX_free(ctx_);
    ctx_ = nullptr;
    return std::string(reinterpret_cast<const char*>(d), n);
  }

 private:
  EVP_MD_CTX* ctx_;
};

}  // namespace

std::unique_ptr<Digest> Digest::create(Kind kind) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!ctx) return nullptr;
  // No EvpDigest owns the context yet, so the failure path must free it here.
  if (EVP_DigestInit_ex(ctx, kind == Kind::Sha256 ? EVP_sha256() : EVP_md5(), nullptr) != 1) {
    EVP_MD_CTX_free(ctx);
    return nullptr;
  }
  return std::make_unique<EvpDigest>(ctx);
}

std::string sha256(std::string_view data) {
  std::string digest(SHA256_DIGEST_LENGTH, '\0');
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
         reinterpret_cast<unsigned char*>(digest.data()));
  return digest;
}

bool secureRandom(char* buf, size_t n) {
  return RAND_bytes(reinterpret_cast<unsigned char*>(buf), static_cast<int>(n)) == 1;
}

}  // namespace marovane::platform
