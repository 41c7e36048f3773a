// The range planner: claims cover the file once, a finished connection takes
// over half of the largest range, and what is missing is told exactly.
#include <gtest/gtest.h>

#include <random>

#include "transfer/range_plan.h"

using namespace marovane;

namespace {

constexpr int64_t kSplit = 4096;

TEST(RangePlan, FourClaimsOnOneRangeSplitItIntoQuarters) {
  RangePlan plan({{0, 64 * kSplit}}, kSplit);
  std::vector<RangePlan::Claim> claims(4);
  for (auto& c : claims) ASSERT_TRUE(plan.claim(c));
  std::vector<ByteRange> owned;
  for (const auto& c : claims) owned.push_back({c.first, c.first + plan.room(c.slot)});
  std::sort(owned.begin(), owned.end(), [](auto& a, auto& b) { return a.first < b.first; });
  EXPECT_EQ(owned, (std::vector<ByteRange>{{0, 16 * kSplit}, {16 * kSplit, 32 * kSplit},
                                           {32 * kSplit, 48 * kSplit}, {48 * kSplit, 64 * kSplit}}));
}

TEST(RangePlan, UnclaimedRangesGoFirstThenTheLargestIsHalved) {
  RangePlan plan({{0, 10 * kSplit}, {20 * kSplit, 60 * kSplit}}, kSplit);
  RangePlan::Claim a, b, c;
  ASSERT_TRUE(plan.claim(a));
  ASSERT_TRUE(plan.claim(b));
  EXPECT_EQ(a.first, 0);
  EXPECT_EQ(b.first, 20 * kSplit);
  plan.advance(b.slot, 4 * kSplit);
  ASSERT_TRUE(plan.claim(c));  // half of what b still has to fetch
  EXPECT_EQ(c.first, 42 * kSplit);
  EXPECT_EQ(plan.room(b.slot), 18 * kSplit);
  EXPECT_EQ(plan.missing(), (std::vector<ByteRange>{{0, 10 * kSplit}, {24 * kSplit, 60 * kSplit}}));
}

TEST(RangePlan, RangesTooSmallToHalveAreNotStolen) {
  RangePlan plan({{0, 2 * kSplit - 1}}, kSplit);
  RangePlan::Claim a, b;
  ASSERT_TRUE(plan.claim(a));
  EXPECT_FALSE(plan.claim(b));
}

TEST(RangePlan, AReleasedRangeIsClaimedAgainFromWhereItStopped) {
  RangePlan plan({{0, 8 * kSplit}}, kSplit);
  RangePlan::Claim a, again;
  ASSERT_TRUE(plan.claim(a));
  plan.advance(a.slot, 3 * kSplit + 5);
  plan.release(a.slot);
  ASSERT_TRUE(plan.claim(again));
  EXPECT_EQ(again.first, 3 * kSplit + 5);
  EXPECT_EQ(plan.missingBytes(), 5 * kSplit - 5);
  plan.advance(again.slot, plan.room(again.slot));
  EXPECT_TRUE(plan.finished());
  EXPECT_TRUE(plan.missing().empty());
}

// Connections writing at most kSplit bytes at a time, in random order, with
// steals and failures between their writes: every byte is written exactly
// once, and none outside the missing ranges.
TEST(RangePlan, RandomRunsWriteEveryMissingByteExactlyOnce) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    const int64_t size = 300 * kSplit + 17;
    std::vector<ByteRange> missing = {{100, 50 * kSplit}, {60 * kSplit + 3, size}};
    RangePlan plan(missing, kSplit);
    std::vector<int> writes(static_cast<size_t>(size), 0);
    struct Conn {
      bool busy = false;
      RangePlan::Claim claim;
      int64_t pos = 0;
    };
    std::vector<Conn> conns(1 + seed % 6);
    for (int steps = 0; !plan.finished() && steps < 100000; ++steps) {
      Conn& c = conns[rng() % conns.size()];
      if (!c.busy) {
        if (plan.claim(c.claim)) {
          c.busy = true;
          c.pos = c.claim.first;
        }
        continue;
      }
      int64_t room = plan.room(c.claim.slot);
      if (room == 0 || rng() % 50 == 0) {  // done, or the connection failed
        plan.release(c.claim.slot);
        c.busy = false;
        continue;
      }
      int64_t n = std::min<int64_t>(room, 1 + rng() % kSplit);
      for (int64_t i = 0; i < n; ++i) ++writes[static_cast<size_t>(c.pos + i)];
      plan.advance(c.claim.slot, n);
      c.pos += n;
    }
    ASSERT_TRUE(plan.finished()) << "seed " << seed;
    for (int64_t i = 0; i < size; ++i) {
      bool wanted = (i >= 100 && i < 50 * kSplit) || i >= 60 * kSplit + 3;
      ASSERT_EQ(writes[static_cast<size_t>(i)], wanted ? 1 : 0) << "byte " << i << ", seed " << seed;
    }
  }
}

// With pieces, free ranges go out a piece at a time from the lowest byte,
// so the file fills from its start; the frontier is the first byte missing.
TEST(RangePlan, PiecesAreHandedOutLowestFirstAndTheFrontierFollows) {
  RangePlan plan({{0, 10 * kSplit - 100}}, kSplit, 3 * kSplit);
  RangePlan::Claim a, b, c, d, e;
  for (RangePlan::Claim* claim : {&a, &b, &c}) ASSERT_TRUE(plan.claim(*claim));
  EXPECT_EQ((std::vector<int64_t>{a.first, b.first, c.first}), (std::vector<int64_t>{0, 3 * kSplit, 6 * kSplit}));
  // The last piece takes a rest shorter than minSplit along.
  EXPECT_EQ(plan.room(c.slot), 4 * kSplit - 100);
  EXPECT_EQ(plan.frontier(), 0);
  plan.advance(b.slot, plan.room(b.slot));
  EXPECT_EQ(plan.frontier(), 0);  // b's bytes lie past a gap
  plan.advance(a.slot, kSplit);
  EXPECT_EQ(plan.frontier(), kSplit);
  plan.advance(a.slot, plan.room(a.slot));
  EXPECT_EQ(plan.frontier(), 6 * kSplit);
  // Nothing free is left: d takes the upper half of c's range.
  ASSERT_TRUE(plan.claim(d));
  EXPECT_GT(d.first, 6 * kSplit);
  plan.advance(c.slot, plan.room(c.slot));
  EXPECT_EQ(plan.frontier(), d.first);
  plan.advance(d.slot, plan.room(d.slot));
  EXPECT_TRUE(plan.finished());
  EXPECT_FALSE(plan.claim(e));
  EXPECT_EQ(plan.frontier(), INT64_MAX);
}

}  // namespace
