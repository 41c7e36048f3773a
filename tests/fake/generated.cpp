// Generated file content: large files (benchmarks, soaks) are made while
// they are sent instead of being held in memory.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fake/fake_google.h"

namespace fake {

namespace {

// A prime period, so that content shifted by different seeds never lines
// up with block boundaries.
constexpr size_t kPeriod = 1048573;

const std::vector<char>& patternTable() {
  static const std::vector<char> table = [] {
    std::vector<char> t(kPeriod);
    uint64_t x = 0x2545F4914F6CDD1DULL;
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

}  // namespace fake
