#include "base/json_read.h"

namespace marovane {
namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

const ordered_json* memberCI(const ordered_json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  const ordered_json* found = nullptr;
  for (auto it = obj.begin(); it != obj.end(); ++it)
    if (equalsIgnoringCase(it.key(), key)) found = &it.value();
  return found;
}

}  // namespace marovane
