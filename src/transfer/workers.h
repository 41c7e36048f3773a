// The worker pool: each worker runs one entry at a time.
#pragma once

#include "app/app.h"

namespace marovane {

// Start-up: count workers that claim "waiting" entries until the program ends.
void startTransferWorkers(App& app, int count);

}  // namespace marovane
