// The update check: the publisher's manifest, compared with appVersion.
#pragma once

#include <chrono>

#include "app/app.h"
#include "base/error.h"
#include "base/json_out.h"

namespace marovane {

// The whole check, connection to last body byte.
inline constexpr std::chrono::milliseconds kUpdateCheckLimit{15000};

// The reply of "/api/update/check": {"available": false, "current": ...}
// on any failure, else the update with its notes, url and version. Makes no
// request when no update host is configured.
json checkForUpdate(App& app, std::chrono::milliseconds limit = kUpdateCheckLimit);

// Opens the page of an update in the browser when its address is on the
// update host over https; BadInput otherwise.
Error openUpdateDownload(App& app, const std::string& url);

}  // namespace marovane
