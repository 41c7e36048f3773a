// Queue and settings persistence: transfers.json and settings.json in the
// configuration folder, both written through a synced temporary sibling.
#pragma once

#include <cstdint>
#include <string>

#include "app/app.h"

namespace marovane {

// Start-up, in this order: the settings in force from settings.json; the
// entries of transfers.json back in the queue; the saver that writes the
// queue every few seconds while it changes.
void loadSettings(App& app);
void restoreQueue(App& app);
void startQueueSaver(App& app);

// Before the server listens: the page key of the last run (unless the
// environment gives one) into app.config, and the port it used (0: none).
int loadServerState(App& app);
// Once it listens: its port and page key, for the next run.
void saveServerState(App& app);

std::string transfersFile(App& app);
std::string settingsFile(App& app);

// Writes the entries worth keeping (TransferQueue::forEachSaved) to
// transfers.json when they changed since the last save, or deletes the file
// when none is left. Takes the queue lock
// briefly and App::queueFile.lock for the whole save; call it without the
// queue lock.
void saveQueue(App& app);

// Writes the settings in force to settings.json; a failure is ignored.
void saveSettings(App& app);

// The restore prompt: what the restored entries still need, the failed
// entries kept from the last run, and the automatic resumption setting.
struct RestorePrompt {
  bool autoResume = false;
  int64_t bytesLeft = 0, restored = 0, failed = 0;
};
RestorePrompt restorePrompt(App& app);
// "resume", "later" (held), "discard" (part files deleted), "auto_on",
// "auto_off"; anything else changes nothing.
void applyRestoreChoice(App& app, const std::string& action);

}  // namespace marovane
