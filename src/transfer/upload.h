// Upload execution.
#pragma once

#include "app/app.h"

namespace marovane {

// Runs one "upload" entry to its end ("completed", "failed" or "cancelled").
// Called only by a worker, which has marked the entry "working".
void runUploadTask(App& app, TransferItemPtr item);

}  // namespace marovane
