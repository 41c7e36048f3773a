/*
 * Looks up object members by key.
 */
#include "base/json_read.h"

#include "base/text.h"

namespace marovane {
const ordered_json* memberCI(const ordered_json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  const ordered_json* found = nullptr;
  // Goes on after a match: with both "Id" and "id" present, the later one is returned.
  for (auto it = obj.begin(); it != obj.end(); ++it)
    if (equalsIgnoringASCIICase(it.key(), key)) found = &it.value();
  return found;
}

}  // namespace marovane
