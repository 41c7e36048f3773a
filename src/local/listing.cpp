#include "local/listing.h"

#include <algorithm>
#include <chrono>
#include <charconv>

#include "base/json_out.h"
#include "base/rfc3339.h"
#include "local/name_order.h"

namespace marovane {
namespace {

namespace path = platform::nativepath;

const char* const kPlaces[] = {"Desktop", "Downloads", "Documents", "Pictures", "Videos"};

void appendInt(std::string& out, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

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

std::string encodeDrivesReply(const std::vector<LocalItem>& items) {
  std::string out = "{\"current_path\":\"::drives\",\"items\":[";
  bool first = true;
  for (const LocalItem& item : items) {
    if (!first) out += ',';
    first = false;
    appendLocalItemJSON(out, item);
  }
  out += "],\"parent_path\":\"\"}";
  return out;
}

Error listFolder(const std::string& rawPath, FolderListing& out) {
  out.path = path::clean(rawPath);
  std::string parent = path::dir(out.path);
  out.parent = parent == out.path ? platform::kDrivesPath : parent;
  if (Error err = platform::readDir(out.path, [](std::string_view n) { return !platform::isHiddenName(n); }, out.entries)) return err;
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
  appendJSONString(out, platform::pathToText(listing.path));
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
    if (const std::string text = platform::pathToText(e.name); text == e.name) {
      out += escapedPrefix;
      out.append(name, 1, std::string::npos);
    } else {
      // A name that is not UTF-8 shows with U+FFFD; its path stays exact.
      appendJSONString(out, platform::pathToText(prefix + e.name));
    }
    out += e.isDir ? ",\"is_dir\":true,\"size\":0,\"mod_time\":\"" : ",\"is_dir\":false,\"size\":";
    if (!e.isDir) {
      appendInt(out, e.size);
      out += ",\"mod_time\":\"";
    }
    appendLocalTime(out, std::chrono::floor<std::chrono::seconds>(e.modTime.time_since_epoch()).count());
    out += "\"}";
  }
  out += "],\"parent_path\":";
  appendJSONString(out, platform::pathToText(listing.parent));
  out += '}';
  return out;
}

}  // namespace marovane
