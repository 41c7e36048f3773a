// Downloads over several connections against the fake Google service: the
// ranges assemble byte-identical whatever single connections suffer, a
// rate limit costs a connection rather than the entry, and a download killed
// midway continues with only the ranges it was missing.
#include <gtest/gtest.h>

#include <algorithm>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>

#include "fake/fake_google.h"
#include "platform/files.h"
#include "support/test_support.h"
#include "transfer/range_record.h"
#include "transfer/segmented_download.h"
#include "transfer/transfer_support.h"

using namespace marovane;

namespace {

constexpr int64_t kMiB = 1 << 20;
const std::string kModified = "2026-01-02T03:04:05.000Z";

// A generated Drive file, a part file beside its destination, and the
// engine's hooks wired to the fake with the real HTTP client.
class Rig {
 public:
  // The hooks capture this, so a Rig has to stay where it was built. The server starts before the
  // file is added, and the tests adjust job, hooks and faults between construction and run().
  explicit Rig(int64_t size, int64_t connectionCap = 16 * kMiB) : size_(size) {
    google.mediaConnectionCap = connectionCap;
    EXPECT_TRUE(google.start());
    // The 5 is the generator's seed; partIsTheDriveFile() passes the same 5 to produce the bytes
    // it expects, so the two have to change together.
    id = google.addGeneratedFile("big.bin", "root", size, 5);
    job.partPath = dir.file("big.bin.marovane-part");
    job.recordPath = dir.file("big.bin") + kRangeRecordSuffix;
    job.size = size;
    job.modifiedTime = kModified;
    job.connections = 4;
    job.minSplit = 256 * 1024;
    job.saveEvery = std::chrono::milliseconds(20);
    // The range text goes out exactly as the engine wrote it, and the answer comes back unjudged:
    // telling a 206 from a 503 or a whole file is left to the code under test.
    hooks.open = [this](const std::string& range, std::unique_ptr<HttpResponse>& resp) {
      HttpRequest req;
      req.url = google.url() + "/drive/v3/files/" + id + "?alt=media&supportsAllDrives=true";
      req.headers = {{"Authorization", "Bearer t"}, {"Range", range}};
      return http->send(req, resp);
    };
    // Cancels as soon as the reported progress reaches cancelAt; a negative cancelAt switches this
    // off.
    hooks.checkpoint = [this](bool&) { return cancelAt >= 0 && done >= cancelAt ? Error::cancelled() : Error{}; };
    hooks.progress = [this](int64_t n) { done = std::max<int64_t>(done, n); };
    hooks.retrying = [this](const Error&) { ++retries; };
    // Returns without waiting, so the retry tests spend no time between attempts.
    hooks.backoff = [](int) { return true; };
  }

  // Plans from whatever the disk holds, then fetches it. A second call on the same Rig therefore
  // continues from the part file and record the first one left, which the refusal and kill tests
  // depend on.
  Error run(SegmentedResult& result) {
    std::vector<ByteRange> missing;
    planResume(job, missing);
    return runSegmented(job, missing, hooks, *Clock::real(), result);
  }
  // Matches the media requests for this Rig's file and nothing else. The id exists once the Rig is
  // built, so faults made earlier, such as the test parameters, get their path from here.
  fake::Fault mediaFault() const {
    fake::Fault f;
    f.pathPrefix = "/drive/v3/files/" + id;
    f.queryContains = "alt=media";
    return f;
  }
  // Regenerates the expected bytes a block at a time instead of holding the file in memory. For 4
  // MiB + 123 bytes it compares four full blocks and then one of 123; a part file that ends early
  // fails at the read.
  bool partIsTheDriveFile() const {
    std::ifstream in(job.partPath, std::ios::binary);
    std::vector<char> got(kMiB), want(kMiB);
    for (int64_t at = 0; at < size_;) {
      size_t n = static_cast<size_t>(std::min<int64_t>(kMiB, size_ - at));
      if (!in.read(got.data(), static_cast<std::streamsize>(n))) return false;
      fake::generatedBytes(5, at, want.data(), n);
      if (std::memcmp(got.data(), want.data(), n) != 0) return false;
      at += static_cast<int64_t>(n);
    }
    // Bytes beyond the expected size also count as a mismatch.
    return in.peek() == EOF;
  }
  bool recordExists() const {
    platform::FileInfo info;
    // statPath returns an error when the file is not there, so no error means the record exists.
    return !platform::statPath(job.recordPath, info);
  }

  // Members are destroyed in reverse order, so the server declared first outlasts the HTTP client
  // and the hooks that use it.
  fake::FakeGoogle google;
  std::string id;
  testing_support::TempDir dir;
  std::shared_ptr<HttpClient> http = makeCurlClient();
  SegmentedJob job;
  SegmentedHooks hooks;
  std::atomic<int64_t> done{0};
  std::atomic<int64_t> cancelAt{-1};
  std::atomic<int> retries{0};

 private:
  int64_t size_;
};

struct FaultCase {
  const char* what;
  fake::Fault fault;  // path and query filled in by the test
};

// GoogleTest calls this to name the parameter in its output; without it the struct would be
// printed as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.what; }

fake::Fault cutAfter(int64_t n) {
  fake::Fault f;
  // Skip is the number of matching requests let through before the fault strikes, so here the
  // second request is the one that is cut.
  f.skip = 1;
  f.cutAfter = n;
  return f;
}
fake::Fault status(int code) {
  fake::Fault f;
  f.skip = 2;
  f.status = code;
  return f;
}
fake::Fault shifted(int64_t by) {
  fake::Fault f;
  f.skip = 1;
  f.shiftRange = by;
  return f;
}

class SegmentedFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SegmentedFaults, OneFailingConnectionStillGivesTheDriveFile) {
  Rig rig(4 * kMiB + 123);
  fake::Fault f = GetParam().fault;
  f.pathPrefix = rig.mediaFault().pathPrefix;
  f.queryContains = "alt=media";
  rig.google.addFault(f);
  SegmentedResult result;
  Error err = rig.run(result);
  ASSERT_FALSE(err) << err.message();
  // Shows that the fault was really met; otherwise a run that passed it by would succeed and prove
  // nothing.
  EXPECT_EQ(rig.google.pendingFaults(), 0);
  EXPECT_EQ(rig.retries.load(), 1);
  EXPECT_EQ(result.connectionsStarted, 4);
  EXPECT_TRUE(rig.partIsTheDriveFile());
  EXPECT_FALSE(rig.recordExists());
  // Progress ends exactly at the file size, so bytes asked for again after the fault are not
  // counted twice.
  EXPECT_EQ(rig.done.load(), 4 * kMiB + 123);
}

INSTANTIATE_TEST_SUITE_P(Faults, SegmentedFaults,
                         ::testing::Values(FaultCase{"connection cut midway", cutAfter(100000)},
                                           FaultCase{"service unavailable", status(503)},
                                           FaultCase{"a 206 for another range", shifted(4096)}));

// What a server answers to a range is not always that range: a short but
// valid part is kept and the rest asked again (no retry spent); the whole
// file (Range ignored) ends the run for one stream to fetch; another total
// means the file changed.
TEST(SegmentedDownload, AnswersOtherThanTheRangeAsked) {
  struct Case {
    const char* what;
    fake::Fault fault;
    bool ok, noRanges, restart;
  };
  fake::Fault shortOnce;
  shortOnce.skip = 1;
  shortOnce.shortRange = 100000;
  fake::Fault shortAlways;
  // A count of -1 keeps the fault in force for all requests. At 300000 bytes an answer, 4 MiB +
  // 123 bytes need at least 14 answers, and none of them may be charged as a retry.
  shortAlways.times = -1;
  shortAlways.shortRange = 300000;
  fake::Fault whole;
  whole.skip = 1;
  whole.ignoreRange = true;
  Case cases[] = {
      {"one short 206", shortOnce, true, false, false},
      {"every 206 short", shortAlways, true, false, false},
      {"the whole file to one range", whole, false, true, true},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(4 * kMiB + 123);
    c.fault.pathPrefix = rig.mediaFault().pathPrefix;
    c.fault.queryContains = "alt=media";
    rig.google.addFault(c.fault);
    SegmentedResult result;
    Error err = rig.run(result);
    // An Error is true when something failed, so !err is compared with ok.
    EXPECT_EQ(!err, c.ok) << err.message();
    EXPECT_EQ(result.noRanges, c.noRanges);
    EXPECT_EQ(result.restart, c.restart);
    if (c.ok) {
      EXPECT_EQ(rig.retries.load(), 0);
      EXPECT_TRUE(rig.partIsTheDriveFile());
    }
  }

  // The file grew on Drive since its size was read.
  Rig rig(4 * kMiB + 123);
  // The job believes in 4 MiB while the server holds 123 bytes more. Ranges do work here, so
  // restart is expected without noRanges: the file has to be begun again, but not over a single
  // stream.
  rig.job.size = 4 * kMiB;
  SegmentedResult result;
  Error err = rig.run(result);
  EXPECT_TRUE(err);
  EXPECT_TRUE(result.restart);
  EXPECT_FALSE(result.noRanges);
  EXPECT_EQ(rig.retries.load(), 0);
}

// A connection that the server let go while the queue was paused is asked
// again without spending an attempt or showing a failure.
TEST(SegmentedDownload, AConnectionLostDuringAPauseIsNoFailedAttempt) {
  Rig rig(4 * kMiB + 123);
  // Reports a pause at each checkpoint, so any lost connection counts as lost while waiting. This
  // replaces the Rig's own hook, and cancelAt has no effect in this test.
  rig.hooks.checkpoint = [](bool& waited) {
    waited = true;
    return Error{};
  };
  fake::Fault f = cutAfter(100000);
  f.pathPrefix = rig.mediaFault().pathPrefix;
  f.queryContains = "alt=media";
  // Three cuts in a row; the pending count of 0 below shows that all three happened, and still no
  // retry is reported.
  f.times = 3;
  rig.google.addFault(f);
  SegmentedResult result;
  Error err = rig.run(result);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(rig.google.pendingFaults(), 0);
  EXPECT_EQ(rig.retries.load(), 0);
  EXPECT_TRUE(rig.partIsTheDriveFile());
}

// Drive signals a rate limit either as 429 or as 403 with a usage reason in the body. The status
// alone does not decide: the 403 without such a reason in the next test has to fail the download.
TEST(SegmentedDownload, ARateLimitLowersTheConnectionsInsteadOfFailing) {
  struct Case {
    const char* what;
    int status;
    const char* body;
  } cases[] = {
      {"429", 429, R"({"error":{"code":429,"message":"Rate Limit Exceeded","errors":[{"reason":"rateLimitExceeded"}]}})"},
      {"403 user rate limit", 403,
       R"({"error":{"code":403,"message":"User Rate Limit Exceeded","errors":[{"domain":"usageLimits","reason":"userRateLimitExceeded"}]}})"},
  };
  for (const Case& c : cases) {
    Rig rig(4 * kMiB, 8 * kMiB);
    fake::Fault f = rig.mediaFault();
    f.skip = 1;
    f.status = c.status;
    f.body = c.body;
    rig.google.addFault(f);
    SegmentedResult result;
    Error err = rig.run(result);
    ASSERT_FALSE(err) << c.what << ": " << err.message();
    EXPECT_EQ(result.connectionsStarted, 4) << c.what;
    // Four connections started and one was given up. The file is still whole, so the remaining
    // three also fetched the range that one had held.
    EXPECT_EQ(result.connectionsLeft, 3) << c.what;
    EXPECT_EQ(rig.retries.load(), 0) << c.what;
    EXPECT_TRUE(rig.partIsTheDriveFile()) << c.what;
  }
}

TEST(SegmentedDownload, ARefusalFailsAtOnceAndKeepsWhatWasFetched) {
  Rig rig(4 * kMiB, 2 * kMiB);
  fake::Fault f = rig.mediaFault();
  f.skip = 3;  // the last of the first four requests, once the others have fetched a part
  // The delay holds the refusal back for 200 ms, ten times the 20 ms save interval, so the other
  // connections have bytes on disk when the run fails.
  f.delayMs = 200;
  f.status = 403;
  f.body = R"({"error":{"code":403,"message":"The user does not have sufficient permissions for this file."}})";
  rig.google.addFault(f);
  SegmentedResult result;
  Error err = rig.run(result);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "Google Drive báo lỗi 403: The user does not have sufficient permissions for this file.");
  EXPECT_EQ(rig.retries.load(), 0);
  RangeRecord record;
  ASSERT_EQ(loadRangeRecord(rig.job.recordPath, record), RecordState::Valid);
  int64_t missing = 0;
  for (const ByteRange& r : record.missing) missing += r.length();
  // Both bounds matter: above 0 the download is unfinished, below 4 MiB something fetched before
  // the refusal was kept.
  EXPECT_GT(missing, 0);
  EXPECT_LT(missing, 4 * kMiB);

  // The next run asks only for what the record names.
  rig.google.clearServedMedia();
  ASSERT_FALSE(rig.run(result));
  EXPECT_TRUE(rig.partIsTheDriveFile());
  // Compares with the copy loaded before the second run, because a finished run removes its record
  // from disk.
  EXPECT_TRUE(transfer_test::servedInside(rig.google.servedMedia(), record.missing));
}

TEST(SegmentedDownload, AConnectionFailingEveryAttemptFailsTheDownload) {
  Rig rig(2 * kMiB);
  fake::Fault f = rig.mediaFault();
  f.times = -1;
  f.status = 503;
  rig.google.addFault(f);
  SegmentedResult result;
  Error err = rig.run(result);
  ASSERT_TRUE(err);
  // rfind with position 0 matches at the start alone, so this checks the beginning of the message
  // and leaves the rest open.
  EXPECT_EQ(err.message().rfind("Google Drive báo lỗi 503", 0), 0u) << err.message();
  // The connection that gives up reports a retry before each attempt but its first. Others may
  // have reported some of their own by then, hence at least and not exactly.
  EXPECT_GE(rig.retries.load(), rig.job.maxAttempts - 1);
  EXPECT_TRUE(rig.recordExists());
}

TEST(SegmentedDownload, CancelStopsEveryConnection) {
  Rig rig(8 * kMiB, 4 * kMiB);
  // A quarter of the file: far enough in that connections are at work, and early enough that the
  // total below shows they stopped.
  rig.cancelAt = 2 * kMiB;
  SegmentedResult result;
  Error err = rig.run(result);
  EXPECT_TRUE(err.isCancelled()) << err.message();
  EXPECT_LT(rig.done.load(), 8 * kMiB);
}

TEST(SegmentedDownload, SmallFilesKeepOneConnection) {
  Rig rig(300 * 1024);
  SegmentedResult result;
  ASSERT_FALSE(rig.run(result));
  // Halving a range needs two parts of at least minSplit, 512 KiB here. A file of 300 KiB falls
  // short, so the first connection takes it all and the others find nothing to claim.
  EXPECT_EQ(result.connectionsStarted, 1);
  EXPECT_EQ(rig.google.servedMedia().size(), 1u);
  EXPECT_TRUE(rig.partIsTheDriveFile());
}

// What a restart finds beside the destination decides where it begins.
TEST(SegmentedDownload, ResumeRules) {
  const int64_t size = 1000;
  // Two gaps in a file of 1000 bytes. The foreign records in the table name no gap at all, so
  // wrongly accepting one would show as an empty missing list, a download taken for finished.
  std::string valid = encodeRangeRecord({size, kModified, {{100, 200}, {700, 1000}}});
  struct Case {
    const char* what;
    int64_t partSize;    // -1: no part file
    std::string record;  // "" : none
    ResumeFrom from;
    std::vector<ByteRange> missing;
  } cases[] = {
      {"nothing yet", -1, "", ResumeFrom::Fresh, {{0, size}}},
      {"a single-stream part file", 400, "", ResumeFrom::SingleStream, {{400, size}}},
      {"a whole single-stream part file", size, "", ResumeFrom::SingleStream, {}},
      {"a part file longer than the Drive file", size + 1, "", ResumeFrom::Fresh, {{0, size}}},
      {"a valid record", size, valid, ResumeFrom::Ranges, {{100, 200}, {700, 1000}}},
      {"a record of another modification", size, encodeRangeRecord({size, "2027-01-01T00:00:00.000Z", {}}),
       ResumeFrom::Fresh, {{0, size}}},
      {"a record of another size", size, encodeRangeRecord({size + 5, kModified, {}}), ResumeFrom::Fresh, {{0, size}}},
      {"a part file of another size", 999, valid, ResumeFrom::Fresh, {{0, size}}},
      {"a cut record", size, valid.substr(0, valid.size() - 3), ResumeFrom::Fresh, {{0, size}}},
      {"a record without its part file", -1, valid, ResumeFrom::Fresh, {{0, size}}},
  };
  for (const Case& c : cases) {
    testing_support::TempDir dir;
    SegmentedJob job;
    job.partPath = dir.file("a.part");
    job.recordPath = dir.file("a.ranges");
    job.size = size;
    job.modifiedTime = kModified;
    // Planning is judged by the part file's length, so any filler will do. With no record, 400
    // bytes mean that a single stream got that far and 400 to 1000 are missing.
    if (c.partSize >= 0) dir.write("a.part", std::string(static_cast<size_t>(c.partSize), 'x'));
    if (!c.record.empty()) dir.write("a.ranges", c.record);
    std::vector<ByteRange> missing;
    EXPECT_EQ(planResume(job, missing), c.from) << c.what;
    EXPECT_EQ(missing, c.missing) << c.what;
    platform::FileInfo info;
    // A fresh start has to clear both files. If a cut record were removed but its part file of
    // 1000 bytes stayed, the next start would see a whole single-stream part file and fetch
    // nothing, gaps included.
    if (c.from == ResumeFrom::Fresh) {
      EXPECT_TRUE(platform::statPath(job.partPath, info)) << c.what << ": part file left";
      EXPECT_TRUE(platform::statPath(job.recordPath, info)) << c.what << ": record left";
    }
  }
}

// A process killed at any moment, even while it saves its record, leaves a
// record by which the next run fetches only what is missing.
TEST(SegmentedDownload, KilledRunsContinueWithOnlyTheMissingRanges) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a forked child of a threaded process does not run under the thread checker";
#endif
  const int64_t size = 24 * kMiB;
  Rig rig(size, 8 * kMiB);
  rig.job.minSplit = kMiB;
  // How many of the server's answers earlier rounds have already checked; each round looks at
  // those after it.
  size_t seen = 0;
  int64_t lastMissing = size;
  auto fetchedSince = [&](size_t from) {
    auto all = rig.google.servedMedia();
    return std::vector<fake::ServedMedia>(all.begin() + static_cast<long>(from), all.end());
  };
  for (int round = 0; round < 4; ++round) {
    // Read before the fork, since the child rewrites the record as it goes. Before the first save
    // this is the whole file.
    const auto missingAtStart = transfer_test::recordedMissing(rig.job.recordPath, size);
    // The server's threads stay in the parent, so the child's requests reach it over the socket
    // and the parent can still list what was served after the child is dead.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Only this thread lives on in the child: its own HTTP client, and out without unwinding.
      rig.http = makeCurlClient();
      SegmentedResult result;
      std::vector<ByteRange> missing;
      planResume(rig.job, missing);
      Error err = runSegmented(rig.job, missing, rig.hooks, *Clock::real(), result);
      // _exit runs no destructors, so the child's copies of the temporary directory and the server
      // are not torn down under the parent.
      _exit(err ? 1 : 0);
    }
    // Killed once its record shows another 2 MiB.
    bool exited = false;
    // Up to 4000 polls 2 ms apart, some 8 seconds at least. A record that is not there yet is
    // passed over and tried again.
    for (int i = 0; i < 4000; ++i) {
      RangeRecord record;
      if (loadRangeRecord(rig.job.recordPath, record) == RecordState::Valid) {
        int64_t missing = 0;
        for (const ByteRange& r : record.missing) missing += r.length();
        // The first kill comes once at most 22 MiB are missing. lastMissing then takes the value
        // seen, so the next target lies 2 MiB below that, and four such rounds leave at most 16 of
        // the 24 MiB.
        if (missing <= lastMissing - 2 * kMiB) {
          lastMissing = missing;
          break;
        }
      }
      int st = 0;
      if (waitpid(pid, &st, WNOHANG) == pid) {
        exited = true;
        break;
      }
      usleep(2000);
    }
    // A child found here has already been reaped, and its pid may belong to another process; the
    // assertion leaves the test before the kill below.
    ASSERT_FALSE(exited) << "the child ended before it was killed";
    // SIGKILL cannot be caught, so the child gets no last chance to save; the next round has just
    // what was on disk.
    kill(pid, SIGKILL);
    int st = 0;
    // Waits until the child is gone, so nothing can still change the record when the next round
    // reads it.
    waitpid(pid, &st, 0);
    usleep(50000);  // the fake notices the closed connections
    auto fetched = fetchedSince(seen);
    // Bytes fetched after the last save may be fetched again, as the record still names them
    // missing. What may not be asked for again is a byte the record had counted as present.
    EXPECT_TRUE(transfer_test::servedInside(fetched, missingAtStart)) << "round " << round << " fetched a byte it had";
    seen += fetched.size();
  }
  // Taken before the last run, which removes the record when it succeeds.
  const auto missingAtStart = transfer_test::recordedMissing(rig.job.recordPath, size);
  SegmentedResult result;
  Error err = rig.run(result);
  ASSERT_FALSE(err) << err.message();
  EXPECT_TRUE(rig.partIsTheDriveFile());
  // Each round began with at least 2 MiB less to fetch than the one before.
  EXPECT_TRUE(transfer_test::servedInside(fetchedSince(seen), missingAtStart));
}

}  // namespace
