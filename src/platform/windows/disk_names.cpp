#include "base/text.h"
#include "platform/paths.h"

namespace marovane::platform {
namespace {

// Windows opens a device for these stems, whatever the extension; the long
// path form would make a file that Explorer cannot remove.
bool isDeviceName(std::string_view name) {
  const std::string_view stem = name.substr(0, name.find('.'));
  for (const char* d : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (equalsIgnoringASCIICase(stem, d)) return true;
  if (stem.size() != 4 || stem[3] < '1' || stem[3] > '9') return false;
  return equalsIgnoringASCIICase(stem.substr(0, 3), "COM") ||
         equalsIgnoringASCIICase(stem.substr(0, 3), "LPT");
}

}  // namespace

bool diskTakesName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    // ':' in the long form names a stream of another file.
    if (u < 32 || c == '<' || c == '>' || c == ':' || c == '"' || c == '/' || c == '\\' || c == '|' ||
        c == '?' || c == '*')
      return false;
  }
  if (name.back() == '.' || name.back() == ' ') return false;
  return !isDeviceName(name);
}

}  // namespace marovane::platform
