// The fake Google service answers in Google's documented shapes: the error
// document, abuse flags, resource keys, shortcuts, ownership on delete,
// gzip, expired upload sessions and revoked tokens. Other tests rely on it.
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "fake/fake_google.h"

namespace {

using json = nlohmann::json;

// Drives the fake Drive server over loopback HTTP and checks the status codes, headers and JSON
// bodies it answers with. Each fixture test gets its own started server and a client for its port,
// seeds items through the fake's methods and sets further flags directly in its files map. That
// map is touched only under the fake's mutex, in blocks that end before the next request, so a
// handler wanting the same lock is not kept waiting. The outage test stands outside the fixture
// because it sets outages before start(), which SetUp has already called when a test body runs.
class FakeGoogleAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with client still
    // null.
    ASSERT_TRUE(google.start());
    client = std::make_unique<httplib::Client>("127.0.0.1", google.port());
  }
  httplib::Result get(const std::string& path, const httplib::Headers& h = {}) { return client->Get(path, h); }

  fake::FakeGoogle google;
  // Declared after google and so destroyed first: any connection it holds is closed before the
  // server goes away.
  std::unique_ptr<httplib::Client> client;
};

TEST_F(FakeGoogleAnswers, ErrorDocumentsCarryCodeStatusAndReasons) {
  // An empty reason leaves the choice to the fake, so a bare 429 must come back as
  // rateLimitExceeded in usageLimits. An empty retryAfter also means that the header is absent,
  // since get_header_value then returns an empty string.
  struct Case {
    int status;
    std::string reason, retryAfter;
    std::string wantReason, wantDomain, wantStatus;
  } cases[] = {
      {429, "", "", "rateLimitExceeded", "usageLimits", "RESOURCE_EXHAUSTED"},
      {403, "userRateLimitExceeded", "7", "userRateLimitExceeded", "usageLimits", "PERMISSION_DENIED"},
      {403, "storageQuotaExceeded", "", "storageQuotaExceeded", "usageLimits", "PERMISSION_DENIED"},
      {503, "", "", "backendError", "global", "UNAVAILABLE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wantReason);
    fake::Fault f;
    f.status = c.status;
    f.reason = c.reason;
    f.retryAfter = c.retryAfter;
    // Each fault must be used up by the one request that follows. If the 429 went on answering,
    // the second case would see 429 instead of 403.
    google.addFault(f);
    auto res = get("/drive/v3/about?fields=user");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->get_header_value("Retry-After"), c.retryAfter);
    json e = json::parse(res->body)["error"];
    EXPECT_EQ(e["code"], c.status);
    EXPECT_EQ(e["status"], c.wantStatus);
    // Fatal, because the lines below index entry 0.
    ASSERT_EQ(e["errors"].size(), 1u);
    EXPECT_EQ(e["errors"][0]["reason"], c.wantReason);
    EXPECT_EQ(e["errors"][0]["domain"], c.wantDomain);
    EXPECT_EQ(e["errors"][0]["message"], e["message"]);
  }
}

TEST_F(FakeGoogleAnswers, AbuseAcknowledgementIsNeededOnlyForFlaggedFilesAndRefusedOnOthers) {
  std::string plain = google.addFile("a.bin", "root", "plain");
  std::string flagged = google.addFile("b.exe", "root", "flagged");
  {
    std::lock_guard<std::mutex> g(google.mu);
    google.files[flagged].abusive = true;
  }
  // All four combinations of flag and acknowledgement. A caller cannot simply send
  // acknowledgeAbuse every time: on the plain file it turns a 200 into a 403.
  struct Case {
    std::string id;
    bool ack;
    int wantStatus;
    std::string wantReason;
  } cases[] = {
      {plain, false, 200, ""},
      {plain, true, 403, "invalidAbuseAcknowledgment"},
      {flagged, false, 403, "cannotDownloadAbusiveFile"},
      {flagged, true, 200, ""},
  };
  for (const auto& c : cases) {
    auto res = get("/drive/v3/files/" + c.id + "?alt=media" + (c.ack ? "&acknowledgeAbuse=true" : ""));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.wantStatus) << c.id << " " << c.ack;
    // A 200 carries the file's content, such as "plain", which is not JSON and would make
    // json::parse throw.
    if (!c.wantReason.empty()) {
      EXPECT_EQ(json::parse(res->body)["error"]["errors"][0]["reason"], c.wantReason);
    }
  }
}

TEST_F(FakeGoogleAnswers, ItemsWithAResourceKeyAnswerOnlyWithTheirKey) {
  std::string folder = google.addFolder("Chia sẻ", "elsewhere");
  std::string child = google.addFile("c.txt", folder, "child");
  {
    std::lock_guard<std::mutex> g(google.mu);
    google.files[folder].resourceKey = "0-kf";
    google.files[child].resourceKey = "0-kc";
  }
  // One header carries both id/key pairs, separated by a comma, so the same value serves the
  // folder and the child.
  const httplib::Headers none, both = {{"X-Goog-Drive-Resource-Keys", folder + "/0-kf," + child + "/0-kc"}};
  // Decoded, the query reads: '<folder>' in parents and trashed = false.
  const std::string list = "/drive/v3/files?q=%27" + folder + "%27%20in%20parents%20and%20trashed%20%3D%20false&fields=files(id,resourceKey)";
  // Metadata, child listing and media download are each tried. Without the key the answer is 404,
  // as for an item that does not exist, and not 403.
  for (const std::string& path : {"/drive/v3/files/" + folder, list, "/drive/v3/files/" + child + "?alt=media"}) {
    SCOPED_TRACE(path);
    auto without = get(path, none);
    ASSERT_TRUE(without);
    EXPECT_EQ(without->status, 404);
    auto with = get(path, both);
    ASSERT_TRUE(with);
    EXPECT_EQ(with->status, 200);
  }
  // The listing hands out the child's own key, which is how a caller walking down a folder learns
  // what to send next.
  auto listed = json::parse(get(list, both)->body);
  EXPECT_EQ(listed["files"][0]["resourceKey"], "0-kc");
}

TEST_F(FakeGoogleAnswers, ShortcutsListTheirTargetAndMediaIsRedirectedToTheContentHost) {
  std::string target = google.addFile("t.bin", "root", "0123456789");
  {
    std::lock_guard<std::mutex> g(google.mu);
    google.files[target].resourceKey = "0-kt";
  }
  google.addShortcut("Lối tắt", "root", target);
  auto res = get("/drive/v3/files?q=%27root%27%20in%20parents%20and%20trashed%20%3D%20false&fields=files(name,mimeType,shortcutDetails)");
  ASSERT_TRUE(res);
  // The target lies in root too and no order is assumed, so the loop searches for the shortcut.
  // Without this flag the test would pass when no shortcut was listed at all.
  bool found = false;
  const json listed = json::parse(res->body);
  for (const auto& f : listed["files"])
    if (f["mimeType"] == fake::kShortcutMime) {
      found = true;
      EXPECT_EQ(f["shortcutDetails"], (json{{"targetId", target}, {"targetMimeType", "application/octet-stream"},
                                           {"targetResourceKey", "0-kt"}}));
    }
  EXPECT_TRUE(found) << res->status << " " << res->body;

  google.redirectMedia = true;
  // httplib does not follow redirects unless told to, so the 302 itself can be examined.
  auto moved = get("/drive/v3/files/" + target + "?alt=media", {{"X-Goog-Drive-Resource-Keys", target + "/0-kt"}});
  ASSERT_TRUE(moved);
  ASSERT_EQ(moved->status, 302);
  const std::string location = moved->get_header_value("Location");
  // A prefix test. The added slash makes sure the host and port end there and that the path cut
  // out below starts with "/".
  ASSERT_EQ(location.rfind(google.contentHost() + "/", 0), 0u) << location;
  // Same port as the fixture's client but under the name localhost, so the two send different Host
  // headers.
  httplib::Client content("localhost", google.port());
  const std::string path = location.substr(google.contentHost().size());
  // Bytes 4 to the end of "0123456789" are the six bytes "456789". The request carries no resource
  // key.
  auto ranged = content.Get(path, {{"Range", "bytes=4-"}});
  ASSERT_TRUE(ranged);
  EXPECT_EQ(ranged->status, 206);
  EXPECT_EQ(ranged->body, "456789");
  // A bearer token sent to the content host is answered with 400, so code that carries it across
  // the redirect fails visibly.
  auto leaked = content.Get(path, {{"Authorization", "Bearer x"}});
  ASSERT_TRUE(leaked);
  EXPECT_EQ(leaked->status, 400);
}

TEST_F(FakeGoogleAnswers, DeleteRemovesOnlyWhatTheUserOwns) {
  std::string folder = google.addFolder("Của tôi", "root");
  std::string mine = google.addFile("mine.txt", folder, "m");
  std::string theirs = google.addFile("theirs.txt", folder, "t");
  std::string shared = google.addFile("shared.txt", "elsewhere", "s");
  {
    std::lock_guard<std::mutex> g(google.mu);
    // Ownership is taken from one file inside the user's folder and from one outside it: the first
    // must survive its folder's deletion, the second must refuse its own.
    google.files[theirs].ownedByMe = false;
    google.files[shared].ownedByMe = false;
  }
  auto refused = client->Delete("/drive/v3/files/" + shared);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(json::parse(refused->body)["error"]["errors"][0]["reason"], "insufficientFilePermissions");
  auto gone = client->Delete("/drive/v3/files/" + folder);
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 204);
  // Taken after the last request, so it can be held to the end of the test.
  std::lock_guard<std::mutex> g(google.mu);
  EXPECT_FALSE(google.files.count(folder) || google.files.count(mine));
  // Fatal, so that operator[] on the next line reads an entry that exists.
  ASSERT_TRUE(google.files.count(theirs));
  EXPECT_TRUE(google.files[theirs].parents.empty());  // orphaned, as Google leaves it
  EXPECT_TRUE(google.files.count(shared));
}

TEST_F(FakeGoogleAnswers, MetadataIsGzippedWhenAskedAndSessionsAndTokensExpire) {
  for (int i = 0; i < 30; ++i) google.addFile("tệp " + std::to_string(i) + ".txt", "root", "x");
  // Keeps httplib from unpacking the reply, of which only the header is checked. It is switched
  // back on for the later requests.
  client->set_decompress(false);
  auto zipped = get("/drive/v3/files?q=%27root%27%20in%20parents%20and%20trashed%20%3D%20false", {{"Accept-Encoding", "gzip"}});
  ASSERT_TRUE(zipped);
  EXPECT_EQ(zipped->get_header_value("Content-Encoding"), "gzip");
  client->set_decompress(true);

  // Each round opens a session of its own, because the one before has already been expired.
  for (int status : {404, 410}) {
    auto opened = client->Post("/upload/drive/v3/files?uploadType=resumable", R"({"name":"u.bin"})",
                               "application/json; charset=UTF-8");
    ASSERT_TRUE(opened);
    // Location is an absolute URL; cutting off the server's own address leaves the path and query
    // that client needs.
    std::string session = opened->get_header_value("Location").substr(google.url().size());
    google.expireUploadSessions(status);
    auto query = client->Put(session, {{"Content-Range", "bytes */10"}}, "", "application/octet-stream");
    ASSERT_TRUE(query);
    EXPECT_EQ(query->status, status);
  }

  {
    // Plants a known token as the current one. The lock is released before revokeAccessToken(),
    // which may need it.
    std::lock_guard<std::mutex> g(google.mu);
    google.lastAccessToken = "good";
  }
  google.revokeAccessToken();
  auto refused = get("/drive/v3/about?fields=user", {{"Authorization", "Bearer good"}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  EXPECT_EQ(json::parse(refused->body)["error"]["errors"][0]["reason"], "authError");
}

}  // namespace

// An outage as the soak uses it: a body in flight breaks off, so does a
// connection kept open, a new connection is refused, and afterwards the
// same address serves again.
TEST(FakeGoogleOutage, BreaksConnectionsOffRefusesNewOnesThenServesAgainOnTheSamePort) {
  fake::FakeGoogle g;
  g.outages = true;
  ASSERT_TRUE(g.start());
  const int port = g.port();
  // 256 MiB, so that the transfer is still under way when the outage starts after the first MiB.
  const std::string id = g.addGeneratedFile("big.bin", "root", 256 << 20, 7);
  httplib::Client kept("127.0.0.1", port);
  // Keeps the connection of the first request open, so that the outage has an idle one to break as
  // well.
  kept.set_keep_alive(true);
  kept.set_read_timeout(5, 0);
  auto before = kept.Get("/drive/v3/about?fields=user");
  ASSERT_TRUE(before);
  EXPECT_EQ(before->status, 200);

  httplib::Client c("127.0.0.1", port);
  int64_t got = 0;
  std::thread outage;
  auto cut = c.Get("/drive/v3/files/" + id + "?alt=media", [&](const char*, size_t n) {
    got += static_cast<int64_t>(n);
    // Runs on another thread because this callback is part of the very transfer that is to be
    // broken off. The joinable() check starts it once only: assigning to a running std::thread
    // would end the program.
    if (got > (1 << 20) && !outage.joinable()) outage = std::thread([&] { g.beginOutage(); });
    return true;
  });
  EXPECT_FALSE(cut);
  EXPECT_LT(got, int64_t{256} << 20);
  // Once beginOutage() has returned, the checks below see the outage in full effect.
  outage.join();

  const auto asked = std::chrono::steady_clock::now();
  EXPECT_FALSE(kept.Get("/drive/v3/about?fields=user"));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5)) << "broken, not left hanging";
  httplib::Client fresh("127.0.0.1", port);
  auto refused = fresh.Get("/drive/v3/about?fields=user");
  ASSERT_FALSE(refused);
  // Connection means that connecting itself failed. A server that accepted and then dropped the
  // client would give a different error.
  EXPECT_EQ(refused.error(), httplib::Error::Connection);

  g.endOutage();
  // Clients hold on to the old address, so coming back on another port would not count as
  // recovery.
  EXPECT_EQ(g.port(), port);
  auto back = fresh.Get("/drive/v3/about?fields=user");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->status, 200);
}
