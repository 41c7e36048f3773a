// Upload execution against the fake Google service: sessions opened once and
// resumed from what they hold, dropped when stale, retries and failures,
// and a restart in mid-upload. Back-off runs on a fake clock.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/rfc3339.h"
#include "persist/persist.h"
#include "platform/files.h"
#include "support/test_support.h"
#include "transfer/queue.h"
#include "transfer/transfer_support.h"
#include "transfer/upload_run.h"
#include "transfer/workers.h"

using namespace marovane;
using testing_support::TempDir;
using transfer_test::FakeClock;
using transfer_test::snap;

namespace {

constexpr int64_t kMiB = 1 << 20;

// 131 * i alone repeats every 256 bytes, so i / 4099 shifts the pattern by one every 4099 bytes.
// Byte 256 is 0 like byte 0, but byte 5120 is 1. A part sent from the wrong offset therefore shows
// when the contents are compared, even if it is off by a multiple of 256.
std::string bytesOf(int64_t n) {
  std::string s(static_cast<size_t>(n), '\0');
  for (int64_t i = 0; i < n; ++i) s[static_cast<size_t>(i)] = static_cast<char>((i * 131 + i / 4099) & 0xff);
  return s;
}

// The members are public because the case tables below hold lambdas that reach them through an
// UploadTest reference. Most tests call runUploadTask on the test's own thread, so the entry has
// reached its end when the call returns.
class UploadTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(google.start());
    prepare(*app);
  }
  // Used for the first App and again for the one that stands in for a restarted program. Both
  // share the clock, the config directory and the fake, so what was saved or uploaded earlier is
  // found again. The refresh token is made known to the fake so that a 401 can be answered by
  // renewing the token.
  void prepare(App& a) {
    a.clock = clock;
    a.configDirOverride = config.path();
    a.config.tokenURL = google.url() + "/token";
    a.config.oauthClientID = google.clientID;
    a.config.oauthClientSecret = google.clientSecret;
    transfer_test::connect(a, google);
    std::lock_guard<std::mutex> g(google.mu);
    google.refreshTokens["test-refresh-token"] = google.clientID;
  }
  // A local file and its "working" entry in the queue, as a worker holds it.
  TransferItemPtr entry(const std::string& name, const std::string& content, const std::string& folderID = "") {
    // The file must exist before the upload runs, and its size goes into the entry. The entry
    // starts as "working" because the tests run it directly, without a worker claiming it first.
    files.write(name, content);
    testing_support::Entry e =
        transfer_test::uploadEntry(*app, name, files.file(name), static_cast<int64_t>(content.size()));
    e.folderID = folderID;
    auto item = testing_support::makeItem(e);
    testing_support::addAs(*app, item, "working");
    return item;
  }
  // A session on the fake that already holds the first `held` bytes, and the
  // entry pointing at it as if an earlier run had opened it.
  std::string existingSession(const TransferItemPtr& item, const std::string& content, int64_t held) {
    // Only the first held bytes go into data while total is the full size, as in an upload that
    // broke off.
    fake::UploadSession s;
    s.id = google.newID("upload");
    s.name = item->job.name;
    s.parent = "root";
    s.mimeType = "application/octet-stream";
    s.total = static_cast<int64_t>(content.size());
    s.data = content.substr(0, static_cast<size_t>(held));
    {
      std::lock_guard<std::mutex> g(google.mu);
      google.uploads[s.id] = s;
    }
    // The saved time must equal the file's present one. With any other, the upload would take the
    // file as changed and drop the session that the test wants resumed.
    platform::FileInfo info;
    EXPECT_FALSE(platform::statPath(item->job.localPath, info));
    app->queue.update(*item, [&](TransferProgress& p) {
      p.sessionURL = google.url() + "/upload/drive/v3/files?uploadType=resumable&upload_id=" + s.id;
      p.localModTime = info.modTime;
    });
    return s.id;
  }
  // Returns copies, so that callers can look at them after the lock is released.
  std::vector<fake::UploadSession> sessions() {
    std::lock_guard<std::mutex> g(google.mu);
    std::vector<fake::UploadSession> out;
    for (const auto& [id, s] : google.uploads) out.push_back(s);
    return out;
  }
  // The content of the one Drive file of that name; "<none>" when absent.
  std::string onDrive(const std::string& name, std::string* parent = nullptr) {
    std::lock_guard<std::mutex> g(google.mu);
    for (const auto& [id, f] : google.files)
      if (f.name == name) {
        if (parent) *parent = f.parents.at(0);
        return f.content;
      }
    // An empty string would not do for "absent", as it is the true content of an empty file.
    return "<none>";
  }

  fake::FakeGoogle google;
  TempDir files, config;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  // Declared last and so destroyed first, while the fake, the directories and the clock that it
  // uses still exist. It is a pointer so that a test can destroy the App and build another on the
  // same surroundings.
  std::unique_ptr<App> app = std::make_unique<App>();
};

// The list with one empty string means that exactly one data request came, without a
// Content-Range. A range names its last byte, and an empty file has none. Progress must still end
// at 100 although the total is zero.
TEST_F(UploadTest, EmptyFileAnnouncesZeroAndSendsNoRange) {
  auto item = entry("empty.txt", "", "F9");
  runUploadTask(*app, item);
  auto s = snap(*app, *item);
  EXPECT_EQ(s.status, "completed");
  EXPECT_EQ(s.pct, 100);
  auto all = sessions();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].total, 0);
  EXPECT_EQ(all[0].name, "empty.txt");
  EXPECT_EQ(all[0].contentRanges, std::vector<std::string>{""});
  std::string parent;
  EXPECT_EQ(onDrive("empty.txt", &parent), "");
  EXPECT_EQ(parent, "F9");
  // The Drive file keeps the local file's modification time.
  platform::FileInfo info;
  ASSERT_FALSE(platform::statPath(item->job.localPath, info));
  std::lock_guard<std::mutex> g(google.mu);
  for (const auto& [id, f] : google.files) {
    if (f.name == "empty.txt") {
      EXPECT_EQ(f.modifiedTime, formatRFC3339(info.modTime, 0));
    }
  }
}

// The fake breaks the first request after 1048576 of the 1572864 bytes. The expected headers are
// the whole file, a query for what the session holds, and then the rest from byte 1048576, all in
// one session.
TEST_F(UploadTest, CutDataRequestResumesFromTheSessionsRangeAndSavesTheSessionAtOnce) {
  const std::string content = bytesOf(kMiB + kMiB / 2);
  auto item = entry("big.bin", content);
  const std::string T = std::to_string(content.size());
  fake::Fault cut;
  cut.uploadData = true;
  cut.cutRequestAfter = kMiB;
  google.addFault(cut);

  runUploadTask(*app, item);

  EXPECT_EQ(snap(*app, *item).status, "completed");
  EXPECT_EQ(snap(*app, *item).errorMsg, "");
  auto all = sessions();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].contentRanges, (std::vector<std::string>{"bytes 0-" + std::to_string(content.size() - 1) + "/" + T,
                                                             "bytes */" + T,
                                                             "bytes 1048576-" + std::to_string(content.size() - 1) +
                                                                 "/" + T}));
  EXPECT_TRUE(onDrive("big.bin") == content);
  std::string parent;
  onDrive("big.bin", &parent);
  EXPECT_EQ(parent, "root");
  // Written when the session was opened, before any data went out.
  const std::string sessionURL = app->queue.snapshot(*item).sessionURL;
  EXPECT_NE(config.read("transfers.json").find("\"session_url\":\"" + sessionURL.substr(0, 40)),
            std::string::npos);
}

// Matches PUT requests of either kind, so in a resumed upload it meets the status query first. The
// fake answers before the session sees the request, so the failed query is not in contentRanges:
// in the 503 case the query is sent twice but listed once.
fake::Fault putStatus(int status) {
  fake::Fault f;
  f.method = "PUT";
  f.status = status;
  return f;
}

// Each case plants a session that holds some bytes, lets before disturb it, and runs the upload.
// Two things tell what was decided: the headers the old session received, and how many sessions
// exist at the end.
TEST_F(UploadTest, StatusQueryDecidesWhereToContinue) {
  const std::string content = bytesOf(2 * kMiB);
  const std::string T = std::to_string(content.size());
  // For 2 MiB this is "bytes 0-2097151/2097152", the header of a request that carries the whole
  // file. The query below names no bytes, only the total.
  const std::string all0 = "bytes 0-" + std::to_string(content.size() - 1) + "/" + T;
  const std::string query = "bytes */" + T;
  struct Case {
    const char* name;
    int64_t held;
    // Called once the entry and its session exist, since it may change either. Null when the case
    // needs no disturbance.
    std::function<void(UploadTest&, const std::string& id, TransferItem&)> before;
    std::vector<std::string> oldRanges;  // requests seen by the existing session
    size_t sessions;                     // in the end
  } cases[] = {
      {"308 with Range resumes after it", kMiB, nullptr,
       {query, "bytes 1048576-" + std::to_string(content.size() - 1) + "/" + T}, 1},
      {"308 without Range starts over in the same session", kMiB,
       [](UploadTest& t, const std::string&, TransferItem&) {
         // Without a Range header the session counts as holding nothing. The upload goes back to
         // byte 0 although the fake holds 1 MiB, and the Drive copy must still equal the file.
         fake::Fault f;
         f.method = "PUT";
         f.status = 308;
         f.emptyBody = true;
         t.google.addFault(f);
       },
       {all0}, 1},  // the faulted query is answered before the session sees it
      {"404 opens a new session", kMiB,
       [](UploadTest& t, const std::string& id, TransferItem&) {
         // An expired session still records the query, so oldRanges lists it, but no data may
         // follow it there.
         std::lock_guard<std::mutex> g(t.google.mu);
         t.google.uploads[id].expired = true;
       },
       {query}, 2},
      {"410 opens a new session", kMiB,
       [](UploadTest& t, const std::string& id, TransferItem&) {
         std::lock_guard<std::mutex> g(t.google.mu);
         t.google.uploads[id].expired = true;
         t.google.uploads[id].expiredStatus = 410;
       },
       {query}, 2},
      {"200 completes without data", 2 * kMiB,
       [](UploadTest& t, const std::string& id, TransferItem&) {
         // Drive made the file from the bytes the session holds.
         std::string held;
         {
           // The session holds all 2 MiB here. Once it is given a fileID the fake reports the
           // upload as finished, and a data request after the query would be a second sending.
           std::lock_guard<std::mutex> g(t.google.mu);
           held = t.google.uploads[id].data;
         }
         std::string fileID = t.google.addFile("doc.bin", "root", held);
         std::lock_guard<std::mutex> g(t.google.mu);
         t.google.uploads[id].fileID = fileID;
       },
       {query},
       1},
      // Only 404 and 410 mean the session is gone; passing failures keep it.
      {"503 keeps the session and asks again after the wait",
       kMiB,
       [](UploadTest& t, const std::string&, TransferItem&) { t.google.addFault(putStatus(503)); },
       {query, "bytes 1048576-" + std::to_string(content.size() - 1) + "/" + T},
       1},
      {"429 keeps the session",
       kMiB,
       [](UploadTest& t, const std::string&, TransferItem&) { t.google.addFault(putStatus(429)); },
       {query, "bytes 1048576-" + std::to_string(content.size() - 1) + "/" + T},
       1},
      {"401 renews the token and asks again",
       kMiB,
       [](UploadTest& t, const std::string&, TransferItem&) { t.google.addFault(putStatus(401)); },
       {query, "bytes 1048576-" + std::to_string(content.size() - 1) + "/" + T},
       1},
      {"404 on the data request opens a new session at once",
       kMiB,
       [](UploadTest& t, const std::string&, TransferItem&) {
         // uploadData limits the fault to requests that carry data, so the query before it is
         // answered normally. Unlike a fault on every PUT, this one leaves the request's header
         // recorded, which is why the old session lists both.
         fake::Fault f;
         f.uploadData = true;
         f.status = 404;
         t.google.addFault(f);
       },
       {query, "bytes 1048576-" + std::to_string(content.size() - 1) + "/" + T},
       2},
      // Asked only whether it already made a Drive file of the older version.
      {"a changed file drops its session",
       kMiB,
       [](UploadTest& t, const std::string&, TransferItem& item) {
         // Setting the saved time back by one second has the same effect as editing the file after
         // the session was opened, without touching the file.
         t.app->queue.update(item, [](TransferProgress& p) { p.localModTime -= std::chrono::seconds(1); });
       },
       {query},
       2},
  };
  // All cases share one fake, so sessions, Drive files and faults are cleared before each. A
  // doc.bin left on Drive by the case before would be compared with the local file instead of
  // being sent over.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> g(google.mu);
      google.uploads.clear();
      google.files.clear();
    }
    google.clearFaults();
    auto item = entry("doc.bin", content);
    // The session needs the entry's name and path, and before needs the session's id, so these
    // steps cannot change places.
    const std::string id = existingSession(item, content, c.held);
    if (c.before) c.before(*this, id, *item);

    runUploadTask(*app, item);

    EXPECT_EQ(snap(*app, *item).status, "completed");
    auto all = sessions();
    EXPECT_EQ(all.size(), c.sessions);
    // The old session is told from a new one by its id, and only the old one may have been
    // resumed.
    for (const auto& s : all) {
      if (s.id == id) {
        EXPECT_EQ(s.contentRanges, c.oldRanges);
      } else {
        EXPECT_EQ(s.contentRanges, std::vector<std::string>{all0}) << "a new session gets the whole file";
      }
    }
    // In the case that completes without data the test itself put the file on Drive, so comparing
    // its content would prove nothing about the upload.
    if (c.held < static_cast<int64_t>(content.size())) {
      EXPECT_TRUE(onDrive("doc.bin") == content);
    }
  }
}

TEST_F(UploadTest, ServerErrorOnDataShowsNoticeWaitsAndContinues) {
  const std::string content = bytesOf(300000);
  auto item = entry("a.bin", content);
  fake::Fault f;
  f.uploadData = true;
  f.status = 503;
  google.addFault(f);
  std::vector<std::string> notices;
  // The fake clock calls this whenever the upload waits, which is the only time the notice can be
  // seen: success clears it again.
  clock->setOnSleep([&](int64_t) { notices.push_back(snap(*app, *item).errorMsg); });

  runUploadTask(*app, item);

  EXPECT_EQ(snap(*app, *item).status, "completed");
  EXPECT_EQ(snap(*app, *item).errorMsg, "");
  // One failed request costs one wait of 2000 ms on the fake clock.
  EXPECT_EQ(clock->sleptMs(), 2000);
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.front(), kRetryNotice);
  auto all = sessions();
  ASSERT_EQ(all.size(), 1u);
  // Element 0 is the data request that failed. After the wait the upload asks what the session
  // holds before it sends anything more.
  EXPECT_EQ(all[0].contentRanges.at(1), "bytes */300000");
  EXPECT_TRUE(onDrive("a.bin") == content);
}

// The first fault hits the data request; the others hit the POST that opens the session. None of
// them is worth repeating, so the text must come at once and without a wait.
TEST_F(UploadTest, RefusalsEndTheEntryAtOnceWithTheirText) {
  struct Case {
    fake::Fault fault;
    std::string want;
  } cases[] = {
      {[] {
         fake::Fault f;
         f.uploadData = true;
         f.status = 403;
         f.body = fake::driveErrorBody(403, "The user does not have sufficient permissions for this file.");
         return f;
       }(),
       "Tải lên thất bại (mã 403): The user does not have sufficient permissions for this file."},
      {[] {
         fake::Fault f;
         f.method = "POST";
         f.pathPrefix = "/upload/";
         f.status = 403;
         f.reason = "storageQuotaExceeded";
         return f;
       }(),
       "Google Drive đã hết dung lượng lưu trữ. Hãy giải phóng bớt dung lượng hoặc mua thêm rồi thử lại."},
      {[] {
         fake::Fault f;
         f.method = "POST";
         f.pathPrefix = "/upload/";
         f.status = 400;
         return f;
       }(),
       "Google không mở được phiên tải lên (mã 400): Lỗi giả lập"},
      {[] {
         fake::Fault f;
         f.method = "POST";
         f.pathPrefix = "/upload/";
         // A success code by number, but not one that opens a session here, so it ends the entry
         // just as 400 does.
         f.status = 201;
         return f;
       }(),
       "Google không mở được phiên tải lên (mã 201): Lỗi giả lập"},
  };
  for (const auto& c : cases) {
    google.clearFaults();
    google.addFault(c.fault);
    // The name can be used again because no case leaves a Drive file behind to be compared with.
    auto item = entry("x.bin", "12345");
    runUploadTask(*app, item);
    auto s = snap(*app, *item);
    EXPECT_EQ(s.status, "failed");
    EXPECT_EQ(s.errorMsg, c.want);
    // The clock adds up over all cases, so zero here also covers the ones before.
    EXPECT_EQ(clock->sleptMs(), 0) << "no retry for " << c.want;
  }
}

// The counterpart of the refusals above: these statuses may pass, so opening is tried again. One
// 503 costs a single wait of 2000 ms. A fault that never ends uses up all the waits, 46000 ms
// together, and then the entry fails with a text that fits the status.
TEST_F(UploadTest, SessionOpeningRefusedByAPassingFailureIsRetried) {
  struct Case {
    int status, times;
    std::string wantStatus, wantError;
    int64_t wantSleep;
  } cases[] = {
      {503, 1, "completed", "", 2000},
      {429, -1, "failed",
       "Google Drive đang giới hạn số yêu cầu; đã thử lại nhiều lần vẫn chưa được. Vui lòng thử lại sau ít "
       "phút.",
       46000},
      {500, -1, "failed", "Google không mở được phiên tải lên (mã 500): Lỗi giả lập", 46000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    google.clearFaults();
    fake::Fault f;
    f.method = "POST";
    f.pathPrefix = "/upload/";
    f.status = c.status;
    f.times = c.times;
    google.addFault(f);
    // The clock is not set back between cases, so each one is measured as a difference.
    const int64_t before = clock->sleptMs();
    // A name of its own: a namesake on Drive would be compared, not sent.
    auto item = entry("o" + std::to_string(c.status) + ".bin", "12345");
    runUploadTask(*app, item);
    auto s = snap(*app, *item);
    EXPECT_EQ(s.status, c.wantStatus);
    EXPECT_EQ(s.errorMsg, c.wantError);
    EXPECT_EQ(clock->sleptMs() - before, c.wantSleep);
  }
}

// The local file is looked at before anything is sent: not even a question about a namesake on
// Drive may go out.
TEST_F(UploadTest, MissingLocalFileFailsWithoutAnyRequest) {
  auto item = entry("gone.bin", "abc");
  std::filesystem::remove(files.file("gone.bin"));
  runUploadTask(*app, item);
  auto s = snap(*app, *item);
  EXPECT_EQ(s.status, "failed");
  EXPECT_NE(s.errorMsg.find("không tìm thấy tệp hoặc thư mục"), std::string::npos) << s.errorMsg;
  EXPECT_TRUE(google.requests().empty());
}

// The fake keeps 1048576 + 12345 = 1060921 bytes of the first request, so the second run must
// continue at exactly that offset, which lies on no round boundary.
TEST_F(UploadTest, RestartInMidUploadContinuesTheSavedSession) {
  const std::string content = bytesOf(3 * kMiB);
  const int64_t held = kMiB + 12345;
  auto item = entry("film.bin", content);
  platform::FileInfo info;
  ASSERT_FALSE(platform::statPath(item->job.localPath, info));
  // entry does not set this time. The run after the restart compares the saved one with the file
  // to decide whether the session still fits.
  app->queue.update(*item, [&](TransferProgress& p) { p.localModTime = info.modTime; });
  fake::Fault cut;
  cut.uploadData = true;
  cut.cutRequestAfter = held;
  google.addFault(cut);
  // The first run dies after its data request broke: only what was saved
  // to transfers.json survives it.
  EXPECT_TRUE(uploadAttempt(*app, item).isNetwork());
  const std::string sessionURL = app->queue.snapshot(*item).sessionURL;
  // The session's URL is copied first, as the item's progress is read through this App. From here
  // on the new App has only the config directory to learn from.
  app.reset();

  app = std::make_unique<App>();
  // Must come before restoreQueue, which reads the saved queue from the config directory set here.
  prepare(*app);
  // Set before the queue is restored, so that the entry goes on without the user starting it
  // again.
  app->settings.update([&](marovane::AppSettings& s) { s.autoResume = true; });
  restoreQueue(*app);
  ASSERT_EQ(app->queue.entries().size(), 1u);
  TransferItemPtr restored = app->queue.entries()[0];
  EXPECT_EQ(restored->job.id, "t1");
  EXPECT_EQ(app->queue.snapshot(*restored).sessionURL, sessionURL);
  // Started only after the restored entry has been checked, since a worker would begin to change
  // it at once.
  startTransferWorkers(*app, 1);
  ASSERT_TRUE(transfer_test::eventually([&] { return snap(*app, *restored).status == "completed"; }));

  auto all = sessions();
  // Still one session: the query and the remaining bytes went to the one opened before the
  // restart.
  ASSERT_EQ(all.size(), 1u);
  const std::string T = std::to_string(content.size());
  EXPECT_EQ(all[0].contentRanges,
            (std::vector<std::string>{"bytes 0-3145727/" + T, "bytes */" + T, "bytes 1060921-3145727/" + T}));
  EXPECT_TRUE(onDrive("film.bin") == content);
}

// The header names the last byte held, so the next offset is one more: "bytes=0-1048575" gives
// 1048576, and "bytes=0-99" of 100 leaves nothing to send. Whatever cannot be a prefix of the file
// gives 0, which means sending from the start and not skipping bytes the session may lack.
TEST(UploadRange, ResumeOffsetFromRangeHeader) {
  struct {
    const char* range;
    int64_t total, want;
  } cases[] = {
      {"", 100, 0},
      {"bytes=0-1048575", 2 * kMiB, kMiB},
      {"bytes=0-0", 100, 1},
      {"bytes=0-99", 100, 100},
      {"bytes=0-100", 100, 0},  // more than the file
      {"bytes=5-10", 100, 0},   // does not begin at 0
      {"bytes=0--4", 100, 0},
      {"items=0-9", 100, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(resumeOffset(c.range, c.total), c.want) << c.range;
}

}  // namespace
