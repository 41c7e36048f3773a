// Download from a pasted Drive link.
#pragma once

#include <cstdint>
#include <string>

#include "app/app.h"
#include "base/error.h"

namespace marovane {

// A pasted link and the folder to save into.
struct LinkRequest {
  std::string link, destDir;
};

// What a started link download reports.
struct LinkDownload {
  std::string destDir;
  bool isDir = false;
  std::string name;
  int64_t size = 0;
};
// The link's policy: the ID read from the link, the folder (the default
// download folder when none is open; it must exist), the item's metadata,
// documents refused (BadInput), items whose owner turned downloading off
// refused (Refused), a missing or hidden item explained (NotFound); then the
// item is planned off the request thread.
Error startLinkDownload(App& app, const LinkRequest& request, LinkDownload& out);

}  // namespace marovane
