// Download from a pasted Drive link.
#pragma once

#include <string>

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

}  // namespace marovane
