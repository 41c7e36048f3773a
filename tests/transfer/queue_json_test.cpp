// The queue report's hand-written encoder must give exactly the bytes of the
// general encoder, whatever the entry holds.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "api/wire.h"
#include "app/app.h"
#include "transfer/queue.h"

using namespace marovane;

TEST(QueueJSON, FastEncoderMatchesTheGeneralEncoderByteForByte) {
  // Values where two encoders are likely to differ: quotes and markup, broken, cut and overlong
  // UTF-8, U+2028 and control characters, the int64 limits, very large and small doubles, negative
  // zero, and NaN and infinity, which JSON has no number for.
  struct Case {
    std::string text;
    int64_t total, done;
    double pct, speed;
    std::string error;
  } cases[] = {
      {"plain.txt", 0, 0, 0, 0, ""},
      {"Tài liệu <b>&</b> \"quoted\" \\ back", 1000, 333, 33.300000000000004, 1234567.891, "Mạng rớt, đang thử lại…"},
      {std::string("bad\xff\xfe utf8 \xe2\x82 cut"), INT64_MAX, INT64_MIN, 1e21, 1e-7, "x"},
      {"line\u2028sep\u2029 tab\t nl\n ctl\x01\x1f", -1, 5, 100, 0.1, ""},
      {"", 1, 1, -0.0, std::numeric_limits<double>::quiet_NaN(), std::string("\xc0\x80")},
      {"inf", 2, 2, std::numeric_limits<double>::infinity(), 123456789012345678.0, ""},
  };
  for (const auto& c : cases) {
    TransferJob job;
    // The same text goes into id, name and destination, so each of these fields has to escape it.
    job.id = "t" + c.text;
    job.direction = "download";
    job.name = c.text;
    job.source = "Google Drive";
    TransferProgress progress;
    progress.destination = "/tmp/" + c.text;
    progress.totalBytes = c.total;
    progress.doneBytes = c.done;
    progress.progressPct = c.pct;
    progress.speed = c.speed;
    progress.errorMsg = c.error;
    // The encoder appends to the string it is given, so each case starts with an empty one.
    std::string fast;
    appendTransferItemJSON(fast, job, progress);
    // The general encoder is the reference; no expected text is written out here.
    EXPECT_EQ(fast, encodeJSON(transferItemJSON(job, progress))) << c.text;
  }
}

// Reports share one encoding buffer: polls that overlap, while workers
// report progress, must each get a whole document of every entry.
TEST(QueueJSON, OverlappingReportsEachGetAWholeDocument) {
  App app;
  for (int i = 0; i < 200; ++i) {
    TransferJob job;
    job.id = app.queue.nextID();
    job.direction = "upload";
    job.name = "tệp " + std::to_string(i);
    app.queue.addForTest(std::make_shared<TransferItem>(std::move(job)), TransferStatus::Working);
  }
  std::atomic<bool> stop{false};
  // Taken once so the worker can index it freely; the shared pointers keep the items alive.
  const std::vector<TransferItemPtr> items = app.queue.entries();
  std::thread worker([&] {
    // Goes round the entries: n = 403 updates entry 3 and, being odd, sets the notice.
    for (int64_t n = 0; !stop.load(); ++n)
      app.queue.update(*items[static_cast<size_t>(n % 200)], [n](TransferProgress& p) {
        p.doneBytes = n;
        p.errorMsg = n % 2 ? "Mạng rớt, đang thử lại…" : "";
      });
  });
  std::vector<std::string> bad;
  std::mutex badMu;
  std::vector<std::thread> pollers;
  for (int p = 0; p < 3; ++p)
    pollers.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        std::string report = encodeQueueReply(app.queue);
        // Parsing without exceptions yields a discarded value on bad input; an exception leaving
        // this thread would end the whole test program.
        json doc = json::parse(report, nullptr, false);
        if (doc.is_discarded() || !doc["items"].is_array() || doc["items"].size() != 200) {
          std::lock_guard<std::mutex> g(badMu);
          bad.push_back(report.substr(0, 200));
        }
      }
    });
  // The pollers are joined first so that updates continue during every report; the worker loops
  // until stop is set, so that must come before its join.
  for (auto& t : pollers) t.join();
  stop = true;
  worker.join();
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(bad.empty()) << bad.size() << " broken reports, first: " << bad.front();
}
