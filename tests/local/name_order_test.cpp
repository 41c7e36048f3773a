// Sort keys and time stamps of local listings.
#include <ctime>

#include <gtest/gtest.h>

#include "local/listing.h"
#include "local/name_order.h"
#include "support/scoped_env.h"

namespace {

// Checks, without a server, the helpers behind local listings: lower-casing names, writing local
// time stamps and deciding which names are left out. Tables of inputs are run through each, and
// the time stamp test switches the process's time zone as it goes.
TEST(LowerName, LowersLettersOfTheUsersScripts) {
  // "×" stays as it is although it stands among accented capitals in Unicode. A sequence cut short
  // gives one U+FFFD for each byte, so \xe1\xba becomes two.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"README.Txt", "readme.txt"},
      {"ẢNH Đà Lạt", "ảnh đà lạt"},
      {"ƠƯĂÂÊÔ", "ơưăâêô"},
      {"ÀÉÎÕÜ×", "àéîõü×"},
      {"ΣΑΒ Άρης", "σαβ άρης"},
      {"ЖЁЛ", "жёл"},
      {"ŸİĹŽ", "ÿiĺž"},
      {"ＡＢ", "ａｂ"},
      {"x$Y", "x$y"},
      {std::string("bad\xff") + "X", "bad\xef\xbf\xbdx"},
      {std::string("\xe1\xba"), "\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& c : cases) EXPECT_EQ(marovane::lowerName(c.in), c.want) << c.in;
}

TEST(ModTime, IsRFC3339WithTheLocalOffset) {
  // POSIX zones count westwards: "ICT-7" is seven hours ahead of UTC, so 12:00 becomes
  // 19:00+07:00.
  struct Case {
    const char* tz;
    int64_t at;
    const char* want;
  } cases[] = {
      {"UTC0", 1709294400, "2024-03-01T12:00:00Z"},
      {"ICT-7", 1709294400, "2024-03-01T19:00:00+07:00"},
      {"NST+3:30", 1709294400, "2024-03-01T08:30:00-03:30"},
      {"ICT-7", 0, "1970-01-01T07:00:00+07:00"},
      {"UTC0", 253402300800, "10000-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    {
      testing_support::ScopedEnv env;
      env.set("TZ", c.tz);
      tzset();
      std::string out;
      marovane::appendLocalTime(out, c.at);
      EXPECT_EQ(out, c.want) << c.tz;
    }
    // By now env is gone and TZ restored; this makes the C library notice.
    tzset();
  }
}

TEST(LeftOutNames, HideSystemAndDotNamesOnly) {
  for (const char* name : {".git", ".", "$Recycle.Bin", "Desktop.INI", "thumbs.DB", "PAGEFILE.SYS", "hiberfil.sys", "SwapFile.sys",
                           "system volume information", "DumpStack.log.tmp"})
    EXPECT_TRUE(marovane::platform::isHiddenName(name)) << name;
  // Names are compared whole, so "desktop.ini.bak" and "pagefile" stay visible.
  for (const char* name : {"x$y", "a.git", "desktop.ini.bak", "pagefile", "Thư mục"})
    EXPECT_FALSE(marovane::platform::isHiddenName(name)) << name;
}

}  // namespace
