// File status, folder names and reading files (POSIX).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "platform/linux/descriptor.h"
#include "platform/paths.h"
#include "platform/replace_file.h"
#include "platform/sys_error.h"

namespace marovane::platform {
namespace {

// Owns the descriptor from construction and closes it on destruction; path_ serves only the error
// texts.
class PosixInputFile : public InputFile {
 public:
  PosixInputFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixInputFile() override { ::close(fd_); }
  // One successful system read may bring fewer than len bytes, so callers repeat until 0. Since 0
  // also stands for a failure, err must be looked at before taking it as the end; a successful
  // read leaves err as it was.
  size_t read(char* buf, size_t len, Error& err) override {
    for (;;) {
      ssize_t n = ::read(fd_, buf, len);
      if (n >= 0) return static_cast<size_t>(n);
      // A signal arrived before any byte was read; nothing is lost by trying again.
      if (errno == EINTR) continue;
      err = systemError("Không đọc được", path_, errno);
      return 0;
    }
  }
  bool identity(uint64_t& device, uint64_t& inode) const override {
    struct stat st{};
    // Asks the open descriptor, not the path, so the answer holds even after the file was renamed
    // or another took its name.
    if (::fstat(fd_, &st) != 0) return false;
    device = static_cast<uint64_t>(st.st_dev);
    inode = static_cast<uint64_t>(st.st_ino);
    return true;
  }

 private:
  int fd_;
  std::string path_;
};

class PosixOutputFile : public OutputFile {
 public:
  PosixOutputFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  // After close() fd_ is -1 and nothing happens here, which matters because the system may already
  // have given the old number to another file. A close failure here goes unreported, so writers
  // who need to know call close() first.
  ~PosixOutputFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  Error write(const char* data, size_t len) override {
    // The system may take only part of the data. With len 10 and 6 bytes taken, data moves on by 6
    // and the loop writes the remaining 4. When a later round fails, the earlier bytes stay in the
    // file.
    while (len > 0) {
      ssize_t n = ::write(fd_, data, len);
      if (n < 0) {
        if (errno == EINTR) continue;
        return systemError("Không ghi được", path_, errno);
      }
      data += n;
      len -= static_cast<size_t>(n);
    }
    return {};
  }
  Error close() override { return closeDescriptor(fd_, path_); }

 private:
  int fd_;
  std::string path_;
};

}  // namespace

// Flushes the file first and then its folder, since the folder's entry is stored apart from the
// file's data. A failure at either step is returned with the path it concerns.
Error syncFile(const std::string& path) {
  if (path.find('\0') != std::string::npos) return systemError("Không mở được", path, EINVAL);
  // Dirty pages belong to the file, not to the descriptor that wrote them.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return systemError("Không mở được", path, errno);
  const int rc = ::fdatasync(fd);
  // Saved at once, because the close that follows may change errno.
  const int code = errno;
  ::close(fd);
  if (rc != 0) return systemError("Không ghi được", path, code);
  // A name given by a rename is the folder's to keep.
  const std::string folder = posixpath::dir(path);
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return systemError("Không mở được", folder, errno);
  const int dirRc = ::fsync(dir);
  const int dirCode = errno;
  ::close(dir);
  if (dirRc != 0) return systemError("Không ghi được", folder, dirCode);
  return {};
}

Error openForWrite(const std::string& path, bool append, int mode, std::unique_ptr<OutputFile>& out) {
  // Always at the end: a file cut by someone else meanwhile then shows it in
  // its size instead of hiding the cut behind a hole.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_APPEND | (append ? 0 : O_TRUNC);
  int fd = ::open(path.c_str(), flags, static_cast<mode_t>(mode));
  if (fd < 0) return systemError("Không mở được", path, errno);
  out = std::make_unique<PosixOutputFile>(fd, path);
  return {};
}

Error statPath(const std::string& path, FileInfo& info) {
  // A NUL would cut the name short and name another file.
  if (path.find('\0') != std::string::npos) return systemError("Không xem được", path, EINVAL);
  struct stat st{};
  // lstat looks at the path itself, which is the only way to learn that it is a link; stat then
  // replaces st with the target's data. A link whose target is missing is therefore an error,
  // while info.name remains the link's own name.
  if (::lstat(path.c_str(), &st) != 0) return systemError("Không xem được", path, errno);
  info.isLink = S_ISLNK(st.st_mode);
  if (info.isLink && ::stat(path.c_str(), &st) != 0) return systemError("Không xem được", path, errno);
  info.name = posixpath::base(path);
  info.isDir = S_ISDIR(st.st_mode);
  info.size = static_cast<int64_t>(st.st_size);
  info.modTime = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                      std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  info.device = static_cast<uint64_t>(st.st_dev);
  info.inode = static_cast<uint64_t>(st.st_ino);
  return {};
}

std::vector<std::string> listNames(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = ::opendir(path.c_str());
  if (!d) return names;
  for (;;) {
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (!e) break;  // end, or a failure: keep what was read
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(d);
  // Plain byte order, so upper case comes before lower case: "Zoo" precedes "apple".
  std::sort(names.begin(), names.end());
  return names;
}

Error removeFile(const std::string& path) {
  // ENOENT passes, so removing twice succeeds. unlink takes a symbolic link itself and leaves its
  // target.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return systemError("Không xoá được", path, errno);
  return {};
}

Error setModTime(const std::string& path, std::chrono::system_clock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // the access time stays
  times[1].tv_sec = static_cast<time_t>(ns / 1000000000);
  times[1].tv_nsec = static_cast<long>(ns % 1000000000);
  // Division rounds toward zero, so a time before 1970 can leave negative nanoseconds, which
  // utimensat refuses. For -1.5 s the division gives -1 s and -500000000 ns; this turns it into -2
  // s and +500000000 ns, the same moment.
  if (times[1].tv_nsec < 0) {
    times[1].tv_nsec += 1000000000;
    --times[1].tv_sec;
  }
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return systemError("Không đặt được thời gian sửa của", path, errno);
  return {};
}

Error renameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return systemError("Không đổi tên được", from, errno);
  return {};
}

// Tries three ways, strongest first: a rename that refuses an existing target, a hard link
// followed by removing the old name, and a check followed by a plain rename. The next way is tried
// only when the error suggests the previous one is not supported; any other error ends the
// attempt.
Error renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int code = errno;
  if (code == EINVAL || code == ENOSYS || code == ENOTSUP) {
    // A file system without the flag: a hard link is made only under a free
    // name, then the old name goes.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return {};
    }
    code = errno;
    if (code == EPERM || code == ENOTSUP) {
      // Nor hard links (FAT, exFAT): look, then move; the window is short.
      struct stat st;
      if (::lstat(to.c_str(), &st) == 0) code = EEXIST;
      else if (::rename(from.c_str(), to.c_str()) == 0) return {};
      else code = errno;
    }
  }
  // An occupied name ends here whichever way found it: renameat2 and link report EEXIST
  // themselves, and the lstat check sets it.
  if (code == EEXIST) return Error::nameTaken("Đã có tệp tên " + to);
  return systemError("Không đổi tên được", from, code);
}

Error openForRead(const std::string& path, int64_t offset, std::unique_ptr<InputFile>& out) {
  if (path.find('\0') != std::string::npos) return systemError("Không mở được", path, EINVAL);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return systemError("Không mở được", path, errno);
  // Offset 0 needs no seek. An offset beyond the end is no error on a regular file: the seek
  // succeeds and the first read returns 0.
  if (offset > 0 && ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
    int code = errno;
    ::close(fd);
    return systemError("Không đến được vị trí trong tệp", path, code);
  }
  out = std::make_unique<PosixInputFile>(fd, path);
  return {};
}

void makeDirs(const std::string& path, int mode) {
  std::string cur;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Starting at pos + 1 skips a leading "/". For "/a/b" the rounds create "/a" and then "/a/b";
    // the last one runs with pos at npos, when substr gives the whole path. Folders that exist
    // just make mkdir fail, which is ignored.
    pos = path.find('/', pos + 1);
    cur = path.substr(0, pos);
    if (!cur.empty()) ::mkdir(cur.c_str(), static_cast<mode_t>(mode));
  }
}

bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  // An empty file sets failbit on ss, which is not consulted, so it still reads as "" with true.
  // When the file cannot be opened, out is left untouched.
  ss << in.rdbuf();
  if (in.bad()) return false;
  out = ss.str();
  return true;
}

// Readers of path see either the old content or the new, since the data goes to a sibling that is
// renamed over it. The sibling's name is fixed, so two calls for one path must not overlap;
// writeFileAtomic holds a lock per path for this.
Error replaceFile(const std::string& path, const std::string& data, int mode) {
  std::string tmp = path + ".tmp";
  auto fail = [&](const char* what) {
    // Builds the error first, because unlink may overwrite errno.
    Error err = systemError(what, tmp, errno);
    ::unlink(tmp.c_str());
    return err;
  };
  // The umask can narrow the mode given here, and a leftover temporary keeps its old one, so
  // fchmod sets it again.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return fail("Không tạo được");
  ::fchmod(fd, mode);
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return fail("Không ghi được");
    }
    off += static_cast<size_t>(n);
  }
  // Must come before the rename; otherwise a crash could leave path naming a file whose data never
  // reached the disk.
  if (::fsync(fd) != 0) {
    ::close(fd);
    return fail("Không ghi xuống đĩa được");
  }
  if (::close(fd) != 0) return fail("Không ghi được");
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail("Không đổi tên được");
  return {};
}

}  // namespace marovane::platform
