// Generated file content: large files (benchmarks, soaks) are made while
// they are sent instead of being held in memory.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fake/generated.h"

#include <openssl/evp.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "fake/fake_google.h"

namespace fake {

namespace {

// A prime period, so that content shifted by different seeds never lines
// up with block boundaries.
constexpr size_t kPeriod = 1048573;

// Built on the first call, and the language makes that initialisation safe when several threads
// arrive together. The start value is fixed, so each run gets the same bytes.
const std::vector<char>& patternTable() {
  static const std::vector<char> table = [] {
    std::vector<char> t(kPeriod);
    uint64_t x = 0x2545F4914F6CDD1DULL;
    // An xorshift step maps zero to zero, so x must start non-zero or the whole table would be
    // zeros.
    for (size_t i = 0; i < kPeriod; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      t[i] = static_cast<char>(x >> 24);
    }
    return t;
  }();
  return table;
}

}  // namespace

// Content is the table read in a circle: seed and offset pick the starting position, so no earlier
// bytes need to be made first. With seed 0, offset 1048570 and len 10, the first pass copies the
// table's last 3 bytes and the second copies 7 from its start.
void generatedBytes(uint64_t seed, int64_t offset, char* out, size_t len) {
  const std::vector<char>& table = patternTable();
  size_t pos = static_cast<size_t>((seed * 0x9E3779B97F4A7C15ULL + static_cast<uint64_t>(offset)) % kPeriod);
  while (len > 0) {
    size_t n = std::min(len, kPeriod - pos);
    std::memcpy(out, table.data() + pos, n);
    out += n;
    len -= n;
    pos = 0;
  }
}

// Stores only size and seed; content stays empty. Takes mu itself, so the caller must not hold it.
std::string FakeGoogle::addGeneratedFile(const std::string& name, const std::string& parent, int64_t size,
                                         uint64_t seed) {
  FakeFile f;
  f.id = newID("file");
  f.name = name;
  f.parents = {parent};
  f.generatedSize = size;
  f.generatedSeed = seed;
  std::lock_guard<std::mutex> g(mu);
  files[f.id] = f;
  return f.id;
}

namespace {

// feed gets an initialised context and may update it many times; the unique_ptr frees it even if
// feed throws.
std::string hexDigest(const EVP_MD* md, const std::function<void(EVP_MD_CTX*)>& feed) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), md, nullptr);
  feed(ctx.get());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &len);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  // High nibble first: byte 0xA7 becomes "a7".
  for (unsigned int i = 0; i < len; ++i) out += {hex[digest[i] >> 4], hex[digest[i] & 15]};
  return out;
}

std::string generatedDigest(const EVP_MD* md, uint64_t seed, int64_t size) {
  return hexDigest(md, [&](EVP_MD_CTX* ctx) {
    std::vector<char> block(1 << 20);
    for (int64_t at = 0; at < size;) {
      // The last block may be short: size 1048577 is hashed as 1048576 bytes, then 1.
      size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(block.size()), size - at));
      generatedBytes(seed, at, block.data(), n);
      EVP_DigestUpdate(ctx, block.data(), n);
      at += static_cast<int64_t>(n);
    }
  });
}

}  // namespace

std::string generatedSHA256(uint64_t seed, int64_t size) { return generatedDigest(EVP_sha256(), seed, size); }

// loadSeed calls this with FakeGoogle::mu held, so it must not lock that mutex; the mu below is a
// separate one, for the cache alone.
void contentChecksums(const FakeFile& f, std::string& sha256, std::string& md5) {
  if (f.hashedSize >= 0) {
    sha256 = f.sha256;
    md5 = f.md5;
    return;
  }
  // A negative generatedSize marks literal content; 0 is an empty generated file.
  if (f.generatedSize < 0) {
    auto feed = [&](EVP_MD_CTX* ctx) { EVP_DigestUpdate(ctx, f.content.data(), f.content.size()); };
    sha256 = hexDigest(EVP_sha256(), feed);
    md5 = hexDigest(EVP_md5(), feed);
    return;
  }
  static std::mutex mu;
  static std::map<std::pair<uint64_t, int64_t>, std::pair<std::string, std::string>> cache;
  const auto key = std::make_pair(f.generatedSeed, f.generatedSize);
  {
    std::lock_guard<std::mutex> g(mu);
    if (auto it = cache.find(key); it != cache.end()) {
      sha256 = it->second.first;
      md5 = it->second.second;
      return;
    }
  }
  // Hashed without the lock, so a large file doesn't block other lookups. Two threads may both
  // compute a key, but they store equal values.
  sha256 = generatedDigest(EVP_sha256(), f.generatedSeed, f.generatedSize);
  md5 = generatedDigest(EVP_md5(), f.generatedSeed, f.generatedSize);
  std::lock_guard<std::mutex> g(mu);
  cache[key] = {sha256, md5};
}

}  // namespace fake
