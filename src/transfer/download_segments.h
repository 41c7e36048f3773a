// Large downloads over several connections: the entry's settings,
// progress, pause, cancel and attempts wired to the segmented download.
#pragma once

#include <string>

#include "app/app.h"

namespace marovane {

// How a download over several connections ended.
enum class SegmentedEnd {
  NotUsed,    // one connection is to fetch it (a small file, the settings, a part file one connection began)
  Whole,      // the part file holds the whole file
  OneStream,  // the server ignores Range: part file and record are gone; one connection fetches it from zero
  Changed,    // the Drive file is no longer the one being fetched: part file and record are gone
  Again,      // the network was lost and is back: run again from the record
  Ended,      // the entry has been ended (failed, cancelled or held)
};
class ContentHash;
// Runs the entry over several connections when the file is large enough and
// the settings allow. On Whole, hash (when given) has taken the whole part file.
SegmentedEnd downloadInSegments(App& app, const TransferItemPtr& item, const std::string& destination,
                                ContentHash* hash);

}  // namespace marovane
