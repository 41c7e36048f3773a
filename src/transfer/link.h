// Download from a pasted Drive link.
#pragma once

#include <cstdint>
#include <string>

#include "app/app.h"
#include "base/error.h"

namespace marovane {

// The Drive ID named by a sharing link or a bare ID; "" when there is none.
// Pure; any thread.
std::string parseDriveID(const std::string& text);
// The resource key a sharing link carries ("resourcekey=KEY" in its query);
// "" when there is none. Pure; any thread.
std::string parseResourceKey(const std::string& text);

// The body of "/api/transfer/link". A body that cannot be decoded, or a
// member that is not text, leaves that member empty.
struct linkRequest {
  std::string link, destDir;
};
linkRequest decodeLinkRequest(const std::string& body);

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
Error startLinkDownload(App& app, const linkRequest& request, LinkDownload& out);

}  // namespace marovane
