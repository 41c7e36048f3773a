// What an upload knows of its source file, so that a file rewritten, grown
// or replaced while it uploads is noticed instead of sent half old, half new.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "base/error.h"

namespace marovane {

inline constexpr const char* kSourceChanged = "File nguồn đã thay đổi trong lúc tải lên";

// The source as it was when its upload (re)started.
struct SourceSnapshot {
  int64_t size = 0;
  std::chrono::system_clock::time_point modTime{};
  uint64_t device = 0;
  uint64_t inode = 0;
  bool isLink = false;  // the path is a link to the file described
};

class TransferItem;

// Examines the file; the system's error when it cannot, or when it is a folder.
Error takeSnapshot(const std::string& path, SourceSnapshot& out);
// True when the file at path is no longer the one of the snapshot (size,
// modification time or identity differ) or can no longer be examined.
bool sourceChanged(const std::string& path, const SourceSnapshot& snap);

// An error, not to be retried, when the entry's source as planned is known
// and the path is now a link to another file: swapped after the user chose
// it. A plain file saved over it (an editor's rename) is a changed source,
// sent again from its new content.
Error checkPlannedSource(const TransferItem& item, const SourceSnapshot& now);

}  // namespace marovane
