// Download execution and the naming rules of the download side.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/error.h"

namespace marovane {

inline constexpr const char* kPartSuffix = ".marovane-part";
inline std::string partPathFor(const std::string& destination) { return destination + kPartSuffix; }

// Runs one "download" entry to its end ("completed", "skipped", "failed" or
// "cancelled"). Called only by a worker, which has marked the entry
// "working" and its destination busy.
void runDownloadTask(App& app, TransferItemPtr item);
// One attempt: fetches the file from `offset` into the part file.
Error downloadFrom(App& app, const TransferItemPtr& item, const std::string& partPath, int64_t offset);

// The first free numbered variant "stem (n).ext" of path. A candidate is free
// when neither it nor its part file exists and `taken` (when given) does not
// claim it. Gives up after 10,000 candidates.
Error uniquePath(const std::string& path, std::string& out,
                 const std::function<bool(const std::string&)>& taken = {});
// A Drive name made usable as a local file name; never empty.
std::string safeLocalName(const std::string& name);

// Deletes the part files of destinations that TransferQueue::cancel or
// discardRestored reserved, then sets them free. Failures are ignored.
void deletePartFiles(App& app, const std::vector<std::string>& destinations);

}  // namespace marovane
