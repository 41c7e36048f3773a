// Reading JSON objects the way the program reads its files and answers:
// keys matched without regard to letter case, the last match winning.
#pragma once

#include <string_view>

#include "base/json_out.h"

namespace marovane {

// The member of obj whose key equals key ignoring ASCII case; null when
// absent or when obj is not an object.
const ordered_json* memberCI(const ordered_json& obj, std::string_view key);

}  // namespace marovane
