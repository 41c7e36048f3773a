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

namespace {

// Written to the queue file at once: a quit right after must not bring back
// what the user cancelled or cleared. The staged copies of dropped files
// those entries had go with them.
void settleRemoval(App& app) {
  saveQueue(app);
  sweepDropped(app);
}

}  // namespace

void cancelTransfers(App& app, const std::string& id) {
  deletePartFiles(app, app.queue.cancel(id));
  settleRemoval(app);
}

void clearFinishedTransfers(App& app) {
  app.queue.clearFinished();
  settleRemoval(app);
}

void discardOtherAccountEntries(App& app) {
  deletePartFiles(app, app.queue.discardOtherAccounts());
  settleRemoval(app);
}

}  // namespace marovane
