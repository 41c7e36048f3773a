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
    TransferItem item;
    item.ID = "t" + c.text;
    item.Direction = "download";
    item.Name = c.text;
    item.Source = "Google Drive";
    item.Destination = "/tmp/" + c.text;
    item.TotalBytes = c.total;
    item.DoneBytes = c.done;
    item.ProgressPct = c.pct;
    item.Speed = c.speed;
    item.ErrorMsg = c.error;
    std::string fast;
    appendTransferItemJSON(fast, item);
    EXPECT_EQ(fast, encodeJSON(transferItemJSON(item))) << c.text;
    // An upload names the Drive folder it goes into, last; a download never.
    item.folderID = "folder<" + c.text;
    for (const char* direction : {"download", "upload"}) {
      item.Direction = direction;
      std::string fastAgain;
      appendTransferItemJSON(fastAgain, item);
      EXPECT_EQ(fastAgain, encodeJSON(transferItemJSON(item))) << c.text;
      EXPECT_EQ(fastAgain.find("\"folder_id\":") != std::string::npos, item.Direction == "upload") << c.text;
    }
  }
}

// Reports share one encoding buffer: polls that overlap, while workers
// report progress, must each get a whole document of every entry.
TEST(QueueJSON, OverlappingReportsEachGetAWholeDocument) {
  App app;
  for (int i = 0; i < 200; ++i) {
    auto item = std::make_shared<TransferItem>();
    item->ID = app.queue.nextID();
    item->Direction = "upload";
    item->Name = "tệp " + std::to_string(i);
    app.queue.addForTest(item, TransferStatus::Working);
  }
  std::atomic<bool> stop{false};
  const std::vector<TransferItemPtr> items = app.queue.entries();
  std::thread worker([&] {
    for (int64_t n = 0; !stop.load(); ++n)
      app.queue.update(*items[static_cast<size_t>(n % 200)], [n](TransferItem& it) {
        it.DoneBytes = n;
        it.ErrorMsg = n % 2 ? "Mạng rớt, đang thử lại…" : "";
      });
  });
  std::vector<std::string> bad;
  std::mutex badMu;
  std::vector<std::thread> pollers;
  for (int p = 0; p < 3; ++p)
    pollers.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        std::string report = encodeQueueReply(app.queue);
        json doc = json::parse(report, nullptr, false);
        if (doc.is_discarded() || !doc["items"].is_array() || doc["items"].size() != 200) {
          std::lock_guard<std::mutex> g(badMu);
          bad.push_back(report.substr(0, 200));
        }
      }
    });
  for (auto& t : pollers) t.join();
  stop = true;
  worker.join();
  EXPECT_TRUE(bad.empty()) << bad.size() << " broken reports, first: " << bad.front();
}
