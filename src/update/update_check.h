// The update check: the publisher's manifest, compared with appVersion.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "app/app.h"
#include "base/error.h"

namespace marovane {

// The whole check, connection to last body byte.
inline constexpr std::chrono::milliseconds kUpdateCheckLimit{15000};

// A release newer than this program, for this platform.
struct UpdateRelease {
  std::string version, url, notes;
};

// The newer release the publisher's manifest offers; none on any failure,
// and without a request when no update host is configured.
std::optional<UpdateRelease> checkForUpdate(App& app, std::chrono::milliseconds limit = kUpdateCheckLimit);

// Opens the page of an update in the browser when its address is on the
// update host over https; BadInput otherwise.
Error openUpdateDownload(App& app, const std::string& url);

}  // namespace marovane
