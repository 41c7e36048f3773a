// The start-up steps of the program, by subsystem; main runs them in order.
#pragma once

#include "app/app.h"

namespace marovane {

void loadSavedTokens(App& app);     // account/
void loadSettings(App& app);        // persist/
void restoreQueue(App& app);        // persist/
void startQueueSaver(App& app);     // persist/
void startTransferWorkers(App& app, int count);  // transfer/

}  // namespace marovane
