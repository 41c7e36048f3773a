#include "platform/launcher.h"

namespace marovane::platform {

bool passesToChild(std::string_view entry) {
  // Windows compares variable names without regard to case.
  constexpr std::string_view prefix = "MAROVANE_";
  if (entry.size() < prefix.size()) return true;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = entry[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != prefix[i]) return true;
  }
  return false;
}

}  // namespace marovane::platform
