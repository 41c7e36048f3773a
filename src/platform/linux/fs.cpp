// Folders, file information, volumes and free space on Linux.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/mount_table.h"
#include "platform/sys_error.h"

namespace marovane::platform {
namespace {

}  // namespace

// The reasons a user meets most, in the user's language.
std::string reasonText(int code) {
  // Codes that mean the same to the user share one text. Those without a text keep their number,
  // so a report can still be traced.
  switch (code) {
    case ENOENT: return "không tìm thấy tệp hoặc thư mục";
    case EACCES:
    case EPERM: return "không có quyền truy cập";
    case ENOTDIR: return "không phải là thư mục";
    case EISDIR: return "đây là một thư mục";
    case ELOOP: return "quá nhiều liên kết lồng nhau";
    case ENAMETOOLONG: return "tên quá dài";
    case ENOSPC: return "ổ đĩa đã đầy";
    case EROFS: return "ổ đĩa chỉ cho phép đọc";
    case EIO: return "lỗi đọc ghi của thiết bị";
    case EINVAL: return "đường dẫn không hợp lệ";
    case EEXIST: return "tệp đã tồn tại";
    case EBUSY:
    case ETXTBSY: return "tệp đang được chương trình khác sử dụng";
    case EDQUOT: return "đã hết hạn mức dung lượng của người dùng trên ổ đĩa";
    case EFBIG: return "tệp quá lớn với ổ đĩa này";
    case EMFILE:
    case ENFILE: return "đang mở quá nhiều tệp cùng lúc";
    // The system's own words (English) only in the detail.
    default: return "lỗi hệ thống (mã " + std::to_string(code) + ")";
  }
}

// Joins action, path and reason: "Không ghi được", "/a" and ENOSPC give "Không ghi được /a: ổ đĩa
// đã đầy". Callers pass the code explicitly, so they can save errno before a cleanup call changes
// it.
Error systemError(const char* what, const std::string& path, int code) {
  return Error::localFile(std::string(what) + " " + path + ": " + reasonText(code)).withDetail(std::strerror(code));
}

namespace {

void fill(const struct stat& st, FileInfo& info) {
  info.isDir = S_ISDIR(st.st_mode);
  info.size = static_cast<int64_t>(st.st_size);
  info.modTime = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  info.device = static_cast<uint64_t>(st.st_dev);
  info.inode = static_cast<uint64_t>(st.st_ino);
}

}  // namespace

// Error texts hold the reason alone, without the path. If the folder cannot be opened, out keeps
// its former content; if reading fails midway, out holds the entries gathered so far along with
// the error.
Error readDir(const std::string& path, bool (*keep)(std::string_view), std::vector<FileInfo>& out) {
  if (path.find('\0') != std::string::npos) return Error::localFile(reasonText(EINVAL));
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Error::localFile(reasonText(errno));
  // On success the stream owns fd and closedir closes it; on failure fd is still ours to close.
  // fstatat goes on using fd while the stream is open.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    int err = errno;
    ::close(fd);
    return Error::localFile(reasonText(err));
  }
  out.clear();
  out.reserve(256);
  Error result;
  struct stat st;
  for (;;) {
    // readdir returns null both at the end and on failure; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    struct dirent* d = ::readdir(dir);
    if (!d) {
      if (errno != 0) result = Error::localFile(reasonText(errno));
      break;
    }
    const char* name = d->d_name;
    // Matches exactly "." and "..": a name such as "..." or ".a" goes on to keep().
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    if (keep && !keep(name)) continue;
    // One call per entry; a link costs a second one only to reach its target.
    int flags = d->d_type == DT_LNK ? 0 : AT_SYMLINK_NOFOLLOW;
    if (::fstatat(fd, name, &st, flags) != 0) continue;
    // Some file systems do not fill in d_type. A link then shows up only in the first call's
    // result, and this second call reaches its target.
    if (S_ISLNK(st.st_mode) && ::fstatat(fd, name, &st, 0) != 0) continue;
    FileInfo& e = out.emplace_back();
    e.name = name;
    fill(st, e);
  }
  ::closedir(dir);
  return result;
}

bool diskSpace(const std::string& path, int64_t& freeBytes, int64_t& totalBytes) {
  // Zeroed first, so each failure return leaves both at 0.
  freeBytes = totalBytes = 0;
  if (path.find('\0') != std::string::npos) return false;
  struct statvfs vs;
  if (::statvfs(path.c_str(), &vs) != 0) return false;
  // f_bavail leaves out blocks reserved for the superuser, and f_frsize is the unit of both
  // counts: 1000 blocks of 4096 bytes give 4096000. Widening before multiplying keeps large disks
  // from overflowing a narrower type.
  freeBytes = static_cast<int64_t>(vs.f_bavail) * static_cast<int64_t>(vs.f_frsize);
  totalBytes = static_cast<int64_t>(vs.f_blocks) * static_cast<int64_t>(vs.f_frsize);
  return true;
}

std::vector<Volume> listVolumes() {
  std::string table;
  // The result can be ignored: without the table there are no mount points, and "/" is added
  // below.
  readFile("/proc/self/mounts", table);
  std::vector<std::string> points = volumeMountPoints(table);
  if (points.empty() || points.front() != "/") points.insert(points.begin(), "/");
  std::vector<Volume> out;
  for (const std::string& p : points) {
    FileInfo info;
    // An Error tests true on failure, so a mount point that cannot be examined is skipped.
    if (statPath(p, info)) continue;
    out.push_back({"Ổ " + p, p});
  }
  return out;
}

}  // namespace marovane::platform
