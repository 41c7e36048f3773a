// Upload execution and planning.
#pragma once

#include <string>

#include "app/app.h"
#include "base/error.h"

namespace marovane {

// Runs one "upload" entry to its end ("completed", "failed" or "cancelled").
// Called only by a worker, which has marked the entry "working".
void runUploadTask(App& app, TransferItemPtr item);

// One attempt through the entry's resumable session (opened, and saved to
// transfers.json at once, when there is none). None when Drive holds the
// whole file.
Error uploadAttempt(App& app, const TransferItemPtr& item);

// Where to continue, from the "Range" header of a session's 308 answer:
// "bytes=0-N" gives N + 1; anything else, or more than total, gives 0.
int64_t resumeOffset(const std::string& range, int64_t total);

// Plans one local path into a Drive folder ("" = top of My Drive): a file
// becomes a "waiting" entry; a folder becomes a new Drive folder and its
// entries are planned in name order (hidden and system files left out). A
// folder already entered in this walk is not entered again. Blocks on Drive
// and the disk; run it off the request thread.
void enqueueUpload(App& app, const std::string& path, const std::string& folderID);

}  // namespace marovane
