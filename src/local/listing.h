// The Computer view and folder listings (no shared state: every call reads
// the file system afresh).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "local/local_item.h"
#include "platform/files.h"

namespace marovane {

// Places of the home folder that exist as folders, then the volumes with
// their free space.
std::vector<LocalItem> listDrives();

// "YYYY-MM-DDTHH:MM:SS+hh:mm" (or "Z" for UTC) in the user's time zone.
void appendLocalTime(std::string& out, int64_t unixSeconds);

// The folder that an empty "path" opens: platform::defaultDownloadFolder.
std::string defaultFolder();

// Folders first, then by lower-cased name; names equal after lower-casing
// keep their byte order.
void orderEntries(std::vector<platform::FileInfo>& entries);

// A folder read and ordered for the page: folders first, then by
// lower-cased name (ties by the name's bytes).
struct FolderListing {
  std::string path;  // normalised
  std::string parent;  // or "::drives" for a root
  std::vector<platform::FileInfo> entries;
};
// On failure the error text is the system's reason for the failed read.
Error listFolder(const std::string& rawPath, FolderListing& out);

}  // namespace marovane
