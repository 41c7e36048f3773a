/*
 * Turns a queue entry into a JSON record and back, and judges whether a record read back can be
 * run. On saving, toSaved flattens a job and its progress into a SavedTransfer and
 * savedTransferJSON writes it out. On restoring, decodeSavedTransfers rebuilds the records from
 * the file's bytes, and savedTransferFault then judges them one by one. Decoding checks only the
 * JSON types and the time, so directions, sizes, states and identities must pass that second step
 * before a caller relies on them.
 */
#include "persist/saved_transfer.h"

#include <cstdio>

#include "base/rfc3339.h"
#include "platform/paths.h"

namespace marovane {
namespace {

using namespace std::chrono;

// Lies outside the clock's range, so parseTime turns it back into the epoch, the mark of an unset
// time.
constexpr const char* kZeroInstant = "0001-01-01T00:00:00Z";

void putText(ordered_json& j, const char* key, const std::string& value) {
  if (!value.empty()) j[key] = value;
}

// A missing or null key succeeds and leaves out as it was, which is how texts dropped by putText
// come back empty. Only a value of another type fails.
bool getText(const json& j, const char* key, std::string& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// Same rule as getText for a missing or null key. A number written with a fraction is refused: 5
// is read, 5.0 is not.
bool getInt(const json& j, const char* key, int64_t& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  if (!it->is_number_integer()) return false;
  out = it->get<int64_t>();
  return true;
}

}  // namespace

std::string formatTime(system_clock::time_point t) {
  // The epoch itself means unset, so a real time of exactly 1970-01-01T00:00:00Z is also written
  // as year 1.
  if (t == system_clock::time_point{}) return kZeroInstant;
  return formatRFC3339(t, 0);
}

// Fails, leaving t untouched, only when the text is not RFC 3339. A time the clock cannot hold
// still succeeds, so it does not make the whole file undecodable.
bool parseTime(const std::string& s, system_clock::time_point& t) {
  WallTime read;
  if (!parseRFC3339(s, read)) return false;
  // The clock holds about 292 years either side of 1970; the zero instant
  // of year 1 and anything else beyond that reads as unset. Judged on the
  // instant itself, so that what formatTime writes always reads back.
  t = read == WallTime::min() || read == WallTime::max() ? system_clock::time_point{} : read;
  return true;
}

SavedTransfer toSaved(const TransferJob& job, const TransferProgress& progress) {
  SavedTransfer t;
  t.id = job.id;
  t.direction = job.direction;
  t.name = job.name;
  t.source = job.source;
  t.destination = progress.destination;
  t.totalBytes = progress.totalBytes;
  t.doneBytes = progress.doneBytes;
  t.fileID = job.fileID;
  t.localPath = job.localPath;
  t.folderID = job.folderID;
  t.sessionURL = progress.sessionURL;
  t.localModTime = progress.localModTime;
  t.driveModified = progress.driveModified;
  t.resourceKey = job.resourceKey;
  t.exportMime = job.exportMime;
  t.updateID = progress.updateID;
  t.account = progress.account;
  t.settlingFile = progress.settlingFile;
  const TransferStatus s = progress.status();
  // Other holds are judged afresh when the queue comes back, and a download
  // not yet on the disk runs again, to check the file it left.
  if ((isFinished(s) && !progress.settling()) ||
      (s == TransferStatus::Held && progress.holdReason() == HoldReason::User)) {
    // Without these three texts the entry comes back as Waiting in restoreQueue. A finished entry
    // that is still settling takes that path too.
    t.status = statusText(s);
    t.hold = holdReasonText(progress.holdReason());
    t.errorMsg = progress.errorMsg;
  }
  // Both numbers at 0 mean an unknown identity and leave the text empty, which parseSourceID reads
  // back as 0 and 0.
  if (job.sourceDevice != 0 || job.sourceInode != 0)
    t.sourceID = std::to_string(job.sourceDevice) + ":" + std::to_string(job.sourceInode);
  return t;
}

// Keys keep the order in which they are set here. saveQueue compares the encoded text with the
// last one, so the same records must always give the same bytes.
ordered_json savedTransferJSON(const SavedTransfer& t) {
  ordered_json j = ordered_json::object();
  j["id"] = t.id;
  j["direction"] = t.direction;
  j["name"] = t.name;
  j["source"] = t.source;
  // Local paths in their lossless text form (a Linux name may not be UTF-8).
  j["destination"] = t.direction == "download" ? platform::pathToText(t.destination) : t.destination;
  j["total_bytes"] = t.totalBytes;
  j["done_bytes"] = t.doneBytes;
  putText(j, "file_id", t.fileID);
  putText(j, "local_path", platform::pathToText(t.localPath));
  putText(j, "folder_id", t.folderID);
  putText(j, "session_url", t.sessionURL);
  j["local_mod_time"] = formatTime(t.localModTime);
  putText(j, "drive_modified", t.driveModified);
  putText(j, "resource_key", t.resourceKey);
  putText(j, "source_id", t.sourceID);
  putText(j, "export_mime", t.exportMime);
  putText(j, "update_id", t.updateID);
  putText(j, "account", t.account);
  putText(j, "settling_file", t.settlingFile);
  putText(j, "status", t.status);
  putText(j, "hold", t.hold);
  putText(j, "error_msg", t.errorMsg);
  return j;
}

// One badly typed record fails the whole file, and out then still holds the records before it.
// Pass an empty out, since its size also numbers the faulty record in the reason.
bool decodeSavedTransfers(const std::string& bytes, std::vector<SavedTransfer>& out, std::string& reason) {
  // With exceptions turned off, broken JSON, including an empty file, yields a discarded value.
  json doc = json::parse(bytes, nullptr, false);
  if (doc.is_discarded()) {
    reason = "không phải JSON hợp lệ";
    return false;
  }
  // A bare null counts as an empty list.
  if (doc.is_null()) return true;
  if (!doc.is_array()) {
    reason = "không phải một danh sách";
    return false;
  }
  for (const auto& e : doc) {
    SavedTransfer t;
    std::string modTime;
    bool ok = e.is_object() && getText(e, "id", t.id) && getText(e, "direction", t.direction) &&
              getText(e, "name", t.name) && getText(e, "source", t.source) &&
              getText(e, "destination", t.destination) && getInt(e, "total_bytes", t.totalBytes) &&
              getInt(e, "done_bytes", t.doneBytes) && getText(e, "file_id", t.fileID) &&
              getText(e, "local_path", t.localPath) && getText(e, "folder_id", t.folderID) &&
              getText(e, "session_url", t.sessionURL) && getText(e, "local_mod_time", modTime) &&
              getText(e, "drive_modified", t.driveModified) && getText(e, "resource_key", t.resourceKey) && getText(e, "source_id", t.sourceID) &&
              getText(e, "export_mime", t.exportMime) && getText(e, "update_id", t.updateID) && getText(e, "account", t.account) &&
              getText(e, "settling_file", t.settlingFile) && getText(e, "status", t.status) &&
              getText(e, "hold", t.hold) && getText(e, "error_msg", t.errorMsg);
    // A missing time stays unset, while a malformed one refuses the record.
    if (ok && !modTime.empty()) ok = parseTime(modTime, t.localModTime);
    t.localPath = platform::pathFromText(t.localPath);
    // The direction decides whether destination is a local path, mirroring savedTransferJSON. For
    // an upload the text is kept as written.
    if (t.direction == "download") t.destination = platform::pathFromText(t.destination);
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
  // The trailing %c catches anything after the second number: "12:34" converts two items and
  // passes, "12:34x" converts three and "12" only one, so both are refused with device and inode
  // left at 0.
  if (std::sscanf(text.c_str(), "%llu:%llu%c", &d, &i, &tail) != 2) return false;
  device = d;
  inode = i;
  return true;
}

std::string savedTransferFault(const SavedTransfer& t) {
  uint64_t device = 0, inode = 0;
  if (!parseSourceID(t.sourceID, device, inode)) return "mã nhận diện tệp nguồn không đúng dạng";
  // The settling file's identity uses the same "device:inode" form, so the same parser checks it;
  // the numbers themselves are not used here.
  if (!parseSourceID(t.settlingFile, device, inode)) return "mã nhận diện tệp đã tải không đúng dạng";
  // A relative or empty path would be taken from the working directory.
  const std::string& local = t.direction == "download" ? t.destination : t.localPath;
  if (t.direction != "download" && t.direction != "upload") return "hướng truyền không rõ";
  if (!platform::nativepath::isAbs(local)) return "đường dẫn trên máy không phải đường dẫn đầy đủ";
  // A total of 0 sets no upper limit: 500 bytes done of 0 passes, 500 of 400 does not.
  if (t.totalBytes < 0 || t.doneBytes < 0 || (t.totalBytes > 0 && t.doneBytes > t.totalBytes))
    return "kích thước không hợp lệ";
  if (t.direction == "download" && t.fileID.empty()) return "thiếu mã tệp trên Drive";
  if (!t.status.empty() && !statusFromText(t.status)) return "trạng thái không rõ";
  // Unlike the status, an empty hold is not excused here. restoreQueue dereferences both lookups
  // without testing them, so these two checks must stay.
  if (!holdReasonFromText(t.hold)) return "lý do tạm giữ không rõ";
  return {};
}

}  // namespace marovane
