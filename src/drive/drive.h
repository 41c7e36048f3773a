// Drive metadata access: the one request function, listings and folder
// creation. Stateless; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "base/error.h"
#include "base/json_out.h"

namespace marovane {

inline constexpr const char* kFolderMime = "application/vnd.google-apps.folder";
inline constexpr const char* kGoogleAppsPrefix = "application/vnd.google-apps.";

// A Drive file resource as read.
struct apiFile {
  std::string ID, Name, MimeType, Size, WebViewLink, ModifiedTime;
  std::optional<bool> CanDownload;  // capabilities.canDownload
};

// One Drive entry as the page receives it.
struct DriveItem {
  std::string ID, Name, MimeType;
  int64_t Size = 0;
  bool IsDir = false, IsGoogleDoc = false;
  std::string WebViewLink, ModifiedTime;
  bool CanDownload = true;
};

// Members of the wrong type read as absent.
apiFile apiFileFromJSON(const json& j);
DriveItem toItem(const apiFile& f);
// Record order: id, name, mime_type, size, is_dir, is_google_doc,
// web_view_link, modified_time, can_download.
ordered_json driveItemJSON(const DriveItem& item);

// The leading decimal integer of s (optional sign); 0 when there is none or
// it does not fit.
int64_t leadingInt64(std::string_view s);
// The text member key of an object, or "" (absent, wrong type, not an object).
std::string jsonText(const json& j, const char* key);

// app.config.driveAPI + path, then "?" and the query form-encoded with keys in
// ascending order (nothing appended when the query is empty).
std::string driveURL(const App& app, const std::string& path,
                     const std::map<std::string, std::string>& query = {});

// One metadata call: bearer token, optional JSON body (keys ascending),
// optional reply decoded while it streams in (null reads as {}). Errors are
// the user's sentences; a failure to reach Drive, or a body cut while read,
// has ErrorKind::Network; an error status has ErrorKind::Http (NotFound for
// 404) with Google's "reason".
Error driveCall(App& app, const std::string& method, const std::string& url, const json* body, json* out);
// An error for a response with an error status: lead followed by the
// "message" of Google's error document within the first 2,048 bytes of the
// body (nothing when there is none), with the status and Google's "reason".
// Does not close the response.
Error driveStatusError(HttpResponse& resp, const std::string& lead);
// Decodes the first JSON value of a body as it streams in.
Error decodeJSONReply(HttpResponse& resp, json& out);

// All entries of one Drive place, all pages. On failure items is left empty.
Error listDriveChildren(App& app, const std::string& folderID, const std::string& location,
                        std::vector<DriveItem>& items);
// The request bodies of "/api/drive/mkdir", "/api/drive/rename" and
// "/api/drive/delete". A body that is not a JSON object reads as {}; a member
// of the wrong type reads as absent; names come trimmed of white space.
struct mkdirRequest {
  std::string name, parentID;
};
struct renameRequest {
  std::string fileID, name;
};
struct deleteRequest {
  std::vector<std::string> fileIDs;
  bool permanent = false;
};
mkdirRequest decodeMkdirRequest(const std::string& body);
renameRequest decodeRenameRequest(const std::string& body);
deleteRequest decodeDeleteRequest(const std::string& body);

// Creates a folder under parentID ("" = "root"); returns its ID ("" on failure).
Error createDriveFolder(App& app, const std::string& name, const std::string& parentID, std::string& newID);

}  // namespace marovane
