// What a pasted sharing link names. Pure; any thread.
#pragma once

#include <string>

namespace marovane {

// The Drive ID named by a sharing link or a bare ID; "" when there is none.
std::string parseDriveID(const std::string& text);
// The resource key a sharing link carries ("resourcekey=KEY" in its query);
// "" when there is none.
std::string parseResourceKey(const std::string& text);

}  // namespace marovane
