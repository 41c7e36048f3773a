// Console log: standard error, each line prefixed "YYYY/MM/DD HH:MM:SS "
// in local time. A text that ends in "\n" gets no second newline.
#pragma once

#include <string>

#include "platform/system.h"

namespace marovane {

void logLine(const std::string& text);
// "[Marovane for Linux] " on Linux, "[Marovane for Windows] " on Windows.
std::string platformLogPrefix();
// "YYYY/MM/DD HH:MM:SS " with a trailing blank.
std::string logStamp(const platform::LocalTime& t);

}  // namespace marovane
