/*
 * Converts between the program's UTF-8 strings and the UTF-16 names, error codes and file times of
 * Win32. toWidePath builds on toWide and adds the long form where needed, while narrow brings
 * names and system messages back. An error code must be read right after the failed call and
 * handed to winError, which joins the path and winReason's text. No state is kept between calls.
 */
#include <chrono>
#include <cwchar>

#include "platform/win_util.h"

namespace marovane::platform {

// Empty text is valid and gives an empty out; invalid UTF-8 fails instead of being replaced.
bool toWide(std::string_view s, std::wstring& out) {
  out.clear();
  if (s.empty()) return true;
  // Win32 calls take names up to the first NUL, so "a\0b" would silently name "a".
  if (s.find('\0') != std::string_view::npos) return false;
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<size_t>(n));
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), out.data(), n);
  return true;
}

bool toWidePath(std::string_view path, std::wstring& out) {
  // CreateDirectoryW stops at MAX_PATH - 12: longer ones take the long form.
  constexpr size_t kLongFrom = MAX_PATH - 12;
  if (!toWide(path, out)) return false;
  // MAX_PATH is 260, so names of 248 units or more go on; those already in the long form stay as
  // they are.
  if (out.size() < kLongFrom || out.rfind(L"\\\\?\\", 0) == 0) return true;
  // The long form is passed on unparsed: "." and "..", and "/" for "\\",
  // are resolved first (GetFullPathNameW has no length limit).
  const DWORD n = GetFullPathNameW(out.c_str(), 0, nullptr, nullptr);
  // On failure out keeps the plain form, and the call that uses it reports the error.
  if (n == 0) return true;
  std::wstring full(n, L'\0');
  const DWORD got = GetFullPathNameW(out.c_str(), n, full.data(), nullptr);
  // The first call counts the closing NUL, the second does not, so a good result is below n.
  if (got == 0 || got >= n) return true;
  full.resize(got);
  // "C:\x" becomes "\\?\C:\x", and "\\server\share\x" becomes "\\?\UNC\server\share\x".
  if (full.size() > 2 && full[1] == L':' && full[2] == L'\\') out = L"\\\\?\\" + full;
  else if (full.rfind(L"\\\\", 0) == 0) out = L"\\\\?\\UNC\\" + full.substr(2);
  return true;
}

// Text that toWide refuses gives an empty string, with no other sign of failure.
std::wstring widen(std::string_view s) {
  std::wstring w;
  toWide(s, w);
  return w;
}

// With flags of 0, an unpaired surrogate becomes U+FFFD instead of failing the conversion.
std::string narrow(std::wstring_view w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string winReason(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE: return "không tìm thấy tệp hoặc thư mục";
    case ERROR_ACCESS_DENIED: return "không có quyền truy cập";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return "tệp đang được chương trình khác sử dụng";
    case ERROR_DIRECTORY: return "không phải là thư mục";
    case ERROR_FILENAME_EXCED_RANGE: return "tên quá dài";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "ổ đĩa đã đầy";
    case ERROR_WRITE_PROTECT: return "ổ đĩa chỉ cho phép đọc";
    case ERROR_NOT_READY: return "ổ đĩa chưa sẵn sàng";
    case ERROR_CRC:
    case ERROR_IO_DEVICE: return "lỗi đọc ghi của thiết bị";
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_NO_UNICODE_TRANSLATION: return "đường dẫn không hợp lệ";
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return "tệp đã tồn tại";
    default: break;
  }
  wchar_t* text = nullptr;
  // FormatMessageW allocates the buffer, hence the address of text and the LocalFree. No arguments
  // are passed, so inserts such as %1 must be ignored.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = n > 0 ? narrow(std::wstring_view(text, n)) : std::string();
  if (text) LocalFree(text);
  // System messages end in a full stop and a line break, which would not fit inside a longer
  // message.
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  if (out.empty()) out = "lỗi hệ thống " + std::to_string(code);
  return out;
}

Error winError(const char* what, const std::string& path, DWORD code) {
  return Error::localFile(std::string(what) + " " + path + ": " + winReason(code));
}

// 100 ns ticks between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDelta = 116444736000000000LL;

// Counts 100 ns ticks from 1601: one second after the 1970 epoch is kEpochDelta + 10000000.
FILETIME toFileTime(std::chrono::system_clock::time_point t) {
  const int64_t ticks =
      std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count() / 100 + kEpochDelta;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xffffffffu);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return ft;
}

std::chrono::system_clock::time_point fromFileTime(const FILETIME& ft) {
  // The high half must be widened before the shift, since a 32-bit value cannot be shifted by 32.
  int64_t ticks = (static_cast<int64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime) - kEpochDelta;
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(ticks * 100)));
}

}  // namespace marovane::platform
