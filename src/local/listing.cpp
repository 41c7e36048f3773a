#include "local/listing.h"

#include <algorithm>
#include <cstdio>

#include "base/json_out.h"
#include "local/name_order.h"

namespace marovane {
namespace {

namespace path = platform::nativepath;

const char* const kPlaces[] = {"Desktop", "Downloads", "Documents", "Pictures", "Videos"};

bool equalsFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

// Sorts entries: folders first, then by lower-cased name; names equal after
// lower-casing keep the byte order of the folder read.
void orderEntries(std::vector<platform::DirEntry>& entries) {
  struct Key {
    std::string lower;
    uint32_t index;
    bool isDir;
  };
  std::vector<Key> keys;
  keys.reserve(entries.size());
  for (uint32_t i = 0; i < entries.size(); ++i) keys.push_back({lowerName(entries[i].name), i, entries[i].info.isDir});
  std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
    if (a.isDir != b.isDir) return a.isDir;
    if (int c = a.lower.compare(b.lower); c != 0) return c < 0;
    return entries[a.index].name < entries[b.index].name;
  });
  std::vector<platform::DirEntry> sorted;
  sorted.reserve(entries.size());
  for (const Key& k : keys) sorted.push_back(std::move(entries[k.index]));
  entries.swap(sorted);
}

void appendInt(std::string& out, int64_t v) {
  char buf[24];
  int n = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
  out.append(buf, static_cast<size_t>(n));
}

}  // namespace

bool isLeftOutName(std::string_view name) {
  if (name.empty() || name[0] == '.' || name[0] == '$') return true;
  for (std::string_view s : {"desktop.ini", "System Volume Information", "pagefile.sys", "hiberfil.sys",
                             "swapfile.sys", "DumpStack.log.tmp"})
    if (equalsFold(name, s)) return true;
  return false;
}

void appendRFC3339(std::string& out, int64_t unixSeconds) {
  platform::LocalTime t = platform::localTime(unixSeconds);
  char buf[40];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                        t.second);
  out.append(buf, static_cast<size_t>(n));
  if (t.utcOffsetSeconds == 0) {
    out += 'Z';
    return;
  }
  int off = t.utcOffsetSeconds;
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  n = std::snprintf(buf, sizeof buf, "%c%02d:%02d", sign, off / 3600, (off / 60) % 60);
  out.append(buf, static_cast<size_t>(n));
}

std::vector<LocalItem> listDrives() {
  std::vector<LocalItem> items;
  std::string home = platform::homeDir();
  if (!home.empty()) {
    for (const char* place : kPlaces) {
      std::string p = path::join(home, place);
      platform::FileInfo info;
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

std::string defaultFolder() {
  std::string home = platform::homeDir();
  std::string downloads = path::join(home, "Downloads");
  platform::FileInfo info;
  return !platform::statPath(downloads, info) ? downloads : home;
}

Error listFolder(const std::string& rawPath, FolderListing& out) {
  out.path = path::clean(rawPath);
  std::string parent = path::dir(out.path);
  out.parent = parent == out.path ? kDrivesPath : parent;
  if (Error err = platform::readDir(out.path, [](std::string_view n) { return !isLeftOutName(n); }, out.entries)) return err;
  orderEntries(out.entries);
  return {};
}

std::string encodeFolderReply(const FolderListing& listing, int64_t freeBytes) {
  // The folder part of every item's path, escaped once: join(folder, "x")
  // without its "x" is the folder with exactly one separator after it.
  std::string prefix = path::join(listing.path, "x");
  prefix.pop_back();
  std::string escapedPrefix;
  appendJSONString(escapedPrefix, prefix);
  escapedPrefix.pop_back();  // the closing quote

  std::string out;
  size_t estimate = 96 + listing.path.size() * 2 + listing.parent.size();
  for (const auto& e : listing.entries) estimate += 2 * e.name.size() + escapedPrefix.size() + 96;
  out.reserve(estimate);

  out += "{\"current_path\":";
  appendJSONString(out, listing.path);
  out += ",\"free\":";
  appendInt(out, freeBytes);
  out += ",\"items\":[";
  std::string name;
  bool first = true;
  for (const auto& e : listing.entries) {
    if (!first) out += ',';
    first = false;
    name.clear();
    appendJSONString(name, e.name);
    out += "{\"name\":";
    out += name;
    out += ",\"path\":";
    out += escapedPrefix;
    out.append(name, 1, std::string::npos);
    out += e.info.isDir ? ",\"is_dir\":true,\"size\":0,\"mod_time\":\"" : ",\"is_dir\":false,\"size\":";
    if (!e.info.isDir) {
      appendInt(out, e.info.size);
      out += ",\"mod_time\":\"";
    }
    appendRFC3339(out, std::chrono::duration_cast<std::chrono::seconds>(e.info.modTime.time_since_epoch()).count());
    out += "\"}";
  }
  out += "],\"parent_path\":";
  appendJSONString(out, listing.parent);
  out += '}';
  return out;
}

}  // namespace marovane
