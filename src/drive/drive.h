// Drive metadata access: the one request function, listings and folder
// creation. Stateless; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/error.h"
#include "base/json_out.h"

namespace marovane {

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

apiFile apiFileFromJSON(const json& j);
DriveItem toItem(const apiFile& f);
ordered_json driveItemJSON(const DriveItem& item);

// One metadata call: bearer token, optional JSON body (keys ascending),
// optional decoded reply. Errors are the user's sentences.
Error driveCall(App& app, const std::string& method, const std::string& url, const json* body, json* out);
// The "message" of a Drive error document within the first 2,048 bytes of
// the body, or "". Does not close the response.
std::string driveErrorMessage(HttpResponse& resp);

// All entries of one Drive place, all pages.
Error listDriveChildren(App& app, const std::string& folderID, const std::string& location,
                        std::vector<DriveItem>& items);
// Creates a folder under parentID ("" = "root"); returns its ID.
Error createDriveFolder(App& app, const std::string& name, const std::string& parentID, std::string& newID);

}  // namespace marovane
