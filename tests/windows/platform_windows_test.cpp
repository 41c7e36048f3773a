// The Windows platform layer on a real (Wine) file system: UTF-8 names over
// UTF-16 calls, atomic saves against a held file, file identity, drive
// letters, data protection and launching without a shell.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/launcher.h"
#include "platform/path_key.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "windows_support.h"

namespace {

namespace p = marovane::platform;
using windows_support::TempDir;

TEST(WindowsFiles, VietnameseNamesSurviveEveryCall) {
  TempDir dir;
  const std::string folder = p::winpath::join(dir.path(), "Thư mục ảnh");
  const std::string file = p::winpath::join(folder, "Tệp đầu tiên ờ.txt");
  // The result is not looked at here; if the folder could not be made, the save on the next lines
  // would fail.
  p::makeDirs(folder, 0755);
  ASSERT_TRUE(p::writeFileAtomic(file, "xin chào", 0644).ok());

  std::string back;
  ASSERT_TRUE(p::readFile(file, back));
  EXPECT_EQ(back, "xin chào");
  EXPECT_EQ(p::listNames(folder), std::vector<std::string>{"Tệp đầu tiên ờ.txt"});
  p::FileInfo info;
  ASSERT_TRUE(p::statPath(file, info).ok());
  EXPECT_EQ(info.name, "Tệp đầu tiên ờ.txt");
  // Sizes are bytes, not letters: the text has 8 characters, and "à" takes two bytes in UTF-8.
  EXPECT_EQ(info.size, 9);
  EXPECT_FALSE(info.isDir);

  std::vector<p::FileInfo> entries;
  ASSERT_TRUE(p::readDir(folder, nullptr, entries).ok());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "Tệp đầu tiên ờ.txt");
  EXPECT_EQ(entries[0].size, 9);
}

// A deep download tree goes past MAX_PATH (260): every call still works,
// "." and ".." included.
TEST(WindowsFiles, PathsLongerThanMaxPathWork) {
  TempDir dir;
  // The length here is in UTF-8 bytes, while Windows counts UTF-16 units. Each level adds 40
  // characters but 45 bytes, so stopping at 320 bytes leaves room: at most seven levels take off
  // 35, and the path is still beyond 260.
  std::string deep = dir.path();
  while (deep.size() < 320) deep = p::winpath::join(deep, "thư mục khá dài " + std::string(24, 'x'));
  p::makeDirs(deep, 0755);
  ASSERT_TRUE(p::isDirectory(deep)) << deep.size();
  const std::string file = p::winpath::join(deep, "tệp.bin");
  ASSERT_TRUE(p::writeFileAtomic(file, "nội dung", 0644).ok());
  std::string back;
  // Goes up and back down again on purpose. Windows does not resolve ".." in the long path form,
  // so the platform layer has to do it before it passes the path on.
  ASSERT_TRUE(p::readFile(p::winpath::join(deep, "..") + "\\" + p::winpath::base(deep) + "\\tệp.bin", back));
  EXPECT_EQ(back, "nội dung");
  p::FileInfo info;
  ASSERT_TRUE(p::statPath(file, info).ok());
  EXPECT_EQ(info.size, 10);
  EXPECT_EQ(p::listNames(deep), std::vector<std::string>{"tệp.bin"});
  std::vector<p::FileInfo> entries;
  ASSERT_TRUE(p::readDir(deep, nullptr, entries).ok());
  EXPECT_EQ(entries.size(), 1u);
  const std::string moved = p::winpath::join(deep, "đổi tên.bin");
  // Both names are past the limit, so the rename has to handle the source and the target in the
  // same way.
  ASSERT_TRUE(p::renameNoReplace(file, moved).ok());
  ASSERT_TRUE(p::removeFile(moved).ok());
  EXPECT_FALSE(p::pathExists(moved));
}

// Dropped names are checked against what Windows takes as it is: the long
// path form would make "a:b" a stream of "a", and keep "CON" or "x." as
// names Explorer cannot handle.
TEST(WindowsFiles, NamesTheDiskTakesAsTheyAre) {
  // Device names count in any case and with any ending, so "con.txt" and "COM1.log" are refused.
  // Only the whole stem counts, though: "console.log" merely begins with CON, and the numbered
  // ports stop at 9, so "COM10.txt" is an ordinary name. A dot or space is refused at the end of a
  // name, not at its start.
  struct {
    const char* name;
    bool takes;
  } cases[] = {
      {"ảnh 1.jpg", true},  {".env", true},      {"COM10.txt", true}, {"console.log", true},
      {"", false},          {".", false},        {"..", false},       {"a:b", false},
      {"a\\b", false},     {"a/b", false},      {"a?b", false},      {"a*b", false},
      {"a|b", false},       {"a\"b", false},     {"a<b>", false},     {"tab\tname", false},
      {"x.", false},        {"x ", false},       {"CON", false},      {"con.txt", false},
      {"Nul", false},       {"COM1.log", false}, {"lpt9", false},     {"CONIN$", false},
  };
  for (const auto& c : cases) EXPECT_EQ(p::diskTakesName(c.name), c.takes) << c.name;
}

TEST(WindowsFiles, FoldersAreRemovedEmptyOrWholePastMaxPath) {
  TempDir dir;
  // The tree hangs under a folder of its own inside the temporary one, so removeTree can later
  // take it whole and the test can see that its root has gone.
  std::string deep = p::winpath::join(dir.path(), "gốc");
  while (deep.size() < 320) deep = p::winpath::join(deep, "thư mục khá dài " + std::string(24, 'x'));
  p::makeDirs(deep, 0755);
  ASSERT_TRUE(p::writeFileAtomic(p::winpath::join(deep, "tệp.bin"), "x", 0644).ok());
  // A folder with content must be refused and left alone; the next line could not remove the file
  // otherwise.
  EXPECT_FALSE(p::removeEmptyFolder(deep));  // holds a file
  ASSERT_TRUE(p::removeFile(p::winpath::join(deep, "tệp.bin")).ok());
  EXPECT_TRUE(p::removeEmptyFolder(deep));
  EXPECT_FALSE(p::pathExists(deep));
  // The deepest folder is gone by now, so the file goes into its parent. removeTree then has to
  // deal with nested folders and a file in one call, still on a long path.
  ASSERT_TRUE(p::writeFileAtomic(p::winpath::join(p::winpath::dir(deep), "khác.bin"), "y", 0644).ok());
  EXPECT_TRUE(p::removeTree(p::winpath::join(dir.path(), "gốc")).ok());
  EXPECT_FALSE(p::pathExists(p::winpath::join(dir.path(), "gốc")));
  // A tree that is not there counts as removed, so a caller may repeat the call.
  EXPECT_TRUE(p::removeTree(p::winpath::join(dir.path(), "không có")).ok());
}

TEST(WindowsFiles, WriteAppendAndReadFromAnOffset) {
  TempDir dir;
  const std::string file = p::winpath::join(dir.path(), "part.marovane-part");
  // The steps work on the same file and build on each other. The last one opens without append and
  // writes 3 bytes over 11, so "new" alone must remain, with no tail of the longer text.
  struct Step {
    bool append;
    const char* data;
    const char* want;
  } steps[] = {{false, "hello", "hello"}, {true, " world", "hello world"}, {false, "new", "new"}};
  for (const Step& s : steps) {
    std::unique_ptr<p::OutputFile> out;
    ASSERT_TRUE(p::openForWrite(file, s.append, 0644, out).ok());
    ASSERT_TRUE(out->write(s.data, std::strlen(s.data)).ok());
    // Closed before the file is synced and read back, so that what the steps below see has left
    // the stream.
    ASSERT_TRUE(out->close().ok());
    // Synced by its path once closed, as a finished download is.
    marovane::Error synced = p::syncFile(file);
    EXPECT_TRUE(synced.ok()) << synced.message();
    std::string back;
    ASSERT_TRUE(p::readFile(file, back));
    EXPECT_EQ(back, s.want);
  }
  // rfind from position 0 can match at the start alone, so this checks how the message begins
  // without fixing the path or the reason after it.
  EXPECT_EQ(p::syncFile(p::winpath::join(dir.path(), "không có")).message().rfind("Không mở được ", 0), 0u);
  std::unique_ptr<p::InputFile> in;
  // Offset 1 skips the first byte of "new", so the read gives "ew", as a download continuing from
  // a part file needs.
  ASSERT_TRUE(p::openForRead(file, 1, in).ok());
  char buf[16];
  marovane::Error err;
  size_t n = in->read(buf, sizeof buf, err);
  EXPECT_EQ(std::string(buf, n), "ew");
}

// NTFS names compare without case: "ảNH.JPG" is taken by "ảnh.jpg".
TEST(WindowsFiles, RenameNoReplaceLeavesATakenNameAlone) {
  TempDir dir;
  const std::string part = p::winpath::join(dir.path(), "ảnh.jpg.marovane-part");
  const std::string taken = p::winpath::join(dir.path(), "ảnh.jpg");
  ASSERT_TRUE(p::writeFileAtomic(part, "new", 0644).ok());
  ASSERT_TRUE(p::writeFileAtomic(taken, "user's", 0644).ok());
  // The part file must outlive both refusals, since the rename after the loop still moves it to a
  // free name and finds its content.
  for (const char* name : {"ảnh.jpg", "ảNH.JPG"}) {
    marovane::Error err = p::renameNoReplace(part, p::winpath::join(dir.path(), name));
    EXPECT_TRUE(err.isNameTaken()) << name << ": " << err.message();
  }
  std::string back;
  ASSERT_TRUE(p::readFile(taken, back));
  EXPECT_EQ(back, "user's");
  ASSERT_TRUE(p::renameNoReplace(part, p::winpath::join(dir.path(), "ảnh (1).jpg")).ok());
  ASSERT_TRUE(p::readFile(p::winpath::join(dir.path(), "ảnh (1).jpg"), back));
  EXPECT_EQ(back, "new");
}

TEST(WindowsFiles, FailuresNameThePathAndTheReasonInVietnamese) {
  TempDir dir;
  const std::string missing = p::winpath::join(dir.path(), "không có");
  p::FileInfo info;
  marovane::Error err = p::statPath(missing, info);
  EXPECT_EQ(err.message(), "Không xem được " + missing + ": không tìm thấy tệp hoặc thư mục");
  std::unique_ptr<p::InputFile> in;
  EXPECT_EQ(p::openForRead(missing, 0, in).message(), "Không mở được " + missing + ": không tìm thấy tệp hoặc thư mục");
  std::vector<p::FileInfo> entries;
  // Unlike the two calls above, readDir gives the reason without the path, so a caller that wants
  // the folder named has to add it.
  EXPECT_EQ(p::readDir(missing, nullptr, entries).message(), "không tìm thấy tệp hoặc thư mục");
  EXPECT_TRUE(p::removeFile(missing).ok());  // already gone is no error
  // The explicit length keeps the zero byte inside the string. Taken as a plain C string the path
  // would end after "C:\a" and name something else, so it has to be refused.
  EXPECT_FALSE(p::statPath(std::string("C:\\a\0b", 6), info).ok());
}

// An antivirus or indexer holding the old file for a moment must not make
// the save fail; one holding it for good gives an error and leaves the old
// content whole, with no temporary file behind.
TEST(WindowsFiles, AtomicSaveWaitsOutABriefHolderAndFailsCleanlyOnAPermanentOne) {
  TempDir dir;
  const std::string file = p::winpath::join(dir.path(), "transfers.json");
  ASSERT_TRUE(p::writeFileAtomic(file, "old", 0644).ok());

  // The order of the cases matters: the second expects "new" because the first one saved it, and
  // its own text, "lost", must not appear.
  struct Case {
    int holdMs;  // -1: held until after the save
    bool wantOk;
    const char* wantContent;
  } cases[] = {{60, true, "new"}, {-1, false, "new"}};
  for (const Case& c : cases) {
    // Opened with sharing for reading but not for deletion, which is what keeps another file from
    // being put in its place while the handle is open.
    HANDLE held = CreateFileW(windows_support::wide(file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread releaser;
    if (c.holdMs >= 0)
      releaser = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(c.holdMs));
        CloseHandle(held);
      });
    // In the first case the save meets the held file and has to keep trying until the handle
    // closes after about 60 ms. In the second the handle stays open until the save has returned,
    // so it must give up by itself.
    marovane::Error err = p::writeFileAtomic(file, c.wantOk ? "new" : "lost", 0644);
    // Exactly one side closes the handle: the thread if there is one, otherwise this line. Either
    // way it is closed before the content is read back and the next case begins.
    if (releaser.joinable()) releaser.join();
    else CloseHandle(held);
    EXPECT_EQ(err.ok(), c.wantOk) << err.message();
    if (!c.wantOk) {
      EXPECT_NE(err.message().find(file), std::string::npos) << err.message();
    }
    std::string back;
    ASSERT_TRUE(p::readFile(file, back));
    EXPECT_EQ(back, c.wantContent);
    // The listing catches a temporary file left behind, after the failed save as well as after the
    // good one.
    EXPECT_EQ(p::listNames(dir.path()), std::vector<std::string>{"transfers.json"});
  }
}

TEST(WindowsFiles, IdentityIsTheSameFileWhateverThePathSpelling) {
  TempDir dir;
  const std::string a = p::winpath::join(dir.path(), "a");
  const std::string b = p::winpath::join(dir.path(), "b");
  // The inner folder exists so that the path "a\x\.." below can lead back to a.
  p::makeDirs(p::winpath::join(a, "x"), 0755);
  p::makeDirs(b, 0755);
  p::FileInfo viaA, viaDots, viaSlashes, other;
  ASSERT_TRUE(p::statPath(a, viaA).ok());
  ASSERT_TRUE(p::statPath(p::winpath::join(a, "x") + "\\..", viaDots).ok());
  std::string slashed = a;
  for (char& ch : slashed)
    if (ch == '\\') ch = '/';
  ASSERT_TRUE(p::statPath(slashed, viaSlashes).ok());
  ASSERT_TRUE(p::statPath(b, other).ok());
  EXPECT_TRUE(viaA.isDir);
  for (const p::FileInfo* same : {&viaDots, &viaSlashes}) {
    EXPECT_EQ(same->device, viaA.device);
    EXPECT_EQ(same->inode, viaA.inode);
  }
  // Both folders lie on one volume, so the device is the same and the inode is what must differ.
  EXPECT_NE(other.inode, viaA.inode);
}

// Two downloads must never share a file by names that differ in case only:
// the queue keeps destinations by this key.
TEST(WindowsFiles, NamesThatNtfsTakesForOneFileShareTheirKey) {
  TempDir dir;
  const std::string upper = p::winpath::join(dir.path(), "ẢNH IMG_0001.JPG");
  const std::string lower = p::winpath::join(dir.path(), "ảnh img_0001.jpg");
  // The names differ in the case of both plain and accented letters, so a key that folds ASCII
  // alone would not be enough.
  EXPECT_EQ(p::pathKey(upper), p::pathKey(lower));
  // The key must not go too far either: files that differ in one digit stay apart.
  EXPECT_NE(p::pathKey(upper), p::pathKey(p::winpath::join(dir.path(), "ảnh img_0002.jpg")));
  // And the file system agrees: one name finds the other's file.
  ASSERT_TRUE(p::writeFileAtomic(upper, "x", 0644).ok());
  EXPECT_TRUE(p::pathExists(lower));
}

TEST(WindowsFiles, HiddenAndSystemEntriesAreListedAndAnEmptyFolderIsNoError) {
  TempDir dir;
  for (const char* name : {"hidden.txt", "system.txt", "plain.txt"})
    ASSERT_TRUE(p::writeFileAtomic(p::winpath::join(dir.path(), name), "x", 0644).ok());
  SetFileAttributesW(windows_support::wide(p::winpath::join(dir.path(), "hidden.txt")).c_str(), FILE_ATTRIBUTE_HIDDEN);
  SetFileAttributesW(windows_support::wide(p::winpath::join(dir.path(), "system.txt")).c_str(), FILE_ATTRIBUTE_SYSTEM);
  p::makeDirs(p::winpath::join(dir.path(), "empty"), 0755);
  std::vector<p::FileInfo> entries;
  ASSERT_TRUE(p::readDir(dir.path(), nullptr, entries).ok());
  // Three files and the folder made above. The attributes were set after writing, so a listing
  // that skips hidden or system entries would come out at two or three.
  EXPECT_EQ(entries.size(), 4u);
  // The vector still holds the four entries from before, so finding it empty also shows that
  // readDir clears old results.
  ASSERT_TRUE(p::readDir(p::winpath::join(dir.path(), "empty"), nullptr, entries).ok());
  EXPECT_TRUE(entries.empty());
}

TEST(WindowsVolumes, DriveLettersWithFreeSpace) {
  std::vector<p::Volume> volumes = p::listVolumes();
  bool sawC = false;
  for (const p::Volume& v : volumes) {
    // A volume is given as its root, such as "C:\": one letter, a colon and a backslash. The label
    // is built from that same letter.
    ASSERT_EQ(v.path.size(), 3u) << v.path;
    EXPECT_EQ(v.path.substr(1), ":\\");
    EXPECT_EQ(v.label, std::string("Ổ ") + v.path[0] + ":");
    if (v.path == "C:\\") sawC = true;
  }
  EXPECT_TRUE(sawC);
  int64_t freeBytes = 0, total = 0;
  EXPECT_TRUE(p::diskSpace("C:\\", freeBytes, total));
  EXPECT_GT(total, 0);
  // Four characters, the last a zero byte. Cut at that byte the path would be the valid "C:\", so
  // a failure here shows that the whole string is looked at.
  EXPECT_FALSE(p::diskSpace(std::string("C:\\\0", 4), freeBytes, total));
  // total was above zero after the good call, so it must have been reset and not left with an old
  // figure.
  EXPECT_EQ(total, 0);
}

TEST(WindowsEnvironment, ConfigFolderFollowsAppDataThenUserProfile) {
  TempDir dir;
  struct Case {
    const char* appData;
    const char* userProfile;
    const char* want;  // under dir; "" = relative "Marovane"
  } cases[] = {{"Roaming", "Me", "Roaming\\Marovane"}, {"", "Me", "Me\\Marovane"}, {"", "", ""}};
  windows_support::ScopedEnv env;
  // The last case gives a relative folder, which would otherwise be made wherever the tests are
  // run from.
  windows_support::CurrentDir cwd(dir.path());  // where the relative "Marovane" goes
  for (const Case& c : cases) {
    // Leaves an empty value empty. Joined to the folder, it would no longer stand for a variable
    // without a value.
    auto under = [&](const char* v) { return *v ? p::winpath::join(dir.path(), v) : std::string(); };
    env.set("APPDATA", under(c.appData));
    env.set("USERPROFILE", under(c.userProfile));
    std::string want = *c.want ? p::winpath::join(dir.path(), c.want) : "Marovane";
    EXPECT_EQ(p::configDir(), want);
    p::FileInfo info;
    // configDir makes the folder as well as naming it. The relative answer is looked up under the
    // temporary folder, which is the current one here.
    EXPECT_TRUE(p::statPath(*c.want ? want : p::winpath::join(dir.path(), "Marovane"), info).ok()) << want;
    EXPECT_TRUE(info.isDir);
  }
  env.set("USERPROFILE", "C:\\Users\\Ân");
  EXPECT_EQ(p::homeDir(), "C:\\Users\\Ân");
}

TEST(WindowsProtection, OnlyTheUntouchedBlobOpens) {
  const std::string plain = "{\n  \"access_token\": \"ya29.bí mật\"\n}";
  std::string blob;
  ASSERT_TRUE(p::protectData(plain, blob).ok());
  // The name of a field is searched for as a sign that the text was not simply stored with a
  // wrapper around it.
  EXPECT_EQ(blob.find("access_token"), std::string::npos);
  std::string back;
  ASSERT_TRUE(p::unprotectData(blob, back).ok());
  EXPECT_EQ(back, plain);
  std::string altered = blob;
  // XOR with a value other than zero always changes the byte, so the altered blob is sure to
  // differ from the good one.
  altered[altered.size() / 2] ^= 0x5a;
  EXPECT_FALSE(p::unprotectData(altered, back).ok());
  // Plain JSON was never protected, so it must give an error and not be passed through as if it
  // had been opened.
  EXPECT_FALSE(p::unprotectData("{}", back).ok());
}

TEST(WindowsCrypto, DigestsAndRandom) {
  EXPECT_EQ(windows_support::hex(p::sha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Drive's checksums, fed in pieces as a download receives them.
  struct {
    p::Digest::Kind kind;
    const char* hex;
  } cases[] = {
      {p::Digest::Kind::Md5, "900150983cd24fb0d6963f7d28e17f72"},
      {p::Digest::Kind::Sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const auto& c : cases) {
    auto d = p::Digest::create(c.kind);
    ASSERT_TRUE(d);
    // Split unevenly, "a" and then "bc", and the result must equal the digest of "abc" in one
    // piece.
    d->update("a", 1);
    d->update("bc", 2);
    EXPECT_EQ(windows_support::hex(d->finish()), c.hex);
  }
  // Both buffers start as zeros, so a call that reported success without filling them would leave
  // them equal and be caught below.
  char a[32] = {}, b[32] = {};
  ASSERT_TRUE(p::secureRandom(a, sizeof a));
  ASSERT_TRUE(p::secureRandom(b, sizeof b));
  EXPECT_NE(std::string(a, 32), std::string(b, 32));
}

// The launched program gets each argument exactly, without a shell between.
TEST(WindowsLaunch, ArgumentsReachTheProgramUnchanged) {
  TempDir dir;
  windows_support::ScopedEnv env;
  const std::string record = p::winpath::join(dir.path(), "args.txt");
  // The child inherits this variable, and this program's main then records its arguments and
  // leaves without running the tests.
  env.set("WINDOWS_TEST_RECORD_ARGS", record);
  // The program's own variables stay with it (the recorder adds a last
  // line when it sees one).
  env.set("MAROVANE_OAUTH_CLIENT_SECRET", "bí mật");
  // Gathers what a shell or the Windows command line would change: "&", "|" and "<>" as operators,
  // %PATH% as a variable, quotes, a backslash before a quote, and a backslash at the very end,
  // which must not swallow a closing quote.
  const std::string tricky = "http://127.0.0.1:1/?a=1&b=%PATH% \"q\" ^|<> \\\" C:\\Thư mục\\";
  auto launcher = p::makeLauncher(windows_support::selfPath());
  launcher->openAppWindow(tricky);
  EXPECT_EQ(windows_support::waitForLines(record, 2), (std::vector<std::string>{"window", tricky}));
  // The old record has to go, or the next wait would find two lines at once and compare the
  // arguments of the first launch.
  DeleteFileW(windows_support::wide(record).c_str());
  launcher->reveal("C:\\Thư mục\\a b.txt");
  EXPECT_EQ(windows_support::waitForLines(record, 2), (std::vector<std::string>{"reveal", "C:\\Thư mục\\a b.txt"}));
  EXPECT_FALSE(p::startProcess({"C:\\no such program.exe"}));
}

}  // namespace

namespace {

// Stand-ins for Edge, Explorer and rundll32: copies of this test program
// that record their arguments, found where Windows would find the real ones.
TEST(WindowsLaunch, EdgeUnderEachRootElseTheDefaultBrowserAndExplorerSelect) {
  const std::string url = "http://127.0.0.1:8123/?a=1&b=2";
  struct Case {
    const char* edgeRoot;  // the variable whose folder holds msedge.exe; "" for none
    std::vector<std::string> want;
  } cases[] = {
      {"ProgramFiles(x86)", {"--app=" + url}},
      {"ProgramFiles", {"--app=" + url}},
      {"LOCALAPPDATA", {"--app=" + url}},
      {"", {"url.dll,FileProtocolHandler", url}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    windows_support::ScopedEnv env;
    const std::string record = p::winpath::join(dir.path(), "args.txt");
    env.set("WINDOWS_TEST_RECORD_ARGS", record);
    // All three variables are pointed into the temporary folder, also those without a copy of
    // Edge. A real Edge on the machine would otherwise be found and started.
    for (const char* root : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"}) {
      std::string folder = p::winpath::join(dir.path(), root);
      p::makeDirs(folder, 0755);
      env.set(root, folder);
      // The last case matches none of the roots, so no msedge.exe exists and the launcher has to
      // fall back to rundll32.
      if (std::string(root) != c.edgeRoot) continue;
      std::string app = p::winpath::join(folder, "Microsoft\\Edge\\Application");
      p::makeDirs(app, 0755);
      ASSERT_TRUE(CopyFileW(windows_support::wide(windows_support::selfPath()).c_str(),
                            windows_support::wide(p::winpath::join(app, "msedge.exe")).c_str(), FALSE));
    }
    // rundll32 and explorer are searched from the current folder first.
    windows_support::CurrentDir cwd(dir.path());
    for (const char* name : {"rundll32.exe", "explorer.exe"})
      ASSERT_TRUE(CopyFileW(windows_support::wide(windows_support::selfPath()).c_str(),
                            windows_support::wide(p::winpath::join(dir.path(), name)).c_str(), FALSE));
    auto launcher = p::makeLauncher("");
    launcher->openAppWindow(url);
    EXPECT_EQ(windows_support::waitForLines(record, c.want.size()), c.want) << c.edgeRoot;
    DeleteFileW(windows_support::wide(record).c_str());
    launcher->reveal("C:\\Thư mục\\a b.txt");
    // The switch and the path arrive as two arguments, with the comma kept at the end of the first
    // and the space kept inside the second.
    EXPECT_EQ(windows_support::waitForLines(record, 2), (std::vector<std::string>{"/select,", "C:\\Thư mục\\a b.txt"}));
  }
}

}  // namespace
