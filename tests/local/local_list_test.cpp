// "/api/local/list", "/api/local/reveal" and "/api/local/open" on real folders, through a real
// loopback server.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

#include <gtest/gtest.h>

#include "base/json_out.h"
#include "platform/launcher.h"
#include "platform/paths.h"
#include "support/recording_launcher.h"
#include "support/scoped_env.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using marovane::json;
using testing_support::TempDir;

// Checks the local folder endpoints end to end: requests go over loopback HTTP to an in-process
// server that reads temporary folders the test has just filled, and the replies are compared with
// what was put there. HOME and the time zone are fixed before the server starts, so that default
// folders and time stamps are predictable. The listing tests go through list() for raw replies or
// listOK() for parsed ones. The two launcher tests replace the server with one that records what
// it would have opened.
class LocalList : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.emplace();
    env_->set("HOME", home_.path());
    env_->set("TZ", "UTC0");
    // Makes the C library take up the new TZ; the expected stamps ending in "Z" depend on it.
    tzset();
    server_ = std::make_unique<testing_support::InProcessServer>(config_.path());
  }
  void TearDown() override {
    // The server goes first, so that none of its threads reads the environment while it is being
    // restored. The tzset() after that brings the old zone back for later tests.
    server_.reset();
    env_.reset();
    tzset();
  }

  // The path goes in as a parameter so that httplib encodes it; the tests use spaces, percent
  // signs and bytes outside ASCII.
  httplib::Result list(const std::string& path) {
    auto c = server_->client();
    return c.Get("/api/local/list", {{"path", path}}, httplib::Headers{});
  }
  // Checks what the successful replies share and returns the parsed body. It uses EXPECT because
  // ASSERT cannot be used in a function that returns a value. No reply gives a null value, and a
  // body that is not JSON gives a discarded one instead of an exception.
  json listOK(const std::string& path) {
    auto r = list(path);
    EXPECT_TRUE(r);
    if (!r) return json();
    EXPECT_EQ(r->status, 200) << path << ": " << r->body;
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(r->body.back(), '\n');
    return json::parse(r->body, nullptr, false);
  }
  static std::vector<std::string> names(const json& reply) {
    std::vector<std::string> out;
    for (const auto& item : reply["items"]) out.push_back(item["name"]);
    return out;
  }
  static std::string parentOf(const std::string& p) { return fs::path(p).parent_path().string(); }
  // The file clock may count from another epoch, so the Unix time is converted by way of the
  // system clock.
  static void setTime(const std::string& path, int64_t unixSeconds) {
    auto sys = std::chrono::sys_seconds(std::chrono::seconds(unixSeconds));
    fs::last_write_time(path, std::chrono::file_clock::from_sys(sys));
  }

  TempDir home_, config_, dir_;
  // Optional, so that TearDown can restore the environment at a chosen point, between stopping the
  // server and the last tzset().
  std::optional<testing_support::ScopedEnv> env_;
  std::unique_ptr<testing_support::InProcessServer> server_;
};

TEST_F(LocalList, OrdersFoldersFirstThenByLowerCasedNameAndLeavesSystemNamesOut) {
  for (const char* d : {"Zeta", "alpha", "$Recycle.Bin", ".git", "Ảnh"}) fs::create_directory(dir_.file(d));
  for (const char* f : {"b.txt", "A.txt", "readme", "README", "Desktop.INI", "PAGEFILE.SYS", "x$y", ".hidden", "đ.txt"})
    dir_.write(f, "1");
  json reply = listOK(dir_.path());
  // Bytewise "Zeta" would come before "alpha"; lower-cased it comes after. "Ảnh" follows because
  // its first letter is encoded with bytes above "z". "README" and "readme" have the same key, and
  // the tie puts the upper-case one first. A dollar sign inside a name, as in "x$y", does not hide
  // it.
  EXPECT_EQ(names(reply),
            (std::vector<std::string>{"alpha", "Zeta", "Ảnh", "A.txt", "b.txt", "README", "readme", "x$y", "đ.txt"}));
}

TEST_F(LocalList, WritesEachItemInRecordOrderWithFolderSizeZero) {
  dir_.write("a file.txt", "hello");
  fs::create_directory(dir_.file("sub"));
  // These 5000 bytes must not show up anywhere: a folder's size is reported as 0.
  dir_.write("sub/inner", std::string(5000, 'x'));
  // The times are set last, since writing sub/inner changes the folder's own time. 1709294400 is
  // 2024-03-01T12:00:00Z, and the folder gets one second more so that the two stamps cannot be
  // mixed up.
  setTime(dir_.file("a file.txt"), 1709294400);
  setTime(dir_.file("sub"), 1709294401);
  auto r = list(dir_.path() + "/./");
  ASSERT_TRUE(r);
  const std::string p = dir_.path();
  // Matched against the raw text because parsing would lose the order of the members. The current
  // path has no trailing "/./", although the request had it.
  std::regex want(R"(\{"current_path":")" + p + R"(","free":[1-9]\d*,"items":\[)" +
                  R"(\{"name":"sub","path":")" + p + R"(/sub","is_dir":true,"size":0,"mod_time":"2024-03-01T12:00:01Z"\},)" +
                  R"(\{"name":"a file.txt","path":")" + p +
                  R"(/a file.txt","is_dir":false,"size":5,"mod_time":"2024-03-01T12:00:00Z"\}\],)" +
                  R"("parent_path":")" + parentOf(p) + R"("\}\n)");
  EXPECT_TRUE(std::regex_match(r->body, want)) << r->body;
}

TEST_F(LocalList, FollowsLinksToTheirTargetAndDropsDanglingOnes) {
  fs::create_directory(dir_.file("target"));
  setTime(dir_.file("target"), 1709294400);
  dir_.write("data.bin", "123456");
  setTime(dir_.file("data.bin"), 1709290000);
  fs::create_directory_symlink(dir_.file("target"), dir_.file("link-to-folder"));
  fs::create_symlink(dir_.file("data.bin"), dir_.file("link-to-file"));
  fs::create_symlink(dir_.file("gone"), dir_.file("dangling"));
  json reply = listOK(dir_.path());
  // The folder link sorts among the folders because is_dir comes from its target, and the dangling
  // link is missing without failing the whole listing.
  ASSERT_EQ(names(reply), (std::vector<std::string>{"link-to-folder", "target", "data.bin", "link-to-file"}));
  const json& folderLink = reply["items"][0];
  EXPECT_EQ(folderLink["is_dir"], true);
  EXPECT_EQ(folderLink["mod_time"], "2024-03-01T12:00:00Z");
  // Type, size and time come from the target, but the path remains that of the link.
  EXPECT_EQ(folderLink["path"], dir_.file("link-to-folder"));
  const json& fileLink = reply["items"][3];
  EXPECT_EQ(fileLink["size"], 6);
  EXPECT_EQ(fileLink["mod_time"], reply["items"][2]["mod_time"]);
}

TEST_F(LocalList, EmptyFolderGivesAnEmptyList) {
  auto r = list(dir_.path());
  ASSERT_TRUE(r);
  // Searched in the raw text, which must hold an empty array and not null.
  EXPECT_NE(r->body.find(R"("items":[],)"), std::string::npos) << r->body;
}

TEST_F(LocalList, NormalisesThePathAndNamesTheParent) {
  fs::create_directories(dir_.file("a/b"));
  // The root has no folder above it, so its parent is "::drives", the view of places and volumes.
  // Dots and doubled slashes are resolved before the parent is taken: "a/b/../.." leads back to
  // the temporary folder itself.
  struct Case {
    std::string in, current, parent;
  } cases[] = {
      {"/", "/", "::drives"},
      {"//", "/", "::drives"},
      {"/tmp/..", "/", "::drives"},
      {dir_.path() + "//a/./b/", dir_.file("a/b"), dir_.file("a")},
      {dir_.file("a/b/../.."), dir_.path(), parentOf(dir_.path())},
  };
  for (const auto& c : cases) {
    json reply = listOK(c.in);
    EXPECT_EQ(reply["current_path"], c.current) << c.in;
    EXPECT_EQ(reply["parent_path"], c.parent) << c.in;
    EXPECT_TRUE(reply["free"].is_number()) << c.in;
  }
}

#ifndef _WIN32
// Linux names are bytes: one that is not UTF-8 shows with U+FFFD, and its
// path comes back in a form that opens (and uploads) that very file.
TEST_F(LocalList, NameThatIsNotUTF8KeepsAnExactPath) {
  // \xf0 and \xe1 start longer UTF-8 sequences but are followed by plain letters, and \xff is
  // never valid. The real percent sign must also survive the trip through the path's text form.
  const std::string folder = dir_.file("th\xf0m%"), file = folder + "/t\xe1p\xff.txt";
  fs::create_directories(folder);
  { std::ofstream(file) << "nội dung"; }
  json top = listOK(dir_.path());
  ASSERT_EQ(top["items"].size(), 1u);
  EXPECT_EQ(top["items"][0]["name"], "th\xef\xbf\xbdm%");
  const std::string folderText = top["items"][0]["path"];
  // The displayed name has lost the original byte, so the path is marked with a "raw:" prefix and
  // can still be turned back into the exact bytes.
  EXPECT_EQ(folderText.rfind("raw:", 0), 0u) << folderText;
  EXPECT_EQ(marovane::platform::pathFromText(folderText), folder);

  // The path goes back to the server just as it was received, as when a user opens the folder from
  // the listing.
  json inside = listOK(folderText);
  EXPECT_EQ(inside["current_path"], folderText);
  ASSERT_EQ(inside["items"].size(), 1u);
  // Only the broken bytes are replaced, one U+FFFD (\xef\xbf\xbd) for each; the "p" between them
  // stays.
  EXPECT_EQ(inside["items"][0]["name"], "t\xef\xbf\xbdp\xef\xbf\xbd.txt");
  EXPECT_EQ(marovane::platform::pathFromText(inside["items"][0]["path"]), file);
  EXPECT_EQ(listOK(dir_.path())["items"][0]["path"], folderText);  // the same form every time
}
#endif

TEST_F(LocalList, EmptyPathOpensDownloadsElseHome) {
  EXPECT_EQ(listOK("")["current_path"], home_.path());
  // Created while the server is running: the default is looked up on each request, not once at the
  // start.
  fs::create_directory(home_.file("Downloads"));
  EXPECT_EQ(listOK("")["current_path"], home_.file("Downloads"));
  auto c = server_->client();
  auto r = c.Get("/api/local/list");  // no parameter at all
  ASSERT_TRUE(r);
  EXPECT_EQ(json::parse(r->body)["current_path"], home_.file("Downloads"));
}

TEST_F(LocalList, ComputerViewListsPlacesThenVolumes) {
  for (const char* d : {"Videos", "Desktop", "Downloads"}) fs::create_directory(home_.file(d));
  // A file with the name of a place must not be listed as one.
  home_.write("Documents", "a file, not a place");
  auto r = list("::drives");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  const std::string h = home_.path();
  std::string places;
  // The places are expected in this order, although "Videos" was created first.
  for (const char* p : {"Desktop", "Downloads", "Videos"})
    places += std::string(R"(\{"name":")") + p + R"(","path":")" + h + "/" + p +
              R"(","is_dir":true,"size":0,"mod_time":"","kind":"place"\},)";
  // The root volume must come first, with free and total. Other volumes depend on the machine, so
  // any number may follow and the rest of their members is left open. This view has no free space
  // of its own and an empty parent.
  std::regex want(R"(\{"current_path":"::drives","items":\[)" + places +
                  R"(\{"name":"Ổ /","path":"/","is_dir":true,"size":0,"mod_time":"","kind":"drive","free":\d+,"total":\d+\})" +
                  R"((,\{"name":"Ổ /[^"]*","path":"/[^"]*","is_dir":true,"size":0,"mod_time":"","kind":"drive"[^}]*\})*)" +
                  R"(\],"parent_path":""\}\n)");
  EXPECT_TRUE(std::regex_match(r->body, want)) << r->body;
}

TEST_F(LocalList, UnreadableFolderIsA400WithTheReason) {
  dir_.write("plain.txt", "x");
  // "missing/x/.." is shortened to "missing" before the folder is opened, so the message names the
  // shortened path.
  struct Case {
    std::string in, want;
  } cases[] = {
      {dir_.file("missing/x/.."), "Không thể mở thư mục " + dir_.file("missing") + ": không tìm thấy tệp hoặc thư mục\n"},
      {dir_.file("plain.txt"), "Không thể mở thư mục " + dir_.file("plain.txt") + ": không phải là thư mục\n"},
  };
  for (const auto& c : cases) {
    auto r = list(c.in);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(r->body, c.want);
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  }
}

TEST_F(LocalList, RevealShowsOnlyExistingLocalPaths) {
  testing_support::RecordingLauncher rec;
  server_.reset();  // a launcher is set before serving starts
  // The old server was reset first because make_unique builds the new one before the assignment
  // destroys the old, and both would then use the same config folder at once.
  server_ = std::make_unique<testing_support::InProcessServer>(config_.path(), marovane::Config{},
                                                               marovane::platform::makeLauncher(rec.program()));
  auto c = server_->client();
  auto reveal = [&](const std::string& path) {
    // Without the encoding, the "&" in "a & b.txt" would end the parameter and cut the path short.
    return c.Post("/api/local/reveal?path=" + httplib::detail::encode_query_param(path));
  };
  auto missing = c.Post("/api/local/reveal");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 400);
  EXPECT_EQ(missing->body, "Thiếu đường dẫn\n");

  // Anything else would reach the opener, which hands URLs to other programs.
  struct Case {
    std::string path;
    std::string want;
  } refused[] = {
      {"http://example.com/x", "Chỉ mở được đường dẫn trên máy này: http://example.com/x\n"},
      {"javascript:alert(1)", "Chỉ mở được đường dẫn trên máy này: javascript:alert(1)\n"},
      {"smb://server/share", "Chỉ mở được đường dẫn trên máy này: smb://server/share\n"},
      {"//server/share/a.txt", "Chỉ mở được đường dẫn trên máy này: //server/share/a.txt\n"},
      {"relative/a.txt", "Chỉ mở được đường dẫn trên máy này: relative/a.txt\n"},
      {"/không có/a & b.txt", "Không tìm thấy: /không có/a & b.txt\n"},
  };
  // The first five are refused for their form, including "//server/share/a.txt", which does begin
  // with a slash. The last is a well-formed local path that does not exist, and gets a different
  // message.
  for (const auto& tc : refused) {
    auto r = reveal(tc.path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << tc.path;
    EXPECT_EQ(r->body, tc.want);
  }

  dir_.write("a & b.txt", "1");
  const std::string path = dir_.file("a & b.txt");
  auto r = reveal(path);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "{\"success\":true}\n");
  // The launcher is a separate program, so its record may appear only after the HTTP reply.
  auto calls = rec.waitForCalls(1);
  ASSERT_EQ(calls.size(), 1u);  // the refused ones started nothing
  // The path arrives as one argument, its spaces and "&" untouched.
  EXPECT_EQ(calls[0], (std::vector<std::string>{"reveal", path}));
}

TEST_F(LocalList, OpenHandsOnlyAnExistingFullPathToTheOpener) {
  testing_support::RecordingLauncher rec;
  server_.reset();
  server_ = std::make_unique<testing_support::InProcessServer>(config_.path(), marovane::Config{},
                                                               marovane::platform::makeLauncher(rec.program()));
  auto c = server_->client();
  const std::string file = dir_.file("ảnh & co.txt");
  dir_.write("ảnh & co.txt", "x");
  struct Case {
    std::string path;
    int status;
  } cases[] = {
      {"", 400},
      {"https://example.com/", 400},  // an address would start the browser
      {"ảnh & co.txt", 400},
      {dir_.file("không có.txt"), 400},
      {file, 200},
  };
  // "ảnh & co.txt" is refused although such a file exists in the temporary folder, because it is
  // not a full path.
  for (const auto& k : cases) {
    auto r = c.Post("/api/local/open?path=" + httplib::detail::encode_query_param(k.path));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, k.status) << k.path;
  }
  auto calls = rec.waitForCalls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"open", file}));
}

}  // namespace
