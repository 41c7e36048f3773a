// Upload planning: local paths turned into queue entries and Drive folders.
#pragma once

#include <string>
#include <vector>

#include "app/app.h"
#include "base/error.h"

namespace marovane {

// Plans one local path into a Drive folder ("" = top of My Drive): a file
// becomes a "waiting" entry; a folder becomes a new Drive folder and its
// entries are planned in name order (platform::isHiddenName left out, as
// the listing leaves them out). A
// folder already entered in this walk is not entered again. Blocks on Drive
// and the disk; run it off the request thread.
// folderPath is the folder as the user sees it ("Drive của tôi/Ảnh"); each
// entry shows the path of the folder it goes into as its destination
// ("Google Drive" when no path is given).
void enqueueUpload(App& app, const std::string& path, const std::string& folderID,
                   const std::string& folderPath = {});

// Plans the paths into the Drive folder off the request thread; the access
// token's error when not signed in.
Error startUploads(App& app, std::vector<std::string> paths, const std::string& folderID,
                   const std::string& folderPath = {});

}  // namespace marovane
