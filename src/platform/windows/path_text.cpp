// Windows names are UTF-16 and reach the program as UTF-8: their text is
// the path itself.
#include "platform/paths.h"

namespace marovane::platform {

std::string pathToText(const std::string& native) { return native; }
std::string pathFromText(const std::string& text) { return text; }

}  // namespace marovane::platform
