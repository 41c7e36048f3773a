// The states the queue waits in instead of failing: a lost network, Google's
// daily limits and an ended sign-in. Time is the fake clock's; the network
// is cut at the HTTP client.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "support/test_support.h"
#include "transfer/attempts.h"
#include "transfer/transfer_support.h"
#include "transfer/workers.h"

using namespace marovane;
using testing_support::InProcessServer;
using testing_support::TempDir;
using transfer_test::eventually;
using transfer_test::FakeClock;
using transfer_test::snap;

namespace {

// The system client, with a switch that takes the network away: while it is
// off no request gets out and every body being read breaks off.
class Outage : public HttpClient {
 public:
  explicit Outage(std::shared_ptr<HttpClient> inner) : inner_(std::move(inner)) {}
  // Shared by new requests and by bodies already open. It is atomic because the test and the
  // clock's callback change it while workers are reading it.
  std::atomic<bool> down{false};

  Error send(const HttpRequest& req, std::unique_ptr<HttpResponse>& resp) override {
    if (down.load()) return Error::network("Không kết nối được tới máy chủ.");
    std::unique_ptr<HttpResponse> real;
    // An Error tests true when it holds a failure, so a real failure goes back unchanged and resp
    // is left as it was.
    if (Error err = inner_->send(req, real)) return err;
    // Wrapping the real response is what lets the switch break a transfer already under way.
    // Checking in send alone would stop new requests but let open bodies run to their end.
    resp = std::make_unique<Body>(std::move(real), down);
    return {};
  }

 private:
  class Body : public HttpResponse {
   public:
    Body(std::unique_ptr<HttpResponse> real, std::atomic<bool>& down) : real_(std::move(real)), down_(down) {
      status_ = real_->status();
      headers_ = real_->headers();
    }
    // The switch is looked at once for each read, before the real body is touched. A read already
    // waiting inside the real response is not interrupted; the break shows at the next call, as
    // zero bytes with err set, which tells it from a normal end.
    size_t read(char* buf, size_t len, Error& err) override {
      if (down_.load()) {
        err = Error::network("Kết nối bị ngắt.");
        return 0;
      }
      return real_->read(buf, len, err);
    }

   private:
    std::unique_ptr<HttpResponse> real_;
    // A reference to the flag inside Outage, not a copy, so that a later change reaches open
    // bodies. The Outage must therefore outlive the responses it hands out.
    std::atomic<bool>& down_;
  };
  std::shared_ptr<HttpClient> inner_;
};

class Waits : public ::testing::Test {
 protected:
  // The order counts. The fake must be running before its address is used, the clock goes in
  // before any worker starts, and the outage wraps the client that the app holds at that point.
  // Workers are not started here, so a test can set its faults and fill the queue first.
  void SetUp() override {
    ASSERT_TRUE(google.start());
    server = std::make_unique<InProcessServer>(config.path());
    app().clock = clock;
    transfer_test::connect(app(), google);
    outage = std::make_shared<Outage>(app().http);
    app().http = outage;
    app().config.tokenURL = google.url() + "/token";
    app().config.oauthClientID = google.clientID;
    app().config.oauthClientSecret = google.clientSecret;
    // Registers the refresh token with the fake, so that a renewal during a test succeeds. The map
    // belongs to the fake's shared state and is changed under its mutex.
    std::lock_guard<std::mutex> g(google.mu);
    google.refreshTokens["test-refresh-token"] = google.clientID;
  }
  // Lets go of responses the fake still holds back, so that a test that stopped at a failed ASSERT
  // does not leave a worker stuck in a read while the fixture is torn down.
  void TearDown() override { google.releaseHeld(); }
  App& app() { return server->app(); }

  // Repeatable content in which a misplaced piece shows. The pattern has a period of 251 bytes:
  // seed 1 begins 7, 138, 18. As 65536 leaves 25 when divided by 251, data continued from a wrong
  // 64 KiB boundary does not match. Different seeds start at different values, so mixed-up files
  // are noticed too.
  static std::string bytes(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + static_cast<size_t>(seed) * 7) % 251);
    return s;
  }
  TransferItemPtr download(const std::string& name, const std::string& content) {
    const std::string id = google.addFile(name, "root", content);
    auto item = transfer_test::downloadItem(app(), id, dir.file(name), static_cast<int64_t>(content.size()));
    app().queue.add(item);
    return item;
  }
  // Writes a real local file, then takes the modification time from the disk, so that the queued
  // entry describes the file as it is when a worker opens it.
  TransferItemPtr upload(const std::string& name, const std::string& content) {
    files.write(name, content);
    testing_support::Entry e =
        transfer_test::uploadEntry(app(), name, files.file(name), static_cast<int64_t>(content.size()));
    platform::FileInfo info;
    EXPECT_FALSE(platform::statPath(e.localPath, info));
    e.localModTime = info.modTime;
    auto item = testing_support::makeItem(e);
    app().queue.add(item);
    return item;
  }
  // Returns a marker for a missing file, so that a comparison tells a file that never arrived from
  // one that arrived empty. The lock keeps the map steady while it is searched.
  std::string onDrive(const std::string& name) {
    std::lock_guard<std::mutex> g(google.mu);
    for (const auto& [id, f] : google.files)
      if (f.name == name) return f.content;
    return "<missing>";
  }
  // Polls, because workers change the status on their own threads. It gives false if the status
  // does not turn up in time, so callers wrap it in ASSERT_TRUE.
  bool statusIs(const TransferItemPtr& item, const std::string& status) {
    return eventually([&] { return snap(app(), *item).status == status; });
  }
  int requestsMatching(const std::string& text) {
    int n = 0;
    for (const auto& r : google.requests()) n += r.find(text) != std::string::npos;
    return n;
  }

  // Members are destroyed from the last to the first, so the server goes before the fake it talks
  // to and before the folders its transfers use. Keep server below them.
  TempDir config, dir, files;
  fake::FakeGoogle google;
  std::unique_ptr<InProcessServer> server;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<Outage> outage;
};

TEST_F(Waits, AnOutageOfMinutesFailsNothingAndEveryTransferGoesOnWhereItStopped) {
  app().settings.update([](AppSettings& s) {
    // The threshold of 1 MiB puts plain.bin (300 KiB) below it and large.bin (3 MiB) above it, so
    // the outage is tried on downloads on both sides of the limit.
    s.downloadConnections = 3;
    s.segmentedMinBytes = 1 << 20;
    s.fastStreamBytes = 0;
  });
  const std::string plain = bytes(300 * 1024, 1), large = bytes(3 << 20, 2), sent = bytes(700 * 1024, 3);
  // Every transfer stops part of the way until the network goes.
  fake::Fault media;
  // Matches requests for content and not those for metadata. With times at -1 the fault stays
  // until clearFaults, since large.bin may ask more than once.
  media.queryContains = "alt=media";
  media.holdAfter = 64 * 1024;
  media.times = -1;
  google.addFault(media);
  fake::Fault data;
  data.uploadData = true;
  // The upload is stopped after 256 KiB of its 700 KiB and held there, so it too has a part behind
  // it and a part to go.
  data.cutRequestAfter = 256 * 1024;
  data.holdCut = true;
  google.addFault(data);

  auto a = download("plain.bin", plain);
  auto b = download("large.bin", large);
  auto c = upload("sent.bin", sent);
  startTransferWorkers(app(), 3);
  // The outage must find both downloads with bytes already received; otherwise the test would show
  // a fresh start and not a continuation.
  ASSERT_TRUE(eventually([&] { return snap(app(), *a).done >= 64 * 1024 && snap(app(), *b).done >= 64 * 1024; }));

  // Five minutes of the fake clock without a network, counted from the
  // first wait; the queue says so meanwhile.
  std::atomic<int64_t> downSince{-1};
  std::atomic<bool> sawWait{false};
  // Installed before the network goes, so that no sleep of the outage is missed. The callback is
  // also what ends the outage: fake time passes as the workers wait, and the test thread never
  // turns the network back on.
  clock->setOnSleep([&](int64_t now) {
    if (!outage->down.load()) return;
    int64_t expected = -1;
    // Succeeds for the first sleep alone, as it swaps only while the value is still -1; later
    // sleeps leave the start as it is. With a first sleep at 1,000 ms, the network is still down
    // at 301,000 and comes back at the first sleep after that.
    downSince.compare_exchange_strong(expected, now);
    if (app().queue.conditions().networkDown) sawWait = true;
    if (now - downSince.load() > 5 * 60 * 1000) outage->down = false;
  });
  // The network goes down before the held responses are let go. The other way round, the transfers
  // could run to their end without meeting the outage.
  outage->down = true;
  google.clearFaults();
  google.releaseHeld();

  for (const auto& item : {a, b, c}) ASSERT_TRUE(statusIs(item, "completed")) << snap(app(), *item).errorMsg;
  EXPECT_TRUE(sawWait.load());
  // The condition must be lifted once transfers go through again, not merely have been shown
  // during the wait.
  EXPECT_FALSE(app().queue.conditions().networkDown);
  EXPECT_EQ(dir.read("plain.bin"), plain);
  EXPECT_EQ(dir.read("large.bin"), large);
  EXPECT_EQ(onDrive("sent.bin"), sent);
}

TEST_F(Waits, TheDailyUploadLimitHoldsUploadsOnlyAndTheyGoOnAnHourLater) {
  fake::Fault limit;
  // Refuses the POST that begins an upload, for every upload and until the faults are cleared.
  // Downloads use GET and do not match.
  limit.method = "POST";
  limit.pathPrefix = "/upload/drive/v3/files";
  limit.status = 403;
  limit.reason = "userRateLimitExceeded";
  limit.times = -1;
  google.addFault(limit);

  auto up1 = upload("u1.bin", bytes(1000, 1));
  auto up2 = upload("u2.bin", bytes(2000, 2));
  auto down = download("d.bin", bytes(5000, 3));
  startTransferWorkers(app(), 3);
  // The download shares the three workers with the refused uploads, so its completion shows that
  // the limit does not stop the whole queue.
  ASSERT_TRUE(statusIs(down, "completed"));
  ASSERT_TRUE(statusIs(up1, "held"));
  ASSERT_TRUE(statusIs(up2, "held"));
  EXPECT_EQ(snap(app(), *up1).errorMsg,
            "Google đã giới hạn dung lượng tải lên trong ngày (khoảng 750 GB). Các file tải lên sẽ tự tiếp tục sau.");
  EXPECT_TRUE(app().queue.conditions().uploadLimit);

  // Held, not hammering: nothing more is asked within the hour, and a new
  // upload waits too.
  const int refused = requestsMatching("POST /upload/drive/v3/files");
  // Two uploads were refused, and a few tries for each are allowed before they are held. The exact
  // number is left open; what matters is that it stops growing, which the second count checks.
  EXPECT_LE(refused, 12);
  auto up3 = upload("u3.bin", bytes(3000, 3));
  clock->advance(std::chrono::minutes(30));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the workers look a few times
  EXPECT_EQ(requestsMatching("POST /upload/drive/v3/files"), refused);
  // This one was added after the limit was met, so it is not tried and refused itself: it stays
  // waiting, while the first two are held.
  EXPECT_EQ(snap(app(), *up3).status, "waiting");

  // The fault goes first, because the workers may try as soon as the hour is over and would be
  // refused again. The two advances make 61 minutes, just past the hour, while the 30 before were
  // not enough.
  google.clearFaults();
  clock->advance(std::chrono::minutes(31));
  for (const auto& item : {up1, up2, up3}) ASSERT_TRUE(statusIs(item, "completed"));
  EXPECT_EQ(onDrive("u2.bin"), bytes(2000, 2));
  EXPECT_FALSE(app().queue.conditions().uploadLimit);
}

TEST_F(Waits, AFilesDailyDownloadQuotaHoldsThatFileAndResumeTriesAgain) {
  auto limited = download("hot.bin", bytes(4000, 1));
  fake::Fault quota;
  quota.method = "GET";
  // The prefix holds the id of this one file, and the query narrows it to content requests, so
  // cold.bin and the metadata requests pass. The id exists only after download() has added the
  // file; as no worker runs yet, the fault is still in place before the first request.
  quota.pathPrefix = "/drive/v3/files/" + limited->job.fileID;
  quota.queryContains = "alt=media";
  quota.status = 403;
  quota.reason = "downloadQuotaExceeded";
  quota.times = -1;
  google.addFault(quota);
  auto other = download("cold.bin", bytes(4000, 2));
  startTransferWorkers(app(), 3);
  ASSERT_TRUE(statusIs(other, "completed"));
  ASSERT_TRUE(statusIs(limited, "held"));
  EXPECT_EQ(snap(app(), *limited).errorMsg, "Google đã giới hạn lượt tải file này trong ngày. File sẽ tự tải lại sau.");

  google.clearFaults();
  app().queue.resume();  // "Tiếp tục" does not wait for the hour
  ASSERT_TRUE(statusIs(limited, "completed"));
  EXPECT_EQ(dir.read("hot.bin"), bytes(4000, 1));
}

TEST_F(Waits, AnEndedSignInHoldsEntriesUntilTheNextSignIn) {
  // The stored sign-in is one Google no longer knows: its renewal is
  // refused with invalid_grant.
  auto record = std::make_shared<TokenData>(*app().account.tokens());
  // Already expired by the app's own clock, so a worker has to renew before it can call Drive. The
  // change is made on a copy, and putInForce then swaps the whole record in.
  record->expiresAt = clock->wallNow() - std::chrono::hours(1);
  record->refreshToken = "revoked-by-the-user";
  app().account.putInForce(record);

  auto first = download("a.bin", bytes(3000, 1));
  auto second = upload("b.bin", bytes(3000, 2));
  startTransferWorkers(app(), 3);
  ASSERT_TRUE(eventually([&] { return app().queue.conditions().signedOut; }));
  // A worker that claimed its entry before the sign-in ended meets the
  // refusal a moment later: the check waits until no entry is running.
  auto settled = [&](const TransferItemPtr& item) { return snap(app(), *item).status != "working"; };
  // Which entry meets the refusal first depends on the threads. One may be held while the other
  // was never claimed and is still waiting, so the test asks for at least one held and none
  // working.
  ASSERT_TRUE(eventually([&] {
    return (snap(app(), *first).status == "held" || snap(app(), *second).status == "held") && settled(first) &&
           settled(second);
  }));
  for (const auto& item : {first, second}) {
    const auto s = snap(app(), *item);
    EXPECT_TRUE(s.status == "held" || s.status == "waiting") << s.status;
    if (s.status == "held") {
      EXPECT_EQ(s.errorMsg, "Phiên đăng nhập Google đã hết hạn hoặc bị thu hồi — hãy kết nối lại");
    }
  }

  transfer_test::connect(app(), google);
  // Called after connect, so that the new tokens are in force before the entries are let go. In
  // the other order a worker could pick up the revoked sign-in once more.
  app().queue.signedIn();
  ASSERT_TRUE(statusIs(first, "completed"));
  ASSERT_TRUE(statusIs(second, "completed"));
  EXPECT_FALSE(app().queue.conditions().signedOut);
}

TEST_F(Waits, PausingOneRunningEntryKeepsItsPartFileAndRetryGoesOn) {
  const std::string content = bytes(400 * 1024, 5);
  fake::Fault media;
  media.queryContains = "alt=media";
  media.holdAfter = 100 * 1024;
  google.addFault(media);
  auto item = download("p.bin", content);
  startTransferWorkers(app(), 3);
  ASSERT_TRUE(eventually([&] { return snap(app(), *item).done >= 100 * 1024; }));
  // The hold is asked for while the fake still keeps the response back. If the response were
  // released first, the remaining 300 KiB could arrive before the hold is noticed.
  ASSERT_TRUE(app().queue.holdOne(item->job.id));
  google.releaseHeld();
  ASSERT_TRUE(statusIs(item, "held"));
  EXPECT_EQ(snap(app(), *item).errorMsg, "Đã tạm dừng");
  // Looked at before the retry, since the finished download no longer leaves a part file to check.
  EXPECT_TRUE(std::filesystem::exists(dir.file("p.bin.marovane-part")));
  app().queue.retry(item->job.id);
  ASSERT_TRUE(statusIs(item, "completed"));
  EXPECT_EQ(dir.read("p.bin"), content);
}

TEST_F(Waits, DisconnectRevokesTheRefreshTokenAndForgetsItEvenWhenRevokingFails) {
  struct Case {
    const char* name;
    bool reachable;
  } cases[] = {{"revoked", true}, {"revocation unreachable", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case signs in anew, because the disconnect of the case before has emptied the account.
    transfer_test::connect(app(), google);
    {
      // The lock ends with this block, before the disconnect is posted. The fake has to record the
      // revocation in the same state while the test waits for the reply.
      std::lock_guard<std::mutex> g(google.mu);
      google.revokedTokens.clear();
    }
    // The second case points at a loopback port where no server is expected, so the revocation
    // fails to connect instead of being answered with an error.
    app().config.revokeURL = c.reachable ? google.url() + "/revoke" : "http://127.0.0.1:1/revoke";
    auto r = server->client().Post("/api/disconnect");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(app().account.tokens(), nullptr);
    std::lock_guard<std::mutex> g(google.mu);
    EXPECT_EQ(google.revokedTokens, c.reachable ? std::vector<std::string>{"test-refresh-token"}
                                                : std::vector<std::string>{});
    // A revocation that arrives removes the token from the fake; one that cannot leaves it there,
    // though the app has forgotten it either way. The next line puts it back for the following
    // case.
    EXPECT_EQ(google.refreshTokens.count("test-refresh-token"), c.reachable ? 0u : 1u);
    google.refreshTokens["test-refresh-token"] = google.clientID;
  }
}

}  // namespace
