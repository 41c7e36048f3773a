// Download planning: a Drive selection turned into queue entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/error.h"

namespace marovane {

// A Drive entry named in a download request.
struct DriveRef {
  std::string id;
  std::string name;
  int64_t size = 0;
  bool isDir = false;
  std::string mimeType;  // "" when not told: a binary file or a folder
};


// Plans one Drive entry into the local folder: a file becomes one "waiting"
// entry (a Google document one that exports it in its Office format, or a
// "skipped" one saying why when its kind cannot be exported); a folder is walked depth first (Drive documents left out), its local
// folder created, and a folder that cannot be listed becomes one "failed"
// entry named "name/". Shortcuts in it are followed to their targets; a
// folder already walked in this plan (a shortcut loop) is not walked again.
// Blocks on Drive; run it off the request thread.
void enqueueDownload(App& app, const DriveRef& ref, const std::string& folder);
// Plans the selection into destDir off the request thread. BadInput when
// no local folder is open; the access token's error when not signed in.
Error startDownloads(App& app, std::vector<DriveRef> items, const std::string& destDir);

}  // namespace marovane
