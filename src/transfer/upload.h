// Upload execution and planning.
#pragma once

#include <string>
#include <vector>

#include "app/app.h"
#include "base/error.h"
#include "transfer/source_check.h"

namespace marovane {

// Runs one "upload" entry to its end ("completed", "failed" or "cancelled").
// Called only by a worker, which has marked the entry "working".
void runUploadTask(App& app, TransferItemPtr item);

// What an attempt checks its source against, and whether it found it changed.
struct UploadCheck {
  SourceSnapshot snapshot;
  bool changed = false;
};

// One attempt through the entry's resumable session (opened, and saved to
// transfers.json at once, when there is none). None when Drive holds the
// whole file. With check, the source is compared with its snapshot before
// every request and before its last bytes are sent, and the created Drive
// file's checksum with what was read; a difference sets check->changed (a
// Drive file of mixed content is deleted).
Error uploadAttempt(App& app, const TransferItemPtr& item, UploadCheck* check = nullptr);

// Where to continue, from the "Range" header of a session's 308 answer:
// "bytes=0-N" gives N + 1; anything else, or more than total, gives 0.
int64_t resumeOffset(const std::string& range, int64_t total);

// Plans one local path into a Drive folder ("" = top of My Drive): a file
// becomes a "waiting" entry; a folder becomes a new Drive folder and its
// entries are planned in name order (platform::isHiddenName left out, as
// the listing leaves them out). A
// folder already entered in this walk is not entered again. Blocks on Drive
// and the disk; run it off the request thread.
void enqueueUpload(App& app, const std::string& path, const std::string& folderID);

// The body of "/api/transfer/upload": {"paths": [text...], "folder_id"}.
// Members may be missing or null; a member of the wrong type refuses the
// body (false).
bool decodeUploadRequest(const std::string& body, std::vector<std::string>& paths, std::string& folderID);

// Plans the paths into the Drive folder off the request thread; the access
// token's error when not signed in.
Error startUploads(App& app, std::vector<std::string> paths, const std::string& folderID);

}  // namespace marovane
