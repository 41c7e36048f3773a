// The queue primitives. Each takes queueLock itself unless its name ends in
// "Locked", in which case the caller holds it.
#pragma once

#include <functional>
#include <string>

#include "app/app.h"
#include "base/error.h"
#include "base/json_out.h"

namespace marovane {

// "t" + the next value of transferSeq (atomic; no lock).
std::string nextTransferID(App& app);
// Appends one entry (filled completely by the producer) and wakes a worker.
void enqueue(App& app, TransferItemPtr item);
// Applies change to the entry under queueLock. The change must be short and
// must not call back into the queue.
void updateItem(App& app, TransferItem& item, const std::function<void(TransferItem&)>& change);
// The first "waiting" entry, already marked "working"; null when none or
// paused. A download whose destination another running download uses is
// passed over; the claimed download's destination is marked busy until
// releaseDestinations.
TransferItemPtr nextWaiting(App& app);
// Marks a destination as used by a running download (queueLock held).
void markDestinationBusyLocked(QueueState& q, const std::string& destination);
bool destinationBusyLocked(const QueueState& q, const std::string& destination);
// Sets free the destinations a finished run marked (its destination at the
// claim and, when the run renamed it, the current one) and wakes the workers.
void releaseDestinations(App& app, TransferItem& item, const std::string& claimedDestination);
// Wakes idle workers: an entry may have become claimable.
void wakeWorkers(App& app);
void wakeWorkersLocked(QueueState& q);
// The compact JSON of one entry, in field order ("error_msg" left out when empty).
ordered_json transferItemJSON(const TransferItem& item);
// The same bytes as encodeJSON(transferItemJSON(item)), appended directly.
void appendTransferItemJSON(std::string& out, const TransferItem& item);
// The queue report, encoded: {"items": [...] or null, "paused": bool}.
std::string encodeQueueReport(App& app);
// Its bytes appended to out; the caller holds queueLock.
void appendQueueReportLocked(const QueueState& q, std::string& out);

}  // namespace marovane
