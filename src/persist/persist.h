// Queue and settings persistence: transfers.json and settings.json in the
// configuration folder, both written through a synced temporary sibling.
#pragma once

#include <string>

#include "app/app.h"

namespace marovane {

std::string transfersFile(App& app);
std::string settingsFile(App& app);

// Writes the unfinished entries to transfers.json when they changed since
// the last save, or deletes the file when none is left. Takes the queue lock
// briefly and App::saveLock for the whole save; call it without the queue lock.
void saveQueue(App& app);

// Writes currentSettings to settings.json; a failure is ignored.
void saveSettings(App& app);

}  // namespace marovane
