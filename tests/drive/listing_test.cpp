// Listing Drive places: the requests sent, paging, and the entries the page
// receives.
#include "api/wire.h"
#include "drive/drive.h"
#include "drive/drive_fixture.h"

using namespace marovane;
using drive_test::DriveTest;

namespace {

// Follows a listing from the page's request to /api/drive/list, through the request lines that
// reach the fake, to the JSON entries that come back. The listing tests fill google_ first, then
// compare names, bodies and sent lines, which filesQuery spells out whole, so a changed parameter
// or a changed order fails them. The last test needs no server: it passes single Drive resources
// through apiFileFromJSON, toItem and driveItemJSON to check how size, kind and download right are
// derived.
const std::string kFields =
    "fields=nextPageToken%2Cfiles%28id%2Cname%2CmimeType%2Csize%2CwebViewLink%2CmodifiedTime%2Ccapabilities%"
    "2FcanDownload%2CresourceKey%2CshortcutDetails%28targetId%2CtargetMimeType%2CtargetResourceKey%29%29";

// q goes in as it stands, so the caller passes it already percent-encoded. The parameters are in
// alphabetical order, which puts pageToken between pageSize and q; an empty token means the first
// page and leaves the parameter out.
std::string filesQuery(const std::string& q, const std::string& token = "") {
  return "GET /drive/v3/files?" + kFields +
         "&includeItemsFromAllDrives=true&orderBy=folder%2Cname_natural&pageSize=1000" +
         (token.empty() ? "" : "&pageToken=" + token) + "&q=" + q + "&supportsAllDrives=true";
}

// Needs a reply that has "items": on a const json, operator[] with a missing key is undefined. The
// callers therefore assert status 200 before parsing.
std::vector<std::string> names(const json& reply) {
  std::vector<std::string> out;
  for (const auto& item : reply["items"]) out.push_back(item["name"]);
  return out;
}

TEST_F(DriveTest, ThreePagesTakeThreeRequestsInOrder) {
  // Root gets five entries, so pages of two hold 2, 2 and 1, and the fake's next-page tokens are
  // "t2" and "t4". The file inside Zeta must not show up among them.
  google_.maxPageSize = 2;
  google_.addFile("b10.txt", "root", "0123456789");
  google_.addFile("b2.txt", "root", "");
  std::string folder = google_.addFolder("Zeta", "root");
  google_.addFolder("alpha", "root");
  google_.addFile("Ảnh.png", "root", "", "application/vnd.google-apps.shortcut");
  google_.addFile("elsewhere", folder, "x");

  auto r = get("/api/drive/list");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  json reply = json::parse(r->body);
  EXPECT_EQ(reply["folder_id"], "root");
  // The order the request asks for with orderBy: folders before files, and numbers in names by
  // value, so b2 comes before b10.
  EXPECT_EQ(names(reply), (std::vector<std::string>{"alpha", "Zeta", "b2.txt", "b10.txt", "Ảnh.png"}));
  const std::string q = "%27root%27+in+parents+and+trashed+%3D+false";
  EXPECT_EQ(sent(), (std::vector<std::string>{filesQuery(q), filesQuery(q, "t2"), filesQuery(q, "t4")}));

  // Entries in record order, every member written.
  EXPECT_EQ(r->body.substr(0, r->body.find("},") + 1),
            R"({"folder_id":"root","items":[{"id":")" + reply["items"][0]["id"].get<std::string>() +
                R"(","name":"alpha","mime_type":"application/vnd.google-apps.folder","size":0,"is_dir":true,)"
                R"("is_google_doc":false,"web_view_link":"https://drive.google.com/drive/folders/)" +
                reply["items"][0]["id"].get<std::string>() +
                R"(","modified_time":"2026-01-02T03:04:05.000Z","can_download":true})");
  EXPECT_EQ(reply["items"][3]["size"], 10);
  // A shortcut that tells nothing of its target counts as a Google document.
  EXPECT_EQ(reply["items"][4]["is_google_doc"], true);
}

TEST_F(DriveTest, FailingSecondPageDropsTheFirst) {
  google_.maxPageSize = 1;
  google_.addFile("một", "root", "");
  google_.addFile("hai", "root", "");
  fake::Fault f;
  f.pathPrefix = "/drive/v3/files";
  // Lets the request for the first page through, so the failure comes when one entry has already
  // been received.
  f.skip = 1;
  f.status = 502;
  f.body = "<html>upstream</html>";
  f.contentType = "text/html";
  f.times = -1;  // every attempt at the second page
  google_.addFault(f);
  auto r = get("/api/drive/list?location=my");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 502);
  // The fault's body is not JSON, so its raw text stands in the message where Google's own would
  // be.
  EXPECT_EQ(r->body, "Google Drive báo lỗi 502: <html>upstream</html>\n");
  EXPECT_EQ(sent().size(), 1u + kDriveCallAttempts);

  // Filled beforehand so that the check below proves the list is emptied on failure, not merely
  // left untouched.
  std::vector<DriveItem> items(3);
  google_.addFault(f);
  google_.clearRequests();
  EXPECT_FALSE(listDriveChildren(app(), "root", "", items).ok());
  EXPECT_TRUE(items.empty());
}

TEST_F(DriveTest, EachPlaceSendsItsOwnListing) {
  google_.maxPageSize = 2;
  std::string quoted = google_.addFolder("x", "root");
  {
    std::lock_guard<std::mutex> hold(google_.mu);
    google_.drives = {{"0AD1", "Nhóm 1"}, {"0AD2", "Nhóm 2"}, {"0AD3", "Nhóm 3"}};
    // A copy, not a reference, because the erase would leave a reference dangling. The entry is
    // stored again under an id with a quote in it, which the "it%27s" row needs; the map key and
    // f.id must agree.
    auto f = google_.files[quoted];
    google_.files.erase(quoted);
    f.id = "it's";
    google_.files[f.id] = f;
  }
  google_.addFile("in root", "root", "");
  google_.addFile("in drive", "0AD1", "");
  google_.addFile("in quoted", "it's", "");
  std::string sharedFolder = google_.addFolder("chia sẻ", "someone-else");
  google_.addFile("inside shared", sharedFolder, "");
  std::string gone = google_.addFile("trashed", "root", "");
  {
    std::lock_guard<std::mutex> hold(google_.mu);
    google_.files[sharedFolder].sharedWithMe = true;
    google_.files[gone].trashed = true;
  }
  const std::string drivesQuery =
      "GET /drive/v3/drives?fields=nextPageToken%2Cdrives%28id%2Cname%29&pageSize=100";
  // Without a folder_id, "shared" asks by sharedWithMe and "team" asks for the drives, whose three
  // entries take two pages of two. With a folder_id the query goes by parent, whatever the
  // location, and an unknown location is listed the same way. The id it's is first escaped to
  // it\'s and then percent-encoded, giving it%5C%27s. The trashed file is missing from both root
  // rows.
  struct Case {
    std::string target;
    std::vector<std::string> want;
    std::vector<std::string> requests;
  } cases[] = {
      {"", {"x", "in root"}, {filesQuery("%27root%27+in+parents+and+trashed+%3D+false")}},
      {"?location=shared", {"chia sẻ"}, {filesQuery("sharedWithMe+%3D+true+and+trashed+%3D+false")}},
      {"?location=shared&folder_id=" + sharedFolder,
       {"inside shared"},
       {filesQuery("%27" + sharedFolder + "%27+in+parents+and+trashed+%3D+false")}},
      {"?location=team", {"Nhóm 1", "Nhóm 2", "Nhóm 3"}, {drivesQuery, drivesQuery + "&pageToken=t2"}},
      {"?location=team&folder_id=0AD1",
       {"in drive"},
       {filesQuery("%270AD1%27+in+parents+and+trashed+%3D+false")}},
      {"?location=my&folder_id=it%27s",
       {"in quoted"},
       {filesQuery("%27it%5C%27s%27+in+parents+and+trashed+%3D+false")}},
      {"?location=elsewhere&folder_id=root",
       {"x", "in root"},
       {filesQuery("%27root%27+in+parents+and+trashed+%3D+false")}},
  };
  for (const auto& tc : cases) {
    google_.clearRequests();
    auto r = get("/api/drive/list" + tc.target);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << tc.target << " " << r->body;
    EXPECT_EQ(names(json::parse(r->body)), tc.want) << tc.target;
    EXPECT_EQ(sent(), tc.requests) << tc.target;
  }

  // A shared drive is shown as a folder with no link or time. Here the members stand in
  // alphabetical order, unlike in the raw body, because json sorts its keys when parsing.
  auto team = json::parse(get("/api/drive/list?location=team")->body);
  EXPECT_EQ(
      encodeJSON(ordered_json(team["items"][0])),
      R"({"can_download":true,"id":"0AD1","is_dir":true,"is_google_doc":false,)"
      R"("mime_type":"application/vnd.google-apps.folder","modified_time":"","name":"Nhóm 1","size":0,"web_view_link":""})");
}

TEST_F(DriveTest, EmptyFolderGivesEmptyList) {
  std::string empty = google_.addFolder("trống", "root");
  auto r = get("/api/drive/list?folder_id=" + empty);
  ASSERT_TRUE(r);
  // The page gets an empty array, not null or a missing member.
  EXPECT_EQ(r->body, R"({"folder_id":")" + empty +
                         R"(","items":[]})"
                         "\n");
}

TEST_F(DriveTest, SignedOutListingAnswers502WithoutRequest) {
  signOut();
  auto r = get("/api/drive/list");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 502);
  EXPECT_FALSE(r->body.empty());
  EXPECT_EQ(r->get_header_value("X-Error-Kind"), "signed-out");  // what the page acts on
  // The missing token is noticed before anything is sent to Google.
  EXPECT_TRUE(sent().empty());
}

TEST(DriveItemTest, ToItemReadsSizeKindAndCapabilities) {
  // Drive sends size as a string: leading digits count, so "12abc" gives 12, and text without them
  // gives 0. canDownload is false just when the resource says so; an empty capabilities object
  // leaves it true. The folder type must match whole, so "folderish" falls among the Google
  // documents.
  struct Case {
    const char* resource;
    int64_t size;
    bool isDir, isDoc, canDownload;
  } cases[] = {
      {R"({"mimeType":"text/plain"})", 0, false, false, true},
      {R"({"mimeType":"text/plain","size":"1234567890123"})", 1234567890123, false, false, true},
      {R"({"mimeType":"text/plain","size":"12abc"})", 12, false, false, true},
      {R"({"mimeType":"text/plain","size":"abc"})", 0, false, false, true},
      {R"({"mimeType":"text/plain","size":""})", 0, false, false, true},
      {R"({"mimeType":"application/vnd.google-apps.folder"})", 0, true, false, true},
      {R"({"mimeType":"application/vnd.google-apps.shortcut"})", 0, false, true, true},
      {R"({"mimeType":"application/vnd.google-apps.document","capabilities":{}})", 0, false, true, true},
      {R"({"mimeType":"image/png","capabilities":{"canDownload":false}})", 0, false, false, false},
      {R"({"mimeType":"image/png","capabilities":{"canDownload":true}})", 0, false, false, true},
      {R"({"mimeType":"application/vnd.google-apps.folderish"})", 0, false, true, true},
      // Shortcuts take the kind of what they point to.
      {R"({"mimeType":"application/vnd.google-apps.shortcut","shortcutDetails":{"targetId":"t",)"
       R"("targetMimeType":"application/vnd.google-apps.folder"}})",
       0, true, false, true},
      {R"({"mimeType":"application/vnd.google-apps.shortcut","shortcutDetails":{"targetId":"t",)"
       R"("targetMimeType":"image/png"}})",
       0, false, false, true},
      {R"({"mimeType":"application/vnd.google-apps.shortcut","shortcutDetails":{"targetId":"t",)"
       R"("targetMimeType":"application/vnd.google-apps.document"}})",
       0, false, true, true},
  };
  for (const auto& tc : cases) {
    DriveItem d = toItem(apiFileFromJSON(json::parse(tc.resource)));
    EXPECT_EQ(d.size, tc.size) << tc.resource;
    EXPECT_EQ(d.isDir, tc.isDir) << tc.resource;
    EXPECT_EQ(d.isGoogleDoc, tc.isDoc) << tc.resource;
    EXPECT_EQ(d.canDownload, tc.canDownload) << tc.resource;
  }
  DriveItem d = toItem(apiFileFromJSON(json::parse(
      R"({"id":"1","name":"n","mimeType":"m","webViewLink":"w","modifiedTime":"2026-03-04T05:06:07.891Z"})")));
  EXPECT_EQ(encodeJSON(driveItemJSON(d)),
            R"({"id":"1","name":"n","mime_type":"m","size":0,"is_dir":false,"is_google_doc":false,)"
            R"("web_view_link":"w","modified_time":"2026-03-04T05:06:07.891Z","can_download":true})");
  DriveItem shortcut = toItem(apiFileFromJSON(json::parse(
      R"({"id":"s","mimeType":"application/vnd.google-apps.shortcut","shortcutDetails":{"targetId":"t","targetMimeType":"image/png"}})")));
  EXPECT_EQ(shortcut.id, "s");  // renamed and deleted as itself
  // Cut from can_download to the end, which shows that the target's id follows as the last member.
  // The plain item above ends at can_download and has no such member.
  EXPECT_EQ(encodeJSON(driveItemJSON(shortcut))
                .substr(encodeJSON(driveItemJSON(shortcut)).find("\"can_download\"")),
            R"("can_download":true,"shortcut_target_id":"t"})");
}

}  // namespace
