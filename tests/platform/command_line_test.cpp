// Windows argument quoting: what CommandLineToArgvW would read back.
#include <gtest/gtest.h>

#include "platform/paths.h"

namespace {

// Compares the command line built from an argument list with the exact text expected, one row per
// quoting rule. Spaces, tabs, quotes and an empty argument call for quotes; "&" and non-ASCII
// letters alone don't.
TEST(WindowsCommandLine, QuotesOnlyWhatNeedsItAndEscapesForTheParser) {
  struct Case {
    std::vector<std::string> argv;
    const char* want;
  } cases[] = {
      {{"explorer", "/select,", "C:\\Users\\An\\a.txt"}, "explorer /select, C:\\Users\\An\\a.txt"},
      {{"explorer", "/select,", "C:\\Thư mục\\a b.txt"}, "explorer /select, \"C:\\Thư mục\\a b.txt\""},
      {{"rundll32", "url.dll,FileProtocolHandler", "http://127.0.0.1:1/?a=1&b=2"},
       "rundll32 url.dll,FileProtocolHandler http://127.0.0.1:1/?a=1&b=2"},
      {{"C:\\Program Files\\Edge\\msedge.exe", "--app=http://x"}, "\"C:\\Program Files\\Edge\\msedge.exe\" --app=http://x"},
      {{"p", ""}, "p \"\""},
      {{"p", "say \"hi\""}, "p \"say \\\"hi\\\"\""},
      // Backslashes are doubled only before a quote, including the closing one.
      {{"p", "C:\\a b\\"}, "p \"C:\\a b\\\\\""},
      {{"p", "a\\\\\"b"}, "p \"a\\\\\\\\\\\"b\""},
      {{"p", "tab\there"}, "p \"tab\there\""},
  };
  // In the row with two backslashes before a quote, they become four and the quote gains its own,
  // so five backslashes stand before it.
  for (const Case& c : cases) EXPECT_EQ(marovane::platform::windowsCommandLine(c.argv), c.want) << c.want;
}

}  // namespace
