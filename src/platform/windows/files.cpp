// File status, folder names, reading and writing files (Win32, UTF-16 names).
#include <algorithm>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/replace_file.h"
#include "platform/win_util.h"

namespace marovane::platform {
namespace {

// Others may read, write, rename or delete the file while such a handle is open. Without
// FILE_SHARE_WRITE the open would fail on a file that a writer still holds.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Reads go on from the handle's own file position, so the seek in openForRead decides where the
// first one starts.
class WinInputFile : public InputFile {
 public:
  WinInputFile(HANDLE h, std::string path) : h_(h), path_(std::move(path)) {}
  // Returns 0 both at the end of the file and on failure; only err tells them apart, as readFile's
  // loop shows. A call may return less than len.
  size_t read(char* buf, size_t len, Error& err) override {
    DWORD got = 0;
    // ReadFile takes a 32-bit count: a len of 4294967296 would be cast to 0 and look like the end
    // of the file. The cap of 1 GiB prevents that.
    DWORD want = static_cast<DWORD>(std::min<size_t>(len, 1u << 30));
    if (!ReadFile(h_.get(), buf, want, &got, nullptr)) {
      err = winError("Không đọc được", path_, GetLastError());
      return 0;
    }
    return got;
  }
  // Volume serial number and file index together name the file itself, so two hard links give the
  // same pair. statPath fills device and inode the same way, so the two can be compared.
  bool identity(uint64_t& device, uint64_t& inode) const override {
    BY_HANDLE_FILE_INFORMATION fi;
    if (!GetFileInformationByHandle(h_.get(), &fi)) return false;
    device = fi.dwVolumeSerialNumber;
    inode = static_cast<uint64_t>(fi.nFileIndexHigh) << 32 | fi.nFileIndexLow;
    return true;
  }

 private:
  Handle h_;
  std::string path_;
};

class WinOutputFile : public OutputFile {
 public:
  WinOutputFile(HANDLE h, std::string path) : h_(h), path_(std::move(path)) {}
  // Returns success only once all len bytes are accepted. After an error some of the data may
  // already be in the file.
  Error write(const char* data, size_t len) override {
    while (len > 0) {
      DWORD put = 0;
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(len, 1u << 30));
      if (!WriteFile(h_.get(), data, chunk, &put, nullptr)) return winError("Không ghi được", path_, GetLastError());
      data += put;
      len -= put;
    }
    return {};
  }
  // A failed close is reported as a failed write. Without a valid handle there is nothing to
  // close, and that is no error.
  Error close() override {
    if (h_.valid() && !h_.reset()) return winError("Không ghi được", path_, GetLastError());
    return {};
  }

 private:
  Handle h_;
  std::string path_;
};

// Opens path for its information, following links; folders too.
HANDLE openForInfo(const std::wstring& w) {
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder. Asking for attributes only
  // avoids needing the right to read the contents.
  return CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
}

}  // namespace

// Opens or creates the file, then either goes to its end or empties it. out is set only on
// success.
Error openForWrite(const std::string& path, bool append, int /*mode*/, std::unique_ptr<OutputFile>& out) {
  std::wstring w;
  if (!toWidePath(path, w)) return winError("Không mở được", path, ERROR_INVALID_NAME);
  // Readers (the user's viewer, an indexer) may look while it grows; no
  // other writer may open it, so its end stays where this handle writes.
  HANDLE h = CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return winError("Không mở được", path, GetLastError());
  // From here file owns h, so the error return below does not leak it.
  auto file = std::make_unique<WinOutputFile>(h, path);
  LARGE_INTEGER zero{};
  // OPEN_ALWAYS keeps old contents. Appending moves to the end; otherwise the position is still 0,
  // so SetEndOfFile there cuts the file to nothing.
  bool placed = append ? SetFilePointerEx(h, zero, nullptr, FILE_END) : SetEndOfFile(h);
  if (!placed) return winError("Không mở được", path, GetLastError());
  out = std::move(file);
  return {};
}

// Opens the file a second time by name. A handle from openForWrite does not share writing, so it
// must be closed first or this open is refused.
Error syncFile(const std::string& path) {
  std::wstring w;
  if (!toWidePath(path, w)) return winError("Không mở được", path, ERROR_INVALID_NAME);
  // FlushFileBuffers wants a handle that may write; it flushes what every
  // handle wrote to the file.
  HANDLE opened = INVALID_HANDLE_VALUE;
  // A code of 0 means the open succeeded and opened holds the handle.
  DWORD code = retryWhileHeld([&] {
    opened = CreateFileW(w.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    return opened != INVALID_HANDLE_VALUE;
  });
  if (code != 0) return winError("Không mở được", path, code);
  Handle h(opened);
  if (!FlushFileBuffers(h.get())) return winError("Không ghi được", path, GetLastError());
  return {};
}

// An offset of 0 or less reads from the start. One past the end is accepted here, and the first
// read then returns 0.
Error openForRead(const std::string& path, int64_t offset, std::unique_ptr<InputFile>& out) {
  std::wstring w;
  if (!toWidePath(path, w)) return winError("Không mở được", path, ERROR_INVALID_NAME);
  HANDLE h = CreateFileW(w.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return winError("Không mở được", path, GetLastError());
  auto file = std::make_unique<WinInputFile>(h, path);
  LARGE_INTEGER at;
  at.QuadPart = offset;
  if (offset > 0 && !SetFilePointerEx(h, at, nullptr, FILE_BEGIN))
    return winError("Không đến được vị trí trong tệp", path, GetLastError());
  out = std::move(file);
  return {};
}

// Collects the whole file in data first, so out keeps its old value when the open or a later read
// fails.
bool readFile(const std::string& path, std::string& out) {
  std::unique_ptr<InputFile> in;
  if (openForRead(path, 0, in)) return false;
  std::string data;
  char buf[64 * 1024];
  for (;;) {
    Error err;
    size_t n = in->read(buf, sizeof buf, err);
    if (err) return false;
    if (n == 0) break;
    data.append(buf, n);
  }
  out = std::move(data);
  return true;
}

// Size, time and identity are those of a link's target, while name comes from the path given and
// isLink from the path's own attributes. A link whose target is gone gives an error.
Error statPath(const std::string& path, FileInfo& info) {
  std::wstring w;
  if (!toWidePath(path, w)) return winError("Không xem được", path, ERROR_INVALID_NAME);
  Handle h(openForInfo(w));
  if (!h.valid()) return winError("Không xem được", path, GetLastError());
  BY_HANDLE_FILE_INFORMATION fi;
  if (!GetFileInformationByHandle(h.get(), &fi)) return winError("Không xem được", path, GetLastError());
  info.name = winpath::base(path);
  info.isDir = (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // The size comes in two 32-bit halves: high 1 and low 0 make 4294967296 bytes. Folders count as
  // 0.
  info.size = info.isDir ? 0 : static_cast<int64_t>(static_cast<uint64_t>(fi.nFileSizeHigh) << 32 | fi.nFileSizeLow);
  info.modTime = fromFileTime(fi.ftLastWriteTime);
  info.device = fi.dwVolumeSerialNumber;
  info.inode = static_cast<uint64_t>(fi.nFileIndexHigh) << 32 | fi.nFileIndexLow;
  // Unlike the handle above, GetFileAttributesW does not follow a link, so it sees the reparse
  // point itself. If it fails, isLink is false.
  const DWORD own = GetFileAttributesW(w.c_str());
  info.isLink = own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return {};
}

// A folder that cannot be read gives an empty list, just like an empty one.
std::vector<std::string> listNames(const std::string& path) {
  std::vector<std::string> names;
  std::wstring w;
  if (!toWidePath(path, w)) return names;
  // The pattern must be the folder plus "\*"; a root such as "C:\" already ends in a separator and
  // gets no second one.
  if (!w.empty() && w.back() != L'\\' && w.back() != L'/') w += L'\\';
  w += L'*';
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileExW(w.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring_view n(fd.cFileName);
    // In a do-while loop, continue jumps to the condition, so FindNextFileW still moves on.
    if (n == L"." || n == L"..") continue;
    names.push_back(narrow(n));
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  // Sorted by UTF-8 bytes, so "B" comes before "a".
  std::sort(names.begin(), names.end());
  return names;
}

// A file or folder path that is already missing counts as success, so removing twice is no error.
Error removeFile(const std::string& path) {
  std::wstring w;
  if (!toWidePath(path, w)) return winError("Không xoá được", path, ERROR_INVALID_NAME);
  DWORD code = retryWhileHeld([&] { return DeleteFileW(w.c_str()) != 0; });
  if (code != 0 && code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND)
    return winError("Không xoá được", path, code);
  return {};
}

Error setModTime(const std::string& path, std::chrono::system_clock::time_point t) {
  std::wstring w;
  if (!toWidePath(path, w)) return winError("Không đặt được thời gian sửa của", path, ERROR_INVALID_NAME);
  // The backup flag lets this work on folders too.
  HANDLE h = CreateFileW(w.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return winError("Không đặt được thời gian sửa của", path, GetLastError());
  const FILETIME ft = toFileTime(t);
  // The null pointers leave the creation and access times as they are.
  const bool ok = SetFileTime(h, nullptr, nullptr, &ft) != 0;
  // Read before CloseHandle, which may change the last error.
  const DWORD code = ok ? 0 : GetLastError();
  CloseHandle(h);
  if (!ok) return winError("Không đặt được thời gian sửa của", path, code);
  return {};
}

// Replaces an existing file at to. MOVEFILE_COPY_ALLOWED is not given, so a move to another volume
// fails instead of becoming a copy.
Error renameFile(const std::string& from, const std::string& to) {
  std::wstring wf, wt;
  if (!toWidePath(from, wf) || !toWidePath(to, wt)) return winError("Không đổi tên được", from, ERROR_INVALID_NAME);
  DWORD code = retryWhileHeld(
      [&] { return MoveFileExW(wf.c_str(), wt.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0; });
  if (code != 0) return winError("Không đổi tên được", from, code);
  return {};
}

Error renameNoReplace(const std::string& from, const std::string& to) {
  std::wstring wf, wt;
  if (!toWidePath(from, wf) || !toWidePath(to, wt)) return winError("Không đổi tên được", from, ERROR_INVALID_NAME);
  // Without MOVEFILE_REPLACE_EXISTING the system checks for the name and renames in one call. A
  // separate check beforehand would leave a gap in which another program could create the file.
  DWORD code = retryWhileHeld([&] { return MoveFileExW(wf.c_str(), wt.c_str(), MOVEFILE_WRITE_THROUGH) != 0; });
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return Error::nameTaken("Đã có tệp tên " + to);
  if (code != 0) return winError("Không đổi tên được", from, code);
  return {};
}

// Reports nothing: a folder that could not be made shows up when the caller next uses it.
void makeDirs(const std::string& path, int /*mode*/) {
  std::string p = winpath::clean(path);
  // Every prefix that ends before a separator, past the volume ("C:\" or
  // "\\server\share\").
  for (size_t pos = 0; pos <= p.size(); ++pos) {
    if (pos < p.size() && p[pos] != '\\') continue;
    std::string cur = p.substr(0, pos);
    if (cur.empty() || winpath::isRoot(cur) || winpath::isRoot(cur + "\\")) continue;
    std::wstring w;
    // Folders that already exist make this call fail, which is ignored.
    if (toWidePath(cur, w)) CreateDirectoryW(w.c_str(), nullptr);
  }
}

// Writes the data beside the target and moves it into place, so a reader of path finds the old
// contents or the new, not a half-written file.
Error replaceFile(const std::string& path, const std::string& data, int /*mode*/) {
  std::string tmp = path + ".tmp";
  std::wstring wtmp, wpath;
  if (!toWidePath(tmp, wtmp) || !toWidePath(path, wpath)) return winError("Không ghi được", path, ERROR_INVALID_NAME);
  auto fail = [&](DWORD code) {
    DeleteFileW(wtmp.c_str());
    return winError("Không ghi được", path, code);
  };
  {
    // Sharing is 0: a second writer using the same temporary name is refused instead of mixing its
    // bytes in.
    Handle h(CreateFileW(wtmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return winError("Không ghi được", path, GetLastError());
    size_t off = 0;
    while (off < data.size()) {
      DWORD put = 0;
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - off, 1u << 30));
      if (!WriteFile(h.get(), data.data() + off, chunk, &put, nullptr)) return fail(GetLastError());
      off += put;
    }
    // Flushed before the move, so that the new name does not come to stand for data still only in
    // the cache.
    if (!FlushFileBuffers(h.get())) return fail(GetLastError());
    // Closed before the move, because this handle shares nothing and would block the rename.
    if (!h.reset()) return fail(GetLastError());
  }
  DWORD code = retryWhileHeld([&] {
    return MoveFileExW(wtmp.c_str(), wpath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  });
  if (code != 0) return fail(code);
  return {};
}

}  // namespace marovane::platform
