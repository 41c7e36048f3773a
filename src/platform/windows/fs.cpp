// Folders, volumes (drive letters) and free space on Windows.
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/win_util.h"

namespace marovane::platform {

Error readDir(const std::string& path, bool (*keep)(std::string_view), std::vector<FileInfo>& out) {
  std::wstring pattern;
  if (!toWidePath(path, pattern)) return Error::localFile(winReason(ERROR_INVALID_NAME));
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  out.clear();
  out.reserve(256);
  WIN32_FIND_DATAW fd;
  // Basic information without short names, fetched in large batches: one
  // pass over the folder gives every entry's type, size and time.
  HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                              FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    // An empty drive root has no "." entry to find.
    if (code == ERROR_FILE_NOT_FOUND) {
      std::wstring dir;
      DWORD attrs = toWidePath(path, dir) ? GetFileAttributesW(dir.c_str()) : INVALID_FILE_ATTRIBUTES;
      if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) return {};
    }
    return Error::localFile(winReason(code));
  }
  Error result;
  for (;;) {
    std::wstring_view wname(fd.cFileName);
    if (wname != L"." && wname != L"..") {
      std::string name = narrow(wname);
      if (!keep || keep(name)) {
        bool link = (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                    (fd.dwReserved0 == IO_REPARSE_TAG_SYMLINK || fd.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
        if (link) {
          // A link is listed with its target's information, or not at all.
          FileInfo target;
          if (!statPath(winpath::join(path, name), target)) {
            target.name = std::move(name);
            out.push_back(std::move(target));
          }
        } else {
          FileInfo& e = out.emplace_back();
          e.name = std::move(name);
          e.isDir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
          e.size = e.isDir ? 0 : static_cast<int64_t>(static_cast<uint64_t>(fd.nFileSizeHigh) << 32 | fd.nFileSizeLow);
          e.modTime = fromFileTime(fd.ftLastWriteTime);
        }
      }
    }
    if (!FindNextFileW(h, &fd)) {
      DWORD code = GetLastError();
      if (code != ERROR_NO_MORE_FILES) result = Error::localFile(winReason(code));
      break;
    }
  }
  FindClose(h);
  return result;
}

bool diskSpace(const std::string& path, int64_t& freeBytes, int64_t& totalBytes) {
  freeBytes = totalBytes = 0;
  std::wstring w;
  if (!toWidePath(path, w)) return false;
  ULARGE_INTEGER avail, total, totalFree;
  if (!GetDiskFreeSpaceExW(w.c_str(), &avail, &total, &totalFree)) return false;
  freeBytes = static_cast<int64_t>(avail.QuadPart);
  totalBytes = static_cast<int64_t>(total.QuadPart);
  return true;
}

std::vector<Volume> listVolumes() {
  std::vector<Volume> out;
  DWORD mask = GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    if (!(mask & (1u << i))) continue;
    char letter = static_cast<char>('A' + i);
    std::string root = std::string(1, letter) + ":\\";
    // A drive without a medium cannot be read and is left out.
    FileInfo info;
    if (statPath(root, info)) continue;
    out.push_back({std::string("Ổ ") + letter + ":", root});
  }
  return out;
}

}  // namespace marovane::platform
