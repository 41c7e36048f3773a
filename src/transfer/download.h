// Download execution and the naming rules of the download side.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "base/error.h"
#include "drive/drive_answer.h"

namespace marovane {

inline constexpr const char* kPartSuffix = ".marovane-part";
inline std::string partPathFor(const std::string& destination) { return destination + kPartSuffix; }
// The record of the ranges a download over several connections still misses.
std::string rangeRecordPathFor(const std::string& destination);
// The address of the Drive file's content, with acknowledgeAbuse=true when asked.
std::string mediaURL(App& app, const std::string& fileID, bool acknowledgeAbuse);
// Google refuses acknowledgeAbuse on a file it has not flagged, so media
// requests go without it until Google answers that this file is flagged;
// the user asked for the file. True when `refused` is that answer: the
// request is to be repeated once, and `acknowledged` is set for the entry's
// later requests.
bool acknowledgeAbuseAfter(const std::string& fileID, const DriveAnswer& refused, std::atomic<bool>& acknowledged);

// Runs one "download" entry to its end ("completed", "skipped", "failed" or
// "cancelled"). Called only by a worker, which has marked the entry
// "working" and its destination busy.
void runDownloadTask(App& app, TransferItemPtr item);
class ContentHash;
// One attempt: fetches the file from `offset` into the part file. With hash,
// every byte of the part file (those already there included) goes through it.
Error downloadFrom(App& app, const TransferItemPtr& item, const std::string& partPath, int64_t offset,
                   ContentHash* hash = nullptr);

// How a download over several connections ended.
enum class SegmentedEnd {
  NotUsed,    // one connection is to fetch it (a small file, the settings, a part file one connection began)
  Whole,      // the part file holds the whole file
  OneStream,  // the server ignores Range: part file and record are gone; one connection fetches it from zero
  Ended,      // the entry has been ended failed or cancelled
};
// Runs the entry over several connections when the file is large enough and
// the settings allow.
SegmentedEnd downloadInSegments(App& app, const TransferItemPtr& item, const std::string& destination);

// The first free numbered variant "stem (n).ext" of path. A candidate is free
// when neither it, its part file nor its range record exists and `taken`
// (when given) does not claim it. Gives up after 10,000 candidates.
Error uniquePath(const std::string& path, std::string& out,
                 const std::function<bool(const std::string&)>& taken = {});
// The longest local name we make, in UTF-8 bytes: a file system's 255 less
// room for the part-file suffix and a " (10000)" number.
inline constexpr size_t kMaxLocalNameBytes = 255 - std::char_traits<char>::length(kPartSuffix) - 8;
// name cut to at most maxBytes at a UTF-8 character boundary, keeping a
// short extension.
std::string fitNameLength(const std::string& name, size_t maxBytes);
// A Drive name made usable as a local file name: never empty, never ending
// in the suffix of a part file or a range record (or their ".tmp"), at most
// kMaxLocalNameBytes long.
std::string safeLocalName(const std::string& name);
// True for the names of the files a download keeps beside its destination
// (part files, range records, their temporary copies), whatever their case.
bool isWorkFileName(std::string_view name);

// Deletes the part files (and records of ranges) of destinations that
// TransferQueue::cancel or discardRestored reserved, then sets them free.
// Failures are ignored.
void deletePartFiles(App& app, const std::vector<std::string>& destinations);
// The cancel control: TransferQueue::cancel, then the part files deleted
// with the queue's lock let go.
void cancelTransfers(App& app, const std::string& id);

}  // namespace marovane
