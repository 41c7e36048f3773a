// Workers running downloads against the fake: pause keeps the response
// open, cancel while paused, the pool of three, one part file at a time.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"
#include "transfer/transfer_support.h"
#include "transfer/workers.h"

using namespace marovane;
using testing_support::InProcessServer;
using testing_support::TempDir;
using transfer_test::downloadItem;
using transfer_test::eventually;
using transfer_test::FakeClock;
using transfer_test::snap;

namespace {

class Workers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(google.start());
    server = std::make_unique<InProcessServer>(config.path());
    app().clock = clock;
    transfer_test::connect(app(), google);
    // A run of one letter would hide a piece written at the wrong place, so every 97th byte is
    // replaced: byte 97 becomes 97, byte 291 becomes 40.
    content = std::string(256 * 1024, 'q');
    for (size_t i = 0; i < content.size(); i += 97) content[i] = static_cast<char>(i % 251);
    fileID = google.addFile("big.bin", "root", content);
  }
  void TearDown() override { google.releaseHeld(); }
  App& app() { return server->app(); }
  // Makes the fake stop after the given number of content bytes, for as many responses as times
  // says. The held responses stay open until releaseHeld.
  void holdMedia(int64_t after, int times) {
    fake::Fault f;
    f.queryContains = "alt=media";
    f.holdAfter = after;
    f.times = times;
    google.addFault(f);
  }
  // Counts content requests by the ranges the fake has noted, which is how the tests tell a
  // continued response from a new one.
  size_t mediaRequests() {
    std::lock_guard<std::mutex> g(google.mu);
    return google.mediaRanges.size();
  }
  // Every entry downloads the same Drive file; entries differ by their destination name alone, so
  // two calls with one name make two entries for one destination.
  TransferItemPtr add(const std::string& name) {
    auto item = downloadItem(app(), fileID, dir.file(name), static_cast<int64_t>(content.size()));
    app().queue.add(item);
    return item;
  }
  bool statusIs(const TransferItemPtr& item, const std::string& status) {
    return eventually([&] { return snap(app(), *item).status == status; });
  }

  TempDir config, dir;
  fake::FakeGoogle google;
  // Destroyed first: its pooled connections close, so the fake stops at once.
  std::unique_ptr<InProcessServer> server;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::string content, fileID;
};

TEST_F(Workers, PauseHoldsTheRunningDownloadAndResumeContinuesTheSameResponse) {
  holdMedia(64 * 1024, 1);
  startTransferWorkers(app(), 3);
  auto item = add("big.bin");
  ASSERT_TRUE(eventually([&] { return snap(app(), *item).done >= 64 * 1024; }));
  auto c = server->client();
  // The pause is in force before the fake lets the response go on. Otherwise the remaining 192 KiB
  // could arrive first and the entry would end completed.
  ASSERT_EQ(c.Post("/api/transfer/pause")->body, "{\"paused\":true}\n");
  google.releaseHeld();
  ASSERT_TRUE(statusIs(item, "paused"));
  EXPECT_EQ(snap(app(), *item).speed, 0);
  // Proves that the entry stopped partway, so that completing it after the resume really needed
  // more bytes.
  EXPECT_LT(snap(app(), *item).done, static_cast<int64_t>(content.size()));
  ASSERT_EQ(c.Post("/api/transfer/resume")->body, "{\"paused\":false}\n");
  ASSERT_TRUE(statusIs(item, "completed"));
  EXPECT_EQ(dir.read("big.bin"), content);
  EXPECT_EQ(mediaRequests(), 1u);  // no second request: the first response went on
}

TEST_F(Workers, CancelWhilePausedEndsCancelledAndDeletesThePartFile) {
  holdMedia(64 * 1024, 1);
  startTransferWorkers(app(), 3);
  auto item = add("big.bin");
  ASSERT_TRUE(eventually([&] { return snap(app(), *item).done >= 64 * 1024; }));
  app().queue.pause();
  google.releaseHeld();
  ASSERT_TRUE(statusIs(item, "paused"));
  auto c = server->client();
  // The entry's worker is inside the pause at this moment, so the cancel has to reach it there and
  // not wait for a resume.
  ASSERT_TRUE(c.Post("/api/transfer/cancel?id=" + item->job.id));
  ASSERT_TRUE(statusIs(item, "cancelled"));
  // Cancelling one entry must not lift the pause from the rest of the queue.
  EXPECT_TRUE(app().queue.paused());
  EXPECT_FALSE(std::filesystem::exists(dir.file("big.bin.marovane-part")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("big.bin")));
}

TEST_F(Workers, AFourthEntryWaitsForOneOfThreeRunningToEnd) {
  // Three responses stop after one byte and keep their workers busy. The fault is then used up, so
  // the fourth download runs freely once a worker is free.
  holdMedia(1, 3);
  startTransferWorkers(app(), 3);
  std::vector<TransferItemPtr> items;
  for (int i = 0; i < 4; ++i) items.push_back(add("f" + std::to_string(i) + ".bin"));
  ASSERT_TRUE(eventually([&] { return mediaRequests() == 3; }));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(snap(app(), *items[i]).status, "working");
  EXPECT_EQ(snap(app(), *items[3]).status, "waiting");
  google.releaseHeld();
  for (const auto& item : items) ASSERT_TRUE(statusIs(item, "completed"));
}

TEST_F(Workers, SameDestinationNeverRunsTwiceAtOnceAndTheSecondFindsTheFile) {
  holdMedia(1, 1);
  startTransferWorkers(app(), 3);
  auto first = add("same.bin");
  auto second = add("same.bin");
  ASSERT_TRUE(eventually([&] { return mediaRequests() == 1; }));
  // Two workers are idle here, so it is the shared destination and not the size of the pool that
  // keeps the second entry waiting.
  EXPECT_EQ(snap(app(), *second).status, "waiting");
  google.releaseHeld();
  ASSERT_TRUE(statusIs(first, "completed"));
  ASSERT_TRUE(statusIs(second, "skipped"));
  EXPECT_EQ(dir.read("same.bin"), content);
  // The second entry ended as skipped without asking for the content at all.
  EXPECT_EQ(mediaRequests(), 1u);
}

}  // namespace
