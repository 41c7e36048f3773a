/*
 * Turns a pasted link into queue entries. The link yields an ID, Drive yields the metadata for it,
 * and each check that can refuse the request runs before anything is queued. A file is queued and
 * saved within the call, while a folder is handed to a background task, so the caller gets its
 * answer before the folder is planned.
 */
#include "transfer/link.h"

#include "drive/drive.h"
#include "persist/persist.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "transfer/download_plan.h"
#include "transfer/link_id.h"

namespace marovane {

namespace {

// Calls itself at most once, with followShortcut false. On success meta then describes the target,
// so the caller goes on with the target's ID, name and size rather than the shortcut's.
Error linkMetadata(App& app, const std::string& id, json& meta, bool followShortcut = true) {
  const DriveQuery query = {{"fields",
                             "id,name,mimeType,size,webViewLink,modifiedTime,capabilities/canDownload,resourceKey,"
                             "shortcutDetails(targetId,targetMimeType,targetResourceKey)"}};
  if (Error err = driveCall(app, fileRequest(app, "GET", id, query), nullptr, &meta)) return err;
  const ApiFile file = apiFileFromJSON(meta);
  rememberResourceKeys(app, file);
  // A link to a shortcut means what it points to; Drive has no shortcut to
  // a shortcut, so one step is enough (and a loop cannot form).
  if (!followShortcut || file.mimeType != kShortcutMime || file.targetID.empty()) return {};
  json target;
  if (Error err = linkMetadata(app, file.targetID, target, false)) return err;
  meta = std::move(target);
  return {};
}

}  // namespace

Error startLinkDownload(App& app, const LinkRequest& request, LinkDownload& out) {
  const std::string id = parseDriveID(request.link);
  if (id.empty())
    return Error::badInput(
        "Link không hợp lệ. Hãy dán link dạng drive.google.com/file/d/\u2026 hoặc "
        "drive.google.com/drive/folders/\u2026");
  std::string dest = request.destDir;
  // Settled and checked before Drive is asked, so a folder that does not exist costs no request.
  if (dest.empty() || dest == platform::kDrivesPath) dest = platform::defaultDownloadFolder();
  dest = platform::userFolder(dest);
  if (!platform::isDirectory(dest)) return Error::badInput("Thư mục lưu không tồn tại: " + dest);

  // A link holding "/file/d/ABC/view?resourcekey=K" gives ID ABC and key K. The key is remembered
  // before the metadata request is made.
  app.resourceKeys.remember(id, parseResourceKey(request.link));
  json meta;
  if (Error err = linkMetadata(app, id, meta)) {
    // Drive also answers "not found" for an item this account may not see, hence the two causes in
    // the message. Other errors go back unchanged.
    if (err.isNotFound())
      return err.withMessage(
          "Không tìm thấy file. Link có thể sai, hoặc tài khoản Google đang đăng nhập chưa được "
          "chia sẻ quyền xem file này.");
    return err;
  }
  const DriveItem item = toItem(apiFileFromJSON(meta));
  // Only a document without an export format stops here.
  if (item.isGoogleDoc && !exportFormatFor(item.mimeType))
    return Error::badInput("\"" + item.name + "\" là " + googleKindName(item.mimeType) +
                           ", không tải về được thành tệp. Hãy mở trên web.");
  if (!item.canDownload)
    return Error::refused("Chủ sở hữu đã tắt quyền tải xuống cho \"" + item.name + "\".");
  if (item.isDir) {
    // item and dest are captured by value because this function returns while the task may still
    // be running.
    app.tasks.spawn([&app, item, dest] {
      enqueueDownload(app, {item.id, item.name, item.size, true, item.mimeType}, dest);
      saveQueue(app);
    });
  } else {
    // Queued and saved before the page hears of it.
    enqueueDownload(app, {item.id, item.name, item.size, false, item.mimeType}, dest);
    saveQueue(app);
  }
  // Filled in only on success. For a folder, success means the task was started, not that the
  // folder could be listed.
  out = {dest, item.isDir, item.name, item.size};
  return {};
}

}  // namespace marovane
