// "/api/transfer/download": request checks and the walk that turns a Drive
// selection into queue entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "api/wire.h"
#include "support/test_support.h"
#include "transfer/transfer_support.h"

using namespace marovane;
using testing_support::InProcessServer;
using testing_support::TempDir;
using transfer_test::eventually;

namespace {

// Fixture that sends real HTTP requests to an in-process server whose account is connected to a
// fake Google. Time runs on a fake clock, and results are read back from the app's queue rather
// than from the reply.
class Planning : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(google.start());
    // Built here and not as a plain member because each test needs its own config directory and
    // clock; connect() then needs both this app and the already started fake.
    server = std::make_unique<InProcessServer>(config.path(), Config{}, nullptr,
                                               std::make_shared<transfer_test::FakeClock>());
    transfer_test::connect(app(), google);
  }
  App& app() { return server->app(); }
  httplib::Result post(const json& body) {
    return server->client().Post("/api/transfer/download", body.dump(), "application/json");
  }
  std::vector<testing_support::Entry> entries() {
    std::vector<testing_support::Entry> out;
    for (const auto& it : app().queue.entries()) out.push_back(testing_support::entryOf(app(), *it));
    return out;
  }
  // The reply can arrive before the selection has been walked, so this polls until the list holds
  // at least that many entries. The outcome of the wait is dropped: on a timeout the shorter list
  // is returned, so callers must check the size before indexing.
  std::vector<testing_support::Entry> items(size_t atLeast) {
    eventually([&] { return app().queue.entries().size() >= atLeast; });
    return entries();
  }
  static json ref(const std::string& id, const std::string& name, int64_t size, bool dir) {
    return {{"id", id}, {"name", name}, {"size", size}, {"is_dir", dir}};
  }

  // Members are destroyed in reverse order, so the server goes down first, while the fake Google
  // and both directories it uses still exist.
  TempDir config, dest;
  fake::FakeGoogle google;
  std::unique_ptr<InProcessServer> server;
};

// Google documents come down in their Office format, under a name with its
// extension; a kind Drive cannot export is a visible skipped entry.
TEST_F(Planning, SubFolderFilesComeFirstDocumentsAreExportedFoldersAreMade) {
  std::string top = google.addFolder("Dự án", "root");
  google.addFile("z-notes.txt", top, "notes");
  std::string doc = google.addFile("Kế hoạch", top, "", "application/vnd.google-apps.document");
  google.addFile("Khảo sát", top, "", "application/vnd.google-apps.form");
  std::string sub = google.addFolder("ảnh", top);
  // Added before a.jpg on purpose: the expected list has a.jpg first, so entries must not simply
  // follow the order of creation.
  std::string s1 = google.addFile("b.jpg", sub, "bb");
  google.addFile("a.jpg", sub, "a");
  google.addFolder("trống", top);
  // The question mark must become an underscore in the path on disk, while the entry keeps the
  // name shown in Drive.
  std::string loose = google.addFile("x?y.bin", "root", "xyz");

  // The destination holds a "/sub/../" that must be folded away; the expected paths start directly
  // at dest.path().
  auto r = post({{"items", {ref(top, "Dự án", 0, true), ref(loose, "x?y.bin", 3, false)}},
                 {"dest_dir", dest.path() + "/sub/../"}});
  ASSERT_TRUE(r);
  // Counts the selected items, one folder and one file, not the six entries they grow into.
  EXPECT_EQ(r->body, "{\"accepted\":2}\n");
  auto got = items(6);
  ASSERT_EQ(got.size(), 6u);
  const std::string base = dest.path() + "/Dự án";
  const std::string docx = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
  // One row per entry in queue order, ids included. The form and the document have a total of 0,
  // and only the document carries an export type.
  struct Want {
    std::string id, name, destination;
    int64_t total;
    std::string status, exportMime, reason;
  } want[] = {
      {"t1", "a.jpg", base + "/ảnh/a.jpg", 1, "waiting", "", ""},
      {"t2", "b.jpg", base + "/ảnh/b.jpg", 2, "waiting", "", ""},
      {"t3", "Khảo sát", base + "/Khảo sát", 0, "skipped", "",
       "Google Biểu mẫu không tải về được thành tệp; hãy mở trên web."},
      {"t4", "Kế hoạch.docx", base + "/Kế hoạch.docx", 0, "waiting", docx, ""},
      {"t5", "z-notes.txt", base + "/z-notes.txt", 5, "waiting", "", ""},
      {"t6", "x?y.bin", dest.path() + "/x_y.bin", 3, "waiting", "", ""},
  };
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(got[i].id, want[i].id);
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].destination, want[i].destination);
    EXPECT_EQ(got[i].totalBytes, want[i].total);
    EXPECT_EQ(testing_support::statusOf(got[i]), want[i].status);
    EXPECT_EQ(got[i].exportMime, want[i].exportMime);
    EXPECT_EQ(got[i].errorMsg, want[i].reason);
    EXPECT_EQ(got[i].source, "Google Drive");
    EXPECT_EQ(got[i].direction, "download");
  }
  EXPECT_EQ(got[1].fileID, s1);
  EXPECT_EQ(got[3].fileID, doc);
  // Folders are made during planning: the empty one yields no entry at all, so its directory is
  // the only trace of it.
  EXPECT_TRUE(std::filesystem::is_directory(base + "/ảnh"));
  EXPECT_TRUE(std::filesystem::is_directory(base + "/trống"));
}

// A document chosen on its own is exported too: the page names its type.
TEST_F(Planning, SelectedDocumentIsExported) {
  std::string sheet = google.addFile("Bảng lương", "root", "", "application/vnd.google-apps.spreadsheet");
  json item = ref(sheet, "Bảng lương", 0, false);
  // ref() leaves the type out, so it is added here; the .xlsx name and export type expected below
  // depend on it.
  item["mime_type"] = "application/vnd.google-apps.spreadsheet";
  ASSERT_EQ(post({{"items", {item}}, {"dest_dir", dest.path()}})->status, 200);
  auto got = items(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].destination, dest.path() + "/Bảng lương.xlsx");
  EXPECT_EQ(got[0].exportMime, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
}

TEST_F(Planning, ShortcutsAreFollowedToTheirTargetsAndALoopEnds) {
  // Chuyến đi/ holds a file, a shortcut to a file elsewhere and a shortcut
  // to a folder whose shortcut leads back to Chuyến đi.
  std::string trip = google.addFolder("Chuyến đi", "root");
  std::string photo = google.addFile("ảnh.jpg", trip, "pp");
  std::string far = google.addFile("vé.pdf", "elsewhere", "vvv");
  std::string other = google.addFolder("Khác", "elsewhere");
  google.addShortcut("Lối tắt vé.pdf", trip, far);
  google.addShortcut("Khác", trip, other);
  // Closes the loop: Chuyến đi leads to Khác, which leads back to Chuyến đi.
  google.addShortcut("Quay lại", other, trip);

  ASSERT_EQ(post({{"items", {ref(trip, "Chuyến đi", 0, true)}}, {"dest_dir", dest.path()}})->status, 200);
  auto got = items(2);
  // Two entries may be present while the walk is still going. Joining the tasks first makes the
  // second reading final, so an extra entry from going round the loop would show up in it.
  app().tasks.stopAndJoin();
  got = entries();
  std::map<std::string, std::string> byDestination;
  for (const auto& it : got) byDestination[it.destination] = it.fileID;
  const std::string base = dest.path() + "/Chuyến đi";
  // A shortcut to a file is saved under the shortcut's own name but downloads the target's id.
  EXPECT_EQ(byDestination, (std::map<std::string, std::string>{{base + "/ảnh.jpg", photo},
                                                               {base + "/Lối tắt vé.pdf", far}}));
  EXPECT_TRUE(std::filesystem::is_directory(base + "/Khác"));
  // The folder reached by shortcut is made, but the shortcut leading back up must not leave even
  // an empty directory.
  EXPECT_FALSE(std::filesystem::exists(base + "/Khác/Quay lại"));
}

TEST_F(Planning, FolderThatCannotBeListedBecomesOneFailedEntry) {
  std::string top = google.addFolder("Hỏng", "root");
  google.addFile("a.txt", top, "a");
  fake::Fault f;
  f.pathPrefix = "/drive/v3/files";
  // Narrows the fault to requests whose query names this folder, so other Drive calls still work.
  f.queryContains = top;
  f.status = 500;
  f.body = fake::driveErrorBody(500, "Backend Error");
  f.times = -1;
  google.addFault(f);
  ASSERT_EQ(post({{"items", {ref(top, "Hỏng", 0, true)}}, {"dest_dir", dest.path()}})->status, 200);
  auto got = items(1);
  ASSERT_EQ(got.size(), 1u);
  // The trailing slash marks the entry as a folder; its destination is written without one.
  EXPECT_EQ(got[0].name, "Hỏng/");
  EXPECT_EQ(testing_support::statusOf(got[0]), "failed");
  EXPECT_EQ(got[0].destination, dest.path() + "/Hỏng");
  EXPECT_EQ(got[0].totalBytes, 0);
  EXPECT_EQ(got[0].errorMsg, "Google Drive báo lỗi 500: Backend Error");
  // The local folder must not appear when its listing failed, although a.txt exists in Drive.
  EXPECT_FALSE(std::filesystem::exists(dest.path() + "/Hỏng"));
}

TEST_F(Planning, RequestChecks) {
  const std::string noItems = "Chưa chọn mục nào để tải về\n";
  const std::string noFolder = "Hãy mở một thư mục trên máy trước khi tải về\n";
  // A body that cannot be decoded, even through one wrongly typed field such as a text size or a
  // numeric dest_dir, gets the "nothing chosen" reply. The folder message needs valid items first,
  // and "::drives" is answered like an empty folder.
  struct Case {
    std::string body;
    int status;
    std::string reply;
  } cases[] = {
      {"not json", 400, noItems},
      {"[]", 400, noItems},
      {R"({"items":[],"dest_dir":"/tmp"})", 400, noItems},
      {R"({"dest_dir":"/tmp"})", 400, noItems},
      {R"({"items":[{"id":"a","size":"12"}],"dest_dir":"/tmp"})", 400, noItems},
      {R"({"items":[{"id":"a"}],"dest_dir":5})", 400, noItems},
      {R"({"items":[{"id":"a"}],"dest_dir":""})", 400, noFolder},
      {R"({"items":[{"id":"a"}],"dest_dir":"::drives"})", 400, noFolder},
  };
  for (const auto& c : cases) {
    // Sent directly because post() takes a json value and could not carry a body that is not JSON.
    auto r = server->client().Post("/api/transfer/download", c.body, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << c.body;
    EXPECT_EQ(r->body, c.reply) << c.body;
  }
  // The request below is valid, so the missing account is the only reason left to refuse it.
  app().account.putInForce(nullptr);
  auto r = post({{"items", {ref("a", "a", 1, false)}}, {"dest_dir", dest.path()}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  // A null list means the queue never had an entry, so this also covers all the refused requests
  // above.
  EXPECT_TRUE(json::parse(encodeQueueReply(app().queue))["items"].is_null());
}

TEST(PlanningHelpers, DefaultDownloadDirPrefersDownloadsInHome) {
  TempDir home;
  const char* old = std::getenv("HOME");
  // Copied before setenv, which may invalidate the pointer getenv returned.
  std::string saved = old ? old : "";
  setenv("HOME", home.path().c_str(), 1);
  // With no Downloads directory yet, the home directory itself is the answer.
  EXPECT_EQ(platform::defaultDownloadFolder(), home.path());
  std::filesystem::create_directory(home.path() + "/Downloads");
  EXPECT_EQ(platform::defaultDownloadFolder(), home.path() + "/Downloads");
  EXPECT_TRUE(platform::isDirectory(home.path()));
  home.write("file", "x");
  EXPECT_FALSE(platform::isDirectory(home.file("file")));
  EXPECT_FALSE(platform::isDirectory(home.file("missing")));
  // HOME belongs to the whole process. The checks above are EXPECTs, so a failing one still
  // reaches this line.
  setenv("HOME", saved.c_str(), 1);
}

}  // namespace
