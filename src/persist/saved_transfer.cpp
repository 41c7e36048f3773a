#include "persist/saved_transfer.h"

#include <cstdio>

#include "base/rfc3339.h"
#include "platform/platform.h"

namespace marovane {
namespace {

using namespace std::chrono;

constexpr const char* kZeroInstant = "0001-01-01T00:00:00Z";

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
  return formatRFC3339(t, 0);
}

bool parseTime(const std::string& s, system_clock::time_point& t) {
  WallTime read;
  if (!parseRFC3339(s, read)) return false;
  // The clock holds about 292 years either side of 1970; the zero instant
  // of year 1 and anything else beyond that reads as unset. Judged on the
  // instant itself, so that what formatTime writes always reads back.
  t = read == WallTime::min() || read == WallTime::max() ? system_clock::time_point{} : read;
  return true;
}

SavedTransfer toSaved(const TransferItem& item) {
  SavedTransfer t;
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
  t.ExportMime = item.exportMime;
  t.UpdateID = item.updateID;
  t.Account = item.account;
  const TransferStatus s = item.status();
  // Other holds are judged afresh when the queue comes back.
  if (isFinished(s) || (s == TransferStatus::Held && item.holdReason() == HoldReason::User)) {
    t.Status = statusText(s);
    t.Hold = holdReasonText(item.holdReason());
    t.ErrorMsg = item.ErrorMsg;
  }
  if (item.sourceDevice != 0 || item.sourceInode != 0)
    t.SourceID = std::to_string(item.sourceDevice) + ":" + std::to_string(item.sourceInode);
  return t;
}

ordered_json savedTransferJSON(const SavedTransfer& t) {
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
  putText(j, "source_id", t.SourceID);
  putText(j, "export_mime", t.ExportMime);
  putText(j, "update_id", t.UpdateID);
  putText(j, "account", t.Account);
  putText(j, "status", t.Status);
  putText(j, "hold", t.Hold);
  putText(j, "error_msg", t.ErrorMsg);
  return j;
}

bool decodeSavedTransfers(const std::string& bytes, std::vector<SavedTransfer>& out, std::string& reason) {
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
    SavedTransfer t;
    std::string modTime;
    bool ok = e.is_object() && getText(e, "id", t.ID) && getText(e, "direction", t.Direction) &&
              getText(e, "name", t.Name) && getText(e, "source", t.Source) &&
              getText(e, "destination", t.Destination) && getInt(e, "total_bytes", t.TotalBytes) &&
              getInt(e, "done_bytes", t.DoneBytes) && getText(e, "file_id", t.FileID) &&
              getText(e, "local_path", t.LocalPath) && getText(e, "folder_id", t.FolderID) &&
              getText(e, "session_url", t.SessionURL) && getText(e, "local_mod_time", modTime) &&
              getText(e, "drive_modified", t.DriveModified) && getText(e, "resource_key", t.ResourceKey) && getText(e, "source_id", t.SourceID) &&
              getText(e, "export_mime", t.ExportMime) && getText(e, "update_id", t.UpdateID) && getText(e, "account", t.Account) && getText(e, "status", t.Status) &&
              getText(e, "hold", t.Hold) && getText(e, "error_msg", t.ErrorMsg);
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

bool parseSourceID(const std::string& text, uint64_t& device, uint64_t& inode) {
  device = inode = 0;
  if (text.empty()) return true;
  unsigned long long d = 0, i = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%llu:%llu%c", &d, &i, &tail) != 2) return false;
  device = d;
  inode = i;
  return true;
}

std::string savedTransferFault(const SavedTransfer& t) {
  uint64_t device = 0, inode = 0;
  if (!parseSourceID(t.SourceID, device, inode)) return "mã nhận diện tệp nguồn không đúng dạng";
  // A relative or empty path would be taken from the working directory.
  const std::string& local = t.Direction == "download" ? t.Destination : t.LocalPath;
  if (t.Direction != "download" && t.Direction != "upload") return "hướng truyền không rõ";
  if (!platform::nativepath::isAbs(local)) return "đường dẫn trên máy không phải đường dẫn đầy đủ";
  if (t.TotalBytes < 0 || t.DoneBytes < 0 || (t.TotalBytes > 0 && t.DoneBytes > t.TotalBytes))
    return "kích thước không hợp lệ";
  if (t.Direction == "download" && t.FileID.empty()) return "thiếu mã tệp trên Drive";
  if (!t.Status.empty() && !statusFromText(t.Status)) return "trạng thái không rõ";
  if (!holdReasonFromText(t.Hold)) return "lý do tạm giữ không rõ";
  return {};
}

}  // namespace marovane
