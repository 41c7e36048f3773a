// What the POSIX file writers share: the close.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/sys_error.h"

namespace marovane::platform {

// Closes fd once (it is -1 after); a failure is a failed write of path.
inline Error closeDescriptor(int& fd, const std::string& path) {
  const int open = fd;
  fd = -1;
  if (open >= 0 && ::close(open) != 0) return systemError("Không ghi được", path, errno);
  return {};
}

}  // namespace marovane::platform
