// The queue controls over HTTP: cancel, retry and clear by status, with
// part files on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/test_support.h"
#include "transfer/queue.h"

using namespace marovane;
using testing_support::InProcessServer;
using testing_support::TempDir;

namespace {

// fill() adds entries in this order, and the expected lists below depend on it.
const std::vector<std::string> kStatuses = {"waiting", "working",   "paused", "completed", "skipped",
                                            "failed",  "cancelled", "held",   "restored"};

// Runs the controls against a queue holding one entry per status. No transfer workers are started
// here, so a status changes only through the request under test or a test helper.
class Controls : public ::testing::Test {
 protected:
  // One download per status, each with a part file "<status>.bin.marovane-part",
  // and one failed upload.
  void fill() {
    for (const auto& status : kStatuses) {
      testing_support::Entry e;
      e.id = app().queue.nextID();
      e.direction = "download";
      e.name = status;
      e.destination = dir.file(status + ".bin");
      // The failed entry alone has an error text, and the progress and speed are not zero, so the
      // retry test can tell what is reset from what is kept.
      e.errorMsg = status == "failed" ? "Google Drive báo lỗi 500: x" : "";
      e.doneBytes = 40;
      e.speed = 7;
      auto item = testing_support::makeItem(e);
      dir.write(status + ".bin.marovane-part", "partial");
      testing_support::addAs(app(), item, status);
      // The key is the status an entry started with; it does not follow later changes. A new
      // fill() replaces the pointers of the previous one.
      byStatus[status] = item;
    }
  }
  App& app() { return server.app(); }
  void post(const std::string& path) {
    auto r = server.client().Post(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "{\"success\":true}\n");
  }
  // Each entry reads as "starting status:current status", because fill() uses the status as the
  // name. "failed:waiting" is thus a failed entry that was queued again.
  std::vector<std::string> ids() {
    return testing_support::describeQueue(
        app(), [](const testing_support::Entry& it) { return it.name + ":" + testing_support::statusOf(it); });
  }
  bool partExists(const std::string& status) {
    return std::filesystem::exists(dir.file(status + ".bin.marovane-part"));
  }

  // The folders come before the server because its initializer needs config.path(), and because
  // members are destroyed in reverse order, so the server stops before its folders are removed.
  TempDir config, dir;
  InProcessServer server{config.path()};
  std::map<std::string, TransferItemPtr> byStatus;
};

TEST_F(Controls, CancelOneEntryByStatus) {
  // "flag" is the expected value of the item's cancelled flag. Working and paused entries only get
  // the flag and keep both status and part file; those not yet running become cancelled at once
  // and lose the part file.
  struct Case {
    std::string status;
    std::string after;  // "" = removed from the queue
    bool flag, partDeleted;
  } cases[] = {
      {"waiting", "cancelled", false, true}, {"held", "cancelled", false, true},
      {"restored", "cancelled", false, true}, {"working", "working", true, false},
      {"paused", "paused", true, false},      {"failed", "", false, true},
      {"completed", "", false, false},        {"skipped", "", false, false},
      {"cancelled", "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // Empties the queue between cases: whatever the last case left is marked completed so that
    // clearFinished() takes it out. On the first pass byStatus is still empty.
    for (auto& [status, item] : byStatus) testing_support::setStatus(app(), *item, "completed");
    app().queue.clearFinished();
    fill();
    auto item = byStatus[c.status];
    post("/api/transfer/cancel?id=" + item->job.id);
    auto now = ids();
    bool present = std::find(now.begin(), now.end(), c.status + ":" + c.after) != now.end();
    // Nine entries stay nine when the status only changes, and become eight when the entry is
    // removed, as for "failed". This count is what checks removal, since "present" is looked at
    // only when a status is expected.
    EXPECT_EQ(now.size(), kStatuses.size() - (c.after.empty() ? 1 : 0));
    if (!c.after.empty()) {
      EXPECT_TRUE(present);
    }
    EXPECT_EQ(item->cancelled.load(), c.flag ? 1 : 0);
    EXPECT_EQ(partExists(c.status), !c.partDeleted);
    // Cancelling one entry must leave the part files of the other eight on disk.
    for (const auto& other : kStatuses) {
      if (other != c.status) {
        EXPECT_TRUE(partExists(other)) << other;
      }
    }
  }
  auto before = ids();
  post("/api/transfer/cancel?id=t999");  // no match: nothing changes
  EXPECT_EQ(ids(), before);
}

TEST_F(Controls, CancelAllStopsWorkAndLeavesFinishedEntries) {
  fill();
  // Without an id the request covers the whole queue. Unlike a cancel by id, it leaves failed and
  // finished entries in the list, and the failed one keeps its part file.
  post("/api/transfer/cancel");
  EXPECT_EQ(ids(), (std::vector<std::string>{"waiting:cancelled", "working:working", "paused:paused",
                                             "completed:completed", "skipped:skipped", "failed:failed",
                                             "cancelled:cancelled", "held:cancelled", "restored:cancelled"}));
  EXPECT_EQ(byStatus["working"]->cancelled.load(), 1);
  EXPECT_EQ(byStatus["paused"]->cancelled.load(), 1);
  for (const char* s : {"waiting", "held", "restored"}) EXPECT_FALSE(partExists(s)) << s;
  for (const char* s : {"working", "paused", "failed", "completed"}) EXPECT_TRUE(partExists(s)) << s;
}

TEST_F(Controls, RetryAllRequeuesFailedHeldAndRestoredOnly) {
  fill();
  // Raised by hand, so that the zero expected below shows that retry lowers it.
  byStatus["failed"]->cancelled.store(1);
  post("/api/transfer/retry");
  EXPECT_EQ(ids(), (std::vector<std::string>{"waiting:waiting", "working:working", "paused:paused",
                                             "completed:completed", "skipped:skipped", "failed:waiting",
                                             "cancelled:cancelled", "held:waiting", "restored:waiting"}));
  const auto failed = testing_support::entryOf(app(), *byStatus["failed"]);
  EXPECT_EQ(failed.errorMsg, "");
  EXPECT_EQ(failed.speed, 0);
  EXPECT_EQ(failed.doneBytes, 40);  // the old progress shows until new data arrives
  EXPECT_EQ(byStatus["failed"]->cancelled.load(), 0);
  // The speed of 7 from fill() is still there, so retry did not touch the running entry.
  EXPECT_EQ(testing_support::entryOf(app(), *byStatus["working"]).speed, 7);
}

TEST_F(Controls, ClearRemovesFinishedEntriesAndKeepsPartFiles) {
  fill();
  post("/api/transfer/clear");
  EXPECT_EQ(ids(), (std::vector<std::string>{"waiting:waiting", "working:working", "paused:paused", "held:held",
                                             "restored:restored"}));
  // Even the failed entry's part file stays after its entry is gone, whereas cancelling that entry
  // by id deletes it.
  for (const auto& s : kStatuses) EXPECT_TRUE(partExists(s)) << s;
}

}  // namespace
