// The queue primitives. queueLock is held only inside them.
#pragma once

#include <functional>
#include <string>

#include "app/app.h"
#include "base/error.h"

namespace marovane {

// "t" + the next value of transferSeq.
std::string nextTransferID(App& app);
// Appends one entry (filled completely by the producer) and wakes a worker.
void enqueue(App& app, TransferItemPtr item);
// Applies change to the entry under queueLock.
void updateItem(App& app, TransferItem& item, const std::function<void(TransferItem&)>& change);
// The first "waiting" entry, already marked "working"; null when none or paused.
TransferItemPtr nextWaiting(App& app);
// The compact JSON of one entry, in field order ("error_msg" left out when empty).
ordered_json transferItemJSON(const TransferItem& item);

}  // namespace marovane
