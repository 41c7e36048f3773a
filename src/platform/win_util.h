// Helpers shared by the Windows files of the platform layer: UTF-8 inside,
// UTF-16 at every system call, and the system's reasons in Vietnamese.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"

namespace marovane::platform {

// False when s holds a NUL (it would name another file) or is not UTF-8.
bool toWide(std::string_view s, std::wstring& out);
std::wstring widen(std::string_view s);  // "" when toWide fails
// toWide for a path handed to a file system call: a long absolute path
// (near MAX_PATH and beyond) in the "\\?\" form, which has no length limit.
bool toWidePath(std::string_view path, std::wstring& out);
std::string narrow(std::wstring_view w);

// The reason for a failed call (GetLastError()), in the user's language.
std::string winReason(DWORD code);
// "<what> <path>: <reason>"
Error winError(const char* what, const std::string& path, DWORD code);

// A handle closed on every way out.
class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  // Closes now; false when closing failed.
  bool reset() {
    bool ok = true;
    if (valid()) ok = CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

// Runs call until it succeeds or fails for a reason other than another
// program holding the file (antivirus, indexer, backup): those get a few
// short retries. Returns the last error, 0 on success.
template <typename Call>
DWORD retryWhileHeld(Call call) {
  DWORD code = 0;
  for (int attempt = 0;; ++attempt) {
    if (call()) return 0;
    code = GetLastError();
    bool held = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_ACCESS_DENIED;
    if (!held || attempt == 5) return code;
    Sleep(20u << attempt);
  }
}

// FILETIME (100 ns since 1601) to the system clock.
std::chrono::system_clock::time_point fromFileTime(const FILETIME& ft);
FILETIME toFileTime(std::chrono::system_clock::time_point t);

}  // namespace marovane::platform
