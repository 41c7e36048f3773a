// The queue primitives and the queue report.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "api/wire.h"
#include "support/test_support.h"
#include "transfer/queue.h"
#include "transfer/transfer_support.h"

using namespace marovane;
using testing_support::InProcessServer;
using testing_support::TempDir;

namespace {

testing_support::Entry waitingEntry(App& app, const std::string& direction, const std::string& dest) {
  testing_support::Entry e;
  e.id = app.queue.nextID();
  e.direction = direction;
  e.destination = dest;
  return e;
}

TransferItemPtr waitingItem(App& app, const std::string& direction, const std::string& dest) {
  return testing_support::makeItem(waitingEntry(app, direction, dest));
}

TEST(Queue, ConcurrentWorkersClaimEachEntryOnceInListOrder) {
  App app;
  const int n = 300;
  for (int i = 0; i < n; ++i) app.queue.add(waitingItem(app, "upload", "Google Drive"));
  std::vector<std::vector<int>> claimed(6);
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      while (auto item = app.queue.claim()) claimed[t].push_back(std::stoi(item->job.id.substr(1)));
    });
  for (auto& th : threads) th.join();
  std::set<int> all;
  for (const auto& seq : claimed) {
    EXPECT_TRUE(std::is_sorted(seq.begin(), seq.end()));  // each claim scans from the front
    for (int id : seq) EXPECT_TRUE(all.insert(id).second) << "t" << id << " claimed twice";
  }
  EXPECT_EQ(all.size(), static_cast<size_t>(n));
  for (const auto& s : testing_support::describeQueue(
           app, [](const testing_support::Entry& e) { return testing_support::statusOf(e); }))
    EXPECT_EQ(s, "working");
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
  EXPECT_EQ(item->job.id, "t4");
  EXPECT_EQ(app.queue.claim(), nullptr);
}

TEST(Queue, DownloadToADestinationInUseWaitsUntilItIsFree) {
  App app;
  app.queue.add(waitingItem(app, "download", "/d/a.bin"));
  app.queue.add(waitingItem(app, "download", "/d/a.bin"));
  app.queue.add(waitingItem(app, "download", "/d/b.bin"));
  auto first = app.queue.claim();
  ASSERT_EQ(first->job.id, "t1");
  auto next = app.queue.claim();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->job.id, "t3");  // t2 shares t1's part file
  EXPECT_EQ(app.queue.claim(), nullptr);

  // t1 was renumbered while running; both of its names are set free.
  EXPECT_FALSE(app.queue.takeDestination(*first, "/d/a.bin"));  // in use
  ASSERT_TRUE(app.queue.takeDestination(*first, "/d/a (1).bin"));
  app.queue.release(*first, "/d/a.bin");
  auto second = app.queue.claim();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->job.id, "t2");
  EXPECT_FALSE(app.queue.destinationBusy("/d/a (1).bin"));
}

TEST(Queue, ReportShowsNullBeforeFirstEntryAndEmptyListAfterClear) {
  TempDir dir;
  InProcessServer server(dir.path());
  App& app = server.app();
  auto c = server.client();
  auto r = c.Get("/api/transfer/queue");
  ASSERT_TRUE(r);
  json doc = json::parse(r->body);
  EXPECT_TRUE(doc["items"].is_null());
  EXPECT_EQ(doc["paused"], false);
  EXPECT_EQ(doc["conditions"], json::parse(R"({"network_down":false,"signed_out":false,"upload_limit":false,)"
                                           R"("disconnected":false,"other_accounts":[]})"));

  for (int i = 0; i < 5; ++i) {
    auto e = waitingEntry(app, "download", "/d/x<&>.bin");
    e.name = "x";
    e.source = "Google Drive";
    e.totalBytes = 200;
    e.doneBytes = 50;
    e.progressPct = 25;
    e.speed = 1.5;
    app.queue.add(testing_support::makeItem(e));
  }
  app.queue.update(*app.queue.entries()[0],
                   [](TransferProgress& p) { p.errorMsg = "Mạng rớt, đang thử lại…"; });
  app.queue.finish(*app.queue.entries()[1]);
  ASSERT_TRUE(c.Post("/api/transfer/pause"));
  r = c.Get("/api/transfer/queue");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  const std::string firstItem =
      "\"items\":[{\"id\":\"t1\",\"direction\":\"download\",\"name\":\"x\",\"source\":\"Google Drive\","
      "\"destination\":\"/d/x\\u003c\\u0026\\u003e.bin\",\"total_bytes\":200,\"done_bytes\":50,"
      "\"progress_pct\":25,\"speed\":1.5,\"status\":\"waiting\",\"error_msg\":\"Mạng rớt, đang thử lại…\"},"
      "{\"id\":\"t2\",";
  const size_t at = r->body.find(firstItem);
  ASSERT_NE(at, std::string::npos) << r->body.substr(0, 300);
  EXPECT_EQ(r->body.find("error_msg", at + firstItem.size()), std::string::npos);  // absent while empty
  doc = json::parse(r->body);
  EXPECT_EQ(doc["paused"], true);
  EXPECT_EQ(doc["counts"]["waiting"], 4);
  EXPECT_EQ(doc["counts"]["completed"], 1);
  EXPECT_EQ(doc["totals"], json::parse(R"({"files":5,"files_done":1,"bytes":1000,"bytes_done":400})"));

  for (auto& item : app.queue.entries()) app.queue.finish(*item);
  ASSERT_TRUE(c.Post("/api/transfer/clear"));
  r = c.Get("/api/transfer/queue");
  ASSERT_TRUE(r);
  doc = json::parse(r->body);
  EXPECT_EQ(doc["items"], json::array());
  // Identifiers are never reused within a run.
  EXPECT_EQ(app.queue.nextID(), "t6");
}

// A page that knows the queue at one version is told only what changed
// after it; when the queue cannot say (a reordering, a version it never
// gave), the page gets everything.
TEST(Queue, ReportSinceAVersionListsChangesAndRemovalsOrEverything) {
  App app;
  std::vector<TransferItemPtr> items;
  for (int i = 0; i < 4; ++i) {
    items.push_back(waitingItem(app, "upload", "Google Drive"));
    app.queue.add(items.back());
  }
  auto report = [&](std::optional<uint64_t> since) { return json::parse(encodeQueueReply(app.queue, since)); };
  auto ids = [](const json& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.is_string() ? e.get<std::string>() : e["id"].get<std::string>());
    return out;
  };
  const uint64_t v0 = report({})["version"];

  EXPECT_EQ(report(v0)["changed"], json::array());
  app.queue.progress(*items[1], 10, nullptr);
  app.queue.finish(*items[2]);
  auto added = waitingItem(app, "upload", "Google Drive");
  app.queue.add(added);
  json diff = report(v0);
  EXPECT_FALSE(diff.contains("items"));
  EXPECT_EQ(ids(diff["changed"]), (std::vector<std::string>{"t2", "t3", "t5"}));
  EXPECT_EQ(diff["counts"]["completed"], 1);
  const uint64_t v1 = diff["version"];
  EXPECT_GT(v1, v0);

  app.queue.clearFinished();
  (void)app.queue.cancel("t4");
  diff = report(v1);
  EXPECT_EQ(ids(diff["removed"]), std::vector<std::string>{"t3"});
  EXPECT_EQ(ids(diff["changed"]), std::vector<std::string>{"t4"});
  EXPECT_EQ(diff["changed"][0]["status"], "cancelled");

  const uint64_t v2 = diff["version"];
  ASSERT_TRUE(app.queue.moveToFront("t5"));
  for (std::optional<uint64_t> since : {std::optional<uint64_t>(v2), std::optional<uint64_t>(v2 + 1000000),
                                        std::optional<uint64_t>(1)}) {
    json full = report(since);
    EXPECT_TRUE(full.contains("items"));
    EXPECT_EQ(ids(full["items"]), (std::vector<std::string>{"t5", "t1", "t2", "t4"}));
  }
}

// A completed download not yet on the disk leaves the list when cleared or
// dismissed, as any other, but stays in the saved queue until its sync.
TEST(Queue, ClearedDownloadIsSavedUntilItsFileIsOnTheDisk) {
  App app;
  auto done = waitingItem(app, "download", "/d/a");
  auto cleared = waitingItem(app, "download", "/d/b");
  auto dismissed = waitingItem(app, "download", "/d/c");
  for (const auto& it : {done, cleared, dismissed}) {
    testing_support::addAs(app, it, "completed");
    if (it != done) app.queue.update(*it, [](TransferProgress& p) { p.settlingFile = "1:2"; });
  }
  (void)app.queue.cancel(dismissed->job.id);
  app.queue.clearFinished();
  EXPECT_TRUE(app.queue.entries().empty());
  auto saved = [&] {
    std::vector<std::string> ids;
    app.queue.forEachSaved([&](const TransferJob& job, const TransferProgress&) { ids.push_back(job.id); });
    return ids;
  };
  EXPECT_EQ(saved(), (std::vector<std::string>{dismissed->job.id, cleared->job.id}));
  app.queue.settled(*dismissed);
  app.queue.settled(*cleared);
  EXPECT_TRUE(saved().empty());
}

// One entry paused on its own and the order of the waiting ones.
TEST(Queue, HoldOneAndMoveToFrontDecideWhatIsClaimed) {
  App app;
  for (int i = 0; i < 3; ++i) app.queue.add(waitingItem(app, "upload", "Google Drive"));
  ASSERT_TRUE(app.queue.holdOne("t1"));
  ASSERT_TRUE(app.queue.moveToFront("t3"));
  EXPECT_FALSE(app.queue.moveToFront("t9"));
  auto first = app.queue.claim();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->job.id, "t3");
  EXPECT_EQ(app.queue.claim()->job.id, "t2");
  EXPECT_EQ(app.queue.claim(), nullptr);  // t1 is held
  EXPECT_EQ(testing_support::describeQueue(app, [](const testing_support::Entry& it) { return it.errorMsg; })[1],
            "Đã tạm dừng");
  app.queue.retry("t1");
  EXPECT_EQ(app.queue.claim()->job.id, "t1");
}

// The waits the whole queue is in: nothing is claimed while the network is
// down or the sign-in ended; under the daily upload limit only downloads
// run; a limit's hold ends by itself at its time.
TEST(Queue, ConditionsDecideWhatIsClaimed) {
  App app;
  const MonoTime t0 = MonoTime{} + std::chrono::hours(100);
  auto up = waitingItem(app, "upload", "Google Drive");
  auto held = waitingItem(app, "upload", "Google Drive");
  app.queue.add(held);
  app.queue.add(up);
  ASSERT_EQ(app.queue.claim(t0), held);
  app.queue.hold(*held, HoldReason::UploadLimit, "limit", t0 + std::chrono::hours(1));
  auto down = waitingItem(app, "download", "/d/a.bin");
  app.queue.add(down);
  EXPECT_TRUE(app.queue.conditions().uploadLimit);
  EXPECT_EQ(app.queue.claim(t0), down);
  EXPECT_EQ(app.queue.claim(t0 + std::chrono::minutes(59)), nullptr);
  auto next = app.queue.claim(t0 + std::chrono::hours(1));
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next, held);  // waiting again, ahead of the later one
  EXPECT_FALSE(app.queue.conditions().uploadLimit);

  app.queue.setNetworkDown(true);
  EXPECT_EQ(app.queue.claim(t0), nullptr);
  app.queue.setNetworkDown(false);
  app.queue.hold(*next, HoldReason::SignIn, "signed out");
  EXPECT_EQ(app.queue.claim(t0), nullptr);
  EXPECT_TRUE(app.queue.conditions().signedOut);
  app.queue.signedIn();
  EXPECT_FALSE(app.queue.conditions().signedOut);
  EXPECT_EQ(app.queue.claim(t0), next);
  EXPECT_EQ(app.queue.claim(t0), up);
}

}  // namespace

// Entries run only under the Google account they were queued under. A
// disconnect holds them with its own words; another account signing in
// finds them held for theirs, and the report asks about them until the user
// answers; their account signing in again lets them go on.
TEST(QueueAccounts, EntriesRunOnlyUnderTheirAccount) {
  App app;
  auto state = [&](const TransferItemPtr& item) {
    std::string s;
    const TransferProgress p = app.queue.snapshot(*item);
    return std::string(statusText(p.status())) + ": " + p.errorMsg;
  };
  app.queue.signedIn("a@example.com");
  auto first = waitingItem(app, "download", "/d/1.bin");
  auto second = waitingItem(app, "upload", "Drive của tôi");
  app.queue.add(first);
  app.queue.add(second);
  EXPECT_EQ(app.queue.snapshot(*first).account, "a@example.com");

  app.queue.disconnected();
  EXPECT_EQ(state(first), std::string("held: ") + kDisconnectedNotice);
  EXPECT_EQ(state(second), std::string("held: ") + kDisconnectedNotice);
  EXPECT_TRUE(app.queue.conditions().signedOut);
  EXPECT_TRUE(app.queue.conditions().disconnected);
  EXPECT_TRUE(app.queue.conditions().otherAccounts.empty());
  EXPECT_EQ(app.queue.claim(), nullptr);

  app.queue.signedIn("b@example.com");
  const std::string heldForA = "held: " + otherAccountNotice("a@example.com");
  EXPECT_EQ(state(first), heldForA);
  EXPECT_EQ(state(second), heldForA);
  EXPECT_FALSE(app.queue.conditions().signedOut);
  EXPECT_FALSE(app.queue.conditions().disconnected);
  EXPECT_EQ(app.queue.conditions().otherAccounts, std::vector<std::string>{"a@example.com"});
  auto mine = waitingItem(app, "download", "/d/2.bin");
  app.queue.add(mine);
  EXPECT_EQ(app.queue.claim(), mine);
  // Put back to waiting by hand, an entry of A is held again, not run.
  app.queue.retry(first->job.id);
  EXPECT_EQ(app.queue.claim(), nullptr);
  EXPECT_EQ(state(first), heldForA);
  // The report asks until the user answers.
  EXPECT_NE(encodeQueueReply(app.queue).find("\"other_accounts\":[\"a@example.com\"]"), std::string::npos);
  app.queue.keepOtherAccounts();
  EXPECT_TRUE(app.queue.conditions().otherAccounts.empty());
  EXPECT_NE(encodeQueueReply(app.queue).find("\"other_accounts\":[]"), std::string::npos);
  EXPECT_EQ(state(first), heldForA);

  app.queue.signedIn("a@example.com");
  EXPECT_EQ(state(first), "waiting: ");
  EXPECT_EQ(state(second), "waiting: ");
  EXPECT_TRUE(app.queue.conditions().otherAccounts.empty());
  EXPECT_EQ(app.queue.claim(), first);
  EXPECT_EQ(app.queue.claim(), second);
}

// Entries of an account not known, or a sign-in whose account is not known,
// run as before; "Bỏ các mục này" cancels what waits for another account.
TEST(QueueAccounts, UnknownAccountsRunAndDiscardCancelsTheOthers) {
  struct Case {
    const char* queuedUnder;
    const char* signedInAs;
    bool runs;
  } cases[] = {
      {"a@example.com", "a@example.com", true}, {"", "b@example.com", true},
      {"a@example.com", "", true},              {"a@example.com", "b@example.com", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.queuedUnder) + " under " + c.signedInAs);
    App app;
    testing_support::Entry e = waitingEntry(app, "download", "/d/x.bin");
    e.account = c.queuedUnder;
    auto item = testing_support::makeItem(e);
    app.queue.restore({{item, TransferStatus::Waiting, HoldReason::None}}, true);
    app.queue.signedIn(c.signedInAs);
    EXPECT_EQ(app.queue.claim() == item, c.runs);
    if (c.runs) continue;
    const std::vector<std::string> parts = app.queue.discardOtherAccounts();
    EXPECT_EQ(parts, std::vector<std::string>{"/d/x.bin"});  // its part file goes
    EXPECT_EQ(testing_support::statusOf(app, *item), "cancelled");
    EXPECT_TRUE(app.queue.conditions().otherAccounts.empty());
    app.queue.cleaned(parts);
  }
}
