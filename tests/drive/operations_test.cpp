// Account, new folder, rename, share and delete: requests sent, state
// changed on the fake Drive, and the texts the page receives.
#include "drive/drive.h"
#include "drive/drive_fixture.h"

using namespace marovane;
using drive_test::DriveTest;

namespace {

// Sends the page's account, folder, rename, share and delete requests to the in-process server and
// checks the answer, the request lines that reached the fake and what changed in its stored files.
// A failure from Drive comes back as status 502 with its text, and missing input as 400, except
// that a delete naming no files succeeds. The fake's threads share the fields of google_, so the
// tests lock google_.mu around them and release it before the next call.
TEST_F(DriveTest, AboutReportsAccountWithOrWithoutQuotaLimit) {
  auto r = get("/api/drive/about");
  ASSERT_TRUE(r);
  EXPECT_EQ(
      r->body,
      R"({"email":"nguoidung@example.com","limit":16106127360,"name":"Người Dùng Thử","usage":1073741824})"
      "\n");
  EXPECT_EQ(sent(),
            std::vector<std::string>{"GET /drive/v3/about?fields=user%28displayName%2CemailAddress%29%2C"
                                     "storageQuota%28limit%2Cusage%29"});
  {
    std::lock_guard<std::mutex> hold(google_.mu);  // the fake's threads read it
    google_.quotaLimit = 0;
  }
  r = get("/api/drive/about");
  ASSERT_TRUE(r);
  // An account without a limit still gets the member, written as 0, so the page can rely on it
  // being there.
  EXPECT_EQ(json::parse(r->body)["limit"], 0);
  EXPECT_EQ(json::parse(r->body)["usage"], 1073741824);

  // Refused again after the one renewal that a 401 brings.
  auto refused = drive_test::statusFault("GET", "/drive/v3/about", 401,
                                         fake::driveErrorBody(401, "Invalid Credentials"));
  // One 401 would be cured by the renewal; the second one meets the repeat and makes the error
  // final.
  refused.times = 2;
  google_.addFault(refused);
  r = get("/api/drive/about");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 502);
  EXPECT_EQ(r->body, "Google Drive báo lỗi 401: Invalid Credentials\n");
  std::lock_guard<std::mutex> hold(google_.mu);
  // The two earlier calls went through with the fixture's token, so the single renewal belongs to
  // the refused one.
  EXPECT_EQ(google_.tokenRequests, 1);
}

TEST_F(DriveTest, MkdirTrimsNameAndDefaultsToMyDrive) {
  std::string parent = google_.addFolder("cha", "root");
  // A name that is blank, not a string or in an unreadable body is treated alike, as empty. An
  // unknown parent is not checked beforehand: Google's 404 reaches the page as a 502.
  struct Case {
    std::string body;
    int status;
    std::string wantName, wantParent, wantText;
  } cases[] = {
      {R"({"name":"  Báo cáo 2026 \t"})", 200, "Báo cáo 2026", "root", ""},
      {R"({"name":"con","parent_id":")" + parent + R"("})", 200, "con", parent, ""},
      {R"({"name":"   "})", 400, "", "", "Tên thư mục trống\n"},
      {R"({"name":7,"parent_id":"x"})", 400, "", "", "Tên thư mục trống\n"},
      {"not json", 400, "", "", "Tên thư mục trống\n"},
      {R"({"name":"mồ côi","parent_id":"nope"})", 502, "", "",
       "Google Drive báo lỗi 404: File not found: nope.\n"},
  };
  for (const auto& tc : cases) {
    google_.clearRequests();
    auto r = post("/api/drive/mkdir", tc.body);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, tc.status) << tc.body << " " << r->body;
    // An empty name must be refused before any request goes out.
    if (tc.status == 400) {
      EXPECT_TRUE(sent().empty()) << tc.body;
    }
    if (tc.status != 200) {
      EXPECT_EQ(r->body, tc.wantText);
      continue;
    }
    EXPECT_EQ(sent(), std::vector<std::string>{"POST /drive/v3/files?fields=id&supportsAllDrives=true"});
    std::string id = json::parse(r->body)["id"];
    // Released at the end of each round, before the next post makes the fake work on its files
    // again.
    std::lock_guard<std::mutex> hold(google_.mu);
    ASSERT_TRUE(google_.files.count(id)) << tc.body;
    EXPECT_EQ(google_.files[id].name, tc.wantName);
    EXPECT_EQ(google_.files[id].parents, std::vector<std::string>{tc.wantParent});
    EXPECT_EQ(google_.files[id].mimeType, "application/vnd.google-apps.folder");
  }
}

TEST_F(DriveTest, RenameNeedsIDAndName) {
  std::string id = google_.addFile("cũ.txt", "root", "x");
  struct Case {
    std::string body;
    int status;
    std::string text;
  } cases[] = {
      {R"({"file_id":")" + id + R"(","name":"  mới.txt "})", 200, "{\"success\":true}\n"},
      {R"({"file_id":")" + id + R"(","name":"  "})", 400, "Thiếu tên mới\n"},
      {R"({"name":"mới.txt"})", 400, "Thiếu tên mới\n"},
      {R"({"file_id":"nope","name":"a"})", 502, "Google Drive báo lỗi 404: File not found: nope.\n"},
  };
  for (const auto& tc : cases) {
    auto r = post("/api/drive/rename", tc.body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, tc.status) << tc.body;
    EXPECT_EQ(r->body, tc.text) << tc.body;
  }
  std::lock_guard<std::mutex> hold(google_.mu);
  // The name was trimmed before sending, and the refused renames after it changed nothing.
  EXPECT_EQ(google_.files[id].name, "mới.txt");
  // Requests are not cleared between the rows, so the front one belongs to the first row.
  EXPECT_EQ(google_.rawRequests().front(), "PATCH /drive/v3/files/" + id + "?supportsAllDrives=true");
}

TEST_F(DriveTest, ShareGivesLinkAndFallsBackWhenLookupFails) {
  std::string id = google_.addFile("chia.pdf", "root", "x");
  auto r = get("/api/drive/share?file_id=" + id);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, R"({"share_link":"https://drive.google.com/file/d/)" + id +
                         R"(/view?usp=drivesdk"})"
                         "\n");
  // The permission comes first and the link is looked up after it, so a link is handed out just
  // for a file that is already shared.
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        "POST /drive/v3/files/" + id + "/permissions?supportsAllDrives=true",
                        "GET /drive/v3/files/" + id + "?fields=webViewLink&supportsAllDrives=true"}));
  {
    std::lock_guard<std::mutex> hold(google_.mu);
    EXPECT_EQ(google_.permissions, std::vector<std::string>{id + ":reader:anyone"});
  }

  // Limited to GET, so the POST that shares the file still works and just the link lookup fails.
  auto broken = drive_test::statusFault("GET", "/drive/v3/files/", 500);
  broken.times = -1;  // at every attempt
  google_.addFault(broken);
  r = get("/api/drive/share?file_id=" + id);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // The file is shared by now, so a failed lookup is no error: the link is built from the id and
  // ends in usp=sharing instead of Google's usp=drivesdk.
  EXPECT_EQ(r->body, R"({"share_link":"https://drive.google.com/file/d/)" + id +
                         R"(/view?usp=sharing"})"
                         "\n");

  // The fault has times -1 and would otherwise stay in force for the calls below.
  google_.clearFaults();
  r = get("/api/drive/share");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(r->body, "Thiếu file_id\n");

  r = get("/api/drive/share?file_id=nope");
  ASSERT_TRUE(r);
  // Here the sharing step itself fails, and no link is made up for a file that could not be
  // shared.
  EXPECT_EQ(r->status, 502);
  EXPECT_EQ(r->body, "Google Drive báo lỗi 404: File not found: nope.\n");
}

TEST_F(DriveTest, DeleteGoesOnPastAFailureAndReportsIt) {
  std::string a = google_.addFile("a", "root", ""), c = google_.addFile("c", "root", "");
  auto r = post("/api/drive/delete", R"({"file_ids":[")" + a + R"(","missing","c-typo"]})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 502);
  // Two ids fail, and their messages are joined by a line break in the order of the ids.
  EXPECT_EQ(r->body,
            "Google Drive báo lỗi 404: File not found: missing.\nGoogle Drive báo lỗi 404: File not found: "
            "c-typo.\n");

  google_.clearRequests();
  r = post("/api/drive/delete", R"({"file_ids":[")" + a + R"(","missing",")" + c + R"("]})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 502);
  EXPECT_EQ(r->body, "Google Drive báo lỗi 404: File not found: missing.\n");
  // Without "permanent" a delete is a PATCH that marks the file as trashed and keeps it stored.
  // The request for c after the failed one shows that the loop goes on.
  EXPECT_EQ(sent(), (std::vector<std::string>{"PATCH /drive/v3/files/" + a + "?supportsAllDrives=true",
                                              "PATCH /drive/v3/files/missing?supportsAllDrives=true",
                                              "PATCH /drive/v3/files/" + c + "?supportsAllDrives=true"}));
  {
    std::lock_guard<std::mutex> hold(google_.mu);
    EXPECT_TRUE(google_.files[a].trashed);
    EXPECT_TRUE(google_.files[c].trashed);
  }

  r = post("/api/drive/delete", R"({"file_ids":[")" + a + R"("],"permanent":true})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "{\"success\":true}\n");
  {
    std::lock_guard<std::mutex> hold(google_.mu);
    // With "permanent" the file is gone from the fake, even though it was already in the trash.
    EXPECT_FALSE(google_.files.count(a));
  }
  // No ids, an empty list and an unreadable body all mean nothing to delete, which counts as
  // success and sends nothing.
  for (const char* body : {"{}", R"({"file_ids":[]})", "not json"}) {
    google_.clearRequests();
    r = post("/api/drive/delete", body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "{\"success\":true}\n") << body;
    EXPECT_TRUE(sent().empty()) << body;
  }
}

}  // namespace
