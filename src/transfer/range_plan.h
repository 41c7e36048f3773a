// The byte ranges of one download still to fetch, handed out to its
// connections. A connection that runs out of work takes over the upper half
// of the largest range another connection is still fetching, so the end of
// a download does not wait on one slow stream.
#pragma once

#include <cstdint>
#include <vector>

#include "base/mutex.h"

namespace marovane {

// [first, end): end is exclusive.
struct ByteRange {
  int64_t first = 0;
  int64_t end = 0;
  int64_t length() const { return end - first; }
  bool operator==(const ByteRange&) const = default;
};

class RangePlan {
 public:
  // missing: ascending, disjoint, non-empty ranges inside the file.
  // minSplit: a range is split only when both halves keep at least this
  // many bytes; it must be at least the most a connection writes at once,
  // so an owner's write in flight never reaches into a half taken from it.
  RangePlan(std::vector<ByteRange> missing, int64_t minSplit);
  // piece > 0: a range nobody fetches is handed out at most piece bytes at
  // a time, lowest first, so the file fills from its start and can be
  // hashed while it arrives.
  RangePlan(std::vector<ByteRange> missing, int64_t minSplit, int64_t piece);

  // Work for one connection: a range nobody fetches, else the upper half of
  // the largest range being fetched. False when nothing is left to give.
  struct Claim {
    int slot = -1;
    int64_t first = 0;  // where the connection starts
    int64_t end = 0;    // its end when claimed; may move down later
  };
  bool claim(Claim& out);
  // Bytes the slot's owner may still write from its position; 0 when its
  // range is done (or was taken over down to its position).
  int64_t room(int slot) const;
  // The owner wrote n bytes at its position (n <= room()).
  void advance(int slot, int64_t n);
  // The owner stops (it failed, or it ends early): the rest of its range
  // can be claimed again.
  void release(int slot);
  // Ranges not yet written, ascending, adjacent ones joined.
  std::vector<ByteRange> missing() const;
  int64_t missingBytes() const;
  // Where the first byte not yet written is; every byte before it is.
  // INT64_MAX when nothing is missing.
  int64_t frontier() const;
  bool finished() const { return missingBytes() == 0; }

 private:
  struct Segment {
    int64_t pos;
    int64_t end;
    bool owned = false;
  };
  const int64_t minSplit_;
  const int64_t piece_;
  mutable Mutex mu_;
  std::vector<Segment> segments_ GUARDED_BY(mu_);  // indexes are slots, never reused
};

}  // namespace marovane
