// Console log: standard error, each line prefixed "YYYY/MM/DD HH:MM:SS ".
// A text that ends in "\n" gets no second newline.
#pragma once

#include <string>

namespace marovane {

void logLine(const std::string& text);
// "[Marovane for Linux] " on Linux, "[Marovane for Windows] " on Windows.
std::string platformLogPrefix();

}  // namespace marovane
