// MAROVANE_LAUNCHER: the program is started without a shell and receives
// exactly "window URL", "browser URL", "reveal PATH" or "open PATH".
#include <gtest/gtest.h>

#include "platform/launcher.h"
#include "support/recording_launcher.h"

namespace {

using Args = std::vector<std::string>;

TEST(LauncherOverride, PassesArgumentsUnchangedWithoutAShell) {
  // Characters a shell would act on must reach the program as they are.
  const std::string tricky = "http://127.0.0.1:1/?a=1&b=$(touch pwned) 'q' \"d\" `x` ;|*\nz";
  struct Case {
    void (*call)(marovane::platform::Launcher&, const std::string&);
    std::string arg;
    Args want;
  } cases[] = {
      {[](auto& l, const std::string& a) { l.openAppWindow(a); }, tricky, {"window", tricky}},
      {[](auto& l, const std::string& a) { l.openBrowser(a); }, tricky, {"browser", tricky}},
      {[](auto& l, const std::string& a) { l.reveal(a); }, "/no such/thư mục & co", {"reveal", "/no such/thư mục & co"}},
      {[](auto& l, const std::string& a) { l.open(a); }, "/tải về/ảnh $(x).jpg", {"open", "/tải về/ảnh $(x).jpg"}},
  };
  for (const Case& c : cases) {
    testing_support::RecordingLauncher rec;
    auto launcher = marovane::platform::makeLauncher(rec.program());
    c.call(*launcher, c.arg);
    auto calls = rec.waitForCalls(1);
    ASSERT_EQ(calls.size(), 1u) << c.want[0];
    EXPECT_EQ(calls[0], c.want);
  }
}

TEST(LauncherOverride, MissingProgramIsIgnored) {
  auto launcher = marovane::platform::makeLauncher("/nonexistent/launcher");
  launcher->openAppWindow("http://127.0.0.1:1");
  launcher->reveal("/tmp");
  EXPECT_FALSE(marovane::platform::startProcess({"/nonexistent/launcher"}));
}

}  // namespace
