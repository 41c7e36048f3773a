// Where the configuration folder goes, by environment.
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/system.h"
#include "support/scoped_env.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Sets the four environment variables, asks for the configuration folder and checks both the path
// returned and that the folder now exists. Each row empties one more variable, so the next in line
// must win. The second test removes the folder and asks again.
TEST(ConfigDir, FollowsAppDataThenUserProfileThenXdgThenHome) {
  struct Case {
    const char* appData;
    const char* userProfile;
    const char* xdg;
    const char* home;
    const char* want;  // under the temporary folder; "" = relative "Marovane"
  } cases[] = {
      {"a", "u", "x", "h", "a/Marovane"},
      {"", "u", "x", "h", "u/Marovane"},
      {"", "", "x", "h", "x/Marovane"},
      {"", "", "", "h", "h/.config/Marovane"},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    testing_support::TempDir root;
    testing_support::ScopedEnv env;
    auto under = [&](const char* v) { return *v ? root.file(v) : std::string(); };
    env.set("APPDATA", under(c.appData));
    env.set("USERPROFILE", under(c.userProfile));
    env.set("XDG_CONFIG_HOME", under(c.xdg));
    env.set("HOME", under(c.home));
    fs::path cwd = fs::current_path();
    // With all four empty the result is relative, so the working directory moves to the temporary
    // folder to keep "Marovane" inside it.
    fs::current_path(root.path());

    std::string got = marovane::platform::configDir();
    std::string want = *c.want ? root.file(c.want) : "Marovane";
    EXPECT_EQ(got, want);
    EXPECT_TRUE(fs::is_directory(root.path() + "/" + (*c.want ? c.want : "Marovane"))) << want;
    fs::current_path(cwd);
  }
}

TEST(ConfigDir, IsCreatedAgainWhenRemovedWhileRunning) {
  testing_support::TempDir root;
  testing_support::ScopedEnv env;
  env.set("APPDATA", root.file("deep/App Data"));
  std::string dir = marovane::platform::configDir();
  ASSERT_TRUE(fs::is_directory(dir));
  auto perms = fs::status(dir).permissions();
  // Neither the group nor others may write to the folder.
  EXPECT_EQ(perms & (fs::perms::group_write | fs::perms::others_write), fs::perms::none);
  // Removes the parent as well, so the second call has to create both levels again.
  fs::remove_all(root.file("deep"));
  EXPECT_EQ(marovane::platform::configDir(), dir);
  EXPECT_TRUE(fs::is_directory(dir));
}

}  // namespace
