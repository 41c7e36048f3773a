// The API's wire format: request bodies decoded into the domain's structs,
// and the domain's values encoded as reply records. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json_out.h"
#include "drive/drive.h"
#include "local/listing.h"
#include "transfer/download_plan.h"
#include "transfer/drop_registry.h"
#include "transfer/queue.h"
#include "transfer/link.h"
#include "update/update_check.h"

namespace marovane {

// The body of "/api/transfer/download": {"items": [{"id", "name", "size",
// "is_dir", "mime_type"}...], "dest_dir"}.
// Members may be missing or null; a member of the wrong type refuses the
// body (false).
bool decodeDownloadRequest(const std::string& body, std::vector<DriveRef>& items, std::string& destDir);

// The body of "/api/transfer/upload": {"paths": [text...], "folder_id"}.
// Members may be missing or null; a member of the wrong type refuses the
// body (false).
bool decodeUploadRequest(const std::string& body, std::vector<std::string>& paths, std::string& folderID);

// The body of "/api/transfer/drop/start": {"folder_id", "files": [{"path",
// "size"}...], "folders": [path...]}, paths as dropped ('/' between the
// pieces). Members may be missing or null; a member of the wrong type, or a
// negative size, refuses the body (false).
bool decodeDropRequest(const std::string& body, std::string& folderID, std::vector<DroppedFile>& files,
                       std::vector<std::string>& folders);

// The body of "/api/transfer/link". A body that cannot be decoded, or a
// member that is not text, leaves that member empty.
LinkRequest decodeLinkRequest(const std::string& body);

// The request bodies of "/api/drive/mkdir", "/api/drive/rename" and
// "/api/drive/delete". A body that is not a JSON object reads as {}; a member
// of the wrong type reads as absent; names come trimmed of white space.
struct MkdirRequest {
  std::string name, parentID;
};
struct RenameRequest {
  std::string fileID, name;
};
struct DeleteRequest {
  std::vector<std::string> fileIDs;
  bool permanent = false;
};
MkdirRequest decodeMkdirRequest(const std::string& body);
RenameRequest decodeRenameRequest(const std::string& body);
DeleteRequest decodeDeleteRequest(const std::string& body);

// Record order: id, name, mime_type, size, is_dir, is_google_doc,
// web_view_link, modified_time, can_download, then shortcut_target_id for
// shortcuts only.
ordered_json driveItemJSON(const DriveItem& item);

// A local entry's record, in field order: "name", "path", "is_dir",
// "size", "mod_time", then "kind", "free" and "total" only when set.
void appendLocalItemJSON(std::string& out, const LocalItem& item);

// The reply of "/api/local/list" for the Computer view.
std::string encodeDrivesReply(const std::vector<LocalItem>& items);
// The reply of "/api/local/list" for a folder, encoded once.
std::string encodeFolderReply(const FolderListing& listing, int64_t freeBytes);

// The compact JSON of one entry, in field order ("error_msg" left out when empty).
ordered_json transferItemJSON(const TransferJob& job, const TransferProgress& progress);
// The same bytes as encodeJSON(transferItemJSON(item)), appended directly.
void appendTransferItemJSON(std::string& out, const TransferJob& job, const TransferProgress& progress);
// The reply of "/api/transfer/queue", from one consistent snapshot of the
// queue: {"version", "paused", "items": [...] or null, "counts" by status,
// "totals" (files and bytes, cancelled ones left out), "conditions"}. Since
// a version, "changed" and "removed" instead of "items" when the queue can
// tell them; else the full form.
std::string encodeQueueReply(TransferQueue& queue, std::optional<uint64_t> since = {});

// The reply of "/api/update/check": {"available": false, "current": ...}
// without a release, else the release's notes, url and version too.
json updateCheckJSON(const std::optional<UpdateRelease>& release);

}  // namespace marovane
