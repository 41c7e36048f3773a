#include "transfer/cancel.h"

#include "transfer/download_names.h"
#include "transfer/queue.h"

namespace marovane {

void deletePartFiles(App& app, const std::vector<std::string>& destinations) {
  for (const auto& d : destinations) discardWorkFiles(d);
  app.queue.cleaned(destinations);
}

void cancelTransfers(App& app, const std::string& id) { deletePartFiles(app, app.queue.cancel(id)); }

}  // namespace marovane
