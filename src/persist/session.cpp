// The restore prompt: what was restored, and the user's choices.
#include "persist/persist.h"
#include "transfer/cancel.h"
#include "transfer/drop.h"
#include "transfer/queue.h"

namespace marovane {
namespace {

// The setting changes in memory first, because saveSettings writes whatever is in force.
void setAutoResume(App& app, bool on) {
  app.settings.update([on](AppSettings& s) { s.autoResume = on; });
  saveSettings(app);
}

}  // namespace

void applyRestoreChoice(App& app, const std::string& action) {
  if (action == "auto_on") setAutoResume(app, true);
  else if (action == "auto_off") setAutoResume(app, false);
  else if (action == "resume") app.queue.resumeRestored();
  else if (action == "later") app.queue.holdRestored();
  else if (action == "discard") {
    // The queue gives up the restored entries before anything is deleted, and what it returns
    // decides which part files go.
    deletePartFiles(app, app.queue.discardRestored());
    sweepDropped(app);
  }
}

// The queue summary and the setting are read one after the other, not as a single snapshot.
RestorePrompt restorePrompt(App& app) {
  RestorePrompt p;
  const TransferQueue::RestoredSummary restored = app.queue.restoredSummary();
  p.restored = restored.count;
  p.bytesLeft = restored.bytesLeft;
  p.failed = restored.failed;
  p.autoResume = app.settings.get().autoResume;
  return p;
}

}  // namespace marovane
