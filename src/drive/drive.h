// Drive items as read and shown, and the operations on them: listings,
// search, folder creation, rename, share, delete. Stateless; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "base/error.h"
#include "base/json_out.h"
#include "drive/drive_request.h"

namespace marovane {

inline constexpr const char* kFolderMime = "application/vnd.google-apps.folder";
inline constexpr const char* kGoogleAppsPrefix = "application/vnd.google-apps.";
inline constexpr const char* kShortcutMime = "application/vnd.google-apps.shortcut";

// What a Google document downloads as: Office formats, and PDF for
// drawings. Null for kinds Drive cannot export as a file (forms, sites,
// maps, scripts…).
struct ExportFormat {
  const char* mimeType;
  const char* extension;  // with its dot
};
const ExportFormat* exportFormatFor(const std::string& googleMimeType);
// The kind of a Google document in the user's words ("Google Biểu mẫu"),
// for an entry that cannot be exported.
std::string googleKindName(const std::string& googleMimeType);

// A Drive file resource as read.
struct ApiFile {
  std::string id, name, mimeType, size, webViewLink, modifiedTime;
  std::optional<bool> canDownload;  // capabilities.canDownload
  std::string resourceKey;
  // shortcutDetails of a shortcut
  std::string targetID, targetMimeType, targetResourceKey;
};

// One Drive entry as the page receives it.
struct DriveItem {
  std::string id, name, mimeType;
  int64_t size = 0;
  bool isDir = false, isGoogleDoc = false;
  std::string webViewLink, modifiedTime;
  bool canDownload = true;
  // A shortcut: the item it points to, which opening and downloading use
  // (id stays the shortcut's own, for rename and delete). Kind and type are
  // the target's.
  std::string shortcutTarget;
};

// Members of the wrong type read as absent.
ApiFile apiFileFromJSON(const json& j);
DriveItem toItem(const ApiFile& f);
// Remembers the resource keys a file resource carries (its own, and its
// shortcut target's).
void rememberResourceKeys(App& app, const ApiFile& f);

// The leading decimal integer of s (optional sign); 0 when there is none or
// it does not fit.
int64_t leadingInt64(std::string_view s);
// The text member key of an object, or "" (absent, wrong type, not an object).
std::string jsonText(const json& j, const char* key);

// A name search hit with the id and name of the folder that holds it (the
// name empty when it could not be read, or past the lookups allowed).
struct DriveSearchHit {
  DriveItem item;
  std::string parentID, parentName;
};
// Up to 100 entries of the user's Drive (shared drives included) whose name
// contains text, not trashed.
Error searchDriveNames(App& app, const std::string& text, std::vector<DriveSearchHit>& hits);

// All entries of one Drive place, all pages. On failure items is left empty.
Error listDriveChildren(App& app, const std::string& folderID, const std::string& location,
                        std::vector<DriveItem>& items);

// The account's name, address and storage figures (0 when not told).
struct DriveAbout {
  std::string name, email;
  int64_t limit = 0, usage = 0;
};
Error driveAbout(App& app, DriveAbout& out);
Error renameDriveItem(App& app, const std::string& fileID, const std::string& name);
// Lets anyone with the link read the item; link is its web address.
Error shareDriveItem(App& app, const std::string& fileID, std::string& link);
// Moves each item to the bin, or deletes it for good; the error holds every
// failure's sentence, one a line.
Error deleteDriveItems(App& app, const std::vector<std::string>& fileIDs, bool permanent);

// Creates a folder under parentID ("" = "root"), with that modification
// time when one is given; returns its id ("" on failure).
Error createDriveFolder(App& app, const std::string& name, const std::string& parentID, std::string& newID,
                        std::chrono::system_clock::time_point modified = {});

// An item found by its exact name in a folder.
struct NamedItem {
  std::string id, mimeType, md5;
  int64_t size = -1;  // -1 when Drive gives none (folders, Google documents)
};
// The items named exactly `name` in parentID ("" = "root"), not in the bin.
Error findNamedItems(App& app, const std::string& parentID, const std::string& name, std::vector<NamedItem>& out);

}  // namespace marovane
