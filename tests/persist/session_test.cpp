// settings.json and "/api/session": the file's exact form, lenient loading,
// the five choices acting only on POST and only on restored entries.
#include <gtest/gtest.h>

#include <map>

#include <filesystem>

#include "persist/persist.h"
#include "support/test_support.h"

using namespace marovane;
using testing_support::InProcessServer;
using testing_support::TempDir;

namespace {

// Writes and reads settings.json in a temporary folder, then drives "/api/session" over HTTP
// against an in-process server with a prepared queue. The settings tests point a bare App at the
// folder through configDirOverride, which must be set before the load or save. The session tests
// build five entries in SetUp(), where entry() notes each status in wanted() and addAs() is given
// it. Settings and the saved queue pass from the server to a later App through dir_, while files_
// holds the part files.
TEST(SettingsFileTest, WritesIndentedFormWithoutFinalNewline) {
  TempDir dir;
  App app;
  app.configDirOverride = dir.path();
  for (bool on : {true, false}) {
    app.settings.update([&](marovane::AppSettings& s) { s.autoResume = on; });
    saveSettings(app);
    EXPECT_EQ(dir.read("settings.json"), std::string("{\n  \"auto_resume\": ") + (on ? "true" : "false") + "\n}");
  }
}

// A value that isn't a JSON boolean, a cut-off text and a top-level array all leave the default
// false, and an unknown key such as "theme" doesn't stop the load. Each row has its own folder and
// App, so no value carries over from the row before.
TEST(SettingsFileTest, LoadTakesOnlyABooleanAutoResume) {
  struct {
    const char* content;  // nullptr: no file
    bool want;
  } cases[] = {
      {nullptr, false},
      {"{}", false},
      {"{\n  \"auto_resume\": true\n}", true},
      {"{\"auto_resume\":true,\"theme\":\"dark\"}", true},
      {"{\"auto_resume\":\"yes\"}", false},
      {"{\"auto_resume\":1}", false},
      {"{\"auto_resume\":tr", false},
      {"[true]", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.content) dir.write("settings.json", c.content);
    App app;
    app.configDirOverride = dir.path();
    loadSettings(app);
    EXPECT_EQ(app.settings.get().autoResume, c.want) << (c.content ? c.content : "(none)");
  }
}

// Each field is judged by itself: in the second row 1, 12, 1048576 and 0 are all taken, while in
// the last row 17, the string "9" and 1.5 each fall back to 4, 8 and 64 MiB.
TEST(SettingsFileTest, DownloadConnectionSettingsLoadInRangeAndSurviveASave) {
  struct {
    const char* content;
    int connections, total;
    int64_t minBytes;
    // Rows that leave this out expect the default, 64 << 20 = 67108864. Zero is a valid setting
    // here, unlike for the other three, so only -1 falls back.
    int64_t fastStream = 64 << 20;
  } cases[] = {
      {"{\"auto_resume\":true}", 4, 8, 64 << 20},
      {"{\"download_connections\":1,\"total_connections\":12,\"segmented_min_bytes\":1048576,"
       "\"fast_stream_bytes\":0}",
       1, 12, 1 << 20, 0},
      {"{\"download_connections\":0,\"total_connections\":-3,\"segmented_min_bytes\":0,\"fast_stream_bytes\":-1}",
       4, 8, 64 << 20},
      {"{\"download_connections\":17,\"total_connections\":\"9\",\"segmented_min_bytes\":1.5}", 4, 8, 64 << 20},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("settings.json", c.content);
    App app;
    app.configDirOverride = dir.path();
    loadSettings(app);
    saveSettings(app);  // what the user set is kept through a save
    App again;
    again.configDirOverride = dir.path();
    loadSettings(again);
    // The first App shows what loading made of the text, the second what the save wrote; a field
    // dropped by saveSettings() would fail only in the second.
    for (App* a : {&app, &again}) {
      EXPECT_EQ(a->settings.get().downloadConnections, c.connections) << c.content;
      EXPECT_EQ(a->settings.get().totalConnections, c.total) << c.content;
      EXPECT_EQ(a->settings.get().segmentedMinBytes, c.minBytes) << c.content;
      EXPECT_EQ(a->settings.get().fastStreamBytes, c.fastStream) << c.content;
    }
  }
}

// Carries the status from entry() to SetUp(), keyed by the item's address. The map doesn't own the
// items and is never emptied; if an address is used again, entry() overwrites the old status.
std::map<const TransferItem*, std::string>& wanted() {
  static std::map<const TransferItem*, std::string> m;
  return m;
}

// Direction decides which end is local: a download goes from Google Drive to `destination`, an
// upload takes `destination` as its source. The id doubles as the name.
TransferItemPtr entry(const std::string& id, const std::string& dir, const std::string& status, int64_t total,
                      int64_t done, const std::string& destination) {
  testing_support::Entry e;
  e.id = id;
  e.direction = dir;
  e.name = id;
  e.totalBytes = total;
  e.doneBytes = done;
  e.source = dir == "download" ? "Google Drive" : destination;
  e.destination = dir == "download" ? destination : "Google Drive";
  // What a restart needs to run the entry again.
  if (dir == "download") e.fileID = "F-" + id;
  else e.localPath = destination;
  auto it = testing_support::makeItem(e);
  wanted()[it.get()] = status;
  return it;
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<InProcessServer>(dir_.path());
    // Written on each call because the "discard" row deletes the first of these files.
    files_.write("r1.bin.marovane-part", "partial");
    files_.write("h1.bin.marovane-part", "partial");
    // The order here is the order statuses() is compared in. Only t1 and t2 are restored, t1 being
    // half done.
    for (auto& it : {entry("t1", "download", "restored", 100, 50, files_.file("r1.bin")),
                       entry("t2", "upload", "restored", 300, 0, files_.file("u.bin")),
                       entry("t3", "download", "held", 1000, 0, files_.file("h1.bin")),
                       entry("t4", "upload", "waiting", 7, 0, files_.file("w.bin")),
                       entry("t5", "download", "completed", 9, 9, files_.file("c.bin"))})
      testing_support::addAs(server_->app(), it, wanted()[it.get()]);
  }
  std::vector<std::string> statuses() {
    return testing_support::describeQueue(
        server_->app(), [](const testing_support::Entry& it) { return it.id + ":" + testing_support::statusOf(it); });
  }

  TempDir dir_, files_;
  std::unique_ptr<InProcessServer> server_;
};

// Each row sends one request to a fresh queue and checks the reply, the statuses, the part files
// and settings.json. GET with an action, POST without one and the upper-case "RESUME" all get the
// plain report and change nothing.
TEST_F(SessionTest, ActsOnlyOnPostAndOnlyOnRestoredEntries) {
  using V = std::vector<std::string>;
  const V untouched = {"t1:restored", "t2:restored", "t3:held", "t4:waiting", "t5:completed"};
  // bytes_left counts the restored entries alone: 100 - 50 for t1 plus 300 - 0 for t2 gives 350.
  // The held t3 and the waiting t4 add nothing.
  const std::string report = R"({"auto_resume":false,"bytes_left":350,"failed":0,"restored":2})";
  struct {
    const char* method;
    const char* action;
    const char* reply;
    V after;
    bool partGone;
    const char* settings;  // expected settings.json, nullptr: none written
  } cases[] = {
      {"GET", "", report.c_str(), untouched, false, nullptr},
      {"GET", "resume", report.c_str(), untouched, false, nullptr},
      {"GET", "auto_on", report.c_str(), untouched, false, nullptr},
      {"POST", "", report.c_str(), untouched, false, nullptr},
      {"POST", "later", R"({"auto_resume":false,"bytes_left":0,"failed":0,"restored":0})",
       {"t1:held", "t2:held", "t3:held", "t4:waiting", "t5:completed"}, false, nullptr},
      {"POST", "resume", R"({"auto_resume":false,"bytes_left":0,"failed":0,"restored":0})",
       {"t1:waiting", "t2:waiting", "t3:held", "t4:waiting", "t5:completed"}, false, nullptr},
      {"POST", "discard", R"({"auto_resume":false,"bytes_left":0,"failed":0,"restored":0})",
       {"t3:held", "t4:waiting", "t5:completed"}, true, nullptr},
      {"POST", "auto_on", R"({"auto_resume":true,"bytes_left":350,"failed":0,"restored":2})", untouched, false,
       "{\n  \"auto_resume\": true\n}"},
      {"POST", "auto_off", report.c_str(), untouched, false, "{\n  \"auto_resume\": false\n}"},
      {"POST", "RESUME", report.c_str(), untouched, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.action);
    // GoogleTest has called this once already, but a row such as "discard" changes the queue, so
    // every row builds it anew.
    SetUp();
    // The folder outlives the row, so a file left by "auto_on" would break the rows that expect
    // none.
    std::filesystem::remove(dir_.file("settings.json"));
    auto cl = server_->client();
    std::string path = std::string("/api/session") + (*c.action ? std::string("?action=") + c.action : "");
    auto res = std::string(c.method) == "POST" ? cl.Post(path) : cl.Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, std::string(c.reply) + "\n");
    EXPECT_EQ(statuses(), c.after);
    EXPECT_EQ(std::filesystem::exists(files_.file("r1.bin.marovane-part")), !c.partGone);
    // The held entry t3 owns this file, so it must survive even "discard".
    EXPECT_TRUE(std::filesystem::exists(files_.file("h1.bin.marovane-part")));
    if (c.settings) EXPECT_EQ(dir_.read("settings.json"), c.settings);
    else EXPECT_FALSE(std::filesystem::exists(dir_.file("settings.json")));
  }
}

// With auto-resume on, the restart brings back even the held t3 as waiting, which makes the four
// unfinished entries in the log line.
TEST_F(SessionTest, AutoOnBringsSavedEntriesBackWaitingAtNextStart) {
  auto cl = server_->client();
  ASSERT_TRUE(cl.Post("/api/session?action=auto_on"));
  saveQueue(server_->app());
  // The first server is gone before a second App reads the same folder, as in a real restart.
  server_.reset();

  App next;
  next.configDirOverride = dir_.path();
  loadSettings(next);
  testing::internal::CaptureStderr();
  restoreQueue(next);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Khôi phục 4 tác vụ chưa xong và 1 tác vụ đã kết thúc (tự tiếp tục: true)."),
            std::string::npos)
      << log;
  std::vector<std::string> got;
  for (const auto& it : next.queue.entries())
    got.push_back(it->job.id + ":" + testing_support::statusOf(next, *it));
  // The finished one stays as it ended.
  EXPECT_EQ(got, (std::vector<std::string>{"t1:waiting", "t2:waiting", "t3:waiting", "t4:waiting", "t5:completed"}));
}

}  // namespace
