/*
 * Keeps the unwritten ranges of a download as segments under one mutex, so several connections can
 * share the work. A claim marks a segment owned and returns its index as the slot. The owner then
 * repeats room, write and advance, and ends with release. Another claim may lower an owned
 * segment's end at any moment, so the owner has to ask for room before each write.
 */
#include "transfer/range_plan.h"

#include <algorithm>

namespace marovane {

namespace {

constexpr int64_t kAlign = 4096;

}  // namespace

RangePlan::RangePlan(std::vector<ByteRange> missing, int64_t minSplit) : RangePlan(std::move(missing), minSplit, 0) {}

// A piece shorter than minSplit is raised to it, and zero or less turns pieces off.
RangePlan::RangePlan(std::vector<ByteRange> missing, int64_t minSplit, int64_t piece)
    : minSplit_(std::max<int64_t>(minSplit, 1)), piece_(piece > 0 ? std::max(piece, minSplit_) : 0) {
  for (const ByteRange& r : missing)
    if (r.end > r.first) segments_.push_back({r.first, r.end});
}

bool RangePlan::claim(Claim& out) {
  MutexLock g(mu_);
  // The lowest range nobody fetches.
  size_t free = segments_.size();
  for (size_t i = 0; i < segments_.size(); ++i) {
    const Segment& s = segments_[i];
    if (!s.owned && s.pos < s.end && (free == segments_.size() || s.pos < segments_[free].pos)) free = i;
  }
  if (free < segments_.size()) {
    Segment& s = segments_[free];
    // A piece from its start; the rest stays free as a segment of its own.
    // A rest shorter than minSplit goes with the piece.
    if (piece_ > 0 && s.end - s.pos >= piece_ + minSplit_) {
      // With piece 8 and minSplit 4, a range 0-20 gives 0-8 and leaves 8-20, while a range 0-11
      // goes out whole because 11 < 12.
      Segment rest{s.pos + piece_, s.end, false};
      s.end = rest.pos;
      segments_.push_back(rest);
    }
    Segment& mine = segments_[free];  // the push may have moved it
    mine.owned = true;
    out = {static_cast<int>(free), mine.pos, mine.end};
    return true;
  }
  // Steal from the largest range being fetched.
  Segment* victim = nullptr;
  for (Segment& s : segments_)
    if (s.owned && (!victim || s.end - s.pos > victim->end - victim->pos)) victim = &s;
  // Twice minSplit guarantees that the unaligned midpoint leaves both halves long enough.
  if (!victim || victim->end - victim->pos < 2 * minSplit_) return false;
  int64_t cut = victim->pos + (victim->end - victim->pos) / 2;
  // Aligned cuts keep writes on page boundaries, when that leaves both halves big enough.
  int64_t aligned = cut / kAlign * kAlign;
  // Rounding down only shortens the victim's half, so only that one is checked. From 1000 to 21000
  // with minSplit 8192, the cut is 11000; aligned 8192 would leave 7192, so 11000 stays.
  if (aligned - victim->pos >= minSplit_) cut = aligned;
  Segment taken{cut, victim->end, true};
  victim->end = cut;
  segments_.push_back(taken);
  out = {static_cast<int>(segments_.size() - 1), taken.pos, taken.end};
  return true;
}

int64_t RangePlan::room(int slot) const {
  MutexLock g(mu_);
  const Segment& s = segments_.at(static_cast<size_t>(slot));
  return std::max<int64_t>(0, s.end - s.pos);
}

void RangePlan::advance(int slot, int64_t n) {
  MutexLock g(mu_);
  Segment& s = segments_.at(static_cast<size_t>(slot));
  // The end may have dropped since the owner asked for room. Clamping keeps pos from passing it,
  // and bytes beyond it still count as missing in the segment that took them.
  s.pos = std::min(s.end, s.pos + n);
}

void RangePlan::release(int slot) {
  MutexLock g(mu_);
  segments_.at(static_cast<size_t>(slot)).owned = false;
}

std::vector<ByteRange> RangePlan::missing() const {
  std::vector<ByteRange> out;
  {
    MutexLock g(mu_);
    for (const Segment& s : segments_)
      if (s.pos < s.end) out.push_back({s.pos, s.end});
  }
  // Splits append to the vector, so its order is not file order, and the joining below needs
  // neighbours side by side.
  std::sort(out.begin(), out.end(), [](const ByteRange& a, const ByteRange& b) { return a.first < b.first; });
  std::vector<ByteRange> joined;
  for (const ByteRange& r : out) {
    if (!joined.empty() && joined.back().end == r.first) joined.back().end = r.end;
    else joined.push_back(r);
  }
  return joined;
}

int64_t RangePlan::frontier() const {
  MutexLock g(mu_);
  int64_t low = INT64_MAX;
  for (const Segment& s : segments_)
    if (s.pos < s.end) low = std::min(low, s.pos);
  return low;
}

int64_t RangePlan::missingBytes() const {
  MutexLock g(mu_);
  int64_t n = 0;
  for (const Segment& s : segments_) n += std::max<int64_t>(0, s.end - s.pos);
  return n;
}

}  // namespace marovane
