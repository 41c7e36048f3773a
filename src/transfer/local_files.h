// Small file-system helpers of the transfer engine. Paths are UTF-8 text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace marovane {

inline std::filesystem::path fsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// True unless the file system answers that nothing is there: any other
// failure of the test counts as "exists".
bool pathExists(const std::string& path);
// Size of a regular file (following links); false when it cannot be examined.
bool fileSize(const std::string& path, int64_t& size);
bool isDirectory(const std::string& path);
// Removes a file; failures are ignored.
void removeFile(const std::string& path);

}  // namespace marovane
