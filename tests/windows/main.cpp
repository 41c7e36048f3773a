// The Windows test program; also the child that the launch tests start.
#include <gtest/gtest.h>

#include "windows_support.h"

int main(int argc, char** argv) {
  wchar_t file[32768];
  DWORD n = GetEnvironmentVariableW(L"WINDOWS_TEST_RECORD_ARGS", file, 32768);
  if (n > 0 && n < 32768) return windows_support::recordArguments(std::wstring(file, n));
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
