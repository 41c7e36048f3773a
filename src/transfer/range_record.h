// The record of a download fetched over several connections: which byte
// ranges of its part file are still missing. It lives beside the part file
// and is replaced atomically, so after a crash at any moment it names the
// ranges as they were at its last save: a restart asks for those only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "transfer/range_plan.h"

namespace marovane {

inline constexpr const char* kRangeRecordSuffix = ".marovane-ranges";

struct RangeRecord {
  int64_t size = 0;          // the Drive file's size
  std::string modifiedTime;  // the Drive file's modifiedTime when the part file was begun
  std::vector<ByteRange> missing;
  bool operator==(const RangeRecord&) const = default;
};

// The record's bytes: a text whose last line checks all before it, so a
// cut or altered record is never read as another valid one.
std::string encodeRangeRecord(const RangeRecord& r);
// False unless text is a whole, unaltered record with ascending, disjoint
// ranges inside the file.
bool decodeRangeRecord(const std::string& text, RangeRecord& out);

// Replaces the record file atomically (temporary sibling, sync, rename).
Error saveRangeRecord(const std::string& path, const RangeRecord& r);
enum class RecordState { Missing, Invalid, Valid };
RecordState loadRangeRecord(const std::string& path, RangeRecord& out);

}  // namespace marovane
