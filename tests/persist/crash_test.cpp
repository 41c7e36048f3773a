// The real binary killed with SIGKILL in the middle of a large transfer and
// started again: the saved queue brings the entry back and it finishes from
// what the session or the part file already holds.
#include <gtest/gtest.h>

#include <filesystem>

#include "account/account_env.h"
#include "account/token_store.h"
#include "support/test_support.h"
#include "transfer/range_record.h"
#include "transfer/transfer_support.h"

using namespace marovane;
using testing_support::RunningBinary;
using testing_support::TempDir;

namespace {

// Starts the built binary against a fake Google service, kills it at a chosen byte, starts it
// again on the same directory and checks that the transfer ends complete. Each test arranges a
// stalled or slowed transfer, waits until the wanted state is visible on disk or in the fake, and
// only then kills. What the two runs share is the home directory and the fake, so everything the
// second run knows comes from saved files or from the server. The fake must be set up before the
// binary starts, and the killed process must be gone before the next one does.
constexpr int64_t kMiB = 1 << 20;

std::string bytesOf(int64_t n) {
  std::string s(static_cast<size_t>(n), '\0');
  // 7919 is odd, so the first term alone repeats every 256 bytes; the second adds one more per
  // 65537 bytes. Byte 1 is 239 and byte 65537 is 240, and byte 0 is 0 while the byte at 1 MiB is
  // 15, so a piece written at a wrong MiB offset fails the comparison.
  for (int64_t i = 0; i < n; ++i) s[static_cast<size_t>(i)] = static_cast<char>((i * 7919 + i / 65537) & 0xff);
  return s;
}

// A home for the binary, signed in to the fake Google service, with
// automatic resumption as asked.
struct Home {
  Home(fake::FakeGoogle& google, bool autoResume) {
    const std::string config = dir.path() + "/AppData/Marovane";
    {
      // The inner block ends both the key home and the App before any binary uses the same
      // directory.
      account_test::PrivateKeyHome keyHome(dir.path() + "/.local/share");
      App app;
      app.configDirOverride = config;
      TokenData t;
      t.accessToken = "crash-test-token";
      t.refreshToken = "crash-test-refresh";
      // Two hours outlast the test, so expiry plays no part in either run.
      t.expiresAt = std::chrono::system_clock::now() + std::chrono::hours(2);
      EXPECT_TRUE(saveTokens(app, t).ok());
    }
    dir.write("AppData/Marovane/settings.json",
              std::string("{\n  \"auto_resume\": ") + (autoResume ? "true" : "false") + "\n}");
    env = {"MAROVANE_DRIVE_API=" + google.url(), "MAROVANE_LAUNCHER=/bin/true"};
  }
  std::unique_ptr<RunningBinary> start() {
    // This matters on the second start: a log left by the killed process would still name that
    // process's port.
    std::filesystem::remove(dir.file("marovane.log"));  // the port is read from the log
    auto bin = std::make_unique<RunningBinary>(env, dir.path());
    EXPECT_TRUE(bin->started()) << bin->log();
    return bin;
  }
  TempDir dir;
  std::vector<std::string> env;
};

httplib::Client client(RunningBinary& bin) {
  httplib::Client c = testing_support::pageClient(bin.port());
  c.set_read_timeout(30, 0);
  return c;
}

// After the restart: continue by the prompt's "resume" unless automatic
// resumption does it, then wait for the queue to finish.
void resumeAndFinish(RunningBinary& bin, bool autoResume) {
  auto c = client(bin);
  auto session = c.Get("/api/session");
  // A failed ASSERT leaves only this helper; the calling test still runs its own checks
  // afterwards.
  ASSERT_TRUE(session);
  // The count covers entries waiting for the user's answer: the single transfer is counted when
  // the prompt must resume it, and not when it already runs by itself.
  EXPECT_EQ(json::parse(session->body)["restored"], autoResume ? 0 : 1) << session->body;
  if (!autoResume) {
    ASSERT_TRUE(c.Post("/api/session?action=resume"));
  }
  std::string last;
  EXPECT_TRUE(transfer_test::eventually(
      [&] {
        auto q = c.Get("/api/transfer/queue");
        // A failed request counts as "not yet" and is tried again until the 60 s are over.
        if (!q) return false;
        // Kept so that a timeout prints the last queue seen.
        last = q->body;
        json items = json::parse(q->body)["items"];
        return items.is_array() && items.size() == 1 && items[0]["status"] == "completed";
      },
      std::chrono::seconds(60)))
      << last << bin.log();
}

TEST(CrashTest, UploadContinuesFromTheBytesTheSessionHolds) {
  const std::string content = bytesOf(12 * kMiB);
  // The odd 7 bytes keep the cut off any MiB boundary, so a restart from a rounded position would
  // show in the range checked below.
  const int64_t held = 5 * kMiB + 7;
  for (bool autoResume : {false, true}) {
    SCOPED_TRACE(autoResume ? "automatic resumption" : "resumed from the prompt");
    fake::FakeGoogle google;
    ASSERT_TRUE(google.start());
    fake::Fault stall;
    stall.uploadData = true;
    stall.cutRequestAfter = held;
    stall.holdCut = true;
    google.addFault(stall);
    Home home(google, autoResume);
    home.dir.write("src/video.bin", content);

    {
      auto bin = home.start();
      auto c = client(*bin);
      json body = {{"paths", {home.dir.file("src/video.bin")}}, {"folder_id", ""}};
      auto res = c.Post("/api/transfer/upload", body.dump(), "application/json");
      ASSERT_TRUE(res);
      ASSERT_EQ(res->body, "{\"accepted\":1}\n");
      ASSERT_TRUE(transfer_test::eventually([&] {
        // The fake's server changes its uploads while this polls, hence its lock.
        std::lock_guard<std::mutex> g(google.mu);
        return !google.uploads.empty() && static_cast<int64_t>(google.uploads.begin()->second.data.size()) == held;
      }));
      bin->kill();
      // Waiting for the exit keeps two processes from ever working in the same home.
      bin->wait();
    }
    // Released only after the process is dead, so the first run cannot send more than the held
    // bytes.
    google.releaseHeld();
    // Checked without any waiting: the session address has to be on disk already at the moment of
    // the kill.
    EXPECT_NE(home.dir.read("AppData/Marovane/transfers.json").find("\"session_url\":"), std::string::npos);

    auto bin = home.start();
    resumeAndFinish(*bin, autoResume);

    std::lock_guard<std::mutex> g(google.mu);
    ASSERT_EQ(google.uploads.size(), 1u) << "the same session is continued";
    const auto& ranges = google.uploads.begin()->second.contentRanges;
    ASSERT_FALSE(ranges.empty());
    // The last request must carry exactly the rest: with 5242887 bytes held of 12582912 it reads
    // "bytes 5242887-12582911/12582912".
    EXPECT_EQ(ranges.back(), "bytes " + std::to_string(held) + "-" + std::to_string(content.size() - 1) + "/" +
                                 std::to_string(content.size()));
    const auto& file = google.files.at(google.uploads.begin()->second.fileID);
    EXPECT_EQ(file.name, "video.bin");
    // A plain comparison, because EXPECT_EQ would print megabytes of binary on a mismatch.
    EXPECT_TRUE(file.content == content);
  }
}

TEST(CrashTest, DownloadContinuesFromThePartFile) {
  const std::string content = bytesOf(12 * kMiB);
  const int64_t held = 4 * kMiB + 3;
  // Both ways of resuming are covered by the upload case; the saver's 2 s
  // make this one slower, so it runs once.
  {
    const bool autoResume = false;
    fake::FakeGoogle google;
    ASSERT_TRUE(google.start());
    const std::string id = google.addFile("film.bin", "root", content);
    fake::Fault stall;
    stall.method = "GET";
    // Limits the stall to requests for the file's content; metadata requests are GETs too.
    stall.queryContains = "alt=media";
    stall.holdAfter = held;
    google.addFault(stall);
    Home home(google, autoResume);
    std::filesystem::create_directories(home.dir.file("dl"));
    const std::string part = home.dir.file("dl/film.bin.marovane-part");

    {
      auto bin = home.start();
      auto c = client(*bin);
      json body = {{"items", {{{"id", id}, {"name", "film.bin"}, {"size", content.size()}, {"is_dir", false}}}},
                   {"dest_dir", home.dir.file("dl")}};
      auto res = c.Post("/api/transfer/download", body.dump(), "application/json");
      ASSERT_TRUE(res);
      ASSERT_EQ(res->body, "{\"accepted\":1}\n");
      ASSERT_TRUE(transfer_test::eventually([&] {
        std::error_code ec;
        // While the part file does not exist, file_size returns the largest unsigned value, which
        // becomes -1 here and never equals the held size.
        return static_cast<int64_t>(std::filesystem::file_size(part, ec)) == held;
      }));
      // The saver writes within about 2 s; the entry must be on disk first.
      ASSERT_TRUE(transfer_test::eventually(
          [&] { return home.dir.read("AppData/Marovane/transfers.json").find("film.bin") != std::string::npos; }));
      bin->kill();
      bin->wait();
    }
    google.releaseHeld();
    google.clearRequests();

    auto bin = home.start();
    resumeAndFinish(*bin, autoResume);
    EXPECT_FALSE(std::filesystem::exists(part));
    EXPECT_TRUE(home.dir.read("dl/film.bin") == content);
  }
}

TEST(CrashTest, DownloadOverSeveralConnectionsFetchesOnlyWhatIsMissing) {
  const int64_t size = 24 * kMiB;
  fake::FakeGoogle google;
  google.mediaConnectionCap = kMiB;  // slow enough to be killed midway, after the queue was saved
  ASSERT_TRUE(google.start());
  const std::string id = google.addGeneratedFile("film.bin", "root", size, 3);
  Home home(google, true);
  // Replaces the settings Home wrote, so it must repeat auto_resume and come before the start. The
  // 24 MiB file is well over the 1 MiB minimum for splitting.
  home.dir.write("AppData/Marovane/settings.json",
                 "{\n  \"auto_resume\": true,\n  \"segmented_min_bytes\": 1048576\n}");
  std::filesystem::create_directories(home.dir.file("dl"));
  const std::string record = home.dir.file("dl/film.bin") + kRangeRecordSuffix;
  {
    auto bin = home.start();
    auto c = client(*bin);
    json body = {{"items", {{{"id", id}, {"name", "film.bin"}, {"size", size}, {"is_dir", false}}}},
                 {"dest_dir", home.dir.file("dl")}};
    auto res = c.Post("/api/transfer/download", body.dump(), "application/json");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->body, "{\"accepted\":1}\n");
    ASSERT_TRUE(transfer_test::eventually(
        [&] { return home.dir.read("AppData/Marovane/transfers.json").find("film.bin") != std::string::npos; }));
    ASSERT_TRUE(transfer_test::eventually([&] {
      RangeRecord r;
      // The record may not exist or be readable yet while the download runs; that only means
      // another look.
      if (loadRangeRecord(record, r) != RecordState::Valid) return false;
      int64_t missing = 0;
      for (const auto& m : r.missing) missing += m.length();
      // At least 4 MiB must be recorded as done, that is at most 20 of the 24 MiB missing, so the
      // restart has something to skip.
      return missing <= size - 4 * kMiB;
    })) << bin->log();
    bin->kill();
    bin->wait();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the fake notices the closed connections
  // Taken before the restart; its length later separates what the first run was served from what
  // the second fetched.
  const auto before = google.servedMedia();
  EXPECT_GE(before.size(), 4u) << "several connections at once";
  // Read while no process runs, so it is the very state the restart begins from.
  const auto missing = transfer_test::recordedMissing(record, size);
  int64_t missingBytes = 0;
  for (const auto& m : missing) missingBytes += m.length();
  EXPECT_LT(missingBytes, size);

  auto bin = home.start();
  resumeAndFinish(*bin, true);
  EXPECT_FALSE(std::filesystem::exists(record));
  EXPECT_FALSE(std::filesystem::exists(home.dir.file("dl/film.bin.marovane-part")));
  std::string got = home.dir.read("dl/film.bin");
  std::string want(static_cast<size_t>(size), '\0');
  // The same seed, 3, that made the served file rebuilds its content here.
  fake::generatedBytes(3, 0, want.data(), want.size());
  EXPECT_TRUE(got == want);
  const auto served = google.servedMedia();
  // Without at least one new range, the check below would pass on an empty list.
  ASSERT_GT(served.size(), before.size());
  EXPECT_TRUE(transfer_test::servedInside({served.begin() + static_cast<long>(before.size()), served.end()}, missing))
      << "the restart fetched a byte its record had";
}

}  // namespace

