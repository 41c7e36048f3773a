// Download from a pasted Drive link.
#pragma once

#include <string>

namespace marovane {

// The Drive ID named by a sharing link or a bare ID; "" when there is none.
// Pure; any thread.
std::string parseDriveID(const std::string& text);

}  // namespace marovane
