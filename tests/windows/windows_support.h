// Helpers for the Windows tests: temporary folders, environment, and the
// test program itself as a launched child that records its arguments.
#pragma once

#include <windows.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace windows_support {

std::wstring wide(const std::string& s);
std::string utf8(const std::wstring& w);
std::string hex(const std::string& bytes);

// A fresh folder under %TEMP%, removed with its content on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Sets variables for one test and restores them afterwards; an empty value
// unsets.
class ScopedEnv {
 public:
  ~ScopedEnv();
  void set(const std::string& name, const std::string& value);

 private:
  std::map<std::string, std::optional<std::wstring>> saved_;
};

// Changes the process's current folder for one test.
class CurrentDir {
 public:
  explicit CurrentDir(const std::string& path);
  ~CurrentDir();

 private:
  std::wstring old_;
};

// This test program: started with WINDOWS_TEST_RECORD_ARGS set, it writes its
// arguments, one a line, to that file and exits.
std::string selfPath();
int recordArguments(const std::wstring& file);
// The file's lines once it has at least n of them (empty after 10 s).
std::vector<std::string> waitForLines(const std::string& file, size_t n);

}  // namespace windows_support
