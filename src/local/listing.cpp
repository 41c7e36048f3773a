/*
 * Collects what the local file view shows: the start list of home places and volumes, or the
 * entries of one folder. listFolder normalises the path, works out the parent, reads the visible
 * names and has orderEntries sort them.
 */
#include "local/listing.h"

#include <algorithm>
#include <chrono>

#include "base/json_out.h"
#include "base/rfc3339.h"
#include "local/name_order.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace marovane {
namespace {

namespace path = platform::nativepath;

const char* const kPlaces[] = {"Desktop", "Downloads", "Documents", "Pictures", "Videos"};

}  // namespace

// Sorts small keys, so each name is lower-cased once and not in every comparison.
void orderEntries(std::vector<platform::FileInfo>& entries) {
  struct Key {
    std::string lower;
    uint32_t index;
    bool isDir;
  };
  std::vector<Key> keys;
  keys.reserve(entries.size());
  for (uint32_t i = 0; i < entries.size(); ++i) keys.push_back({lowerName(entries[i].name), i, entries[i].isDir});
  std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
    if (a.isDir != b.isDir) return a.isDir;
    if (int c = a.lower.compare(b.lower); c != 0) return c < 0;
    // The comparison reads entries through the stored index, so nothing may be moved out of
    // entries until the sort is done.
    return entries[a.index].name < entries[b.index].name;
  });
  std::vector<platform::FileInfo> sorted;
  sorted.reserve(entries.size());
  for (const Key& k : keys) sorted.push_back(std::move(entries[k.index]));
  entries.swap(sorted);
}

void appendLocalTime(std::string& out, int64_t unixSeconds) {
  appendRFC3339(out, std::chrono::sys_seconds(std::chrono::seconds(unixSeconds)),
                platform::localTime(unixSeconds).utcOffsetSeconds);
}

std::vector<LocalItem> listDrives() {
  std::vector<LocalItem> items;
  std::string home = platform::homeDir();
  if (!home.empty()) {
    for (const char* place : kPlaces) {
      std::string p = path::join(home, place);
      platform::FileInfo info;
      // A true result from statPath is an error, so a place that is missing or is not a folder is
      // silently left out.
      if (!platform::statPath(p, info) && info.isDir) items.push_back({place, p, true, 0, "", "place", 0, 0});
    }
  }
  for (const platform::Volume& v : platform::listVolumes()) {
    LocalItem item{v.label, v.path, true, 0, "", "drive", 0, 0};
    platform::diskSpace(v.path, item.free, item.total);
    items.push_back(std::move(item));
  }
  return items;
}

std::string defaultFolder() { return platform::defaultDownloadFolder(); }

Error listFolder(const std::string& rawPath, FolderListing& out) {
  // Set before the read, so that a caller can name the folder in its message even when listFolder
  // fails.
  out.path = path::clean(rawPath);
  std::string parent = path::dir(out.path);
  // A path that is its own parent is a root; going up from there leads to the list of drives.
  out.parent = parent == out.path ? platform::kDrivesPath : parent;
  if (Error err = platform::readDir(out.path, [](std::string_view n) { return !platform::isHiddenName(n); }, out.entries)) return err;
  orderEntries(out.entries);
  return {};
}

}  // namespace marovane
