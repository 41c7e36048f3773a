// Part files written at any offset (Win32): positioned writes through
// OVERLAPPED offsets on a synchronous handle, safe from several threads.
#include <algorithm>

#include "platform/files.h"
#include "platform/win_util.h"

namespace marovane::platform {
namespace {

class WinPartFile : public PartFile {
 public:
  WinPartFile(HANDLE h, std::string path) : h_(h), path_(std::move(path)) {}
  Error writeAt(int64_t offset, const char* data, size_t len) override {
    while (len > 0) {
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xffffffffu);
      at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
      DWORD put = 0;
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(len, 1u << 30));
      if (!WriteFile(h_.get(), data, chunk, &put, &at)) return winError("Không ghi được", path_, GetLastError());
      data += put;
      len -= put;
      offset += put;
    }
    return {};
  }
  Error sync() override {
    if (!FlushFileBuffers(h_.get())) return winError("Không ghi được", path_, GetLastError());
    return {};
  }
  // Windows has no call that starts write-back of a range without waiting
  // for it; the download's saver thread flushes the file once a second
  // instead, off the connections' way.
  void startWriteBack(int64_t, int64_t) override {}
  Error close() override {
    if (h_.valid() && !h_.reset()) return winError("Không ghi được", path_, GetLastError());
    return {};
  }

 private:
  Handle h_;
  std::string path_;
};

}  // namespace

Error openPartFile(const std::string& path, int64_t size, int /*mode*/, std::unique_ptr<PartFile>& out) {
  std::wstring w;
  if (!toWidePath(path, w)) return winError("Không mở được", path, ERROR_INVALID_NAME);
  HANDLE h = CreateFileW(w.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return winError("Không mở được", path, GetLastError());
  auto file = std::make_unique<WinPartFile>(h, path);
  LARGE_INTEGER current{};
  if (!GetFileSizeEx(h, &current)) return winError("Không xem được", path, GetLastError());
  if (current.QuadPart != size) {
    // NTFS reserves the length given to SetEndOfFile, so a full disk shows now.
    LARGE_INTEGER end{};
    end.QuadPart = size;
    if (!SetFilePointerEx(h, end, nullptr, FILE_BEGIN) || !SetEndOfFile(h))
      return winError("Không ghi được", path, GetLastError());
  }
  out = std::move(file);
  return {};
}

}  // namespace marovane::platform
