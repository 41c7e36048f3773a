// Both path flavours against one table: each row is the same rule written
// once with POSIX paths and once with Windows paths.
#include <gtest/gtest.h>

#include "platform/paths.h"

namespace {

namespace posix = marovane::platform::posixpath;
namespace win = marovane::platform::winpath;

// Runs one table of path operations through the POSIX and the Windows functions, then checks the
// text form of paths that aren't UTF-8. Each Case names an Op and holds a Form per flavour;
// apply() turns the Op into a call and its result into text to compare with `want`. Both flavours
// are plain functions on strings, so the Windows rules are tested on any platform.
enum class Op { Clean, Dir, Base, Join, IsAbs, IsRoot };

// IsAbs and IsRoot rows hold "true" or "false" in `want`, so all operations share one string
// comparison.
struct Form {
  const char* a;
  const char* b;  // second argument of join
  const char* want;
};

struct Case {
  Op op;
  Form posix;
  Form win;
};

// Where the flavours differ, the Windows side has a drive or share to keep. "C:\\..\\x" can't
// climb above its drive and gives "C:\\x", and "\\\\srv\\share" counts as a root while
// "//srv/share" is an ordinary path. Cleaning "x\\..\\C:\\y" drops "x\\..", and without the
// leading ".\\" the rest would turn into an absolute path on drive C.
const Case kCases[] = {
    {Op::Clean, {"/a//b/./c/..", "", "/a/b"}, {"C:\\a\\\\b\\.\\c\\..", "", "C:\\a\\b"}},
    {Op::Clean, {"/", "", "/"}, {"C:", "", "C:\\"}},
    {Op::Clean, {"/usr/..", "", "/"}, {"C:\\Windows\\..", "", "C:\\"}},
    {Op::Clean, {"/../x", "", "/x"}, {"C:\\..\\x", "", "C:\\x"}},
    {Op::Clean, {"/home/an/", "", "/home/an"}, {"c:/Users/an/", "", "c:\\Users\\an"}},
    {Op::Clean, {"a/../../b", "", "../b"}, {"a\\..\\..\\b", "", "..\\b"}},
    {Op::Clean, {"", "", "."}, {"", "", "."}},
    {Op::Clean, {"1:", "", "1:"}, {"1:", "", "1:"}},  // a drive needs a letter
    {Op::Clean, {"x/../C:/y", "", "C:/y"}, {"x\\..\\C:\\y", "", ".\\C:\\y"}},  // stays relative
    {Op::Dir, {"x/../C:/y/z", "", "C:/y"}, {"x\\..\\C:\\y\\z", "", ".\\C:\\y"}},
    {Op::Join, {"x", "../C:", "C:"}, {"x", "..\\C:", ".\\C:"}},
    {Op::Clean, {"//srv/share/x/..", "", "/srv/share"}, {"\\\\srv\\share\\x\\..", "", "\\\\srv\\share\\"}},
    {Op::Clean, {"/srv/share", "", "/srv/share"}, {"//srv/share", "", "\\\\srv\\share"}},
    {Op::Dir, {"/home/an", "", "/home"}, {"C:\\Users\\an", "", "C:\\Users"}},
    {Op::Dir, {"/home", "", "/"}, {"C:\\Users", "", "C:\\"}},
    {Op::Dir, {"/", "", "/"}, {"C:\\", "", "C:\\"}},
    {Op::Dir, {"/", "", "/"}, {"C:", "", "C:\\"}},
    {Op::Dir, {"/home/an/", "", "/home"}, {"C:\\Users\\an\\", "", "C:\\Users"}},
    {Op::Dir, {"a", "", "."}, {"a", "", "."}},
    {Op::Dir, {"/srv/share/x", "", "/srv/share"}, {"\\\\srv\\share\\x", "", "\\\\srv\\share\\"}},
    {Op::Dir, {"/", "", "/"}, {"\\\\srv\\share", "", "\\\\srv\\share"}},
    {Op::Base, {"/home/an/", "", "an"}, {"C:\\Users\\an\\", "", "an"}},
    {Op::Base, {"/", "", "/"}, {"C:\\", "", "\\"}},
    {Op::Base, {"", "", "."}, {"", "", "."}},
    {Op::Join, {"/home/an", "Downloads", "/home/an/Downloads"}, {"C:\\Users\\an", "Downloads", "C:\\Users\\an\\Downloads"}},
    {Op::Join, {"/", "x", "/x"}, {"C:\\", "x", "C:\\x"}},
    {Op::Join, {"/a/b", "../c", "/a/c"}, {"C:\\a\\b", "..\\c", "C:\\a\\c"}},
    {Op::Join, {"", "x", "x"}, {"", "x", "x"}},
    {Op::Join, {"/a", "", "/a"}, {"C:\\a", "", "C:\\a"}},
    {Op::Join, {"/", "/x", "/x"}, {"\\", "\\x", "\\x"}},
    {Op::IsAbs, {"/x", "", "true"}, {"C:\\x", "", "true"}},
    {Op::IsAbs, {"x/y", "", "false"}, {"C:x", "", "false"}},
    {Op::IsAbs, {"x", "", "false"}, {"x", "", "false"}},
    {Op::IsAbs, {"//srv/share", "", "true"}, {"\\\\srv\\share", "", "true"}},
    {Op::IsRoot, {"/", "", "true"}, {"C:\\", "", "true"}},
    {Op::IsRoot, {"/x/..", "", "true"}, {"C:\\Windows\\..", "", "true"}},
    {Op::IsRoot, {"/", "", "true"}, {"C:", "", "true"}},
    {Op::IsRoot, {"/x", "", "false"}, {"C:\\x", "", "false"}},
    {Op::IsRoot, {"//", "", "true"}, {"\\\\srv\\share", "", "true"}},
    {Op::IsRoot, {"x", "", "false"}, {"x", "", "false"}},
};

// Takes the six functions as parameters so that one switch serves both namespaces. Their order
// must match the calls in the test: clean, dir, base and join can be swapped without a compile
// error in some cases.
template <typename Clean, typename Dir, typename Base, typename Join, typename IsAbs, typename IsRoot>
std::string apply(Op op, const Form& f, Clean clean, Dir dir, Base base, Join join, IsAbs isAbs, IsRoot isRoot) {
  switch (op) {
    case Op::Clean: return clean(f.a);
    case Op::Dir: return dir(f.a);
    case Op::Base: return base(f.a);
    case Op::Join: return join(f.a, f.b);
    case Op::IsAbs: return isAbs(f.a) ? "true" : "false";
    case Op::IsRoot: return isRoot(f.a) ? "true" : "false";
  }
  // Not reached by the table, as every Op returns above; it gives the function a value on all
  // paths.
  return "";
}

TEST(PathRules, BothFlavoursFollowTheSameRules) {
  int row = 0;
  for (const Case& c : kCases) {
    // Counts from 1, so a failure message points at the row in kCases.
    ++row;
    EXPECT_EQ(apply(c.op, c.posix, posix::clean, posix::dir, posix::base, posix::join, posix::isAbs, posix::isRoot),
              c.posix.want)
        << "row " << row << " posix " << c.posix.a;
    EXPECT_EQ(apply(c.op, c.win, win::clean, win::dir, win::base, win::join, win::isAbs, win::isRoot), c.win.want)
        << "row " << row << " windows " << c.win.a;
  }
}

#ifndef _WIN32
// A native path that is valid UTF-8 is its own text, "%" included. Otherwise the text starts with
// "raw:", and each bad byte becomes "%" and two hex digits, so "t\xe1p" turns into "t%E1p".
TEST(PathText, UTF8PathsStayAndOthersRoundTripAsUTF8Text) {
  struct {
    std::string native, text;
  } cases[] = {
      {"/home/an/Tài liệu/a%b.txt", "/home/an/Tài liệu/a%b.txt"},
      {"/home/an/t\xe1p", "raw:/home/an/t%E1p"},
      {"/x/%\xff/%41", "raw:/x/%25%FF/%2541"},
      {"/x/\xc3", "raw:/x/%C3"},              // a sequence cut short
      {"/x/\xed\xa0\x80", "raw:/x/%ED%A0%80"},  // a surrogate's encoding
  };
  for (const auto& c : cases) {
    EXPECT_EQ(marovane::platform::pathToText(c.native), c.text);
    // The way back must give the same bytes. In raw text "%" itself becomes "%25", so a literal
    // "%41" is written "%2541" and doesn't come back as "A".
    EXPECT_EQ(marovane::platform::pathFromText(c.text), c.native);
  }
}
#endif

}  // namespace
