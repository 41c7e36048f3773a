/*
 * Digests and random bytes through Windows BCrypt. Digest::create opens an algorithm provider and
 * a hash, and hands both to a BcryptDigest, which owns them until finish, a failed update or
 * destruction closes them. A failure inside update is remembered as a null hash, so it surfaces as
 * an empty result from finish. sha256 turns that into an exception, while secureRandom returns
 * false.
 */
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <stdexcept>

#include "platform/crypto.h"

namespace marovane::platform {

namespace {

class BcryptDigest : public Digest {
 public:
  BcryptDigest(BCRYPT_ALG_HANDLE alg, BCRYPT_HASH_HANDLE hash) : alg_(alg), hash_(hash) {}
  ~BcryptDigest() override { close(); }
  void update(const char* data, size_t len) override {
    // BCryptHashData takes at most 4 GiB at a time.
    while (hash_ && len > 0) {
      // The minimum is taken before the cast, since a size_t above 32 bits would be cut: 5 GiB
      // goes through as five chunks of 1 GiB.
      ULONG chunk = static_cast<ULONG>(std::min<size_t>(len, 1u << 30));
      if (!BCRYPT_SUCCESS(BCryptHashData(hash_, reinterpret_cast<PUCHAR>(const_cast<char*>(data)), chunk, 0))) {
        close();
        return;
      }
      data += chunk;
      len -= chunk;
    }
  }
  std::string finish() override {
    ULONG size = 0, got = 0;
    // The length comes from the hash itself: 32 bytes for SHA-256, 16 for MD5.
    if (!hash_ || !BCRYPT_SUCCESS(BCryptGetProperty(hash_, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&size),
                                                    sizeof size, &got, 0)))
      return {};
    std::string digest(size, '\0');
    const bool ok = BCRYPT_SUCCESS(BCryptFinishHash(hash_, reinterpret_cast<PUCHAR>(digest.data()), size, 0));
    close();
    return ok ? digest : std::string();
  }

 private:
  // The hash goes before the provider it was made from. Nulling both makes a second call, such as
  // the destructor's after finish, do nothing.
  void close() {
    if (hash_) BCryptDestroyHash(hash_);
    if (alg_) BCryptCloseAlgorithmProvider(alg_, 0);
    hash_ = nullptr;
    alg_ = nullptr;
  }
  BCRYPT_ALG_HANDLE alg_;
  BCRYPT_HASH_HANDLE hash_;
};

}  // namespace

std::unique_ptr<Digest> Digest::create(Kind kind) {
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(
          &alg, kind == Kind::Sha256 ? BCRYPT_SHA256_ALGORITHM : BCRYPT_MD5_ALGORITHM, nullptr, 0)))
    return nullptr;
  if (!BCRYPT_SUCCESS(BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0))) {
    // No object owns the provider yet, so it is closed by hand.
    BCryptCloseAlgorithmProvider(alg, 0);
    return nullptr;
  }
  return std::make_unique<BcryptDigest>(alg, hash);
}

std::string sha256(std::string_view data) {
  std::unique_ptr<Digest> d = Digest::create(Digest::Kind::Sha256);
  std::string digest;
  if (d) {
    d->update(data.data(), data.size());
    digest = d->finish();
  }
  // Without BCrypt's SHA-256 the system itself is broken; no digest can
  // stand in, and the caller's boundary reports it.
  if (digest.size() != 32) throw std::runtime_error("SHA-256 unavailable");
  return digest;
}

// On false, buf may already be partly filled and must not be used.
bool secureRandom(char* buf, size_t n) {
  while (n > 0) {
    ULONG chunk = static_cast<ULONG>(std::min<size_t>(n, 1u << 30));
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(buf), chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
      return false;
    buf += chunk;
    n -= chunk;
  }
  return true;
}

}  // namespace marovane::platform
