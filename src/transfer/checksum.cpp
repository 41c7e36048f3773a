/*
 * Hashes a stream of file bytes with up to two digests and compares the hex result with the one
 * Drive gives. The constructor chosen decides which digests exist; update feeds them, and the
 * first digest or matches call closes them and keeps the result. A file already partly on disk is
 * fed in through hashFilePrefix before further bytes follow.
 */
#include "transfer/checksum.h"

#include <algorithm>
#include <vector>

#include "base/text.h"
#include "platform/crypto.h"
#include "platform/files.h"

namespace marovane {

namespace {

using platform::Digest;

std::string finish(std::unique_ptr<Digest>& d) {
  // A digest the constructor did not create gives an empty string, which matches treats as nothing
  // to compare.
  if (!d) return {};
  const std::string raw = d->finish();
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(raw.size() * 2);
  // The byte is unsigned so that both indexes stay within 0 to 15: 0xAF gives 10 and 15, hence
  // "af".
  for (unsigned char c : raw) out += {hex[c >> 4], hex[c & 15]};
  return out;
}

// Drive writes lower-case hex; an upper-case answer still compares.
bool sameHex(const std::string& a, const std::string& b) { return equalsIgnoringASCIICase(a, b); }

}  // namespace

struct ContentHash::State {
  std::unique_ptr<Digest> sha256, md5;
  bool finished = false;
  DriveChecksum result;
};

ContentHash::ContentHash(const DriveChecksum& want) : s_(std::make_unique<State>()) {
  if (!want.sha256.empty() || !want.known()) s_->sha256 = Digest::create(Digest::Kind::Sha256);
  if (want.sha256.empty()) s_->md5 = Digest::create(Digest::Kind::Md5);
}

ContentHash::ContentHash(Sha256Only) : s_(std::make_unique<State>()) {
  s_->sha256 = Digest::create(Digest::Kind::Sha256);
}

ContentHash::ContentHash(Md5Only) : s_(std::make_unique<State>()) { s_->md5 = Digest::create(Digest::Kind::Md5); }

ContentHash::~ContentHash() = default;

void ContentHash::update(const char* data, size_t len) {
  // Bytes after the finish are dropped, as the kept result can no longer change.
  if (len == 0 || s_->finished) return;
  if (s_->sha256) s_->sha256->update(data, len);
  if (s_->md5) s_->md5->update(data, len);
}

DriveChecksum ContentHash::digest() {
  if (!s_->finished) {
    s_->finished = true;
    s_->result.sha256 = finish(s_->sha256);
    s_->result.md5 = finish(s_->md5);
  }
  return s_->result;
}

bool ContentHash::matches(const DriveChecksum& want) {
  DriveChecksum got = digest();
  // When both sides have SHA-256 its answer is final; a mismatch does not fall through to MD5.
  if (!want.sha256.empty() && !got.sha256.empty()) return sameHex(want.sha256, got.sha256);
  if (!want.md5.empty() && !got.md5.empty()) return sameHex(want.md5, got.md5);
  return false;
}

Error hashFilePrefix(const std::string& path, int64_t length, ContentHash& hash) {
  std::unique_ptr<platform::InputFile> in;
  if (Error err = platform::openForRead(path, 0, in)) return err;
  std::vector<char> buf(256 * 1024);
  while (length > 0) {
    Error err;
    size_t n = in->read(buf.data(), static_cast<size_t>(std::min<int64_t>(length, static_cast<int64_t>(buf.size()))), err);
    if (err) return err;
    if (n == 0) return Error::localFile("Tệp " + path + " ngắn hơn số byte đã ghi");
    // Bytes fed before a later error stay in the hash, so the caller must drop it when this
    // function fails.
    hash.update(buf.data(), n);
    length -= static_cast<int64_t>(n);
  }
  return {};
}

}  // namespace marovane
