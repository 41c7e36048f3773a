// Download planning: a Drive selection turned into queue entries.
#pragma once

#include <string>

#include "app/app.h"

namespace marovane {

// Plans one Drive entry into the local folder: a file becomes one "waiting"
// entry; a folder is walked depth first (Drive documents left out), its local
// folder created, and a folder that cannot be listed becomes one "failed"
// entry named "name/". Blocks on Drive; run it off the request thread.
void enqueueDownload(App& app, const std::string& id, const std::string& name, int64_t size, bool isDir,
                     const std::string& folder);
// "Downloads" in the home folder when it is a folder, else the home folder.
std::string defaultDownloadDir();
// True when the path (links followed) names a folder.
bool dirExists(const std::string& path);

}  // namespace marovane
