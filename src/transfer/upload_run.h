// One upload entry run to its end through its resumable session.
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

  // A source found changed: the attempt ends, and its caller decides
  // whether to start over from the new content.
  Error markChanged() {
    changed = true;
    return Error::localFile(kSourceChanged);
  }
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

}  // namespace marovane
