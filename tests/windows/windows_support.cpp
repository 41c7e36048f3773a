/*
 * Converts text between UTF-8 and UTF-16 for Win32 calls, and gives tests scoped objects that undo
 * their changes to disk, environment and current folder when destroyed. It also has the two ends
 * of a file handshake: a child process writes its arguments with recordArguments, and the test
 * polls for them with waitForLines.
 */
#include "windows_support.h"

#include <shellapi.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace windows_support {

std::wstring wide(const std::string& s) {
  // The API rejects a zero length, so empty input returns early. Otherwise the first call measures
  // and the second fills; passing the length explicitly keeps a terminator out of the result.
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string utf8(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // The unsigned type keeps both indexes within 0 to 15: byte 0xAF gives 10 and 15, so "af".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TempDir::TempDir() {
  wchar_t base[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, base);
  static int counter = 0;
  // The process id separates concurrent runs and the counter separates folders within one run. The
  // base already ends in a backslash.
  std::wstring dir = std::wstring(base, n) + L"marovane-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                     std::to_wstring(++counter) + L"-ổ";
  CreateDirectoryW(dir.c_str(), nullptr);
  path_ = utf8(dir);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports failure without throwing out of the destructor.
  std::filesystem::remove_all(std::filesystem::path(wide(path_)), ec);
}

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, old] : saved_) SetEnvironmentVariableW(wide(name).c_str(), old ? old->c_str() : nullptr);
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
  std::wstring w = wide(name);
  // Only the first set of a name saves the old value, so setting A to 1 and then 2 still restores
  // what preceded 1.
  if (!saved_.count(name)) {
    wchar_t buf[32768];
    DWORD n = GetEnvironmentVariableW(w.c_str(), buf, 32768);
    saved_[name] = n > 0 ? std::optional<std::wstring>(std::wstring(buf, n)) : std::nullopt;
  }
  SetEnvironmentVariableW(w.c_str(), value.empty() ? nullptr : wide(value).c_str());
}

CurrentDir::CurrentDir(const std::string& path) {
  wchar_t buf[32768];
  DWORD n = GetCurrentDirectoryW(32768, buf);
  old_.assign(buf, n);
  SetCurrentDirectoryW(wide(path).c_str());
}

CurrentDir::~CurrentDir() { SetCurrentDirectoryW(old_.c_str()); }

std::string selfPath() {
  wchar_t buf[32768];
  DWORD n = GetModuleFileNameW(nullptr, buf, 32768);
  return utf8(std::wstring(buf, n));
}

int recordArguments(const std::wstring& file) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::string text;
  for (int i = 1; i < argc; ++i) text += utf8(argv[i]) + "\n";
  LocalFree(argv);
  // Records only that the variable is present, never its value.
  if (GetEnvironmentVariableW(L"MAROVANE_OAUTH_CLIENT_SECRET", nullptr, 0) > 0) text += "MAROVANE_OAUTH_CLIENT_SECRET seen\n";
  // Written whole under a temporary name, so the test never reads half.
  std::wstring tmp = file + L".tmp";
  std::ofstream(std::filesystem::path(tmp), std::ios::binary) << text;
  MoveFileExW(tmp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING);
  return 0;
}

std::vector<std::string> waitForLines(const std::string& file, size_t n) {
  for (int i = 0; i < 1000; ++i) {
    std::ifstream in(std::filesystem::path(wide(file)), std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Too few lines means the file is reopened and read from the start on the next pass.
    if (lines.size() >= n) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

}  // namespace windows_support
