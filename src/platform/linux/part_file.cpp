// Part files written at any offset (POSIX).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/linux/descriptor.h"
#include "platform/sys_error.h"

namespace marovane::platform {
namespace {

class PosixPartFile : public PartFile {
 public:
  PosixPartFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixPartFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  Error writeAt(int64_t offset, const char* data, size_t len) override {
    while (len > 0) {
      ssize_t n = ::pwrite(fd_, data, len, static_cast<off_t>(offset));
      if (n < 0) {
        if (errno == EINTR) continue;
        return systemError("Không ghi được", path_, errno);
      }
      data += n;
      len -= static_cast<size_t>(n);
      offset += n;
    }
    return {};
  }
  Error sync() override {
    if (::fdatasync(fd_) != 0) return systemError("Không ghi được", path_, errno);
    return {};
  }
  // Queues the range's dirty pages for write-back and returns; the periodic
  // fdatasync then waits on pages already on their way.
  void startWriteBack(int64_t offset, int64_t len) override {
    if (len > 0) (void)::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(len), SYNC_FILE_RANGE_WRITE);
  }
  Error close() override { return closeDescriptor(fd_, path_); }

 private:
  int fd_;
  std::string path_;
};

}  // namespace

Error openPartFile(const std::string& path, int64_t size, int mode, std::unique_ptr<PartFile>& out) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return systemError("Không mở được", path, errno);
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    int code = errno;
    ::close(fd);
    return systemError("Không xem được", path, code);
  }
  if (st.st_size > size && ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    int code = errno;
    ::close(fd);
    return systemError("Không ghi được", path, code);
  }
  if (st.st_size < size) {
    // Reserving the space shows a full disk now rather than midway; file
    // systems that cannot reserve get a sparse file of the same length.
    int rc = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
    if (rc == EOPNOTSUPP || rc == EINVAL) rc = ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
    if (rc != 0) {
      ::close(fd);
      return systemError("Không ghi được", path, rc);
    }
  }
  out = std::make_unique<PosixPartFile>(fd, path);
  return {};
}

}  // namespace marovane::platform
