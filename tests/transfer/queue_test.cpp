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
  item->ID = nextTransferID(app);
  item->Direction = direction;
  item->Destination = dest;
  item->Status = "waiting";
  return item;
}

TEST(Queue, ConcurrentWorkersClaimEachEntryOnceInListOrder) {
  App app;
  const int n = 300;
  for (int i = 0; i < n; ++i) enqueue(app, waitingItem(app, "upload", "Google Drive"));
  std::vector<std::vector<int>> claimed(6);
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      while (auto item = nextWaiting(app)) claimed[t].push_back(std::stoi(item->ID.substr(1)));
    });
  for (auto& th : threads) th.join();
  std::set<int> all;
  for (const auto& seq : claimed) {
    EXPECT_TRUE(std::is_sorted(seq.begin(), seq.end()));  // each claim scans from the front
    for (int id : seq) EXPECT_TRUE(all.insert(id).second) << "t" << id << " claimed twice";
  }
  EXPECT_EQ(all.size(), static_cast<size_t>(n));
  for (const auto& item : app.queue.transferItems) EXPECT_EQ(item->Status, "working");
}

TEST(Queue, PausedQueueAndHeldOrRestoredEntriesAreNotClaimed) {
  App app;
  for (const char* status : {"held", "restored", "failed", "waiting"}) {
    auto item = waitingItem(app, "upload", "Google Drive");
    item->Status = status;
    enqueue(app, item);
  }
  app.queue.queuePaused.store(1);
  EXPECT_EQ(nextWaiting(app), nullptr);
  app.queue.queuePaused.store(0);
  auto item = nextWaiting(app);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->ID, "t4");
  EXPECT_EQ(nextWaiting(app), nullptr);
}

TEST(Queue, DownloadToADestinationInUseWaitsUntilItIsFree) {
  App app;
  enqueue(app, waitingItem(app, "download", "/d/a.bin"));
  enqueue(app, waitingItem(app, "download", "/d/a.bin"));
  enqueue(app, waitingItem(app, "download", "/d/b.bin"));
  auto first = nextWaiting(app);
  ASSERT_EQ(first->ID, "t1");
  auto next = nextWaiting(app);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->ID, "t3");  // t2 shares t1's part file
  EXPECT_EQ(nextWaiting(app), nullptr);

  // t1 was renumbered while running; both of its names are set free.
  {
    std::lock_guard<std::mutex> g(app.queue.queueLock);
    first->Destination = "/d/a (1).bin";
    markDestinationBusyLocked(app.queue, first->Destination);
  }
  releaseDestinations(app, *first, "/d/a.bin");
  auto second = nextWaiting(app);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->ID, "t2");
  std::lock_guard<std::mutex> g(app.queue.queueLock);
  EXPECT_FALSE(destinationBusyLocked(app.queue, "/d/a (1).bin"));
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
    enqueue(app, item);
  }
  {
    std::lock_guard<std::mutex> g(app.queue.queueLock);
    app.queue.transferItems[0]->ErrorMsg = "Mạng rớt, đang thử lại…";
  }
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

  {
    std::lock_guard<std::mutex> g(app.queue.queueLock);
    for (auto& item : app.queue.transferItems) item->Status = "completed";
  }
  ASSERT_TRUE(c.Post("/api/transfer/clear"));
  r = c.Get("/api/transfer/queue");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "{\"items\":[],\"paused\":true}\n");
  // Identifiers are never reused within a run.
  EXPECT_EQ(nextTransferID(app), "t6");
}

}  // namespace
