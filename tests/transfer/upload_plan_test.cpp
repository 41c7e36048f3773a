// Upload planning: the walk's order, the names left out, Drive folders made
// on the way, failures as failed entries, links that lead back, and the
// request's replies.
#include <gtest/gtest.h>

#include <filesystem>

#include "account/access_token.h"
#include "base/rfc3339.h"
#include "platform/files.h"
#include "support/test_support.h"
#include "transfer/queue.h"
#include "transfer/transfer_support.h"
#include "transfer/upload_plan.h"

using namespace marovane;
using testing_support::InProcessServer;
using testing_support::TempDir;

namespace {

// One queue entry flattened to plain values, so that a test can compare it after the queue has
// been read.
struct Planned {
  std::string name, status, source, localPath, folder, error;
  int64_t total;
};

// No transfer workers are started on this App, so an entry stays as planning left it and "waiting"
// can be asserted without a race.
class UploadPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(google.start());
    app.clock = std::make_shared<transfer_test::FakeClock>();  // repeats do not wait
    transfer_test::connect(app, google);
  }
  // Copies the entries in queue order. Direction and destination are the same for every planned
  // upload, so they are checked here, for failed and skipped entries too.
  std::vector<Planned> planned() {
    std::vector<Planned> out;
    for (const auto& item : app.queue.entries()) {
      const auto it = testing_support::entryOf(app, *item);
      EXPECT_EQ(it.direction, "upload");
      EXPECT_EQ(it.destination, "Google Drive");
      out.push_back({it.name, testing_support::statusOf(it), it.source, it.localPath, it.folderID,
                     it.errorMsg, it.totalBytes});
    }
    return out;
  }
  // The Drive folder of that name under parent; "" when there is none.
  std::string driveFolder(const std::string& name, const std::string& parent) {
    // The parent is part of the match, so finding a folder also proves where it was made. The lock
    // is taken in here, so a caller must not already hold google.mu.
    std::lock_guard<std::mutex> g(google.mu);
    for (const auto& [id, f] : google.files)
      if (f.name == name && f.parents.at(0) == parent && f.mimeType == "application/vnd.google-apps.folder") return id;
    return "";
  }
  size_t driveFolders() {
    std::lock_guard<std::mutex> g(google.mu);
    size_t n = 0;
    // The comparison adds 1 for a folder and 0 for anything else.
    for (const auto& [id, f] : google.files) n += f.mimeType == "application/vnd.google-apps.folder";
    return n;
  }

  fake::FakeGoogle google;
  TempDir local;
  App app;
};

// Each file's content is its own relative path, so the expected size follows from the name:
// "Photos/Zoo.jpg" gives 14 bytes. The names are written out of order to show that the walk sorts
// them. THUMBS.DB in capitals shows that shell files are matched without regard to case.
TEST_F(UploadPlanTest, WalksDepthFirstInByteOrderLeavingOutHiddenShellAndWorkFiles) {
  const std::string F = google.addFolder("F", "root");
  for (const char* name : {"Photos/b.jpg", "Photos/.hidden", "Photos/Desktop.ini", "Photos/THUMBS.DB",
                           "Photos/a/x.txt", "Photos/Zoo.jpg", "Photos/.git/config", "Photos/c.mkv.marovane-part",
                           "Photos/c.mkv.marovane-ranges", "Photos/a/c.mkv.marovane-ranges.tmp"})
    local.write(name, name);
  const std::string root = local.file("Photos");

  enqueueUpload(app, root, F);

  // The folders are on Drive by the time enqueueUpload returns, and looking up a under photos
  // proves the nesting. Their ids are needed below as the expected folder of each entry.
  const std::string photos = driveFolder("Photos", F);
  ASSERT_FALSE(photos.empty());
  const std::string a = driveFolder("a", photos);
  ASSERT_FALSE(a.empty());
  // A fourth folder would mean that the hidden .git had been entered.
  EXPECT_EQ(driveFolders(), 3u);  // F, Photos, a
  // The Drive folders keep the local folders' times.
  for (const auto& [id, rel] : {std::pair{photos, std::string()}, std::pair{a, std::string("/a")}}) {
    platform::FileInfo info;
    ASSERT_FALSE(platform::statPath(root + rel, info));
    // Taken inside the loop body, so it is released before the next round and before the fake is
    // asked anything else.
    std::lock_guard<std::mutex> g(google.mu);
    EXPECT_EQ(google.files[id].modifiedTime, formatRFC3339(info.modTime, 0)) << rel;
  }
  auto got = planned();
  ASSERT_EQ(got.size(), 3u);
  struct {
    const char* name;
    // In byte order "Z" comes before "a", and "a" before "b". Depth first puts the content of
    // folder a in its place between Zoo.jpg and b.jpg.
    std::string rel, folder;
  } want[] = {{"Zoo.jpg", "Zoo.jpg", photos}, {"x.txt", "a/x.txt", a}, {"b.jpg", "b.jpg", photos}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].status, "waiting");
    EXPECT_EQ(got[i].source, root + "/" + want[i].rel);
    EXPECT_EQ(got[i].localPath, root + "/" + want[i].rel);
    EXPECT_EQ(got[i].folder, want[i].folder);
    EXPECT_EQ(got[i].total, static_cast<int64_t>(("Photos/" + want[i].rel).size()));
  }
}

// When Docs cannot be made on Drive, inner.txt has nowhere to go and gets no entry of its own; the
// one failed entry carries the folder's name with a slash. The second call shows that one failure
// does not keep a later path from being planned.
TEST_F(UploadPlanTest, FailuresBecomeFailedEntriesAndStopTheirBranch) {
  local.write("Docs/inner.txt", "x");
  fake::Fault refuse;
  refuse.method = "POST";
  refuse.pathPrefix = "/drive/v3/files";
  refuse.status = 500;
  refuse.body = fake::driveErrorBody(500, "Backend Error");
  refuse.times = -1;  // at every attempt
  google.addFault(refuse);

  enqueueUpload(app, local.file("Docs"), "");
  enqueueUpload(app, local.file("missing/gone.txt"), "F1");

  auto got = planned();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, "Docs/");
  EXPECT_EQ(got[0].status, "failed");
  EXPECT_EQ(got[0].error, "Google Drive báo lỗi 500: Backend Error");
  EXPECT_EQ(got[1].name, "gone.txt");
  EXPECT_EQ(got[1].status, "failed");
  EXPECT_EQ(got[1].source, local.file("missing/gone.txt"));
  EXPECT_NE(got[1].error.find("không tìm thấy tệp hoặc thư mục"), std::string::npos) << got[1].error;
  // The second path was given the folder "F1", yet its failed entry carries no folder either.
  for (const auto& p : got) {
    EXPECT_EQ(p.localPath, "") << "a failed planning entry has nothing to upload";
    EXPECT_EQ(p.folder, "");
    EXPECT_EQ(p.total, 0);
  }
}

// A link inside the folder may lead anywhere (another user may have planted
// it in a shared folder): it is left out, visibly. A link the user chose
// is what they meant.
TEST_F(UploadPlanTest, LinksInsideTheFolderAreLeftOutVisibly) {
  local.write("Loop/f.txt", "abc");
  // Seen from Loop, ".." is the directory that holds Loop, so following this link would lead back
  // into Loop without end.
  std::filesystem::create_directory_symlink("..", local.file("Loop/sub-link"));
  local.write("Loop/twin/g.txt", "g");
  // Following this one would send the content of twin a second time.
  std::filesystem::create_directory_symlink(local.file("Loop/twin"), local.file("Loop/twin-link"));
  local.write("secret", "SECRET");
  std::filesystem::create_symlink(local.file("secret"), local.file("Loop/key-link"));
  // This link is passed to enqueueUpload itself, so it is followed and its target's files are
  // planned.
  std::filesystem::create_directory_symlink(local.file("Loop"), local.file("chosen-link"));

  enqueueUpload(app, local.file("chosen-link"), "");

  auto got = planned();
  std::vector<std::string> names;
  for (const auto& p : got) names.push_back(p.name + ":" + p.status);
  // Skipped links keep their place in the walk's order, and those that point at directories end in
  // a slash. The folder twin shows only through g.txt, which comes before twin-link because a name
  // sorts before a longer one that begins with it.
  EXPECT_EQ(names, (std::vector<std::string>{"f.txt:waiting", "key-link:skipped", "sub-link/:skipped",
                                             "g.txt:waiting", "twin-link/:skipped"}));
  EXPECT_EQ(driveFolders(), 2u);  // the chosen folder, twin
}

// The first half runs with no account connected, the second after connect, so the same server is
// seen to refuse and then to accept.
TEST(UploadRequest, RepliesAndPlansEachPathAsGiven) {
  fake::FakeGoogle google;
  ASSERT_TRUE(google.start());
  TempDir config, local;
  local.write(".profile", "p");
  InProcessServer server(config.path());
  App& app = server.app();
  auto cl = server.client();

  std::string token;
  // Asked for before an account is connected, to get the very text that the 401 reply must carry.
  Error noToken = getValidAccessToken(app, token);
  ASSERT_TRUE(noToken);
  // The body is checked before the token: malformed bodies get 400 although no token exists, and
  // only the well-formed one gets as far as 401.
  struct {
    std::string body;
    int status;
    std::string reply;
  } refused[] = {
      {"", 400, "Chưa chọn mục nào để tải lên\n"},
      {"[]", 400, "Chưa chọn mục nào để tải lên\n"},
      {R"({"paths":[],"folder_id":"F"})", 400, "Chưa chọn mục nào để tải lên\n"},
      {R"({"paths":[1]})", 400, "Chưa chọn mục nào để tải lên\n"},
      {R"({"paths":["/x"],"folder_id":7})", 400, "Chưa chọn mục nào để tải lên\n"},
      {R"({"paths":["/x"]})", 401, noToken.message() + "\n"},
  };
  for (const auto& c : refused) {
    auto res = cl.Post("/api/transfer/upload", c.body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << c.body;
    EXPECT_EQ(res->body, c.reply) << c.body;
  }
  EXPECT_TRUE(app.queue.entries().empty());

  transfer_test::connect(app, google);
  // The second path has a double slash and a step through "..", and names a file that does not
  // exist. It is still counted as accepted, because the reply counts paths, not planned files.
  json body = {{"paths", {local.file(".profile"), local.path() + "//gone/../gone.txt"}}, {"folder_id", ""}};
  auto res = cl.Post("/api/transfer/upload", body.dump(), "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "{\"accepted\":2}\n");
  // Planning goes on after the reply, so the entries are waited for. Joining the tasks then makes
  // sure that none is still at work on the queue when the items are read.
  ASSERT_TRUE(transfer_test::eventually([&] { return app.queue.entries().size() == 2; }));
  app.tasks.stopAndJoin();
  const auto items = app.queue.entries();
  EXPECT_EQ(items[0]->job.name, ".profile");  // named directly: planned whatever its name
  EXPECT_EQ(testing_support::statusOf(app, *items[0]), "waiting");
  EXPECT_EQ(items[0]->job.folderID, "");
  EXPECT_EQ(items[1]->job.name, "gone.txt");
  EXPECT_EQ(items[1]->job.source, local.file("gone.txt"));  // cleaned
  EXPECT_EQ(testing_support::statusOf(app, *items[1]), "failed");
}

}  // namespace
