// Content checksums as Drive reports them for binary files: lower-case hex
// SHA-256 and MD5. Downloads and uploads hash their bytes as they move and
// compare the result with Drive's before they call a file complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"

namespace marovane {

// What Drive says a file's content hashes to; either may be missing.
struct DriveChecksum {
  std::string sha256;
  std::string md5;
  bool known() const { return !sha256.empty() || !md5.empty(); }
};

// A running hash of a byte stream. Hashes with SHA-256, MD5 or both, so that
// it can be compared with whichever checksum Drive gives. One thread at a
// time (a HashPipe's thread while it runs).
class ContentHash {
 public:
  // Hashes what `want` can be compared with (SHA-256 preferred); both when
  // want is not known yet.
  explicit ContentHash(const DriveChecksum& want);
  // One digest alone: an upload hashes SHA-256 as it sends (Drive answers
  // it for a file it has just made, and it is the faster one where the CPU
  // has SHA instructions); MD5 only when Drive gives nothing else.
  struct Sha256Only {};
  explicit ContentHash(Sha256Only);
  struct Md5Only {};
  explicit ContentHash(Md5Only);
  ~ContentHash();
  ContentHash(const ContentHash&) = delete;
  ContentHash& operator=(const ContentHash&) = delete;

  void update(const char* data, size_t len);
  // Finishes the hash (once) and compares it with `want`: SHA-256 when both
  // sides have it, else MD5. False when no checksum can be compared.
  bool matches(const DriveChecksum& want);
  // The finished digests; empty for one not computed.
  DriveChecksum digest();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Feeds the first `length` bytes of the file at path into hash; an error
// when the file cannot be read or is shorter.
Error hashFilePrefix(const std::string& path, int64_t length, ContentHash& hash);

// The checksum members of a Drive file resource (absent ones left empty).
template <typename Json>
DriveChecksum checksumOf(const Json& file) {
  DriveChecksum c;
  if (!file.is_object()) return c;
  if (auto it = file.find("sha256Checksum"); it != file.end() && it->is_string()) c.sha256 = it->template get<std::string>();
  if (auto it = file.find("md5Checksum"); it != file.end() && it->is_string()) c.md5 = it->template get<std::string>();
  return c;
}

}  // namespace marovane
