// The progress reader, the attempt loop with its back-off, and the
// transient-error rule. Time runs on a fake clock.
#include <gtest/gtest.h>

#include <future>

#include "transfer/attempts.h"
#include "transfer/progress.h"
#include "transfer/queue.h"
#include "transfer/transfer_support.h"

using namespace marovane;
using transfer_test::FakeClock;
using transfer_test::eventually;
using transfer_test::snap;

namespace {

// One app holding a single download of 1000 bytes that is already "working", the state in which a
// worker would run attempts or read data.
struct Fixture {
  // The Drive host always answers: every failure here is the attempt's own,
  // never a lost network to wait out.
  class Answering : public HttpClient {
    class Empty : public HttpResponse {
     public:
      // Even a 404 with no body is a reply, which is enough to show that the host can be reached.
      Empty() { status_ = 404; }
      size_t read(char*, size_t, Error&) override { return 0; }
    };

   public:
    Error send(const HttpRequest&, std::unique_ptr<HttpResponse>& resp) override {
      resp = std::make_unique<Empty>();
      return {};
    }
  };
  // The members are built by now, so the fake clock and client replace the app's own before any
  // test code runs.
  Fixture() {
    app.clock = clock;
    app.http = std::make_shared<Answering>();
    testing_support::addAs(app, item, "working");
  }
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  App app;
  TransferItemPtr item = [] {
    testing_support::Entry e;
    e.id = "t1";
    e.direction = "download";
    e.totalBytes = 1000;
    return testing_support::makeItem(e);
  }();
};

// Pairs that share wording but differ in kind, such as the word "connection" in a 500, a 403 and a
// local path, show that the message plays no part. A 403 is split by its reason: a rate limit may
// pass, missing permission will not.
TEST(TransientError, DecidedByKindAndStatusNeverByText) {
  struct Case {
    Error err;
    bool want;
  } cases[] = {
      {Error::network("Couldn't connect to server"), true},
      {Error::network("Mới nhận 10/100 byte"), true},
      {Error::http(500, {}, "Google Drive báo lỗi 500: connection reset"), true},
      {Error::http(503, {"backendError"}, "Google trả mã 503"), true},
      {Error::http(429, {}, "Google trả mã 429"), true},
      {Error::http(403, {"userRateLimitExceeded"}, "Google Drive báo lỗi 403: Rate"), true},
      {Error::http(403, {"insufficientFilePermissions"}, "Google Drive báo lỗi 403: connection"), false},
      {Error::http(404, {"notFound"}, "Google Drive báo lỗi 404: File not found"), false},
      {Error::signedOut("Chưa kết nối tài khoản Google Drive."), false},
      {Error::badInput("unexpected EOF"), false},
      // A local path that happens to contain the word says nothing about the network.
      {Error::localFile("Không ghi được tệp /home/a/connection: No space left on device"), false},
      {Error::localFile("Không mở được tệp /tmp/connection reset/unexpected EOF"), false},
      {Error::cancelled(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.err.isTransient(), c.want) << c.err.message();
  EXPECT_TRUE(Error::http(404, {"notFound"}, "x").isNotFound());
  EXPECT_FALSE(Error::http(410, {}, "x").isNotFound());
}

TEST(Attempts, SixTransientFailuresFailWithTheSixthErrorAfterTheFullSchedule) {
  Fixture f;
  int calls = 0;
  std::vector<std::string> noticeSeen;
  // Holds the running total slept when each attempt starts, so the differences between neighbours
  // are the individual waits.
  std::vector<int64_t> sleptAtAttempt;
  bool cleaned = false;
  Error end = runAttempts(
      f.app, *f.item,
      [&] {
        ++calls;
        noticeSeen.push_back(snap(f.app, *f.item).errorMsg);
        sleptAtAttempt.push_back(f.clock->sleptMs());
        return Error::network("lỗi số " + std::to_string(calls));
      },
      [&] { cleaned = true; });
  EXPECT_EQ(calls, 6);
  EXPECT_EQ(end.message(), "lỗi số 6");
  // The waits are 2, 4, 8, 16 and 16 seconds: doubling up to a ceiling, five waits between six
  // attempts and none after the last.
  EXPECT_EQ(sleptAtAttempt, (std::vector<int64_t>{0, 2000, 6000, 14000, 30000, 46000}));
  // The second attempt still sees the notice set during the wait; the final failure then replaces
  // it with the real error.
  EXPECT_EQ(noticeSeen[1], kRetryNotice);
  auto s = snap(f.app, *f.item);
  EXPECT_EQ(s.status, "failed");
  EXPECT_EQ(s.errorMsg, "lỗi số 6");
  // The cleanup callback belongs to cancellation; a failed entry does not run it.
  EXPECT_FALSE(cleaned);
}

TEST(Attempts, PermanentErrorFailsAtOnceWithoutNoticeOrWait) {
  Fixture f;
  int calls = 0;
  // An Error tests as true when it holds a failure.
  EXPECT_TRUE(runAttempts(
      f.app, *f.item,
      [&] {
        ++calls;
        return Error::http(404, {"notFound"}, "Google Drive báo lỗi 404: File not found");
      },
      {}));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(f.clock->sleptMs(), 0);
  auto s = snap(f.app, *f.item);
  EXPECT_EQ(s.status, "failed");
  EXPECT_EQ(s.errorMsg, "Google Drive báo lỗi 404: File not found");
}

TEST(Attempts, TransientFailureThenSuccessLeavesTheEntryToTheCaller) {
  Fixture f;
  int calls = 0;
  // Fails twice and succeeds on the third call, so the waits add up to 2000 + 4000 = 6000 ms.
  Error end = runAttempts(f.app, *f.item, [&] { return ++calls < 3 ? Error::network("x") : Error(); }, {});
  EXPECT_TRUE(end.ok());
  EXPECT_EQ(f.clock->sleptMs(), 6000);
  // Success does not mark the entry completed; that step is left to whoever called runAttempts.
  EXPECT_EQ(snap(f.app, *f.item).status, "working");
}

TEST(Attempts, CancelDuringBackoffEndsCancelledKeepingTheNoticeAndCleansUp) {
  Fixture f;
  // Sets the flag from inside the wait, once a second has been slept, halfway through the first
  // wait of 2000 ms.
  f.clock->setOnSleep([&](int64_t) {
    if (f.clock->sleptMs() >= 1000) f.item->cancelled.store(1);
  });
  int calls = 0;
  bool cleaned = false;
  Error end = runAttempts(
      f.app, *f.item,
      [&] {
        ++calls;
        return Error::network("x");
      },
      [&] { cleaned = true; });
  EXPECT_TRUE(end.isCancelled());
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(cleaned);
  // One unbroken sleep would give 2000. Staying within 1200 shows that the wait is cut into short
  // slices with the cancel flag checked between them.
  EXPECT_LE(f.clock->sleptMs(), 1200);
  auto s = snap(f.app, *f.item);
  EXPECT_EQ(s.status, "cancelled");
  EXPECT_EQ(s.errorMsg, kRetryNotice);
}

TEST(Reader, CountsFromOffsetAndMeasuresSpeedOverHalfSecondWindows) {
  Fixture f;
  // Each read takes 300 ms of fake time and yields 100 bytes, on top of the 100 already done at
  // the start.
  ProgressReader r(f.app, f.item, 100, [&](char*, size_t, Error&) {
    f.clock->advance(std::chrono::milliseconds(300));
    return size_t{100};
  });
  char buf[100];
  Error err;
  r.read(buf, sizeof buf, err);  // first read only starts the window
  auto s = snap(f.app, *f.item);
  // 100 from the offset plus 100 just read, which is 20 percent of 1000.
  EXPECT_EQ(s.done, 200);
  EXPECT_DOUBLE_EQ(s.pct, 20);
  EXPECT_EQ(s.speed, 0);
  r.read(buf, sizeof buf, err);  // 0.3 s: too short a window
  EXPECT_EQ(snap(f.app, *f.item).speed, 0);
  r.read(buf, sizeof buf, err);  // 0.6 s since the window began; counted from the offset
  // 400 bytes done less the offset of 100 gives 300 over 0.6 s, or 500 bytes per second. The first
  // read's bytes count although its own time does not.
  EXPECT_NEAR(snap(f.app, *f.item).speed, 300 / 0.6, 1e-6);
}

TEST(Reader, ZeroTotalKeepsPercentAtZero) {
  Fixture f;
  // With no known total there is nothing to divide by, so the percentage must stay at 0 instead of
  // becoming infinite.
  f.app.queue.update(*f.item, [](TransferProgress& p) { p.totalBytes = 0; });
  ProgressReader r(f.app, f.item, 0, [](char*, size_t, Error&) { return size_t{10}; });
  char buf[10];
  Error err;
  r.read(buf, sizeof buf, err);
  EXPECT_EQ(snap(f.app, *f.item).pct, 0);
}

TEST(Reader, PauseHoldsTheReadAndResumeOrCancelReleasesIt) {
  for (bool cancel : {false, true}) {
    Fixture f;
    // Atomic because the reader calls the source on another thread while the test looks at the
    // count.
    std::atomic<int> sourceCalls{0};
    ProgressReader r(f.app, f.item, 0, [&](char*, size_t, Error&) {
      ++sourceCalls;
      return size_t{5};
    });
    f.app.queue.pause();
    // The read blocks while the queue is paused, so it needs a thread of its own for the test to
    // go on and release it.
    auto read = std::async(std::launch::async, [&] {
      char buf[5];
      Error err;
      size_t n = r.read(buf, sizeof buf, err);
      return std::make_pair(n, err);
    });
    ASSERT_TRUE(eventually([&] { return snap(f.app, *f.item).status == "paused"; }));
    EXPECT_EQ(snap(f.app, *f.item).speed, 0);
    // The pause is honoured before the source is asked for data, not after.
    EXPECT_EQ(sourceCalls.load(), 0);
    if (cancel) f.item->cancelled.store(1);  // the queue stays paused
    else f.app.queue.resume();
    auto [n, err] = read.get();
    if (cancel) {
      EXPECT_TRUE(err.isCancelled());
      EXPECT_EQ(err.message(), "Đã huỷ");
      // A cancelled read returns without touching the source at all.
      EXPECT_EQ(sourceCalls.load(), 0);
    } else {
      EXPECT_EQ(n, 5u);
      EXPECT_EQ(snap(f.app, *f.item).status, "working");
    }
  }
}

}  // namespace
