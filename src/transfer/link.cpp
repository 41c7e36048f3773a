#include "transfer/link.h"

#include "app/handlers.h"
#include "app/reply.h"
#include "drive/drive.h"
#include "net/http_client.h"
#include "transfer/planning.h"

namespace marovane {

linkRequest decodeLinkRequest(const std::string& body) {
  json doc = json::parse(body, nullptr, false);
  return {jsonText(doc, "link"), jsonText(doc, "dest_dir")};
}

namespace {

Error linkMetadata(App& app, const std::string& id, json& meta, bool followShortcut = true) {
  const std::string url =
      app.config.driveAPI + "/drive/v3/files/" + pathEscape(id) + "?supportsAllDrives=true&fields=" +
      queryEscape(
          "id,name,mimeType,size,webViewLink,modifiedTime,capabilities/canDownload,resourceKey,"
          "shortcutDetails(targetId,targetMimeType,targetResourceKey)");
  if (Error err = driveCall(app, "GET", url, nullptr, &meta)) return err;
  const apiFile file = apiFileFromJSON(meta);
  rememberResourceKeys(app, file);
  // A link to a shortcut means what it points to; Drive has no shortcut to
  // a shortcut, so one step is enough (and a loop cannot form).
  if (!followShortcut || file.MimeType != kShortcutMime || file.TargetID.empty()) return {};
  json target;
  if (Error err = linkMetadata(app, file.TargetID, target, false)) return err;
  meta = std::move(target);
  return {};
}

}  // namespace

void handleDownloadLink(App& app, const httplib::Request& req, httplib::Response& res) {
  const linkRequest body = decodeLinkRequest(req.body);
  const std::string id = parseDriveID(body.link);
  if (id.empty()) {
    writeError(res, 400,
               "Link không hợp lệ. Hãy dán link dạng drive.google.com/file/d/\u2026 hoặc "
               "drive.google.com/drive/folders/\u2026");
    return;
  }
  std::string dest = body.destDir;
  if (dest.empty() || dest == "::drives") dest = defaultDownloadDir();
  // A bare drive ("D:") means its root.
  dest = (dest.size() == 2 && dest[1] == ':') ? dest + platform::kPathSeparator
                                              : platform::nativepath::clean(dest);
  if (!dirExists(dest)) {
    writeError(res, 400, "Thư mục lưu không tồn tại: " + dest);
    return;
  }

  app.resourceKeys.remember(id, parseResourceKey(body.link));
  json meta;
  if (Error err = linkMetadata(app, id, meta)) {
    if (err.isNotFound()) {
      writeError(
          res, 502,
          "Không tìm thấy file. Link có thể sai, hoặc tài khoản Google đang đăng nhập chưa được chia sẻ "
          "quyền xem file này.");
    } else {
      writeError(res, 502, err);
    }
    return;
  }
  const DriveItem item = toItem(apiFileFromJSON(meta));
  if (item.IsGoogleDoc) {
    writeError(
        res, 400,
        "\"" + item.Name +
            "\" là Google Docs/Sheets/Slides, không tải trực tiếp được. Hãy mở trên web và chọn Tải xuống.");
    return;
  }
  if (!item.CanDownload) {
    writeError(res, 403, "Chủ sở hữu đã tắt quyền tải xuống cho \"" + item.Name + "\".");
    return;
  }
  app.tasks.spawn(
      [&app, item, dest] { enqueueDownload(app, item.ID, item.Name, item.Size, item.IsDir, dest); });
  writeJSON(res, json{{"dest_dir", dest}, {"is_dir", item.IsDir}, {"name", item.Name}, {"size", item.Size}});
}

}  // namespace marovane
