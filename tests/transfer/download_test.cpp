// Downloads against the fake Google service: part files, Range resume,
// restarts, numbered names, and the naming rules.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/rfc3339.h"
#include "persist/saved_transfer.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/test_support.h"
#include "transfer/download_names.h"
#include "transfer/download_run.h"
#include "transfer/transfer_support.h"
#include "transfer/workers.h"

using namespace marovane;
using testing_support::TempDir;
using transfer_test::downloadItem;
using transfer_test::FakeClock;
using transfer_test::snap;

namespace {

std::string bytes(size_t n, char seed) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7 % 61);
  return s;
}

class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(google.start());
    app.clock = clock;
    app.config.tokenURL = google.url() + "/token";
    app.config.oauthClientID = google.clientID;
    app.config.oauthClientSecret = google.clientSecret;
    transfer_test::connect(app, google);
    {
      std::lock_guard<std::mutex> g(google.mu);
      google.refreshTokens["test-refresh-token"] = google.clientID;
    }
    content = bytes(100, 'a');
    fileID = google.addFile("data.bin", "root", content);
    app.configDirOverride = config.path();
    bigID = google.addGeneratedFile("large.bin", "root", kBig, 3);
    bigBytes.resize(static_cast<size_t>(kBig));
    fake::generatedBytes(3, 0, bigBytes.data(), bigBytes.size());
  }
  // Large enough to reach the disk behind the queue.
  static constexpr int64_t kBig = (16 << 20) + 4096;
  // The identity a settling entry keeps of its file.
  static std::string identity(const std::string& path) {
    platform::FileInfo info;
    if (platform::statPath(path, info)) return "?";
    return std::to_string(info.device) + ":" + std::to_string(info.inode);
  }
  std::vector<std::string> ranges() {
    std::lock_guard<std::mutex> g(google.mu);
    return google.mediaRanges;
  }
  // Runs the entry as a worker would.
  TransferItemPtr run(const std::string& dest, int64_t total) {
    auto item = downloadItem(app, fileID, dest, total);
    runDownloadTask(app, item);
    return item;
  }
  fake::Fault mediaFault() {
    fake::Fault f;
    f.pathPrefix = "/drive/v3/files/" + fileID;
    f.queryContains = "alt=media";
    return f;
  }

  fake::FakeGoogle google;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  App app;
  TempDir dir, config;
  std::string content, fileID, bigID, bigBytes;
};

TEST_F(Download, PartFileIsResumedRestartedOrDiscardedAsTheAnswerRequires) {
  const std::string x10(10, 'X');
  struct Case {
    const char* name;
    std::string part;
    bool ignoreRange;
    std::vector<std::string> wantRanges;
  } cases[] = {
      {"fresh", "", false, {""}},
      {"206 appends", content.substr(0, 10), false, {"bytes=10-"}},
      {"200 restarts", x10, true, {"bytes=10-"}},
      {"too long restarts", std::string(150, 'L'), false, {""}},
      // Bytes that are not the file's beginning fail Drive's checksum.
      {"foreign part file starts over", x10, false, {"bytes=10-", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dest = dir.file(std::string(c.name) + ".bin");
    if (!c.part.empty()) dir.write(std::string(c.name) + ".bin.marovane-part", c.part);
    if (c.ignoreRange) {
      auto f = mediaFault();
      f.ignoreRange = true;
      google.addFault(f);
    }
    {
      std::lock_guard<std::mutex> g(google.mu);
      google.mediaRanges.clear();
    }
    auto item = run(dest, 100);
    auto s = snap(app, *item);
    EXPECT_EQ(s.status, "completed");
    EXPECT_EQ(s.done, 100);
    EXPECT_EQ(s.pct, 100);
    EXPECT_EQ(dir.read(std::string(c.name) + ".bin"), content);
    EXPECT_FALSE(std::filesystem::exists(dest + ".marovane-part"));
    EXPECT_EQ(ranges(), c.wantRanges);
    google.clearFaults();
  }
}

TEST_F(Download, ChangedDriveFileDiscardsThePartFileAndAnUnchangedOneResumes) {
  const std::string stored = "2026-01-02T03:04:05.000Z";  // the fake's modifiedTime
  for (const std::string& known : {std::string("2025-12-31T00:00:00.000Z"), stored}) {
    SCOPED_TRACE(known);
    dir.write("m.bin.marovane-part", content.substr(0, 10));
    {
      std::lock_guard<std::mutex> g(google.mu);
      google.mediaRanges.clear();
    }
    auto planned = transfer_test::downloadEntry(app, fileID, dir.file("m.bin"), 100);
    planned.driveModified = known;
    auto item = testing_support::makeItem(planned);
    runDownloadTask(app, item);
    EXPECT_EQ(snap(app, *item).status, "completed");
    EXPECT_EQ(app.queue.snapshot(*item).driveModified, stored);
    bool changed = known != stored;
    EXPECT_EQ(ranges(), std::vector<std::string>{changed ? "" : "bytes=10-"});
    EXPECT_EQ(dir.read("m.bin"), content);
    std::filesystem::remove(dir.file("m.bin"));
  }
}

// A Drive file edited between two attempts is fetched anew and completes
// with its new bytes and time; one that changes at every attempt is given
// up with its own sentence rather than fetched forever.
TEST_F(Download, DriveFileChangedBetweenAttemptsCompletesWithItsNewBytes) {
  struct Case {
    const char* name;
    bool changesEveryTime;
    const char* wantStatus;
  } cases[] = {{"changed once", false, "completed"}, {"changes at every attempt", true, "failed"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> g(google.mu);
      google.files[fileID].content = content;
      google.files[fileID].modifiedTime = "2026-01-02T03:04:05.000Z";
    }
    fake::Fault cut = mediaFault();
    cut.cutAfter = 40;
    cut.times = c.changesEveryTime ? -1 : 1;
    google.addFault(cut);
    int edits = 0;
    std::string latest;
    clock->setOnSleep([&](int64_t) {
      if (!c.changesEveryTime && edits > 0) return;
      std::lock_guard<std::mutex> g(google.mu);
      ++edits;
      latest = bytes(120 + edits, static_cast<char>('b' + edits));
      google.files[fileID].content = latest;
      google.files[fileID].modifiedTime = "2026-02-0" + std::to_string(edits) + "T00:00:00Z";
    });
    const std::string name = std::string(c.name) + ".bin";
    auto item = run(dir.file(name), 100);
    clock->setOnSleep({});
    google.clearFaults();
    auto s = snap(app, *item);
    EXPECT_EQ(s.status, c.wantStatus) << s.errorMsg;
    if (c.changesEveryTime) {
      EXPECT_EQ(s.errorMsg, "Tệp trên Google Drive thay đổi liên tục trong lúc tải; hãy thử lại sau.");
      EXPECT_FALSE(std::filesystem::exists(dir.file(name)));
      continue;
    }
    EXPECT_EQ(dir.read(name), latest);
    EXPECT_EQ(s.total, static_cast<int64_t>(latest.size()));
    platform::FileInfo info;
    ASSERT_FALSE(platform::statPath(dir.file(name), info));
    WallTime want;
    ASSERT_TRUE(parseRFC3339("2026-02-01T00:00:00Z", want));
    EXPECT_EQ(info.modTime, want);  // the Drive file's time, not the download's
  }
}

// Google documents come down through files.export (a large one through its
// exportLinks address); a second run leaves an export that carries the
// document's time, instead of making a copy.
TEST_F(Download, GoogleDocumentsAreExportedAndNotExportedTwice) {
  const std::string docx = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
  const std::string xlsx = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
  const std::string doc = google.addFile("Kế hoạch", "root", "nội dung", "application/vnd.google-apps.document");
  const std::string sheet = google.addFile("Bảng", "root", "ô", "application/vnd.google-apps.spreadsheet");
  {
    std::lock_guard<std::mutex> g(google.mu);
    google.files[sheet].exportTooLarge = true;
  }
  struct Case {
    std::string id, name, mime;
  } cases[] = {{doc, "Kế hoạch.docx", docx}, {sheet, "Bảng.xlsx", xlsx}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string want;
    {
      std::lock_guard<std::mutex> g(google.mu);
      want = fake::exportedBytes(google.files[c.id], c.mime);
    }
    for (const char* wantStatus : {"completed", "skipped"}) {
      auto planned = transfer_test::downloadEntry(app, c.id, dir.file(c.name), 0);
      planned.exportMime = c.mime;
      auto item = testing_support::makeItem(planned);
      runDownloadTask(app, item);
      auto s = snap(app, *item);
      EXPECT_EQ(s.status, wantStatus) << s.errorMsg;
      EXPECT_EQ(dir.read(c.name), want);
      if (s.status == "completed") {
        EXPECT_EQ(s.total, static_cast<int64_t>(want.size()));
      }
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator{}),
              &c == &cases[0] ? 1 : 2);
  }
}

// A file larger than the free space fails at once, before a byte is asked
// for, and says how much is needed and how much is left.
TEST_F(Download, FileThatCannotFitFailsBeforeItStarts) {
  const int64_t huge = int64_t{1} << 50;  // 1 PB
  // Known by its size and checksum alone, as a hash-only upload leaves it.
  const std::string id = google.addFile("lớn.bin", "root", "");
  {
    std::lock_guard<std::mutex> g(google.mu);
    google.files[id].hashedSize = huge;
    google.files[id].sha256 = std::string(64, 'a');
  }
  auto item = downloadItem(app, id, dir.file("lớn.bin"), huge);
  runDownloadTask(app, item);
  auto s = snap(app, *item);
  EXPECT_EQ(s.status, "failed");
  EXPECT_EQ(s.errorMsg.rfind("Không đủ chỗ trống trên ổ chứa " + dir.path() + " (cần 1,0 PB, còn ", 0), 0u) << s.errorMsg;
  EXPECT_TRUE(ranges().empty());
  EXPECT_FALSE(std::filesystem::exists(dir.file("lớn.bin.marovane-part")));
}

TEST_F(Download, CompletePartFileIsRenamedWithoutARequest) {
  dir.write("data.bin.marovane-part", content);
  auto item = run(dir.file("data.bin"), 100);
  EXPECT_EQ(snap(app, *item).status, "completed");
  EXPECT_EQ(dir.read("data.bin"), content);
  EXPECT_TRUE(ranges().empty());
}

// Every completed download reaches the disk exactly once, on its whole
// file. A large one takes its name first and is synced behind the queue;
// until then it is saved, as unfinished, naming its file (saved before the
// rename), so that after a crash the next run checks it. A small one is
// synced, whole, before it takes the name.
TEST_F(Download, EveryCompletedDownloadReachesTheDisk) {
  app.settings.update([&](AppSettings& s) { s.fastStreamBytes = 0; });
  const std::string docx = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
  const std::string doc = google.addFile("Ghi chú", "root", "nội dung", "application/vnd.google-apps.document");
  std::string exported;
  {
    std::lock_guard<std::mutex> g(google.mu);
    exported = fake::exportedBytes(google.files[doc], docx);
  }
  struct Case {
    const char* what;
    std::string id, name, exportMime;
    int connections;
    bool partWhole;  // a part file with every byte is there already
    const std::string& want;
    bool behind;  // synced behind the queue
  } cases[] = {
      {"a large file over several connections", bigID, "large.bin", "", 4, false, bigBytes, true},
      {"a large file over one connection", bigID, "large.bin", "", 1, false, bigBytes, true},
      {"a small file", fileID, "data.bin", "", 4, false, content, false},
      {"a small part file already whole", fileID, "data.bin", "", 4, true, content, false},
      {"a Google document's export", doc, "Ghi chú.docx", docx, 4, false, exported, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dest = dir.file(c.name);
    std::filesystem::remove(std::filesystem::u8path(dest));
    if (c.partWhole) dir.write(c.name + kPartSuffix, c.want);
    app.settings.update([&](AppSettings& s) { s.downloadConnections = c.connections; });
    struct Synced {
      std::string path;
      int64_t size = -1;
      bool named = false;  // the destination already had the file
    };
    std::vector<Synced> synced;
    app.syncFile = [&](const std::string& path) {
      Synced seen{path, -1, std::filesystem::exists(std::filesystem::u8path(dest))};
      Error err = platform::syncFile(path);
      platform::fileSize(path, seen.size);
      synced.push_back(seen);
      return err;
    };
    auto planned = transfer_test::downloadEntry(app, c.id, dest, c.exportMime.empty() ? int64_t(c.want.size()) : 0);
    planned.exportMime = c.exportMime;
    auto item = testing_support::makeItem(planned);
    app.queue.addForTest(item, TransferStatus::Working);  // saved with the queue
    runDownloadTask(app, item);
    TransferProgress ended = app.queue.snapshot(*item);
    ASSERT_EQ(ended.status(), TransferStatus::Completed) << ended.errorMsg;
    EXPECT_TRUE(dir.read(c.name) == c.want);
    EXPECT_EQ(ended.settlingFile, c.behind ? identity(dest) : "");
    EXPECT_EQ(toSaved(item->job, ended).status, c.behind ? "" : "completed");
    if (c.behind) {
      std::string saved;
      ASSERT_TRUE(platform::readFile(platform::nativepath::join(config.path(), "transfers.json"), saved));
      EXPECT_NE(saved.find("\"settling_file\":\"" + ended.settlingFile + "\""), std::string::npos) << saved;
    }
    EXPECT_EQ(synced.size(), c.behind ? 0u : 1u);
    while (settleNext(app, std::chrono::milliseconds(0))) {
    }
    app.syncFile = platform::syncFile;
    ASSERT_EQ(synced.size(), 1u);
    EXPECT_EQ(synced[0].path, c.behind ? dest : partPathFor(dest));
    EXPECT_EQ(synced[0].size, int64_t(c.want.size()));
    EXPECT_EQ(synced[0].named, c.behind);
    ended = app.queue.snapshot(*item);
    EXPECT_FALSE(ended.settling());
    EXPECT_EQ(toSaved(item->job, ended).status, "completed");
    EXPECT_EQ(ended.errorMsg, "");
  }
}

// A file settling that the user moved away meanwhile is no longer ours to
// sync; a sync that fails says so on the entry and keeps it settling, for
// the next run to check.
TEST_F(Download, SettlingEndsOnTheDiskOrWhenTheFileIsGone) {
  auto gone = downloadItem(app, bigID, dir.file("gone.bin"), kBig);
  runDownloadTask(app, gone);
  std::filesystem::rename(std::filesystem::u8path(dir.file("gone.bin")), std::filesystem::u8path(dir.file("moved.bin")));
  auto failing = downloadItem(app, bigID, dir.file("big.bin"), kBig);
  runDownloadTask(app, failing);
  app.syncFile = [](const std::string& path) { return Error::localFile("Không ghi được " + path + ": Lỗi vào/ra"); };
  EXPECT_TRUE(settleNext(app, std::chrono::milliseconds(0)));
  EXPECT_TRUE(settleNext(app, std::chrono::milliseconds(0)));
  EXPECT_FALSE(settleNext(app, std::chrono::milliseconds(0)));
  app.syncFile = platform::syncFile;
  EXPECT_FALSE(app.queue.snapshot(*gone).settling());
  const TransferProgress f = app.queue.snapshot(*failing);
  EXPECT_EQ(f.status(), TransferStatus::Completed);
  EXPECT_TRUE(f.settling());
  EXPECT_EQ(f.errorMsg, "Đã tải xong nhưng chưa ghi chắc được xuống đĩa (Không ghi được " + dir.file("big.bin") +
                            ": Lỗi vào/ra); lần mở sau sẽ kiểm tra lại tệp");
  EXPECT_TRUE(dir.read("big.bin") == bigBytes);
}

// A small file is synced before its rename: a sync that fails ends the
// entry with the system's reason and leaves no file under the name; the
// part file stays, and the next run takes it.
TEST_F(Download, FailedSyncLeavesThePartFileForTheNextRun) {
  const std::string part = dir.file("data.bin") + kPartSuffix;
  app.syncFile = [](const std::string& path) { return Error::localFile("Không ghi được " + path + ": Lỗi vào/ra"); };
  auto item = run(dir.file("data.bin"), 100);
  auto s = snap(app, *item);
  EXPECT_EQ(s.status, "failed");
  EXPECT_EQ(s.errorMsg, "Không ghi được " + part + ": Lỗi vào/ra");
  EXPECT_FALSE(std::filesystem::exists(dir.file("data.bin")));
  EXPECT_EQ(dir.read("data.bin" + std::string(kPartSuffix)), content);

  app.syncFile = platform::syncFile;
  item = run(dir.file("data.bin"), 100);
  EXPECT_EQ(snap(app, *item).status, "completed");
  EXPECT_EQ(dir.read("data.bin"), content);
  EXPECT_EQ(ranges().size(), 1u);  // the second run asked for nothing
  EXPECT_FALSE(std::filesystem::exists(part));
}

TEST_F(Download, ResumedDownloadNeverReplacesAFileThatAppearedAtItsName) {
  dir.write("data.bin.marovane-part", content.substr(0, 40));
  dir.write("data.bin", "the user's own");
  dir.write("data (1).bin", "another");
  auto item = run(dir.file("data.bin"), 100);
  auto s = snap(app, *item);
  EXPECT_EQ(s.status, "completed") << s.errorMsg;
  EXPECT_EQ(s.destination, dir.file("data (2).bin"));
  EXPECT_EQ(s.errorMsg, "đã lưu thành “data (2).bin” vì tên “data.bin” đã có tệp khác");
  EXPECT_EQ(dir.read("data (2).bin"), content);
  EXPECT_EQ(dir.read("data.bin"), "the user's own");
  EXPECT_EQ(dir.read("data (1).bin"), "another");
  EXPECT_EQ(ranges(), std::vector<std::string>{"bytes=40-"});
  EXPECT_FALSE(std::filesystem::exists(dir.file("data.bin.marovane-part")));
}

TEST_F(Download, CutInMidBodyKeepsTheBytesAndTheNextAttemptAsksForTheRest) {
  auto f = mediaFault();
  f.cutAfter = 40;
  google.addFault(f);  // the first answer
  f.cutAfter = 25;
  google.addFault(f);  // the second, a ranged one
  auto item = run(dir.file("data.bin"), 100);
  EXPECT_EQ(snap(app, *item).status, "completed");
  EXPECT_EQ(dir.read("data.bin"), content);
  EXPECT_EQ(ranges(), (std::vector<std::string>{"", "bytes=40-", "bytes=65-"}));
  EXPECT_EQ(clock->sleptMs(), 2000 + 4000);  // two back-off waits
}

TEST_F(Download, Answer416DeletesThePartFileAndStartsOverAfterTheWait) {
  dir.write("data.bin.marovane-part", std::string(30, 'Z'));
  auto f = mediaFault();
  f.status = 416;
  google.addFault(f);
  auto item = run(dir.file("data.bin"), 100);
  EXPECT_EQ(snap(app, *item).status, "completed");
  EXPECT_EQ(dir.read("data.bin"), content);
  EXPECT_EQ(ranges(), std::vector<std::string>{""});  // the 416 came from the fault
  EXPECT_EQ(clock->sleptMs(), 2000);
}

// The file shrank on Drive after the listing: its size is read again before
// the first byte is asked for.
TEST_F(Download, SizeListedEarlierIsReadAgainFromDrive) {
  auto item = run(dir.file("data.bin"), 120);
  auto s = snap(app, *item);
  EXPECT_EQ(s.status, "completed") << s.errorMsg;
  EXPECT_EQ(s.total, 100);
  EXPECT_EQ(dir.read("data.bin"), content);
  EXPECT_EQ(ranges(), std::vector<std::string>{""});
}

TEST_F(Download, BodyShorterThanListedIsRetriedUntilTheSixthAttemptFails) {
  // Drive listed 120 bytes, serves 100 and its metadata cannot be read: a
  // short body, then a range past the end (416, part file deleted), and so
  // on, six times.
  fake::Fault meta;
  meta.pathPrefix = "/drive/v3/files/" + fileID;
  meta.queryContains = "fields=modifiedTime";
  meta.status = 400;
  meta.times = -1;
  google.addFault(meta);
  auto item = run(dir.file("data.bin"), 120);
  auto s = snap(app, *item);
  EXPECT_EQ(s.status, "failed");
  EXPECT_EQ(s.errorMsg, "Khoảng byte không hợp lệ, tải lại từ đầu");
  EXPECT_EQ(clock->sleptMs(), 46000);
  EXPECT_EQ(ranges(), (std::vector<std::string>{"", "bytes=100-", "", "bytes=100-", "", "bytes=100-"}));
  EXPECT_FALSE(std::filesystem::exists(dir.file("data.bin")));
}

TEST_F(Download, DriveErrorStatusFailsAtOnceAndKeepsThePartFile) {
  dir.write("gone.bin.marovane-part", "abc");
  auto item = downloadItem(app, "no-such-file", dir.file("gone.bin"), 100);
  runDownloadTask(app, item);
  auto s = snap(app, *item);
  EXPECT_EQ(s.status, "failed");
  EXPECT_EQ(s.errorMsg.rfind("Google Drive báo lỗi 404: ", 0), 0u) << s.errorMsg;
  EXPECT_EQ(clock->sleptMs(), 0);
  EXPECT_EQ(dir.read("gone.bin.marovane-part"), "abc");
}

TEST_F(Download, AbuseIsAcknowledgedOnlyAfterGoogleFlagsTheFile) {
  // Google refuses acknowledgeAbuse=true on files it has not flagged.
  for (bool flagged : {false, true}) {
    SCOPED_TRACE(flagged ? "flagged" : "not flagged");
    {
      std::lock_guard<std::mutex> g(google.mu);
      google.files[fileID].abusive = flagged;
    }
    google.clearRequests();
    const std::string name = flagged ? "flagged.bin" : "plain.bin";
    auto item = run(dir.file(name), 100);
    EXPECT_EQ(snap(app, *item).status, "completed") << snap(app, *item).errorMsg;
    EXPECT_EQ(dir.read(name), content);
    std::vector<std::string> acks;
    for (const auto& r : google.requests())
      if (r.find("alt=media") != std::string::npos)
        acks.push_back(r.find("acknowledgeAbuse=true") != std::string::npos ? "ack" : "plain");
    EXPECT_EQ(acks, flagged ? (std::vector<std::string>{"plain", "ack"}) : std::vector<std::string>{"plain"});
  }
}

TEST_F(Download, GooglesAnswersAreRetriedRenewedOrExplainedByTheirReason) {
  struct Case {
    const char* name;
    int status;
    std::string reason;
    std::string wantStatus, wantError;
    int64_t wantSleep;
  } cases[] = {
      {"429 waits and resumes", 429, "", "completed", "", 2000},
      {"403 userRateLimitExceeded waits", 403, "userRateLimitExceeded", "completed", "", 2000},
      {"503 waits", 503, "", "completed", "", 2000},
      {"401 renews without a wait", 401, "", "completed", "", 0},
      {"download quota holds the file at once", 403, "downloadQuotaExceeded", "held",
       "Google đã giới hạn lượt tải file này trong ngày. File sẽ tự tải lại sau.", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = mediaFault();
    f.status = c.status;
    f.reason = c.reason;
    google.addFault(f);
    const int64_t before = clock->sleptMs();
    const std::string name = std::string(c.name) + ".bin";
    auto item = run(dir.file(name), 100);
    auto s = snap(app, *item);
    EXPECT_EQ(s.status, c.wantStatus);
    EXPECT_EQ(s.errorMsg, c.wantError);
    EXPECT_EQ(clock->sleptMs() - before, c.wantSleep);
    if (c.wantStatus == "completed") {
      EXPECT_EQ(dir.read(name), content);
    }
    google.clearFaults();
  }
}

TEST_F(Download, LinkSharedFileIsFetchedWithItsResourceKey) {
  {
    std::lock_guard<std::mutex> g(google.mu);
    google.files[fileID].resourceKey = "0-kx";
  }
  auto planned = transfer_test::downloadEntry(app, fileID, dir.file("keyed.bin"), 100);
  planned.resourceKey = "0-kx";  // as planned from a listing or link, or restored
  auto item = testing_support::makeItem(planned);
  runDownloadTask(app, item);
  EXPECT_EQ(snap(app, *item).status, "completed") << snap(app, *item).errorMsg;
  EXPECT_EQ(dir.read("keyed.bin"), content);
}

TEST_F(Download, MediaRedirectedToAnotherHostKeepsTheRangeAndDropsTheToken) {
  google.redirectMedia = true;
  dir.write("moved.bin.marovane-part", content.substr(0, 10));
  auto item = run(dir.file("moved.bin"), 100);
  EXPECT_EQ(snap(app, *item).status, "completed") << snap(app, *item).errorMsg;
  EXPECT_EQ(dir.read("moved.bin"), content);
  auto raw = google.rawRequests();
  auto headers = google.requestHeaders();
  int redirected = 0;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i].find("/drive-content/") == std::string::npos) continue;
    ++redirected;
    EXPECT_EQ(headers[i].count("Authorization"), 0u);
    auto range = headers[i].find("Range");
    ASSERT_NE(range, headers[i].end());
    EXPECT_EQ(range->second, "bytes=10-");
  }
  EXPECT_EQ(redirected, 1);
}

TEST_F(Download, LocalFileErrorFailsAtOnce) {
  dir.write("plain", "a file where a folder should be");
  auto item = run(dir.file("plain/data.bin"), 100);
  auto s = snap(app, *item);
  EXPECT_EQ(s.status, "failed");
  // The folder that could not be made is the one named.
  EXPECT_EQ(s.errorMsg, "Không tạo được thư mục " + dir.file("plain") + " để lưu tệp.");
  EXPECT_EQ(clock->sleptMs(), 0);
}

// Size alone is no identity: only a file with the Drive file's very bytes
// (its checksum) is left as the download; any other keeps its name and
// the download takes the next free one.
// The file an entry left under its name in a run that a crash or a kill
// ended before the file was on the disk (the saved entry names it) is its
// own: kept when Drive's checksum says it is whole, else fetched again in
// its place. Any other file stays, whatever its time.
TEST_F(Download, ExistingDestinationIsSkippedOnlyWhenItHoldsTheDriveFile) {
  WallTime driveTime;
  {
    std::lock_guard<std::mutex> g(google.mu);
    ASSERT_TRUE(parseRFC3339(google.files[fileID].modifiedTime, driveTime));
  }
  struct Case {
    const char* name;
    std::string existing;
    bool ours;          // the entry names this file as the one it left
    int64_t knownSize;  // what the entry knew when queued (0: unknown)
    const char* wantStatus;
    const char* wantDestination;
  } cases[] = {
      {"same bytes", content, false, 100, "skipped", "same bytes.bin"},
      {"same bytes, size unknown when queued", content, false, 0, "skipped", "same bytes, size unknown when queued.bin"},
      {"same size, other bytes", std::string(100, 'S'), false, 100, "completed", "same size, other bytes (1).bin"},
      {"other size", "short", false, 100, "completed", "other size (1).bin"},
      {"ours, whole", content, true, 100, "skipped", "ours, whole.bin"},
      {"ours, cut short by a crash", "short", true, 100, "completed", "ours, cut short by a crash.bin"},
      {"ours, zeros left by a crash", std::string(100, '\0'), true, 100, "completed", "ours, zeros left by a crash.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string(c.name) + ".bin";
    dir.write(name, c.existing);
    // Every file has the Drive file's time: another file of the same name
    // and time (two Drive files named alike) is not ours.
    ASSERT_FALSE(platform::setModTime(dir.file(name), driveTime));
    auto item = downloadItem(app, fileID, dir.file(name), c.knownSize);
    const std::string left = c.ours ? identity(dir.file(name)) : "";
    app.queue.update(*item, [&](TransferProgress& p) { p.settlingFile = left; });
    runDownloadTask(app, item);
    auto s = snap(app, *item);
    EXPECT_EQ(s.status, c.wantStatus) << s.errorMsg;
    EXPECT_EQ(s.destination, dir.file(c.wantDestination));
    EXPECT_FALSE(app.queue.snapshot(*item).settling());
    if (name != c.wantDestination) EXPECT_EQ(dir.read(name), c.existing);  // never touched
    EXPECT_EQ(dir.read(c.wantDestination), content);
    EXPECT_FALSE(std::filesystem::exists(dir.file(c.wantDestination) + ".marovane-part"));
  }
}

TEST(Naming, UniquePathNumbersBeforeTheExtension) {
  TempDir dir;
  struct Case {
    std::string name;
    std::vector<std::string> existing;
    std::string want;
  } cases[] = {
      {"report.pdf", {}, "report (1).pdf"},
      {"report.pdf", {"report (1).pdf"}, "report (2).pdf"},
      {"README", {}, "README (1)"},
      {".profile", {}, " (1).profile"},
      {"a.tar.gz", {}, "a.tar (1).gz"},
      // Another entry's unfinished download owns this name.
      {"clip.mp4", {"clip (1).mp4.marovane-part"}, "clip (2).mp4"},
  };
  for (const auto& c : cases) {
    for (const auto& e : c.existing) dir.write(e, "x");
    std::string out;
    EXPECT_TRUE(uniquePath(dir.file(c.name), out).ok());
    EXPECT_EQ(out, dir.file(c.want)) << c.name;
  }
  std::string out;
  EXPECT_TRUE(uniquePath(dir.path() + "/d.x/README", out).ok());
  EXPECT_EQ(out, dir.path() + "/d.x/README (1)");  // a dot in a folder name is no extension
}

TEST(Naming, UniquePathGivesUpAfterTenThousandCandidates) {
  TempDir dir;
  int asked = 0;
  std::string out;
  Error err = uniquePath(dir.file("x.txt"), out, [&](const std::string&) {
    ++asked;
    return true;
  });
  ASSERT_TRUE(err);
  EXPECT_EQ(asked, 10000);
  EXPECT_NE(err.message().find("10000"), std::string::npos) << err.message();
}

TEST(Naming, SafeLocalNameReplacesWhatLocalNamesCannotHold) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"a:b?.", "a_b_"},         {"...", "khong-ten"},      {"tab\there", "tab_here"},
      {"<>\"/\\|*", "_______"}, {"Báo cáo.docx ", "Báo cáo.docx"}, {"", "khong-ten"},
      // The names of a download's own files beside its destination.
      {"big.marovane-ranges", "big_marovane-ranges"}, {"big.MAROVANE-RANGES.tmp", "big_MAROVANE-RANGES.tmp"},
      {"a.marovane-part.tmp", "a_marovane-part.tmp"}, {"a.Marovane-Part", "a_Marovane-Part"},
      {"marovane-ranges", "marovane-ranges"},
  };
  for (const auto& c : cases) EXPECT_EQ(safeLocalName(c.in), c.want) << c.in;
}

}  // namespace
