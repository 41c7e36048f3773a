// Removing folders through std::filesystem, whose paths take the long form
// on Windows (fsPath).
#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "platform/fs_path.h"

namespace marovane::platform {

namespace fs = std::filesystem;

bool removeEmptyFolder(const std::string& path) {
  std::error_code ec;
  const fs::path p = fsPath(path);
  if (!fs::is_directory(fs::symlink_status(p, ec))) return false;
  // remove() takes an empty folder and refuses any other.
  return fs::remove(p, ec) && !ec;
}

Error removeTree(const std::string& path) {
  std::error_code ec;
  fs::remove_all(fsPath(path), ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    return Error::localFile("Không xoá được thư mục " + path).withDetail(ec.message());
  return {};
}

}  // namespace marovane::platform
