// One download entry run to its end: the media request, the part file,
// verification and the final rename.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "app/app.h"
#include "base/error.h"
#include "drive/drive_answer.h"
#include "drive/drive_request.h"

namespace marovane {

// The request for the Drive file's content from `offset` (a Range header
// when above 0), with acknowledgeAbuse=true when asked.
DriveRequest mediaRequest(const App& app, const std::string& fileID, bool acknowledgeAbuse, int64_t offset);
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
// A connection's first second, timed: slow when it brought less than
// bytesPerSecond (the other connections of a large download then join it).
struct StreamProbe {
  int64_t bytesPerSecond = 0;
  bool slow = false;
};
// One attempt: fetches the file from `offset` into the part file. With hash,
// every byte of the part file (those already there included) goes through it.
// With a probe, a slow connection stops after its first second, without an
// error, the part file holding what it brought.
Error downloadFrom(App& app, const TransferItemPtr& item, const std::string& partPath, int64_t offset,
                   ContentHash* hash = nullptr, StreamProbe* probe = nullptr);

}  // namespace marovane
