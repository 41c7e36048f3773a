// What the POSIX file writers share: write-back of a range, and the close.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/sys_error.h"

namespace marovane::platform {

// Queues the range's dirty pages for write-back and returns; a hint, whose
// failures are left for the next sync to report.
inline void writeBackRange(int fd, int64_t offset, int64_t len) {
  if (len > 0) (void)::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(len), SYNC_FILE_RANGE_WRITE);
}

// Closes fd once (it is -1 after); a failure is a failed write of path.
inline Error closeDescriptor(int& fd, const std::string& path) {
  const int open = fd;
  fd = -1;
  if (open >= 0 && ::close(open) != 0) return systemError("Không ghi được", path, errno);
  return {};
}

}  // namespace marovane::platform
