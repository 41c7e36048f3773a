// The cancel control and the cleaning of what cancelled entries leave.
#pragma once

#include <string>
#include <vector>

#include "app/app.h"

namespace marovane {

// Deletes the part files (and records of ranges) of destinations that
// TransferQueue::cancel or discardRestored reserved, then sets them free.
// A failure is logged.
void deletePartFiles(App& app, const std::vector<std::string>& destinations);
// The cancel control: TransferQueue::cancel, then the part files deleted
// with the queue's lock let go.
void cancelTransfers(App& app, const std::string& id);
// The clear control: the finished entries go, from the queue file too.
void clearFinishedTransfers(App& app);
// The entries held for another account than the one signed in: cancelled,
// their part files and staged copies deleted, the queue file written at once.
void discardOtherAccountEntries(App& app);

}  // namespace marovane
