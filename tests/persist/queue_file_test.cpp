// transfers.json: exact bytes, what is saved, when it is written, restore,
// a damaged file kept aside, overlapping saves and the 2 s saver.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <thread>

#include "persist/manual_clock.h"
#include "persist/persist.h"
#include "persist/saved_transfer.h"
#include "support/test_support.h"

using namespace marovane;
using namespace std::chrono;
using testing_support::TempDir;

namespace {

// The state each helper-made entry joins the queue in.
std::map<const TransferItem*, std::string>& wanted() {
  // One map serves all tests and nothing is removed from it. Keys are plain addresses, so an item
  // may land on one used before; made() assigns the status anew and the old value does not matter.
  static std::map<const TransferItem*, std::string> m;
  return m;
}

// The fraction uses all nine digits, so losing anything below a nanosecond's precision on the way
// through the file shows up in the comparison.
const system_clock::time_point kModTime = sys_days{year{2025} / 3 / 1} + hours{10} + nanoseconds{123456789};

testing_support::Entry downloadEntry(const std::string& id) {
  testing_support::Entry e;
  e.id = id;
  e.direction = "download";
  e.name = "a<b>&c.txt";
  e.source = "Google Drive";
  e.destination = "/d/a<b>&c.txt";
  e.totalBytes = 100;
  e.doneBytes = 10;
  e.fileID = "F1";
  e.driveModified = "2026-01-02T03:04:05.000Z";
  return e;
}

TransferItemPtr made(const testing_support::Entry& e, const std::string& status) {
  // The status cannot travel in the Entry, so it is remembered by item address until the fixture's
  // add() looks it up.
  auto it = testing_support::makeItem(e);
  wanted()[it.get()] = status;
  return it;
}

TransferItemPtr download(const std::string& id, const std::string& status) { return made(downloadEntry(id), status); }

// The counterpart of the download: the local path, folder, session address and modification time
// are set, the Drive fields are not. The non-ASCII name must stay as UTF-8 while the & in the
// address is escaped.
TransferItemPtr upload(const std::string& id, const std::string& status) {
  testing_support::Entry e;
  e.id = id;
  e.direction = "upload";
  e.name = "ảnh.jpg";
  e.source = "/home/u/ảnh.jpg";
  e.destination = "Google Drive";
  e.totalBytes = 5;
  e.localPath = "/home/u/ảnh.jpg";
  e.folderID = "FOLD";
  e.sessionURL = "http://x/upload?upload_id=1&a=b";
  e.localModTime = kModTime;
  return made(e, status);
}

// Compared byte for byte, so field order counts. Empty text fields are left out, but an unset time
// is still written as year 1, and in the upload below a done_bytes of 0 is written too.
const std::string kDownloadJSON =
    R"({"id":"t1","direction":"download","name":"a\u003cb\u003e\u0026c.txt","source":"Google Drive",)"
    R"("destination":"/d/a\u003cb\u003e\u0026c.txt","total_bytes":100,"done_bytes":10,"file_id":"F1",)"
    R"("local_mod_time":"0001-01-01T00:00:00Z","drive_modified":"2026-01-02T03:04:05.000Z"})";
const std::string kUploadJSON =
    R"({"id":"t2","direction":"upload","name":"ảnh.jpg","source":"/home/u/ảnh.jpg","destination":"Google Drive",)"
    R"("total_bytes":5,"done_bytes":0,"local_path":"/home/u/ảnh.jpg","folder_id":"FOLD",)"
    R"("session_url":"http://x/upload?upload_id=1\u0026a=b","local_mod_time":"2025-03-01T10:00:00.123456789Z"})";

// Every App made here uses the same temporary directory, so a second newApp() stands for the
// program after a restart: it shares only the files with the first.
class QueueFileTest : public ::testing::Test {
 protected:
  std::unique_ptr<App> newApp() {
    auto app = std::make_unique<App>();
    app->configDirOverride = dir_.path();
    return app;
  }
  // Works for items from made() and the helpers built on it; for another item the lookup would
  // yield an empty status.
  void add(App& app, TransferItemPtr item) { testing_support::addAs(app, item, wanted()[item.get()]); }
  bool exists(const std::string& name) { return std::filesystem::exists(dir_.file(name)); }

  TempDir dir_;
};

TEST_F(QueueFileTest, WritesEntriesCompactWithZeroInstantAndOmittedFields) {
  auto app = newApp();
  add(*app, download("t1", "working"));
  add(*app, upload("t2", "paused"));
  auto endedEntry = downloadEntry("t3");
  endedEntry.errorMsg = "Google Drive báo lỗi 500";
  add(*app, made(endedEntry, "failed"));
  std::string endedJSON = kDownloadJSON;
  // The first "t1" in the text is the id, so only that changes.
  endedJSON.replace(endedJSON.find("t1"), 2, "t3");
  // Takes off the closing brace so the two fields of an ended entry can follow. The working and
  // paused entries carry no status at all, which is why they cannot come back as they were.
  endedJSON.pop_back();
  endedJSON += R"(,"status":"failed","error_msg":"Google Drive báo lỗi 500"})";
  saveQueue(*app);
  EXPECT_EQ(dir_.read("transfers.json"), "[" + kDownloadJSON + "," + kUploadJSON + "," + endedJSON + "]");
  // The session address is a write capability: readable by the owner only.
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::status(dir_.file("transfers.json")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// Ended entries stay until the user clears them (failures are never
// forgotten by a restart); the ones with work left run again.
TEST_F(QueueFileTest, EveryStatusSurvivesARestartAsItStoodOrToRunAgain) {
  auto app = newApp();
  const char* statuses[] = {"waiting", "working",   "paused", "completed", "skipped",
                            "failed",  "cancelled", "held",   "restored"};
  // The status doubles as the id, which keeps the entries in the order of the expected list.
  for (const char* s : statuses) add(*app, download(s, s));
  auto paused = download("paused-by-user", "waiting");
  add(*app, paused);
  // Pausing through the queue differs from merely joining it as "held": this entry comes back held
  // with its message, the plain "held" one comes back as "restored".
  ASSERT_TRUE(app->queue.holdOne(paused->job.id));
  // Completed, but its file may not be on the disk yet: checked again.
  auto settling = download("settling", "completed");
  add(*app, settling);
  // The mark makes the difference: the other completed entry stays completed, this one returns as
  // "restored" and keeps its "1:2".
  app->queue.update(*settling, [](TransferProgress& p) { p.settlingFile = "1:2"; });
  saveQueue(*app);

  auto next = newApp();
  restoreQueue(*next);
  const auto now = testing_support::describeQueue(
      *next, [](const testing_support::Entry& it) { return testing_support::statusOf(it) + ":" + it.errorMsg; });
  EXPECT_EQ(now, (std::vector<std::string>{"restored:", "restored:", "restored:", "completed:", "skipped:", "failed:",
                                           "cancelled:", "restored:", "restored:", "held:Đã tạm dừng", "restored:"}));
  EXPECT_EQ(restorePrompt(*next).failed, 1);
  // Waiting, working, paused, held, restored and settling make six; the entry the user paused is
  // not counted.
  EXPECT_EQ(restorePrompt(*next).restored, 6);
  EXPECT_EQ(next->queue.snapshot(*next->queue.entries().back()).settlingFile, "1:2");
}

TEST_F(QueueFileTest, OnlyTheLastThousandCompletedAreKept) {
  auto app = newApp();
  // Of c0 to c1001 the two oldest go, leaving c2 to c1001 at positions 0 to 999. The failed entry
  // does not count towards the thousand and follows at position 1000.
  for (int i = 0; i < 1002; ++i) add(*app, download("c" + std::to_string(i), "completed"));
  add(*app, download("f", "failed"));
  saveQueue(*app);
  json saved = json::parse(dir_.read("transfers.json"));
  ASSERT_EQ(saved.size(), 1001u);
  EXPECT_EQ(saved[0]["id"], "c2");
  EXPECT_EQ(saved[1000]["id"], "f");
}

TEST_F(QueueFileTest, ClearedQueueDeletesTheFile) {
  auto app = newApp();
  auto item = download("t1", "working");
  add(*app, item);
  saveQueue(*app);
  ASSERT_TRUE(exists("transfers.json"));
  // clearFinished() takes only ended entries, so the item has to end first.
  testing_support::setStatus(*app, *item, "completed");
  app->queue.clearFinished();
  saveQueue(*app);
  EXPECT_FALSE(exists("transfers.json"));
}

TEST_F(QueueFileTest, UnchangedQueueIsNotRewritten) {
  auto app = newApp();
  auto item = download("t1", "working");
  add(*app, item);
  saveQueue(*app);
  // The saver compares with the text it last wrote, not with the disk, so the marker stays for as
  // long as it sees no change. Any write would replace it.
  dir_.write("transfers.json", "marker");
  saveQueue(*app);
  EXPECT_EQ(dir_.read("transfers.json"), "marker");
  app->queue.update(*item, [](TransferProgress& p) { p.doneBytes = 20; });
  saveQueue(*app);
  EXPECT_NE(dir_.read("transfers.json").find("\"done_bytes\":20"), std::string::npos);
}

TEST_F(QueueFileTest, FailedWriteIsLoggedOnceAndKeepsThePreviousFile) {
  auto app = newApp();
  auto item = download("t1", "working");
  add(*app, item);
  saveQueue(*app);
  const std::string before = dir_.read("transfers.json");
  std::filesystem::create_directory(dir_.file("transfers.json.tmp"));  // the temporary cannot be made
  app->queue.update(*item, [](TransferProgress& p) { p.doneBytes = 50; });
  testing::internal::CaptureStderr();
  saveQueue(*app);
  // The directory is still in the way, so this save fails as well, but it must not log again.
  saveQueue(*app);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(dir_.read("transfers.json"), before);
  const std::string line = "[Marovane] Không lưu được hàng đợi: ";
  size_t first = log.find(line);
  ASSERT_NE(first, std::string::npos) << log;
  // Searching on from behind the first match finds only a second report.
  EXPECT_EQ(log.find(line, first + line.size()), std::string::npos) << "logged twice: " << log;
}

TEST_F(QueueFileTest, RestoreRenumbersFromT1AndFollowsAutoResume) {
  {
    auto app = newApp();
    // All three statuses have work left, and the ids start at t7 so that the renumbering to t1, t2
    // and t3 can be seen.
    add(*app, download("t7", "held"));
    add(*app, upload("t8", "working"));
    add(*app, download("t9", "restored"));
    saveQueue(*app);
  }
  for (bool autoResume : {false, true}) {
    // Nothing is saved inside the loop, so both rounds read the same file.
    auto app = newApp();
    // The setting has to be in place before the restore, which picks "waiting" or "restored" by
    // it.
    app->settings.update([&](marovane::AppSettings& s) { s.autoResume = autoResume; });
    testing::internal::CaptureStderr();
    restoreQueue(*app);
    std::string log = testing::internal::GetCapturedStderr();
    std::string want = std::string("[Marovane] Khôi phục 3 tác vụ chưa xong (tự tiếp tục: ") +
                       (autoResume ? "true" : "false") + ").";
    EXPECT_NE(log.find(want), std::string::npos) << log;

    auto items = app->queue.entries();
    ASSERT_EQ(items.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      const auto e = testing_support::entryOf(*app, *items[i]);
      EXPECT_EQ(e.id, "t" + std::to_string(i + 1));
      EXPECT_EQ(testing_support::statusOf(e), autoResume ? "waiting" : "restored");
      EXPECT_EQ(e.speed, 0);
      EXPECT_EQ(e.errorMsg, "");
    }
    const auto up = testing_support::entryOf(*app, *items[1]);
    EXPECT_EQ(up.sessionURL, "http://x/upload?upload_id=1&a=b");
    EXPECT_EQ(up.localModTime, kModTime);
    EXPECT_EQ(up.localPath, "/home/u/ảnh.jpg");
    EXPECT_EQ(up.folderID, "FOLD");
    const auto first = testing_support::entryOf(*app, *items[0]);
    // The percentage is not in the file; it is worked out again from 10 of 100 bytes.
    EXPECT_EQ(first.progressPct, 10);
    EXPECT_EQ(first.localModTime, system_clock::time_point{});
    EXPECT_EQ(first.driveModified, "2026-01-02T03:04:05.000Z");
    EXPECT_EQ(app->queue.nextID(), "t4");  // three numbers used by the restore
  }
}

TEST_F(QueueFileTest, RestoredQueueSavesToTheSameBytesWithoutRewriting) {
  {
    auto app = newApp();
    // The ids already are t1 and t2, so the renumbering on restore leaves the text unchanged.
    add(*app, download("t1", "working"));
    add(*app, upload("t2", "held"));
    saveQueue(*app);
  }
  const std::string bytes = dir_.read("transfers.json");
  auto app = newApp();
  restoreQueue(*app);
  ASSERT_EQ(app->queue.entries().size(), 2u);
  dir_.write("transfers.json", "marker");  // a rewrite would replace it
  saveQueue(*app);
  EXPECT_EQ(dir_.read("transfers.json"), "marker");
  dir_.write("transfers.json", "");
  {
    marovane::MutexLock g(app->queueFile.lock);
    // Forgetting the last text, under the lock that guards it, forces the next save to write. The
    // file was emptied just before, so matching bytes can only come from that save.
    app->queueFile.lastJSON.clear();
  }
  saveQueue(*app);
  EXPECT_EQ(dir_.read("transfers.json"), bytes);
}

TEST_F(QueueFileTest, EmptyArrayRestoresNothingAndLogsNothing) {
  dir_.write("transfers.json", "[]");
  auto app = newApp();
  testing::internal::CaptureStderr();
  restoreQueue(*app);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(app->queue.entries().empty());
  EXPECT_FALSE(exists("transfers.json.bad"));
  // An empty queue is stored as no file at all, so even the valid "[]" is removed.
  saveQueue(*app);
  EXPECT_FALSE(exists("transfers.json"));
}

TEST_F(QueueFileTest, UndecodableFileIsKeptAsBadBeforeTheSaverReplacesIt) {
  const char* damaged[] = {
      "[{\"id\":\"t1\",\"direction\":\"dow",                 // cut short by a crash
      "{\"id\":\"t1\"}",                                      // not a list
      "[{\"id\":\"t1\",\"total_bytes\":\"100\"}]",            // wrong type
      "[{\"id\":\"t1\",\"local_mod_time\":\"yesterday\"}]",  // unreadable time
  };
  for (const char* bytes : damaged) {
    // A copy left by the previous round could otherwise stand in for the one this round has to
    // make.
    std::filesystem::remove(dir_.file("transfers.json.bad"));
    dir_.write("transfers.json", bytes);
    auto app = newApp();
    testing::internal::CaptureStderr();
    restoreQueue(*app);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(app->queue.entries().empty()) << bytes;
    EXPECT_EQ(dir_.read("transfers.json.bad"), bytes);
    EXPECT_NE(log.find("transfers.json.bad"), std::string::npos) << log;

    add(*app, download("t1", "waiting"));
    // This save replaces the damaged file, so its old bytes now exist only in the copy, which must
    // stay untouched.
    saveQueue(*app);
    EXPECT_EQ(dir_.read("transfers.json.bad"), bytes);
    EXPECT_NE(dir_.read("transfers.json").find("\"file_id\":\"F1\""), std::string::npos);
  }
}

// A record that reads but cannot run as it stands is dropped alone; the
// file as it was is kept aside.
TEST_F(QueueFileTest, RecordsThatCannotRunAreDroppedAndTheFileKeptAsBad) {
  // Takes the record by value, so the shared constants stay whole, and changes only the first
  // match. If the text is not found, replace() throws, so a misspelt pattern fails the test
  // instead of leaving a valid record.
  auto with = [](std::string record, const std::string& from, const std::string& to) {
    record.replace(record.find(from), from.size(), to);
    return record;
  };
  const struct {
    const char* what;
    std::string record;
  } bad[] = {
      {"a relative destination", with(kDownloadJSON, "\"/d/a", "\"d/a")},
      {"an empty destination", with(kDownloadJSON, "\"/d/a\\u003cb\\u003e\\u0026c.txt\"", "\"\"")},
      {"a relative upload source", with(kUploadJSON, "\"local_path\":\"/home", "\"local_path\":\"home")},
      {"a negative size", with(kDownloadJSON, "\"total_bytes\":100", "\"total_bytes\":-5")},
      {"more done than the size", with(kDownloadJSON, "\"done_bytes\":10", "\"done_bytes\":101")},
      {"an unknown direction", with(kUploadJSON, "\"upload\"", "\"sideways\"")},
  };
  for (const auto& tc : bad) {
    // The bad record comes first, so the good upload survives only if reading goes on after the
    // drop.
    const std::string bytes = "[" + tc.record + "," + kUploadJSON + "]";
    std::filesystem::remove(dir_.file("transfers.json.bad"));
    dir_.write("transfers.json", bytes);
    auto app = newApp();
    testing::internal::CaptureStderr();
    restoreQueue(*app);
    const std::string log = testing::internal::GetCapturedStderr();
    const auto items = app->queue.entries();
    ASSERT_EQ(items.size(), 1u) << tc.what;
    EXPECT_EQ(items[0]->job.direction, "upload") << tc.what;
    EXPECT_EQ(dir_.read("transfers.json.bad"), bytes) << tc.what;
    EXPECT_NE(log.find("Bỏ tác vụ"), std::string::npos) << log;
  }
}

TEST_F(QueueFileTest, OverlappingSavesLeaveTheFileMatchingTheLastState) {
  auto app = newApp();
  std::vector<TransferItemPtr> items;
  for (int i = 0; i < 8; ++i) {
    items.push_back(download("t" + std::to_string(i + 1), "working"));
    add(*app, items.back());
  }
  std::vector<std::thread> savers;
  // The thread number is captured by value because the loop goes on changing it while the threads
  // run.
  for (int t = 0; t < 8; ++t)
    savers.emplace_back([&, t] {
      for (int round = 0; round < 15; ++round) {
        // Each thread changes only its own item, but each save writes the whole queue, so a late
        // write of an old state would undo other threads' progress in the file.
        app->queue.update(*items[t], [&](TransferProgress& p) { p.doneBytes = round; });
        saveQueue(*app);
      }
    });
  for (auto& s : savers) s.join();
  // If a stale save had overtaken a newer one, the file would disagree with
  // what the saver believes it holds, and this save would skip.
  saveQueue(*app);
  json saved = json::parse(dir_.read("transfers.json"));
  ASSERT_EQ(saved.size(), 8u);
  // The rounds count from 0 to 14, so 14 is the last value in every entry.
  for (const auto& e : saved) EXPECT_EQ(e["done_bytes"], 14);
  EXPECT_FALSE(exists("transfers.json.tmp"));
}

TEST_F(QueueFileTest, SaverWritesTwoSecondsAfterStartAndStopsWithTheApp) {
  auto clock = std::make_shared<testing_support::ManualClock>();
  auto app = newApp();
  // Set before the saver starts, so its thread measures time on this clock from the beginning.
  app->clock = clock;
  auto item = download("t1", "working");
  add(*app, item);
  startQueueSaver(*app);
  // Lets the saver take its starting time first. If it did so only after the advance, the later
  // 100 ms would not complete its two seconds.
  clock->settle();
  clock->advance(milliseconds(1900));
  clock->settle();
  EXPECT_FALSE(exists("transfers.json"));
  // 1900 + 100 ms reach the two seconds exactly.
  clock->advance(milliseconds(100));
  // The file is written on the saver's thread, so it may appear a little after the advance; the
  // bound keeps a failure from hanging the test.
  for (int i = 0; i < 2000 && !exists("transfers.json"); ++i) clock->settle(1);
  EXPECT_TRUE(exists("transfers.json"));

  testing_support::setStatus(*app, *item, "completed");
  app->queue.clearFinished();
  clock->advance(seconds(2));
  for (int i = 0; i < 2000 && exists("transfers.json"); ++i) clock->settle(1);
  EXPECT_FALSE(exists("transfers.json"));
  app.reset();  // joins the saver
}

TEST(SavedTimeTest, FormatsRfc3339InUtc) {
  const auto base = sys_days{year{2025} / 3 / 1} + hours{10};
  struct {
    // A default time_point means "unset" and is written as year 1, not as 1970. The last case lies
    // one second before 1970, where the count is negative and must still give 23:59:59. Fractions
    // lose their trailing zeros: 500 ms gives ".5", a whole second no fraction.
    system_clock::time_point t;
    const char* text;
  } cases[] = {
      {system_clock::time_point{}, "0001-01-01T00:00:00Z"},
      {base, "2025-03-01T10:00:00Z"},
      {base + milliseconds(500), "2025-03-01T10:00:00.5Z"},
      {base + microseconds(1), "2025-03-01T10:00:00.000001Z"},
      {base + nanoseconds(123456789), "2025-03-01T10:00:00.123456789Z"},
      {sys_days{year{1969} / 12 / 31} + hours{23} + minutes{59} + seconds{59}, "1969-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatTime(c.t), c.text);
    system_clock::time_point back;
    ASSERT_TRUE(parseTime(c.text, back)) << c.text;
    EXPECT_EQ(back, c.t) << c.text;
  }
}

TEST(SavedTimeTest, ReadsOffsetsAndRefusesOtherForms) {
  system_clock::time_point t;
  // 17:00 at +07:00 is 10:00 in UTC; the offset itself is not kept.
  ASSERT_TRUE(parseTime("2025-03-01T17:00:00.5+07:00", t));
  EXPECT_EQ(formatTime(t), "2025-03-01T10:00:00.5Z");
  // In turn: nothing, a space for the T, month 13, no zone, a point without digits, and text after
  // the end.
  for (const char* bad : {"", "2025-03-01 10:00:00Z", "2025-13-01T00:00:00Z", "2025-03-01T10:00:00",
                          "2025-03-01T10:00:00.Z", "2025-03-01T10:00:00Zjunk"})
    EXPECT_FALSE(parseTime(bad, t)) << bad;
}

// The clock's range decides what reads as unset, not the written year: an
// instant in 1678 that the saver wrote turned unset at the next start.
TEST(SavedTimeTest, EveryWrittenTimeReadsBackTheSame) {
  // A signed 64-bit count of nanoseconds around 1970 reaches from 1677-09-21 to 2262-04-11, and
  // these lie just inside or change year in UTC: the first is 1678-12-31T23:00:00Z, the last
  // 2262-01-01T01:00:00Z.
  for (const char* text : {"1679-01-01T00:00:00+01:00", "1677-09-22T00:00:00Z", "2262-04-10T23:59:59.5Z",
                           "2261-12-31T23:00:00-02:00"}) {
    system_clock::time_point t, back;
    ASSERT_TRUE(parseTime(text, t)) << text;
    EXPECT_NE(t, system_clock::time_point{}) << text;
    ASSERT_TRUE(parseTime(formatTime(t), back)) << text;
    EXPECT_EQ(back, t) << text;
  }
  for (const char* beyond : {"0001-01-01T00:00:00Z", "1677-09-20T00:00:00Z", "2262-04-12T00:00:00Z"}) {
    // Starts from a real time, so a parser that returned true without setting the result would be
    // noticed. Times out of range are accepted but read as unset.
    system_clock::time_point t = system_clock::now();
    ASSERT_TRUE(parseTime(beyond, t)) << beyond;
    EXPECT_EQ(t, system_clock::time_point{}) << beyond;
  }
}

}  // namespace
