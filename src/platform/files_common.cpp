// The file helpers that read the same on every platform (std::filesystem
// over UTF-8 paths) and the rules built on them.
#include <filesystem>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>

#include "base/text.h"
#include "platform/files.h"
#include "platform/fs_path.h"
#include "platform/paths.h"
#include "platform/replace_file.h"
#include "platform/system.h"

namespace marovane::platform {

namespace fs = std::filesystem;

bool pathExists(const std::string& path) {
  std::error_code ec;
  fs::file_status st = fs::status(fsPath(path), ec);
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

std::string defaultDownloadFolder() {
  std::string home = homeDir();
  if (home.empty()) return home;
  std::string downloads = nativepath::join(home, "Downloads");
  return isDirectory(downloads) ? downloads : home;
}

bool isHiddenName(std::string_view name) {
  if (name.empty() || name[0] == '.' || name[0] == '$') return true;
  for (std::string_view s : {"desktop.ini", "Thumbs.db", "System Volume Information", "pagefile.sys",
                             "hiberfil.sys", "swapfile.sys", "DumpStack.log.tmp"})
    if (equalsIgnoringASCIICase(name, s)) return true;
  return false;
}

// One lock per path for the life of the process: the map only grows by the
// program's few state files.
Error writeFileAtomic(const std::string& path, const std::string& data, int mode) {
  static std::mutex locksGuard;
  static std::map<std::string, std::mutex> locks;
  std::mutex* pathLock;
  {
    std::lock_guard<std::mutex> g(locksGuard);
    pathLock = &locks[path];
  }
  std::lock_guard<std::mutex> hold(*pathLock);
  return replaceFile(path, data, mode);
}

}  // namespace marovane::platform
