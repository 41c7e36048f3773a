#include "persist/saved_transfer.h"

#include <cstdio>

#include "platform/platform.h"

namespace marovane {
namespace {

using namespace std::chrono;

constexpr const char* kZeroInstant = "0001-01-01T00:00:00Z";

bool digits(const std::string& s, size_t pos, size_t n, int& value) {
  if (pos + n > s.size()) return false;
  value = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

void putText(ordered_json& j, const char* key, const std::string& value) {
  if (!value.empty()) j[key] = value;
}

bool getText(const json& j, const char* key, std::string& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool getInt(const json& j, const char* key, int64_t& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  if (!it->is_number_integer()) return false;
  out = it->get<int64_t>();
  return true;
}

}  // namespace

std::string formatTime(system_clock::time_point t) {
  if (t == system_clock::time_point{}) return kZeroInstant;
  auto ns = duration_cast<nanoseconds>(t.time_since_epoch());
  auto day = floor<days>(ns);
  year_month_day ymd{sys_days{day}};
  hh_mm_ss<nanoseconds> tod{ns - day};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(tod.hours().count()), static_cast<int>(tod.minutes().count()),
                static_cast<int>(tod.seconds().count()));
  std::string out = buf;
  if (auto frac = tod.subseconds().count(); frac > 0) {
    std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(frac));
    std::string f = buf;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  return out + "Z";
}

bool parseTime(const std::string& s, system_clock::time_point& t) {
  int y, mo, d, h, mi, sec;
  if (!digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || s[10] != 'T' || !digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) ||
      s[16] != ':' || !digits(s, 17, 2, sec))
    return false;
  size_t pos = 19;
  int64_t frac = 0;
  if (s[pos] == '.') {
    size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    size_t n = pos - start;
    if (n == 0 || n > 9) return false;
    int v;
    digits(s, start, n, v);
    frac = v;
    for (size_t k = n; k < 9; ++k) frac *= 10;
  }
  int offsetMinutes = 0;
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om))
      return false;
    offsetMinutes = (s[pos] == '-' ? -1 : 1) * (oh * 60 + om);
    pos += 6;
  } else {
    return false;
  }
  year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (pos != s.size() || !ymd.ok() || h > 23 || mi > 59 || sec > 60) return false;
  // The clock holds about 292 years either side of 1970; the zero instant
  // of year 1 and anything else beyond that reads as unset. Judged on the
  // instant itself, so that what formatTime writes always reads back.
  const long long secs = static_cast<long long>(sys_days{ymd}.time_since_epoch().count()) * 86400LL +
                         h * 3600LL + mi * 60LL + sec - offsetMinutes * 60LL;
  const long long lo = duration_cast<seconds>(system_clock::time_point::min().time_since_epoch()).count() + 1;
  const long long hi = duration_cast<seconds>(system_clock::time_point::max().time_since_epoch()).count() - 1;
  if (secs < lo || secs > hi) {
    t = {};
    return true;
  }
  t = system_clock::time_point{duration_cast<system_clock::duration>(seconds{secs} + nanoseconds{frac})};
  return true;
}

savedTransfer toSaved(const TransferItem& item) {
  savedTransfer t;
  t.ID = item.ID;
  t.Direction = item.Direction;
  t.Name = item.Name;
  t.Source = item.Source;
  t.Destination = item.Destination;
  t.TotalBytes = item.TotalBytes;
  t.DoneBytes = item.DoneBytes;
  t.FileID = item.fileID;
  t.LocalPath = item.localPath;
  t.FolderID = item.folderID;
  t.SessionURL = item.sessionURL;
  t.LocalModTime = item.localModTime;
  t.DriveModified = item.driveModified;
  t.ResourceKey = item.resourceKey;
  return t;
}

ordered_json savedTransferJSON(const savedTransfer& t) {
  ordered_json j = ordered_json::object();
  j["id"] = t.ID;
  j["direction"] = t.Direction;
  j["name"] = t.Name;
  j["source"] = t.Source;
  // Local paths in their lossless text form (a Linux name may not be UTF-8).
  j["destination"] = t.Direction == "download" ? platform::pathToText(t.Destination) : t.Destination;
  j["total_bytes"] = t.TotalBytes;
  j["done_bytes"] = t.DoneBytes;
  putText(j, "file_id", t.FileID);
  putText(j, "local_path", platform::pathToText(t.LocalPath));
  putText(j, "folder_id", t.FolderID);
  putText(j, "session_url", t.SessionURL);
  j["local_mod_time"] = formatTime(t.LocalModTime);
  putText(j, "drive_modified", t.DriveModified);
  putText(j, "resource_key", t.ResourceKey);
  return j;
}

bool decodeSavedTransfers(const std::string& bytes, std::vector<savedTransfer>& out, std::string& reason) {
  json doc = json::parse(bytes, nullptr, false);
  if (doc.is_discarded()) {
    reason = "không phải JSON hợp lệ";
    return false;
  }
  if (doc.is_null()) return true;
  if (!doc.is_array()) {
    reason = "không phải một danh sách";
    return false;
  }
  for (const auto& e : doc) {
    savedTransfer t;
    std::string modTime;
    bool ok = e.is_object() && getText(e, "id", t.ID) && getText(e, "direction", t.Direction) &&
              getText(e, "name", t.Name) && getText(e, "source", t.Source) &&
              getText(e, "destination", t.Destination) && getInt(e, "total_bytes", t.TotalBytes) &&
              getInt(e, "done_bytes", t.DoneBytes) && getText(e, "file_id", t.FileID) &&
              getText(e, "local_path", t.LocalPath) && getText(e, "folder_id", t.FolderID) &&
              getText(e, "session_url", t.SessionURL) && getText(e, "local_mod_time", modTime) &&
              getText(e, "drive_modified", t.DriveModified) && getText(e, "resource_key", t.ResourceKey);
    if (ok && !modTime.empty()) ok = parseTime(modTime, t.LocalModTime);
    t.LocalPath = platform::pathFromText(t.LocalPath);
    if (t.Direction == "download") t.Destination = platform::pathFromText(t.Destination);
    if (!ok) {
      reason = "mục thứ " + std::to_string(out.size() + 1) + " không đúng dạng";
      return false;
    }
    out.push_back(std::move(t));
  }
  return true;
}

}  // namespace marovane
