// Files dropped from the computer: the dropped paths that are refused, the
// chunks of each file in order, the staged copy uploaded and removed, what
// a restart keeps, and the chunk route's bytes.
#include "transfer/drop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "base/rfc3339.h"
#include "platform/files.h"
#include "support/test_support.h"
#include "transfer/queue.h"
#include "transfer/transfer_support.h"
#include "transfer/workers.h"

using namespace marovane;
using testing_support::InProcessServer;
using testing_support::TempDir;
using transfer_test::eventually;
namespace fs = std::filesystem;

namespace {

const char* kindName(const Error& err) {
  switch (err.kind()) {
    case ErrorKind::None:
      return "ok";
    case ErrorKind::BadInput:
      return "bad input";
    case ErrorKind::NotFound:
      return "not found";
    case ErrorKind::SignedOut:
      return "signed out";
    case ErrorKind::LocalFile:
      return "local file";
    default:
      return "other";
  }
}

TEST(DroppedPath, PiecesMustBeNamesThisDiskTakes) {
  struct {
    std::string path;
    bool ok;
  } cases[] = {
      {"a.txt", true},
      {"Thư mục/ảnh 1.jpg", true},
      {"a/b/c/d.bin", true},
      {".env", true},     // hidden names are the folder walk's business
      {"a:b.txt", true},  // a Linux name
      {"", false},
      {"/etc/passwd", false},
      {"a//b", false},
      {"a/", false},
      {"../x", false},
      {"a/../../x", false},
      {"a/./b", false},
      {".", false},
      {"..", false},
      {"a\\..\\b", false},
      {std::string("a\0b", 3), false},
      {"\xff\xfe", false},
      {std::string(256, 'n'), false},
      {std::string(255, 'n'), true},
      {std::string(2100, 'n').replace(1000, 1, "/").replace(2000, 1, "/") + "/" + std::string(2100, 'n'),
       false},
  };
  for (const auto& c : cases) {
    Error err = checkDroppedPath(c.path);
    EXPECT_EQ(err.ok(), c.ok) << c.path;
    if (!c.ok) {
      EXPECT_EQ(err.kind(), ErrorKind::BadInput) << c.path;
    }
  }
}

class DropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(google.start());
    app.configDirOverride = config.path();
    app.clock = std::make_shared<transfer_test::FakeClock>();
    transfer_test::connect(app, google);
  }
  std::string staging() const { return config.file("dropped"); }
  std::string staged(const std::string& rel) const { return staging() + "/" + id + "/" + rel; }
  Error chunk(size_t index, int64_t offset, const std::string& bytes, int64_t* received = nullptr) {
    int64_t n = -1;
    Error err = receiveDropChunk(app, id, index, offset, bytes, n);
    if (received) *received = n;
    return err;
  }
  // The Drive item of that name under parent; null when there is none.
  std::optional<fake::FakeFile> onDrive(const std::string& name, const std::string& parent) {
    std::lock_guard<std::mutex> g(google.mu);
    for (const auto& [fid, f] : google.files)
      if (f.name == name && f.parents.at(0) == parent && !f.trashed) return f;
    return std::nullopt;
  }

  fake::FakeGoogle google;
  TempDir config;
  App app;
  std::string id;
};

// Every chunk starts where its file's bytes end; one sent again is taken as
// it is; nothing beyond the announced size, no file the drop lacks.
TEST_F(DropTest, ChunksFillTheAnnouncedFilesInOrder) {
  const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(1700000000123));
  DropPlan plan{"F",
                {{"a.txt", 10, when}, {"d/b.bin", 6, {}}, {"d/.git/x", 3, {}}, {"e.txt", 0, when}},
                {"d", "d/empty", "d/.git"}};
  std::vector<size_t> skipped;
  ASSERT_FALSE(beginDrop(app, plan, id, skipped));
  EXPECT_EQ(skipped, std::vector<size_t>{2});  // left out of a folder upload: never sent
  EXPECT_FALSE(fs::exists(staged("d/.git")));
  EXPECT_TRUE(fs::is_directory(staged("d/empty")));

  struct {
    size_t file;
    int64_t offset;
    std::string bytes;
    const char* kind;
    int64_t received;  // after the chunk, when it is taken
  } steps[] = {
      {0, 0, "01234", "ok", 5},          {0, 0, "01234", "ok", 5},      // sent again after a lost reply
      {0, 7, "789", "bad input", -1},                                   // past what came
      {0, 5, "567890", "bad input", -1},                                // longer than announced
      {0, -1, "x", "bad input", -1},     {9, 0, "x", "bad input", -1},  // no such file
      {2, 0, "abc", "bad input", -1},                                   // the skipped file takes nothing
      {0, 3, "3456", "ok", 7},  // overlapping what came: written in place
      {0, 7, "789", "ok", 10},           {1, 0, "abc", "ok", 3},       {1, 3, "def", "ok", 6},
  };
  for (const auto& s : steps) {
    int64_t received = -1;
    Error err = chunk(s.file, s.offset, s.bytes, &received);
    EXPECT_STREQ(kindName(err), s.kind) << s.file << "@" << s.offset << ": " << err.message();
    if (!err) {
      EXPECT_EQ(received, s.received) << s.file << "@" << s.offset;
    }
  }
  int64_t received = 0;
  EXPECT_STREQ(kindName(receiveDropChunk(app, "other", 0, 0, "x", received)), "not found");

  std::ifstream a(staged("a.txt"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), "0123456789");
  EXPECT_EQ(fs::file_size(staged("e.txt")), 0u);
  // The copies keep the dropped files' times, which Drive gets from them.
  for (const char* rel : {"a.txt", "e.txt"}) {
    platform::FileInfo info;
    ASSERT_FALSE(platform::statPath(staged(rel), info));
    EXPECT_EQ(formatRFC3339(info.modTime, 3), formatRFC3339(when, 3)) << rel;
  }
}

TEST_F(DropTest, FinishWaitsForEveryByteThenQueuesTheTopEntries) {
  DropPlan plan{"", {{"a.txt", 3, {}}, {"d/b.bin", 2, {}}}, {"d", "d/empty"}};
  std::vector<size_t> skipped;
  ASSERT_FALSE(beginDrop(app, plan, id, skipped));
  ASSERT_FALSE(chunk(0, 0, "abc"));
  size_t entries = 0;
  Error early = finishDrop(app, id, entries);
  EXPECT_EQ(early.kind(), ErrorKind::BadInput);
  EXPECT_EQ(early.message(), "Chưa nhận đủ dữ liệu của \"d/b.bin\".");
  ASSERT_FALSE(chunk(1, 0, "xy"));
  ASSERT_FALSE(finishDrop(app, id, entries));
  EXPECT_EQ(entries, 2u);
  EXPECT_STREQ(kindName(chunk(1, 0, "xy")), "not found");  // finished: no more bytes
  EXPECT_STREQ(kindName(finishDrop(app, id, entries)), "not found");
  cancelDrop(app, id);  // too late to cancel: the entries have it
  EXPECT_TRUE(fs::exists(staged("a.txt")));

  ASSERT_TRUE(eventually([&] { return app.queue.entries().size() == 2 && !app.drops.inUse(id); }));
  const std::string folder = staging() + "/" + id + "/";
  auto got = testing_support::describeQueue(app, [&](const testing_support::Entry& t) {
    return t.name + "|" + t.source + "|" + t.localPath.substr(folder.size()) + "|" +
           testing_support::statusOf(t);
  });
  EXPECT_EQ(got, (std::vector<std::string>{"a.txt|Thả từ máy tính: a.txt|a.txt|waiting",
                                           "b.bin|Thả từ máy tính: d/b.bin|d/b.bin|waiting"}));
  auto d = onDrive("d", "root");
  ASSERT_TRUE(d);
  EXPECT_TRUE(onDrive("empty", d->id));  // empty folders are made too
}

TEST_F(DropTest, RefusedDropsLeaveNothingStaged) {
  const int64_t huge = int64_t(1) << 42;  // more than the test disk holds
  struct {
    DropPlan plan;
    std::string message;
  } cases[] = {
      {{"", {}, {}}, "Không có file nào được thả vào."},
      {{"", {{"a/../../b", 1, {}}}, {}}, "Tên \"a/../../b\" không dùng được trên máy này."},
      {{"", {{"x", 1, {}}}, {"../up"}}, "Tên \"../up\" không dùng được trên máy này."},
      {{"", {{"a.txt", 1, {}}, {"a.txt", 2, {}}}, {}}, "File \"a.txt\" có hai lần trong lượt thả."},
      {{"", {{"d", 1, {}}, {"d/x", 2, {}}}, {}}, "\"d\" vừa là file vừa là thư mục trong lượt thả."},
      {{"", {{"d", 1, {}}}, {"d"}}, "\"d\" vừa là file vừa là thư mục trong lượt thả."},
      {{"", {{"big.iso", int64_t(1) << 44, {}}}, {}}, "File \"big.iso\" quá lớn."},
  };
  for (const auto& c : cases) {
    std::vector<size_t> skipped;
    Error err = beginDrop(app, c.plan, id, skipped);
    EXPECT_EQ(err.kind(), ErrorKind::BadInput) << c.message;
    EXPECT_EQ(err.message(), c.message);
  }

  std::vector<size_t> skipped;
  Error full = beginDrop(app, {"", {{"big.iso", huge, {}}}, {}}, id, skipped);
  EXPECT_EQ(full.kind(), ErrorKind::LocalFile);
  EXPECT_EQ(
      full.message().rfind("Ổ đĩa chứa dữ liệu của Marovane không đủ chỗ cho bản sao tạm của các file thả "
                           "vào: cần 4,0 TB, còn trống ",
                           0),
      0u)
      << full.message();

  app.account.putInForce(nullptr);
  Error signedOut = beginDrop(app, {"", {{"a.txt", 1, {}}}, {}}, id, skipped);
  EXPECT_EQ(signedOut.kind(), ErrorKind::SignedOut);
  EXPECT_TRUE(!fs::exists(staging()) || fs::is_empty(staging()));
}

TEST_F(DropTest, CancelRemovesTheStagedCopyAndEndsTheDrop) {
  std::vector<size_t> skipped;
  ASSERT_FALSE(beginDrop(app, {"", {{"d/a.txt", 4, {}}}, {"d"}}, id, skipped));
  ASSERT_FALSE(chunk(0, 0, "ab"));
  EXPECT_GT(app.drops.bytesToCome(), 0);
  cancelDrop(app, id);
  EXPECT_FALSE(fs::exists(staging() + "/" + id));
  EXPECT_STREQ(kindName(chunk(0, 2, "cd")), "not found");
  EXPECT_FALSE(fs::exists(staging() + "/" + id));
  EXPECT_EQ(app.drops.bytesToCome(), 0);
}

// The worker uploads the staged copies as local files and removes each once
// its entry is completed; the Drive folder tree is the dropped one.
TEST_F(DropTest, StagedCopiesUploadByteForByteAndGoOnceCompleted) {
  const std::string big(3 * 1024 * 1024 + 7, 'z');
  DropPlan plan{"",
                {{"Ảnh/biển.jpg", static_cast<int64_t>(big.size()), {}},
                 {"Ảnh/2024/núi.png", 5, {}},
                 {"ghi chú.txt", 0, {}}},
                {"Ảnh", "Ảnh/2024", "Ảnh/trống"}};
  std::vector<size_t> skipped;
  ASSERT_FALSE(beginDrop(app, plan, id, skipped));
  const size_t kChunk = 1024 * 1024;
  for (size_t at = 0; at < big.size(); at += kChunk) ASSERT_FALSE(chunk(0, at, big.substr(at, kChunk)));
  ASSERT_FALSE(chunk(1, 0, "NÚI!"));  // five bytes
  size_t entries = 0;
  ASSERT_FALSE(finishDrop(app, id, entries));
  startTransferWorkers(app, 1);
  ASSERT_TRUE(eventually([&] {
    auto s = testing_support::describeQueue(
        app, [](const testing_support::Entry& t) { return testing_support::statusOf(t); });
    return s.size() == 3 &&
           std::all_of(s.begin(), s.end(), [](const std::string& x) { return x == "completed"; });
  }));
  app.tasks.stopAndJoin();

  auto photos = onDrive("Ảnh", "root");
  ASSERT_TRUE(photos);
  auto year = onDrive("2024", photos->id);
  ASSERT_TRUE(year);
  EXPECT_TRUE(onDrive("trống", photos->id));
  EXPECT_EQ(onDrive("biển.jpg", photos->id)->content, big);
  EXPECT_EQ(onDrive("núi.png", year->id)->content, "NÚI!");
  EXPECT_EQ(onDrive("ghi chú.txt", "root")->content, "");
  // Nothing of the drop stays on the computer.
  EXPECT_TRUE(fs::is_empty(staging())) << fs::directory_iterator(staging())->path();
}

// A restart forgets the drops being received: their leftovers go at start,
// while the copies of entries that still need them stay. A copy that went
// anyway fails its entry with a sentence that says what to do.
TEST_F(DropTest, AfterARestartOnlyCopiesEntriesNeedStay) {
  std::vector<size_t> skipped;
  ASSERT_FALSE(beginDrop(app, {"", {{"cut.bin", 8, {}}}, {}}, id, skipped));
  ASSERT_FALSE(chunk(0, 0, "half"));
  const std::string cutOff = id;
  ASSERT_FALSE(beginDrop(
      app, {"", {{"w.txt", 1, {}}, {"f.txt", 1, {}}, {"c.txt", 1, {}}, {"k.txt", 1, {}}}, {}}, id, skipped));
  for (size_t i = 0; i < 4; ++i) ASSERT_FALSE(chunk(i, 0, "x"));
  const std::string done = id;
  // Entries as a saved queue brings them back.
  const char* states[] = {"waiting", "failed", "cancelled", "completed"};
  const char* names[] = {"w.txt", "f.txt", "c.txt", "k.txt"};
  App restarted;
  restarted.configDirOverride = config.path();
  for (int i = 0; i < 4; ++i) {
    testing_support::Entry e;
    e.id = restarted.queue.nextID();
    e.direction = "upload";
    e.name = names[i];
    e.localPath = staging() + "/" + done + "/" + names[i];
    testing_support::addAs(restarted, testing_support::makeItem(e), states[i]);
  }
  startDropSweep(restarted);
  restarted.tasks.stopAndJoin();
  EXPECT_FALSE(fs::exists(staging() + "/" + cutOff));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(staging() + "/" + done)) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"f.txt", "w.txt"}));

  // The clear control takes the failed entry, and its copy with it.
  restarted.queue.clearFinished();
  sweepDropped(restarted);
  EXPECT_FALSE(fs::exists(staging() + "/" + done + "/f.txt"));

  fs::remove(staging() + "/" + done + "/w.txt");
  const std::string gone = staging() + "/" + done + "/w.txt";
  EXPECT_EQ(droppedSourceError(restarted, gone, Error::localFile("Không xem được")).message(),
            "File thả từ máy tính không còn trên máy — hãy thả lại file.");
  EXPECT_EQ(droppedSourceError(restarted, config.file("elsewhere.txt"), Error::localFile("Không xem được"))
                .message(),
            "Không xem được");
}

// An announcement that does not read as one is refused. A file's bytes may
// look like JSON of any size or depth; the route takes them as bytes, and
// refuses only what is over the request limit.
TEST(DropRoute, RefusesBadAnnouncementsAndTakesChunksAsBytes) {
  fake::FakeGoogle google;
  ASSERT_TRUE(google.start());
  TempDir config;
  InProcessServer server(config.path());
  App& app = server.app();
  transfer_test::connect(app, google);
  auto cl = server.client();

  struct {
    std::string body;
    int status;
  } refusedStarts[] = {
      {"", 400},
      {"[]", 400},
      {R"({"files":{}})", 400},
      {R"({"files":[{"path":7,"size":1}]})", 400},
      {R"({"files":[{"path":"a","size":-1}]})", 400},
      {R"({"files":[{"path":"a","size":"1"}]})", 400},
      {R"({"files":[{"path":"a","size":1,"modified":1e300}]})", 400},
      {R"({"files":[{"path":"a","size":1}],"folders":[3]})", 400},
      {R"({"folder_id":7,"files":[{"path":"a","size":1}]})", 400},
      {R"({"files":[{"path":"../a","size":1}]})", 400},
  };
  for (const auto& c : refusedStarts) {
    auto r = cl.Post("/api/transfer/drop/start", c.body, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << c.body;
  }
  EXPECT_FALSE(fs::exists(config.file("dropped")) && !fs::is_empty(config.file("dropped")));

  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  std::string many = "[";
  for (int i = 0; i < 200000; ++i) many += "0,";
  many += "0]";
  json start = {
      {"folder_id", ""},
      {"files",
       {{{"path", "deep.json"}, {"size", deep.size()}}, {{"path", "many.json"}, {"size", many.size()}}}}};
  auto res = cl.Post("/api/transfer/drop/start", start.dump(), "application/json");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  const std::string dropID = json::parse(res->body)["id"];
  for (auto [file, body] : {std::pair<int, const std::string*>{0, &deep}, {1, &many}}) {
    auto r = cl.Post("/api/transfer/drop/chunk?id=" + dropID + "&file=" + std::to_string(file) + "&offset=0",
                     *body, "application/octet-stream");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(r->body, "{\"received\":" + std::to_string(body->size()) + "}\n");
  }
  struct {
    std::string query;
    std::string body;
    int status;
  } refused[] = {
      {"id=" + dropID + "&file=0", "x", 400},
      {"id=" + dropID + "&file=x&offset=0", "x", 400},
      {"id=" + dropID + "&file=0&offset=-1", "x", 400},
      {"id=nope&file=0&offset=0", "x", 404},
      {"id=" + dropID + "&file=0&offset=0", std::string(8 * 1024 * 1024 + 1, 'b'), 413},
  };
  for (const auto& c : refused) {
    auto r = cl.Post("/api/transfer/drop/chunk?" + c.query, c.body, "application/octet-stream");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << c.query;
  }
  auto fin = cl.Post("/api/transfer/drop/finish?id=" + dropID, "", "application/json");
  ASSERT_TRUE(fin);
  EXPECT_EQ(fin->status, 200) << fin->body;
  EXPECT_EQ(fin->body, "{\"accepted\":2}\n");
  app.tasks.stopAndJoin();
}

}  // namespace
