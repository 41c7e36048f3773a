// The worker pool: each worker runs one entry at a time.
#pragma once

#include <chrono>

#include "app/app.h"

namespace marovane {

// Syncs the next completed download waiting for the disk (Settler), waiting
// at most `wait` for one; false when none came. A file the user moved or
// deleted meanwhile is no longer ours to sync; a sync that fails leaves the
// entry settling, saying so, so that the next run checks the file.
bool settleNext(App& app, std::chrono::milliseconds wait);

// Start-up: count workers that claim "waiting" entries until the program
// ends, and the thread that puts completed downloads on the disk.
void startTransferWorkers(App& app, int count);

}  // namespace marovane
