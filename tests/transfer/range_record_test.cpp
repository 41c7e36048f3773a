// The record of missing ranges: read back as written, and a cut or altered
// record is never taken for a valid one.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "transfer/range_record.h"

using namespace marovane;

namespace {

// Ascending ranges inside the size, which decoding accepts; the last one is a single byte, and the
// save test drops it to get a shorter record.
const RangeRecord kRecord{1 << 30, "2026-01-02T03:04:05.000Z", {{0, 4096}, {1 << 20, (1 << 20) + 9}, {1 << 21, (1 << 21) + 1}}};

TEST(RangeRecord, ReadsBackAsWritten) {
  // The edges of what is valid: a range ending exactly at the size, an empty time, no missing
  // ranges, a size of zero, and the whole file missing.
  const RangeRecord cases[] = {
      {1 << 30, "2026-01-02T03:04:05.000Z", {{0, 4096}, {1 << 20, (1 << 30)}}},
      {5, "", {}},
      {0, "x", {}},
      {77, "2026-01-02T03:04:05.000Z", {{0, 77}}},
  };
  for (const RangeRecord& r : cases) {
    RangeRecord back;
    ASSERT_TRUE(decodeRangeRecord(encodeRangeRecord(r), back)) << encodeRangeRecord(r);
    EXPECT_EQ(back, r);
  }
}

TEST(RangeRecord, NoCutOrAlteredRecordIsValid) {
  RangeRecord r{1 << 30, "2026-01-02T03:04:05.000Z", {{0, 4096}, {1 << 20, (1 << 20) + 9}}};
  std::string text = encodeRangeRecord(r);
  RangeRecord back;
  for (size_t n = 0; n < text.size(); ++n)
    EXPECT_FALSE(decodeRangeRecord(text.substr(0, n), back)) << "first " << n << " bytes";
  for (size_t i = 0; i < text.size(); ++i) {
    std::string altered = text;
    // One bit flips and the length stays the same. A digit can stay a digit ('0' becomes '4'), so
    // the text may still parse and has to be refused all the same.
    altered[i] ^= 0x04;
    EXPECT_FALSE(decodeRangeRecord(altered, back)) << "byte " << i << " altered";
  }
  EXPECT_FALSE(decodeRangeRecord(text + "x", back));
}

TEST(RangeRecord, RangesOutOfOrderOrOutsideTheFileAreRefused) {
  const std::vector<ByteRange> bad[] = {
      {{10, 20}, {15, 30}},  // overlapping
      {{30, 40}, {10, 20}},  // descending
      {{10, 10}},            // empty
      {{90, 101}},           // past the end
  };
  for (const auto& missing : bad) {
    RangeRecord back;
    // The text is encoded in full, neither cut nor altered, so the refusal has to come from the
    // ranges themselves.
    EXPECT_FALSE(decodeRangeRecord(encodeRangeRecord({100, "t", missing}), back))
        << encodeRangeRecord({100, "t", missing});
  }
}

TEST(RangeRecord, SavedRecordReplacesTheOldOneWhole) {
  testing_support::TempDir dir;
  std::string path = dir.file("a.bin" + std::string(kRangeRecordSuffix));
  RangeRecord out;
  EXPECT_EQ(loadRangeRecord(path, out), RecordState::Missing);
  ASSERT_FALSE(saveRangeRecord(path, kRecord));
  RangeRecord shorter = kRecord;
  shorter.missing.pop_back();
  // A shorter record goes over a longer one: if the old tail stayed behind, loading would fail,
  // since text after the end is refused.
  ASSERT_FALSE(saveRangeRecord(path, shorter));
  ASSERT_EQ(loadRangeRecord(path, out), RecordState::Valid);
  EXPECT_EQ(out, shorter);
  // A cut file has to load as Invalid, which callers can tell from Missing, the state before the
  // first save.
  dir.write("a.bin" + std::string(kRangeRecordSuffix), encodeRangeRecord(kRecord).substr(0, 40));
  EXPECT_EQ(loadRangeRecord(path, out), RecordState::Invalid);
}

}  // namespace
