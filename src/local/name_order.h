// The order of a local listing: folders first, then by lower-cased name.
#pragma once

#include <string>
#include <string_view>

namespace marovane {

// Appends name lower-cased letter by letter (Latin with Vietnamese, Greek,
// Cyrillic, Armenian and full-width letters); invalid UTF-8 bytes become
// U+FFFD, so the key compares as the page expects.
void appendLowerName(std::string& out, std::string_view name);
std::string lowerName(std::string_view name);

}  // namespace marovane
