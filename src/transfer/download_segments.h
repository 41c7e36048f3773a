// Large downloads over several connections: the entry's settings,
// progress, pause, cancel and attempts wired to the segmented download.
#pragma once

#include <string>

#include "app/app.h"

namespace marovane {

// How a download over several connections ended.
enum class SegmentedEnd {
  NotUsed,    // one connection is to fetch it (a small file, the settings, one connection not yet found slow)
  Whole,      // the part file holds the whole file
  OneStream,  // the server ignores Range: part file and record are gone; one connection fetches it from zero
  Changed,    // the Drive file is no longer the one being fetched: part file and record are gone
  Again,      // the network was lost and is back: run again from the record
  Ended,      // the entry has been ended (failed, cancelled or held)
};
// Whether the settings let a file of this size go over several connections.
bool segmentable(const AppSettings& settings, int64_t totalBytes);
class ContentHash;
// Runs the entry over several connections when segmentable() and either a
// range record says where to go on, or one connection proved slow
// (oneStreamSlow, or fastStreamBytes 0): then the others join it after
// what it wrote. On Whole, hash (when given) has taken the whole part file.
SegmentedEnd downloadInSegments(App& app, const TransferItemPtr& item, const std::string& destination,
                                ContentHash* hash, bool oneStreamSlow);

}  // namespace marovane
