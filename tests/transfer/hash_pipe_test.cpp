// Hashing beside the wire: whatever the slots and the pieces handed over,
// the hash is the one of the bytes in order; a file hashed while it fills
// is hashed whole, and one shorter than said is an error.
#include <gtest/gtest.h>

#include <thread>

#include "support/test_support.h"
#include "transfer/checksum.h"
#include "transfer/hash_pipe.h"
#include "transfer/prefix_hash.h"

using namespace marovane;
using testing_support::TempDir;

namespace {

std::string bytesOf(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7919 + i / 313) & 0xff);
  return s;
}

DriveChecksum direct(const std::string& data) {
  ContentHash h(DriveChecksum{});
  h.update(data.data(), data.size());
  return h.digest();
}

struct PipeCase {
  size_t slots, slotSize, chunk, total;
  bool inPlace;  // slot()/push() rather than feed()
};

class HashPipeCases : public testing::TestWithParam<PipeCase> {};

TEST_P(HashPipeCases, HashesTheBytesInOrder) {
  const PipeCase& c = GetParam();
  const std::string data = bytesOf(c.total);
  ContentHash hash(DriveChecksum{});
  {
    HashPipe pipe(hash, c.slots, c.slotSize);
    for (size_t at = 0; at < data.size();) {
      size_t n = std::min({c.chunk, data.size() - at, c.inPlace ? pipe.slotSize() : c.chunk});
      if (c.inPlace) {
        std::memcpy(pipe.slot(), data.data() + at, n);
        pipe.push(n);
      } else {
        pipe.feed(data.data() + at, n);
      }
      at += n;
    }
    pipe.finish();
  }
  const DriveChecksum want = direct(data), got = hash.digest();
  EXPECT_EQ(got.sha256, want.sha256);
  EXPECT_EQ(got.md5, want.md5);
}

INSTANTIATE_TEST_SUITE_P(SlotsAndPieces, HashPipeCases,
                         testing::Values(PipeCase{4, 1024, 1024, 100000, true},   // whole slots
                                         PipeCase{2, 1024, 700, 100000, true},    // short slots
                                         PipeCase{4, 1024, 333, 100000, false},   // pieces across slots
                                         PipeCase{3, 4096, 10000, 99999, false},  // pieces over several slots
                                         PipeCase{4, 1024, 1024, 0, false}));     // nothing at all

// The destructor alone finishes: a transfer that fails midway never leaves
// the thread running.
TEST(HashPipe, DestroyedWithoutFinishStopsItsThread) {
  ContentHash hash(DriveChecksum{});
  {
    HashPipe pipe(hash, 2, 64);
    pipe.feed("abc", 3);
  }
  EXPECT_EQ(hash.digest().sha256, direct("abc").sha256);
}

TEST(PrefixHash, FileFilledFromItsStartIsHashedWhole) {
  TempDir dir;
  const std::string path = dir.file("a.part");
  const std::string data = bytesOf(5 * 1024 * 1024 + 17);
  std::unique_ptr<platform::PartFile> part;
  ASSERT_FALSE(platform::openPartFile(path, static_cast<int64_t>(data.size()), 0644, part));
  ContentHash hash(DriveChecksum{});
  {
    PrefixHash hasher(path, hash);
    // Written out of order within a window, as connections do; the
    // frontier moves only over bytes all written.
    const size_t step = 300 * 1024;
    for (size_t at = 0; at < data.size(); at += 2 * step) {
      const size_t second = std::min(at + step, data.size());
      const size_t end = std::min(at + 2 * step, data.size());
      ASSERT_FALSE(part->writeAt(static_cast<int64_t>(second), data.data() + second, end - second));
      ASSERT_FALSE(part->writeAt(static_cast<int64_t>(at), data.data() + at, second - at));
      hasher.advance(static_cast<int64_t>(end));
    }
    EXPECT_FALSE(hasher.finish(static_cast<int64_t>(data.size())));
  }
  EXPECT_FALSE(part->close());
  EXPECT_EQ(hash.digest().sha256, direct(data).sha256);
}

// A writer waiting for the hash to catch up is let go once it has, and
// when the hash has ended without getting there (a file shorter than said).
TEST(PrefixHash, WritersWaitingForTheHashAreLetGo) {
  TempDir dir;
  const std::string data = bytesOf(6 * 1024 * 1024);
  dir.write("whole.part", data);
  dir.write("short.part", "12345");
  // A wait that never ends fails the test by its time-out.
  const auto forever = std::chrono::hours(1);
  {
    ContentHash hash(DriveChecksum{});
    PrefixHash hasher(dir.file("whole.part"), hash);
    hasher.advance(static_cast<int64_t>(data.size()));
    hasher.waitWhileBehind(0, forever);
    EXPECT_FALSE(hasher.finish(static_cast<int64_t>(data.size())));
    EXPECT_EQ(hash.digest().sha256, direct(data).sha256);
  }
  ContentHash hash(DriveChecksum{});
  PrefixHash hasher(dir.file("short.part"), hash);
  hasher.advance(4 * 1024 * 1024);
  hasher.waitWhileBehind(0, forever);
  EXPECT_TRUE(hasher.finish(4 * 1024 * 1024));
}

TEST(PrefixHash, FileShorterThanSaidIsAnError) {
  TempDir dir;
  dir.write("short.part", "12345");
  ContentHash hash(DriveChecksum{});
  PrefixHash hasher(dir.file("short.part"), hash);
  hasher.advance(3);
  Error err = hasher.finish(10);
  EXPECT_TRUE(err);
  EXPECT_NE(err.message().find("ngắn hơn"), std::string::npos) << err.message();
}

}  // namespace
