// The queue primitives and the queue report.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "support/test_support.h"
#include "transfer/queue.h"
#include "transfer/transfer_support.h"

using namespace marovane;
using testing_support::InProcessServer;
using testing_support::TempDir;

namespace {

TransferItemPtr waitingItem(App& app, const std::string& direction, const std::string& dest) {
  auto item = std::make_shared<TransferItem>();
  item->ID = app.queue.nextID();
  item->Direction = direction;
  item->Destination = dest;
  return item;
}

TEST(Queue, ConcurrentWorkersClaimEachEntryOnceInListOrder) {
  App app;
  const int n = 300;
  for (int i = 0; i < n; ++i) app.queue.add(waitingItem(app, "upload", "Google Drive"));
  std::vector<std::vector<int>> claimed(6);
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      while (auto item = app.queue.claim()) claimed[t].push_back(std::stoi(item->ID.substr(1)));
    });
  for (auto& th : threads) th.join();
  std::set<int> all;
  for (const auto& seq : claimed) {
    EXPECT_TRUE(std::is_sorted(seq.begin(), seq.end()));  // each claim scans from the front
    for (int id : seq) EXPECT_TRUE(all.insert(id).second) << "t" << id << " claimed twice";
  }
  EXPECT_EQ(all.size(), static_cast<size_t>(n));
  for (const auto& s : testing_support::describeQueue(app, testing_support::statusOf)) EXPECT_EQ(s, "working");
}

TEST(Queue, PausedQueueAndHeldOrRestoredEntriesAreNotClaimed) {
  App app;
  for (const char* status : {"held", "restored", "failed", "waiting"}) {
    testing_support::addAs(app, waitingItem(app, "upload", "Google Drive"), status);
  }
  app.queue.pause();
  EXPECT_EQ(app.queue.claim(), nullptr);
  app.queue.resume();
  auto item = app.queue.claim();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->ID, "t4");
  EXPECT_EQ(app.queue.claim(), nullptr);
}

TEST(Queue, DownloadToADestinationInUseWaitsUntilItIsFree) {
  App app;
  app.queue.add(waitingItem(app, "download", "/d/a.bin"));
  app.queue.add(waitingItem(app, "download", "/d/a.bin"));
  app.queue.add(waitingItem(app, "download", "/d/b.bin"));
  auto first = app.queue.claim();
  ASSERT_EQ(first->ID, "t1");
  auto next = app.queue.claim();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->ID, "t3");  // t2 shares t1's part file
  EXPECT_EQ(app.queue.claim(), nullptr);

  // t1 was renumbered while running; both of its names are set free.
  EXPECT_FALSE(app.queue.takeDestination(*first, "/d/a.bin"));  // in use
  ASSERT_TRUE(app.queue.takeDestination(*first, "/d/a (1).bin"));
  app.queue.release(*first, "/d/a.bin");
  auto second = app.queue.claim();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->ID, "t2");
  EXPECT_FALSE(app.queue.destinationBusy("/d/a (1).bin"));
}

TEST(Queue, ReportShowsNullBeforeFirstEntryAndEmptyListAfterClear) {
  TempDir dir;
  InProcessServer server(dir.path());
  App& app = server.app();
  auto c = server.client();
  auto r = c.Get("/api/transfer/queue");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "{\"items\":null,\"paused\":false}\n");

  for (int i = 0; i < 5; ++i) {
    auto item = waitingItem(app, "download", "/d/x<&>.bin");
    item->Name = "x";
    item->Source = "Google Drive";
    item->TotalBytes = 200;
    item->DoneBytes = 50;
    item->ProgressPct = 25;
    item->Speed = 1.5;
    app.queue.add(item);
  }
  app.queue.update(*app.queue.entries()[0], [](TransferItem& it) { it.ErrorMsg = "Mạng rớt, đang thử lại…"; });
  ASSERT_TRUE(c.Post("/api/transfer/pause"));
  r = c.Get("/api/transfer/queue");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  const std::string firstItem =
            "{\"items\":[{\"id\":\"t1\",\"direction\":\"download\",\"name\":\"x\",\"source\":\"Google Drive\","
            "\"destination\":\"/d/x\\u003c\\u0026\\u003e.bin\",\"total_bytes\":200,\"done_bytes\":50,"
            "\"progress_pct\":25,\"speed\":1.5,\"status\":\"waiting\",\"error_msg\":\"Mạng rớt, đang thử lại…\"},"
            "{\"id\":\"t2\",";
  EXPECT_EQ(r->body.substr(0, firstItem.size()), firstItem);
  EXPECT_EQ(r->body.find("error_msg", firstItem.size()), std::string::npos);  // absent while empty
  EXPECT_NE(r->body.find("\"paused\":true}\n"), std::string::npos);

  for (auto& item : app.queue.entries()) app.queue.finish(*item);
  ASSERT_TRUE(c.Post("/api/transfer/clear"));
  r = c.Get("/api/transfer/queue");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "{\"items\":[],\"paused\":true}\n");
  // Identifiers are never reused within a run.
  EXPECT_EQ(app.queue.nextID(), "t6");
}

}  // namespace
