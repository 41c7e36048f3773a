#pragma once

#include <string_view>

namespace marovane {

// Dotted versions compared part by part as signed decimal integers; a part
// that is missing or not a number counts as 0, one beyond the 64-bit range
// as the nearest limit. True when latest is greater.
bool isNewerVersion(std::string_view latest, std::string_view current);

}  // namespace marovane
