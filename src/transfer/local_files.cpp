/*
 * Wraps std::filesystem queries in their error_code forms, so a failed query becomes a plain
 * result instead of an exception.
 */
#include "transfer/local_files.h"

#include <system_error>

#include "platform/platform.h"

namespace marovane {

namespace fs = std::filesystem;

bool pathExists(const std::string& path) {
  std::error_code ec;
  fs::file_status st = fs::status(fsPath(path), ec);
  // A failed query gives file_type::none, which is not not_found, so uniquePath passes over a name
  // it cannot examine.
  return st.type() != fs::file_type::not_found;
}

bool fileSize(const std::string& path, int64_t& size) {
  std::error_code ec;
  fs::path p = fsPath(path);
  if (!fs::is_regular_file(p, ec)) return false;
  auto n = fs::file_size(p, ec);
  if (ec) return false;
  size = static_cast<int64_t>(n);
  return true;
}

bool isDirectory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(fsPath(path), ec);
}

void removeFile(const std::string& path) { platform::removeFile(path); }

}  // namespace marovane
