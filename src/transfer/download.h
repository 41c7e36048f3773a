// Download execution and the naming rules of the download side.
#pragma once

#include <functional>
#include <string>

#include "app/app.h"
#include "base/error.h"

namespace marovane {

inline constexpr const char* kPartSuffix = ".marovane-part";
inline std::string partPathFor(const std::string& destination) { return destination + kPartSuffix; }

// Runs one "download" entry to its end ("completed", "skipped", "failed" or
// "cancelled"). Called only by a worker, which has marked the entry
// "working" and its destination busy.
void runDownloadTask(App& app, TransferItemPtr item);
class ContentHash;
// One attempt: fetches the file from `offset` into the part file. With hash,
// every byte of the part file (those already there included) goes through it.
Error downloadFrom(App& app, const TransferItemPtr& item, const std::string& partPath, int64_t offset,
                   ContentHash* hash = nullptr);

// The first free numbered variant "stem (n).ext" of path. A candidate is free
// when neither it nor its part file exists and `taken` (when given) does not
// claim it. Gives up after 10,000 candidates.
Error uniquePath(const std::string& path, std::string& out,
                 const std::function<bool(const std::string&)>& taken = {});
// The longest local name we make, in UTF-8 bytes: a file system's 255 less
// room for the part-file suffix and a " (10000)" number.
inline constexpr size_t kMaxLocalNameBytes = 255 - std::char_traits<char>::length(kPartSuffix) - 8;
// name cut to at most maxBytes at a UTF-8 character boundary, keeping a
// short extension.
std::string fitNameLength(const std::string& name, size_t maxBytes);
// A Drive name made usable as a local file name: never empty, never ending
// in the part-file suffix, at most kMaxLocalNameBytes long.
std::string safeLocalName(const std::string& name);

// Deletes a download's part file unless a running download uses that
// destination (queueLock held). Failures are ignored.
void deletePartFileLocked(QueueState& q, const std::string& destination);

}  // namespace marovane
