// Download entries over several connections: which entries use them, the
// progress the entry shows, pause and cancel reaching every connection, a
// file Google flagged for abuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "support/test_support.h"
#include "transfer/download_names.h"
#include "transfer/download_run.h"
#include "transfer/range_record.h"
#include "transfer/transfer_support.h"

using namespace marovane;
using testing_support::TempDir;
using transfer_test::snap;

namespace {

constexpr int64_t kMiB = 1 << 20;
constexpr int64_t kSize = 6 * kMiB;

class SegmentedEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    google.mediaConnectionCap = 8 * kMiB;
    ASSERT_TRUE(google.start());
    app.clock = std::make_shared<transfer_test::FakeClock>();
    transfer_test::connect(app, google);
    // Every connection from the start: the fake clock would never find one slow.
    app.settings.update([&](marovane::AppSettings& s) {
      s.segmentedMinBytes = kMiB;
      s.fastStreamBytes = 0;
    });
    fileID = google.addGeneratedFile("big.bin", "root", kSize, 9);
    dest = dir.file("big.bin");
  }
  TransferItemPtr start() {
    auto item = transfer_test::downloadItem(app, fileID, dest, kSize);
    app.queue.addForTest(item, TransferStatus::Working);
    return item;
  }
  bool destIsTheDriveFile() {
    std::string want(static_cast<size_t>(kSize), '\0');
    fake::generatedBytes(9, 0, want.data(), want.size());
    return dir.read("big.bin") == want;
  }
  bool nothingBeside() {
    return !std::filesystem::exists(partPathFor(dest)) && !std::filesystem::exists(rangeRecordPathFor(dest));
  }

  fake::FakeGoogle google;
  App app;
  TempDir dir;
  std::string fileID, dest;
};

TEST_F(SegmentedEntry, ConnectionsFollowTheSizeTheSettingsAndThePartFile) {
  struct Case {
    const char* what;
    int connections;
    int64_t minBytes;
    int64_t singleStreamPart;  // bytes of a part file without a record; -1 none
    size_t answers;            // media answers the entry took at least (exactly, when 1)
    int64_t firstByte;         // the lowest first byte asked for
    int64_t fastStream = 0;    // the setting; the fake clock never finds a connection slow
  } cases[] = {
      {"a large file", 4, kMiB, -1, 4, 0},
      {"a file under the threshold", 4, kSize + 1, -1, 1, 0},
      {"one connection set", 1, kMiB, -1, 1, 0},
      {"a large file, its first connection not found slow", 4, kMiB, -1, 1, 0, 64 * kMiB},
      {"a part file one connection began, not found slow", 4, kMiB, 1000, 1, 1000, 64 * kMiB},
      {"a part file one connection began, the others joining", 4, kMiB, 1000, 4, 1000},
  };
  for (const Case& c : cases) {
    google.clearServedMedia();
    std::filesystem::remove(dest);
    if (c.singleStreamPart >= 0) {
      std::string head(static_cast<size_t>(c.singleStreamPart), '\0');
      fake::generatedBytes(9, 0, head.data(), head.size());
      dir.write("big.bin" + std::string(kPartSuffix), head);
    }
    app.settings.update([&](marovane::AppSettings& s) { s.downloadConnections = c.connections; });
    app.settings.update([&](marovane::AppSettings& s) {
      s.segmentedMinBytes = c.minBytes;
      s.fastStreamBytes = c.fastStream;
    });
    auto item = start();
    runDownloadTask(app, item);
    auto s = snap(app, *item);
    ASSERT_EQ(s.status, "completed") << c.what << ": " << s.errorMsg;
    EXPECT_EQ(s.done, kSize) << c.what;
    EXPECT_TRUE(destIsTheDriveFile()) << c.what;
    EXPECT_TRUE(nothingBeside()) << c.what;
    auto served = google.servedMedia();
    if (c.answers == 1) ASSERT_EQ(served.size(), 1u) << c.what;
    else ASSERT_GE(served.size(), c.answers) << c.what;
    // Connections log their answers in the order they end, not begin.
    int64_t lowest = served[0].first;
    for (const auto& answer : served) lowest = std::min<int64_t>(lowest, answer.first);
    EXPECT_EQ(lowest, c.firstByte) << c.what;
  }
}

TEST_F(SegmentedEntry, AbuseIsAcknowledgedOnlyAfterGoogleFlagsTheFile) {
  // A record naming eight missing ranges: more requests than connections.
  std::vector<ByteRange> missing;
  for (int64_t at = 0; at < kSize; at += kSize / 8) missing.push_back({at, at + kSize / 16});
  std::string whole(static_cast<size_t>(kSize), '\0');
  fake::generatedBytes(9, 0, whole.data(), whole.size());
  for (bool flagged : {false, true}) {
    SCOPED_TRACE(flagged ? "flagged" : "not flagged");
    std::string modified;
    {
      std::lock_guard<std::mutex> g(google.mu);
      google.files[fileID].abusive = flagged;
      modified = google.files[fileID].modifiedTime;
    }
    std::filesystem::remove(dest);
    dir.write("big.bin" + std::string(kPartSuffix), whole);
    dir.write("big.bin" + std::string(kRangeRecordSuffix), encodeRangeRecord({kSize, modified, missing}));
    google.clearRequests();
    auto item = start();
    runDownloadTask(app, item);
    auto s = snap(app, *item);
    ASSERT_EQ(s.status, "completed") << s.errorMsg;
    EXPECT_TRUE(destIsTheDriveFile());
    size_t plain = 0, acknowledged = 0;
    for (const auto& r : google.requests())
      if (r.find("alt=media") != std::string::npos)
        ++(r.find("acknowledgeAbuse=true") != std::string::npos ? acknowledged : plain);
    // Each connection may have sent one request before the flag was known.
    if (flagged) {
      EXPECT_GE(plain, 1u);
      EXPECT_LE(plain, 4u);
      EXPECT_GE(acknowledged, missing.size());
    } else {
      EXPECT_GE(plain, missing.size());
      EXPECT_EQ(acknowledged, 0u);
    }
  }
}

// Google refuses the token on a connection (revoked, or the local clock
// misjudged its expiry): renewed once, the range asked again, the entry
// completes.
TEST_F(SegmentedEntry, A401OnAConnectionRenewsTheTokenAndGoesOn) {
  app.config.oauthClientID = google.clientID;
  app.config.oauthClientSecret = google.clientSecret;
  app.config.tokenURL = google.url() + "/token";
  {
    std::lock_guard<std::mutex> g(google.mu);
    google.refreshTokens["test-refresh-token"] = google.clientID;
  }
  fake::Fault refused;
  refused.method = "GET";
  refused.pathPrefix = "/drive/v3/files/" + fileID;
  refused.queryContains = "alt=media";
  refused.status = 401;
  google.addFault(refused);
  auto item = start();
  runDownloadTask(app, item);
  auto s = snap(app, *item);
  ASSERT_EQ(s.status, "completed") << s.errorMsg;
  EXPECT_TRUE(destIsTheDriveFile());
  std::lock_guard<std::mutex> g(google.mu);
  EXPECT_EQ(google.tokenRequests, 1);
}

// Right headers, wrong bytes on one connection: only the assembled file's
// checksum shows it. Once is fetched again from zero; always fails.
TEST_F(SegmentedEntry, AssembledFileIsCheckedAgainstDrivesChecksum) {
  app.settings.update([&](marovane::AppSettings& s) { s.downloadConnections = 4; });
  for (int times : {1, -1}) {
    SCOPED_TRACE(times);
    std::filesystem::remove(dest);
    google.clearFaults();
    fake::Fault f;
    f.pathPrefix = "/drive/v3/files/" + fileID;
    f.queryContains = "alt=media";
    f.corrupt = true;
    f.skip = 1;  // not the first connection's answer
    f.times = times;
    google.addFault(f);
    auto item = start();
    runDownloadTask(app, item);
    auto s = snap(app, *item);
    if (times == 1) {
      ASSERT_EQ(s.status, "completed") << s.errorMsg;
      EXPECT_TRUE(destIsTheDriveFile());
    } else {
      EXPECT_EQ(s.status, "failed");
      EXPECT_NE(s.errorMsg.find("không khớp"), std::string::npos) << s.errorMsg;
      EXPECT_FALSE(std::filesystem::exists(dest));
    }
    EXPECT_TRUE(nothingBeside());
  }
}

// Pieces go out lowest first, so the file fills from its start and its hash
// follows the connections instead of starting after them.
TEST_F(SegmentedEntry, FileFillsFromItsStartInPieces) {
  app.settings.update([&](marovane::AppSettings& s) { s.downloadConnections = 4; });
  auto item = start();
  runDownloadTask(app, item);
  auto s = snap(app, *item);
  ASSERT_EQ(s.status, "completed") << s.errorMsg;
  EXPECT_TRUE(destIsTheDriveFile());
  std::vector<std::string> ranges;
  {
    std::lock_guard<std::mutex> g(google.mu);
    ranges = google.mediaRanges;
  }
  ASSERT_GE(ranges.size(), 4u);
  // A 6 MiB file goes in 1 MiB pieces: the first four asked are the lowest.
  std::vector<std::string> first(ranges.begin(), ranges.begin() + 4);
  std::sort(first.begin(), first.end());
  EXPECT_EQ(first, (std::vector<std::string>{"bytes=0-1048575", "bytes=1048576-2097151", "bytes=2097152-3145727",
                                             "bytes=3145728-4194303"}));
}

// A file the user puts under the name while the entry is paused is kept:
// the download takes the next free name and says so.
TEST_F(SegmentedEntry, PauseHoldsEveryConnectionAndResumeFinishesBesideAFileThatAppeared) {
  auto item = start();
  std::thread worker([&] { runDownloadTask(app, item); });
  ASSERT_TRUE(transfer_test::eventually([&] { return snap(app, *item).done > kMiB; }));
  app.queue.pause();
  ASSERT_TRUE(transfer_test::eventually([&] { return snap(app, *item).status == "paused"; }));
  int64_t at = snap(app, *item).done;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // A connection may still finish the read it was in.
  EXPECT_LE(snap(app, *item).done - at, 4 * 256 * 1024);
  EXPECT_EQ(snap(app, *item).status, "paused");
  dir.write("big.bin", "the user's own");
  app.queue.resume();
  worker.join();
  auto s = snap(app, *item);
  EXPECT_EQ(s.status, "completed");
  EXPECT_EQ(s.destination, dir.file("big (1).bin"));
  EXPECT_EQ(s.errorMsg, "đã lưu thành “big (1).bin” vì tên “big.bin” đã có tệp khác");
  EXPECT_EQ(dir.read("big.bin"), "the user's own");
  dest = s.destination;
  EXPECT_TRUE(nothingBeside());
  std::string want(static_cast<size_t>(kSize), '\0');
  fake::generatedBytes(9, 0, want.data(), want.size());
  EXPECT_EQ(dir.read("big (1).bin"), want);
}

// A server (or proxy) that ignores Range: the entry falls back to one
// stream from the first byte, checked against Drive's checksum.
TEST_F(SegmentedEntry, AServerThatIgnoresRangeIsFetchedInOneStream) {
  app.settings.update([&](marovane::AppSettings& s) { s.downloadConnections = 4; });
  fake::Fault f;
  f.pathPrefix = "/drive/v3/files/" + fileID;
  f.queryContains = "alt=media";
  f.ignoreRange = true;
  f.times = -1;
  google.addFault(f);
  auto item = start();
  runDownloadTask(app, item);
  auto s = snap(app, *item);
  ASSERT_EQ(s.status, "completed") << s.errorMsg;
  EXPECT_TRUE(s.errorMsg.empty()) << s.errorMsg;
  EXPECT_TRUE(destIsTheDriveFile());
  EXPECT_TRUE(nothingBeside());
}

// A file of the user's that has a range record's name is not ours to
// overwrite or delete.
TEST_F(SegmentedEntry, AFileNamedLikeTheRangeRecordIsLeftAlone) {
  dir.write("big.bin.marovane-ranges", "the user's own");
  auto item = start();
  runDownloadTask(app, item);
  auto s = snap(app, *item);
  ASSERT_EQ(s.status, "completed") << s.errorMsg;
  EXPECT_EQ(s.destination, dir.file("big (1).bin"));
  EXPECT_EQ(dir.read("big.bin.marovane-ranges"), "the user's own");
  EXPECT_FALSE(std::filesystem::exists(dest));
}

TEST_F(SegmentedEntry, CancelRemovesThePartFileAndItsRecord) {
  auto item = start();
  std::thread worker([&] { runDownloadTask(app, item); });
  ASSERT_TRUE(transfer_test::eventually([&] { return snap(app, *item).done > kMiB; }));
  EXPECT_TRUE(std::filesystem::exists(rangeRecordPathFor(dest)));
  item->cancelled = 1;
  worker.join();
  EXPECT_EQ(snap(app, *item).status, "cancelled");
  EXPECT_TRUE(nothingBeside());
  EXPECT_FALSE(std::filesystem::exists(dest));
}

// A large download begins over one connection, timed over its first
// second: one that brings at least fast_stream_bytes a second goes on
// alone; a slower one is joined by the others, which fetch the rest after
// what it wrote. Real time, over a link held to 3 MiB/s per connection.
TEST(SegmentedProbe, AFastConnectionGoesOnAloneAndASlowOneIsJoined) {
  fake::FakeGoogle google;
  google.bytesPerSecond = 3 * kMiB;
  ASSERT_TRUE(google.start());
  App app;
  transfer_test::connect(app, google);
  const std::string id = google.addGeneratedFile("big.bin", "root", kSize, 9);
  std::string want(static_cast<size_t>(kSize), '\0');
  fake::generatedBytes(9, 0, want.data(), want.size());
  TempDir dir;
  struct Case {
    const char* what;
    int64_t fastStream;
    bool joined;
  } cases[] = {
      {"faster than the setting", kMiB, false},
      {"slower than the setting", 8 * kMiB, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app.settings.update([&](marovane::AppSettings& s) {
      s.segmentedMinBytes = kMiB;
      s.fastStreamBytes = c.fastStream;
    });
    google.clearServedMedia();
    const std::string dest = dir.file(std::string(c.what) + ".bin");
    auto item = transfer_test::downloadItem(app, id, dest, kSize);
    app.queue.addForTest(item, TransferStatus::Working);
    runDownloadTask(app, item);
    auto s = snap(app, *item);
    ASSERT_EQ(s.status, "completed") << s.errorMsg;
    EXPECT_TRUE(dir.read(std::string(c.what) + ".bin") == want);
    EXPECT_FALSE(std::filesystem::exists(partPathFor(dest)));
    EXPECT_FALSE(std::filesystem::exists(rangeRecordPathFor(dest)));
    auto served = google.servedMedia();
    ASSERT_FALSE(served.empty());
    EXPECT_EQ(served[0].range, "");  // the first connection asks for the whole file
    if (!c.joined) {
      EXPECT_EQ(served.size(), 1u);
      continue;
    }
    EXPECT_GE(served.size(), 4u);
    for (size_t i = 1; i < served.size(); ++i) EXPECT_GT(served[i].first, 0) << served[i].range;
  }
}

}  // namespace
