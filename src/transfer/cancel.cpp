#include "transfer/cancel.h"

#include "persist/persist.h"
#include "transfer/download_names.h"
#include "transfer/drop.h"
#include "transfer/queue.h"

namespace marovane {

void deletePartFiles(App& app, const std::vector<std::string>& destinations) {
  for (const auto& d : destinations) discardWorkFiles(d);
  app.queue.cleaned(destinations);
}

// Both are written to the queue file at once: a quit right after must not
// bring back what the user cancelled or cleared.
void cancelTransfers(App& app, const std::string& id) {
  deletePartFiles(app, app.queue.cancel(id));
  saveQueue(app);
  sweepDropped(app);
}

void clearFinishedTransfers(App& app) {
  app.queue.clearFinished();
  saveQueue(app);
  sweepDropped(app);
}

}  // namespace marovane
