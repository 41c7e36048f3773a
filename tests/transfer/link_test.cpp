// Download from a pasted link: the ID found in the text, the checks in their
// order with their texts, and what reaches the queue.
#include "transfer/link_id.h"

#include <cstdlib>
#include <filesystem>

#include "account/access_token.h"
#include "drive/drive.h"
#include "drive/drive_fixture.h"
#include "support/scoped_env.h"
#include "transfer/transfer_support.h"

using namespace marovane;
using drive_test::DriveTest;

namespace {

// Checks downloading from a pasted link at two levels: the parsers alone on plain strings, then
// whole requests to the server with a fake Google behind it. The request tests look at three
// things: the exact answer, the requests that reached Drive, and the entries left in the queue.
// The queue is filled in the background after the answer, so a test first waits for the expected
// count; where it must be final, the background tasks are joined before it is read.
const std::string kInvalidLink =
    "Link không hợp lệ. Hãy dán link dạng drive.google.com/file/d/… hoặc drive.google.com/drive/folders/…\n";
// Also used as a marker in the refusal test, where it tells the 502 that costs one request from
// the 502 that is retried.
const std::string kNotFound =
    "Không tìm thấy file. Link có thể sai, hoặc tài khoản Google đang đăng nhập chưa được chia sẻ quyền xem "
    "file "
    "này.\n";

TEST(ParseDriveID, PatternsInOrderThenBareID) {
  // 33 characters, inside the accepted range for an ID without a link. The two cases with a dot or
  // a space in the middle have the same length, so they are refused for that character alone.
  const std::string id33 = "1AbCdEfGhIjKlMnOpQrStUvWxYz012345";
  // The order of the patterns decides, not the place in the text: "/file/d/A/then/folders/B" gives
  // B. A pattern with nothing after it moves on to its next occurrence, as in "x?id=&y&id=I2". A
  // bare ID is trimmed and must have 25 to 60 characters, which the cases of 24, 25, 60 and 61 pin
  // down. The host is not looked at.
  struct Case {
    std::string text, want;
  } cases[] = {
      {"https://drive.google.com/drive/folders/FOLDER_1?id=OTHER", "FOLDER_1"},
      {"https://drive.google.com/file/d/FILE-2/view?usp=sharing", "FILE-2"},
      {"https://docs.google.com/document/d/DOC3/edit", "DOC3"},
      {"https://drive.google.com/open?id=OPEN4", "OPEN4"},
      {"https://example.com/x?a=1&id=Q", "Q"},
      {"http://any.host/path/d/x_y-z.html", "x_y-z"},
      {"/file/d/A/then/folders/B", "B"},
      {"  " + id33 + " \n", id33},
      {std::string(24, 'a'), ""},
      {std::string(25, 'a'), std::string(25, 'a')},
      {std::string(60, 'b'), std::string(60, 'b')},
      {std::string(61, 'b'), ""},
      {"1AbCdEfGhIjKlMn.pQrStUvWxYz012345", ""},
      {"1AbCdEfGhIjKlMn pQrStUvWxYz012345", ""},
      {"", ""},
      {"https://drive.google.com/drive/my-drive", ""},
      {"/folders//folders/F2", "F2"},
      {"/d/?/d/D2", "D2"},
      {"x?id=&y&id=I2", "I2"},
      {"/file/d/", ""},
  };
  for (const auto& tc : cases) EXPECT_EQ(parseDriveID(tc.text), tc.want) << tc.text;
}

// A regex matcher recursing per character ended the whole process on a
// pasted text of some 100,000 characters (request bodies reach 8 MiB).
TEST(ParseDriveID, VeryLongTextsDoNotOverflowTheStack) {
  const std::string run(4'000'000, 'a');
  // The length limit holds for bare IDs only: after a pattern the whole run of four million
  // characters is the ID, while the same run alone gives an empty string.
  EXPECT_EQ(parseDriveID("https://drive.google.com/file/d/" + run), run);
  EXPECT_EQ(parseDriveID("?id=" + run), run);
  EXPECT_EQ(parseDriveID(run), "");
  // Ends in "/d" with no closing slash and no ID, so the search has to get through all the slashes
  // and still find nothing.
  EXPECT_EQ(parseDriveID(std::string(1'000'000, '/') + "d"), "");
}

class LinkTest : public DriveTest {
 protected:
  // The result is empty when no answer came, so callers test it before reading status or body.
  httplib::Result link(const std::string& text, const std::string& dest) {
    return post("/api/transfer/link", json{{"link", text}, {"dest_dir", dest}}.dump());
  }
  size_t queued() {
    return app().queue.entries().size();
  }
  testing_support::TempDir downloads_;
};

TEST_F(LinkTest, RefusalsComeInOrderWithTheirTexts) {
  std::string form = google_.addFile("Khảo sát", "root", "", "application/vnd.google-apps.form");
  std::string locked = google_.addFile("bí mật.pdf", "root", "x");
  std::string broken = google_.addFile("lỗi.bin", "root", "x");
  {
    // The fake answers requests on other threads, so its file table is changed under its lock.
    std::lock_guard<std::mutex> hold(google_.mu);
    google_.files[locked].canDownload = false;
  }
  auto failing = drive_test::statusFault("GET", "/drive/v3/files/" + broken, 500);
  failing.times = -1;  // at every attempt
  google_.addFault(failing);
  // Never created. The first two cases each have two faults, and the expected text shows which
  // check comes first: a bad link before a missing folder, and a missing folder before the
  // download permission, both without asking Drive.
  const std::string missingDir = downloads_.file("không có");
  struct Case {
    std::string link, dest;
    int status;
    std::string body;
    bool asksDrive;
  } cases[] = {
      {"not a link", missingDir, 400, kInvalidLink, false},
      {"https://drive.google.com/file/d/" + locked + "/view", missingDir, 400,
       "Thư mục lưu không tồn tại: " + missingDir + "\n", false},
      {"https://drive.google.com/file/d/unknown123/view", downloads_.path(), 502, kNotFound, true},
      {"https://drive.google.com/file/d/" + broken + "/view", downloads_.path(), 502,
       "Google Drive báo lỗi 500: Lỗi giả lập\n", true},
      {"https://docs.google.com/forms/d/" + form + "/edit", downloads_.path(), 400,
       "\"Khảo sát\" là Google Biểu mẫu, không tải về được thành tệp. Hãy mở trên web.\n", true},
      {"https://drive.google.com/open?id=" + locked, downloads_.path(), 403,
       "Chủ sở hữu đã tắt quyền tải xuống cho \"bí mật.pdf\".\n", true},
  };
  for (const auto& tc : cases) {
    // Cleared for each case, so that the count below belongs to this link alone.
    google_.clearRequests();
    auto r = link(tc.link, tc.dest);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, tc.status) << tc.link;
    EXPECT_EQ(r->body, tc.body) << tc.link;
    // Refusals made before Drive is asked send nothing, and a final answer from Drive takes one
    // request. The lasting error 500 takes five: the first attempt and four more.
    EXPECT_EQ(sent().size(), tc.asksDrive ? (tc.status == 502 && tc.body != kNotFound ? 5u : 1u) : 0u)
        << tc.link;
  }
  // Joined first, because a task still running could add an entry after a count of zero had been
  // read.
  app().tasks.stopAndJoin();
  EXPECT_EQ(queued(), 0u);
}

TEST_F(LinkTest, SignedOutAnswers502WithTheTokenText) {
  std::string id = google_.addFile("a.txt", "root", "x");
  signOut();
  std::string token;
  // The expected text is taken from the token call itself, so this test holds whatever the wording
  // is. The file exists in the fake, which leaves the missing sign-in as the reason for the
  // refusal.
  Error tokenErr = getValidAccessToken(app(), token);
  ASSERT_FALSE(tokenErr.ok());
  auto r = link("https://drive.google.com/file/d/" + id + "/view", downloads_.path());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 502);
  EXPECT_EQ(r->body, tokenErr.message() + "\n");
  EXPECT_TRUE(sent().empty());
}

TEST_F(LinkTest, FileLinkQueuesOneDownloadIntoTheCleanedFolder) {
  std::string id = google_.addFile("báo cáo.pdf", "root", "0123456789");
  // "sub" does not exist: the dots are resolved in the path text, and the answer and the queued
  // destination both show the plain folder without a trailing slash.
  auto r =
      link("https://drive.google.com/file/d/" + id + "/view?usp=sharing", downloads_.path() + "/./sub/../");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  // Compared as one string, so the order of the keys and the final newline count as well. The
  // folder's path goes in unescaped, which works as long as it has no character that JSON must
  // escape.
  EXPECT_EQ(r->body, R"({"dest_dir":")" + downloads_.path() +
                         R"(","is_dir":false,"name":"báo cáo.pdf","size":10})"
                         "\n");
  EXPECT_EQ(sent().front(),
            "GET /drive/v3/files/" + id +
                "?fields=id%2Cname%2CmimeType%2Csize%2CwebViewLink%2CmodifiedTime"
                "%2Ccapabilities%2FcanDownload%2CresourceKey%2CshortcutDetails%28targetId%2CtargetMimeType"
                "%2CtargetResourceKey%29&supportsAllDrives=true");
  ASSERT_TRUE(transfer_test::eventually([&] { return queued() == 1; }));
  app().tasks.stopAndJoin();
  const auto item = testing_support::entryOf(app(), *app().queue.entries()[0]);
  EXPECT_EQ(item.fileID, id);
  EXPECT_EQ(item.destination, downloads_.file("báo cáo.pdf"));
  EXPECT_EQ(item.totalBytes, 10);
  EXPECT_EQ(testing_support::statusOf(item), "waiting");
}

TEST_F(LinkTest, FolderLinkWalksTheTreeEvenWithoutAListingEntry) {
  // The parent is not "root", so the folder must be reached by its ID alone.
  std::string top = google_.addFolder("Ảnh", "someone-else");
  std::string sub = google_.addFolder("2026", top);
  google_.addFile("a.jpg", sub, "aa");
  google_.addFile("ghi chú", top, "", "application/vnd.google-apps.document");
  google_.addFile("b.jpg", top, "bbb");
  auto r = link("https://drive.google.com/drive/folders/" + top + "?usp=sharing", downloads_.path());
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(r->body, R"({"dest_dir":")" + downloads_.path() +
                         R"(","is_dir":true,"name":"Ảnh","size":0})"
                         "\n");
  // Waits for three entries, then joins and counts again, so that a fourth one added late would be
  // noticed.
  ASSERT_TRUE(transfer_test::eventually([&] { return queued() == 3; }));
  app().tasks.stopAndJoin();
  const auto items = app().queue.entries();
  ASSERT_EQ(items.size(), 3u);
  // The expected order is not the order of creation: the document was added before b.jpg but is
  // queued after it, and the subfolder's file comes first.
  auto destination = [&](size_t i) { return app().queue.snapshot(*items[i]).destination; };
  EXPECT_EQ(destination(0), downloads_.file("Ảnh/2026/a.jpg"));
  EXPECT_EQ(destination(1), downloads_.file("Ảnh/b.jpg"));
  EXPECT_EQ(destination(2), downloads_.file("Ảnh/ghi chú.docx"));  // the document, exported
  EXPECT_TRUE(std::filesystem::is_directory(downloads_.file("Ảnh/2026")));
}

TEST_F(LinkTest, LinksCarryTheirResourceKeyAndShortcutsLeadToTheirTarget) {
  std::string keyed = google_.addFile("hợp đồng.pdf", "someone-else", "0123");
  {
    std::lock_guard<std::mutex> hold(google_.mu);
    google_.files[keyed].resourceKey = "0-kq";
  }
  std::string shortcut = google_.addShortcut("Lối tắt", "root", keyed);
  EXPECT_EQ(parseResourceKey("https://drive.google.com/file/d/X/view?usp=sharing&resourcekey=0-kq"), "0-kq");
  EXPECT_EQ(parseResourceKey("https://drive.google.com/drive/folders/X?resourcekey=0-a_b&usp=x"), "0-a_b");
  EXPECT_EQ(parseResourceKey("https://drive.google.com/file/d/X/view"), "");

  auto refused = link("https://drive.google.com/file/d/" + keyed + "/view", downloads_.path());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->body, kNotFound) << "without its key the file is not found";
  // The first link carries the key itself. The second has only the shortcut's ID, so target and
  // key must come from the shortcut; name and size in the answer are those of the target.
  for (const std::string& text : {"https://drive.google.com/file/d/" + keyed + "/view?resourcekey=0-kq",
                                  "https://drive.google.com/file/d/" + shortcut + "/view"}) {
    auto r = link(text, downloads_.path());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << text << " " << r->body;
    EXPECT_EQ(json::parse(r->body)["name"], "hợp đồng.pdf");
    EXPECT_EQ(json::parse(r->body)["size"], 4);
  }
  // Both links lead to the same file and folder, yet each one adds its own entry.
  ASSERT_TRUE(transfer_test::eventually([&] { return queued() == 2; }));
  for (const auto& item : app().queue.entries()) {
    EXPECT_EQ(item->job.fileID, keyed);
    EXPECT_EQ(item->job.resourceKey, "0-kq");
  }
}

// HOME is set before the server's threads start (they read it without a lock).
struct TempHome {
  // Members are built in the order declared, before this body runs, so the directory exists when
  // HOME is set. On the way out env is destroyed first, while the directory is still there.
  TempHome() { env.set("HOME", home.path()); }
  testing_support::TempDir home;
  testing_support::ScopedEnv env;
};

// The order of the bases matters: TempHome is built before LinkTest and destroyed after it, so
// HOME is in place for the whole life of the server.
class LinkHomeTest : protected TempHome, public LinkTest {};

TEST_F(LinkHomeTest, NoDestinationMeansDownloadsElseHome) {
  std::string id = google_.addFile("a.txt", "root", "x");
  // Gives the folder from the answer, or "status N" (0 without an answer), so that a failed
  // comparison shows what went wrong.
  auto destOf = [&](const std::string& dest) {
    auto r = link("https://drive.google.com/file/d/" + id + "/view", dest);
    return r && r->status == 200 ? json::parse(r->body)["dest_dir"].get<std::string>()
                                 : "status " + std::to_string(r ? r->status : 0);
  };
  // Downloads does not exist yet, so the home folder is used. Once it is created the next request
  // picks it, which shows that the choice is made per request; "::drives" gets the same default as
  // an empty destination.
  EXPECT_EQ(destOf(""), home.path());
  std::filesystem::create_directory(home.file("Downloads"));
  EXPECT_EQ(destOf(""), home.file("Downloads"));
  EXPECT_EQ(destOf("::drives"), home.file("Downloads"));
}

}  // namespace
