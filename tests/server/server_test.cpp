// The real binary on a real port: start-up log, the page, 404s, the guard.
#include <filesystem>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "support/recording_launcher.h"
#include "support/test_support.h"

using testing_support::RunningBinary;
using testing_support::TempDir;

namespace {

// Each test gets a fresh home and a process of its own, so no queue or settings carry over. home_
// is declared before bin_ and so is destroyed after it: the folder object outlives the program
// that uses it.
class BinaryTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests may use bin_ and its port
  // without checking them again.
  void SetUp() override {
    bin_ = std::make_unique<RunningBinary>(std::vector<std::string>{}, home_.path());
    ASSERT_TRUE(bin_->started()) << bin_->log();
  }
  httplib::Client client() { return testing_support::pageClient(bin_->port()); }
  TempDir home_;
  std::unique_ptr<RunningBinary> bin_;
};

TEST_F(BinaryTest, LogsStartAndServesThePage) {
  // Local date and time, then the text; each line exactly once.
  const std::string stamp = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )";
  // The match must cover the whole log, so an extra or repeated line fails the test as surely as a
  // missing one. The key is pasted in unescaped and must contain no character that is special in a
  // regex.
  const std::regex want(stamp + R"(\[Marovane for Linux\] Khởi động phiên bản v0\.2\.7\.\.\.\n)" + stamp +
                        R"(\[Marovane for Linux\] Server hoạt động tại: http://127\.0\.0\.1:)" +
                        std::to_string(bin_->port()) + "/#k=" + testing_support::kPageKey + "\n");
  EXPECT_TRUE(std::regex_match(bin_->log(), want)) << bin_->log();

  auto c = client();
  auto page = c.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page->get_header_value("X-Frame-Options"), "DENY");
  EXPECT_NE(page->body.find("<html"), std::string::npos);

  // The 301 itself is checked, so the client must not follow redirects. "./" resolves against
  // /index.html to "/", whatever host and port the browser used.
  auto redirect = c.Get("/index.html");
  ASSERT_TRUE(redirect);
  EXPECT_EQ(redirect->status, 301);
  EXPECT_EQ(redirect->get_header_value("Location"), "./");

  // The last path extends a real route: routes must match whole, not by prefix.
  for (const char* path : {"/nothing", "/api/unknown", "/api/status/extra"}) {
    auto r = c.Post(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404) << path;
    EXPECT_EQ(r->body, "404 page not found\n");
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  }
}

// The foreign Host case carries the right port, so only the name can be what gets it refused. The
// empty case shows that a request with neither Origin nor Sec-Fetch-Site passes.
TEST_F(BinaryTest, GuardRefusesForeignHostOriginAndSite) {
  const std::string own = "http://127.0.0.1:" + std::to_string(bin_->port());
  struct Case {
    httplib::Headers headers;
    int want;
  } cases[] = {
      {{{"Host", "evil.example:" + std::to_string(bin_->port())}}, 403},
      {{{"Origin", "http://evil.example"}}, 403},
      {{{"Sec-Fetch-Site", "cross-site"}}, 403},
      {{{"Sec-Fetch-Site", "same-site"}}, 403},
      {{{"Origin", own}, {"Sec-Fetch-Site", "same-origin"}}, 200},
      {{{"Origin", "http://localhost:" + std::to_string(bin_->port())}}, 200},
      {{{"Sec-Fetch-Site", "none"}}, 200},
      {{}, 200},
  };
  auto c = client();
  for (const auto& tc : cases) {
    auto r = c.Get("/api/transfer/queue", tc.headers);
    ASSERT_TRUE(r);
    // Here 200 stands for "not refused": any status other than 403 is folded into it, so the table
    // tests the guard and not the queue's answer.
    EXPECT_EQ(r->status == 403 ? 403 : 200, tc.want) << (tc.headers.empty() ? "" : tc.headers.begin()->second);
  }
  // The OAuth redirect comes from Google's page in the browser.
  auto cb = c.Get("/api/oauth/callback", {{"Sec-Fetch-Site", "cross-site"}});
  ASSERT_TRUE(cb);
  EXPECT_NE(cb->status, 403);
}

// Another local program (any user) can set Host, Origin and Sec-Fetch-Site
// as it likes; without this launch's key it reaches nothing.
TEST(BinaryStart, EveryApiRouteWantsThePageKey) {
  // With /bin/true as launcher, a route that opens something starts a command that does nothing
  // and succeeds.
  TempDir home;
  RunningBinary bin({"MAROVANE_LAUNCHER=/bin/true"}, home.path());
  ASSERT_TRUE(bin.started()) << bin.log();
  auto client = [&] { return testing_support::pageClient(bin.port()); };
  // The last entry is no real route. It too must answer 403 without the key, so the key check has
  // to come before the route lookup.
  const char* routes[] = {"/api/status",          "/api/login",           "/api/disconnect",
                          "/api/local/list",      "/api/local/reveal",    "/api/local/open",
                          "/api/drive/about",     "/api/drive/list",      "/api/drive/search",
                          "/api/drive/mkdir",     "/api/drive/rename",    "/api/drive/share",
                          "/api/drive/delete",    "/api/transfer/download", "/api/transfer/upload",
                          "/api/transfer/link",   "/api/update/check",    "/api/update/open",
                          "/api/transfer/queue",  "/api/transfer/pause",  "/api/transfer/resume",
                          "/api/transfer/cancel", "/api/transfer/clear",  "/api/transfer/retry",
                          "/api/session",         "/api/unknown"};
  const std::string key = testing_support::kPageKey;
  std::string oneOff = key;
  // Flipping the lowest bit gives a key of the same length that differs only at its end, so a
  // comparison that stops early would let it through.
  oneOff.back() ^= 1;
  const struct {
    const char* what;
    httplib::Headers headers;
  } refused[] = {
      {"no key", {}},
      {"an empty key", {{"X-Marovane-Page-Key", ""}}},
      {"the last character wrong", {{"X-Marovane-Page-Key", oneOff}}},
      {"a prefix", {{"X-Marovane-Page-Key", key.substr(0, key.size() - 1)}}},
      {"the key and more", {{"X-Marovane-Page-Key", key + "x"}}},
  };
  httplib::Client bare("127.0.0.1", bin.port());
  for (const char* route : routes) {
    for (const auto& tc : refused) {
      // Both methods are tried, so a check tied to one of them would show: 26 routes, 5 bad keys
      // and 2 methods make 260 refusals.
      for (bool post : {false, true}) {
        auto r = post ? bare.Post(route, tc.headers, "{}", "application/json") : bare.Get(route, tc.headers);
        ASSERT_TRUE(r) << route;
        EXPECT_EQ(r->status, 403) << route << ", " << tc.what;
        // The header tells this refusal from another 403, such as one for a foreign Host.
        EXPECT_EQ(r->get_header_value("X-Error-Kind"), "page-key") << route;
      }
    }
    auto keyed = client().Get(route);
    ASSERT_TRUE(keyed);
    EXPECT_NE(keyed->status, 403) << route;
  }
  // Refused means nothing was done.
  auto q = client().Get("/api/transfer/queue");
  ASSERT_TRUE(q);
  EXPECT_NE(q->body.find("\"paused\":false"), std::string::npos) << q->body;
  // The page itself and Google's redirect need no key.
  EXPECT_EQ(bare.Get("/")->status, 200);
  EXPECT_NE(bare.Get("/api/oauth/callback")->status, 403);
}

// Without MAROVANE_PAGE_KEY every launch makes its own key and shows it only
// in the page's address.
TEST(BinaryStart, EachLaunchMakesItsOwnPageKey) {
  // The empty value counts as no key given. The homes are separate because a restart in the same
  // home brings back the earlier key.
  TempDir a, b;
  RunningBinary one({"MAROVANE_PAGE_KEY="}, a.path()), two({"MAROVANE_PAGE_KEY="}, b.path());
  ASSERT_TRUE(one.started() && two.started());
  std::string keys[2];
  int i = 0;
  for (RunningBinary* bin : {&one, &two}) {
    std::smatch m;
    // The match results point into this string, so it must stay alive until the key has been
    // copied out. The newline in the pattern fixes the length: a key of 44 characters would not
    // match.
    const std::string log = bin->log();
    ASSERT_TRUE(std::regex_search(log, m, std::regex("/#k=([A-Za-z0-9_-]{43})\n"))) << log;
    keys[i] = m[1];
    httplib::Client c("127.0.0.1", bin->port());
    EXPECT_EQ(c.Get("/api/status", {{"X-Marovane-Page-Key", keys[i]}})->status, 200);
    // The key the other tests set must be worthless here, or the program would be accepting a
    // fixed one.
    EXPECT_EQ(c.Get("/api/status", {{"X-Marovane-Page-Key", testing_support::kPageKey}})->status, 403);
    ++i;
  }
  EXPECT_NE(keys[0], keys[1]);
}

// A restart comes back at the same address with the same key, so that an
// open tab goes on by itself; a second copy meanwhile takes another port.
TEST(BinaryStart, ARestartKeepsThePortAndTheKey) {
  TempDir home;
  // ASSERT needs a function returning void, so this uses EXPECT and returns an empty string when
  // nothing matched.
  auto keyOf = [](RunningBinary& bin) {
    std::smatch m;
    const std::string log = bin.log();
    EXPECT_TRUE(std::regex_search(log, m, std::regex("/#k=([A-Za-z0-9_-]{43})\n"))) << log;
    return m.size() > 1 ? m[1].str() : std::string();
  };
  auto first = std::make_unique<RunningBinary>(std::vector<std::string>{"MAROVANE_PAGE_KEY="}, home.path());
  ASSERT_TRUE(first->started());
  // Port and key are taken before the process is killed and its object released.
  const int port = first->port();
  const std::string key = keyOf(*first);
  first->kill();
  first.reset();
  // Each run appends to the one log in its home: the next address read must be its own.
  std::filesystem::remove(home.file("marovane.log"));
  // This copy stays alive to the end of the test, so it still holds the port when the second one
  // starts.
  RunningBinary again({"MAROVANE_PAGE_KEY="}, home.path());
  ASSERT_TRUE(again.started());
  EXPECT_EQ(again.port(), port);
  EXPECT_EQ(keyOf(again), key);
  httplib::Client c("127.0.0.1", again.port());
  EXPECT_EQ(c.Get("/api/ping", {{"X-Marovane-Page-Key", key}})->status, 200);

  std::filesystem::remove(home.file("marovane.log"));
  RunningBinary second({"MAROVANE_PAGE_KEY="}, home.path());
  ASSERT_TRUE(second.started());
  EXPECT_NE(second.port(), port);
}

// The page is local: compression only costs time (Brotli's slowest setting
// took a second over a large queue).
TEST_F(BinaryTest, RepliesAreNeverCompressed) {
  auto c = client();
  for (const char* path : {"/", "/api/transfer/queue", "/api/status", "/nothing"}) {
    // The request offers four encodings, so a plain reply is the server's own choice.
    auto r = c.Get(path, {{"Accept-Encoding", "gzip, deflate, br, zstd"}});
    ASSERT_TRUE(r) << path;
    EXPECT_FALSE(r->has_header("Content-Encoding")) << path << ": " << r->get_header_value("Content-Encoding");
  }
}

TEST_F(BinaryTest, OversizedBodyIsRefused) {
  auto c = client();
  // The body is 9,437,184 bytes and not valid JSON, so 413 shows that its size is judged before
  // its content.
  auto r = c.Post("/api/transfer/upload", std::string(9 * 1024 * 1024, 'x'), "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 413);
}

TEST(BinaryStart, OpensTheAppWindowThroughTheLauncher) {
  TempDir home;
  testing_support::RecordingLauncher rec;
  // Emptying MAROVANE_NO_WINDOW lets the window open. The launcher runs as a separate process,
  // hence the wait for its call below.
  RunningBinary bin({"MAROVANE_NO_WINDOW=", "MAROVANE_LAUNCHER=" + rec.program()}, home.path());
  ASSERT_TRUE(bin.started()) << bin.log();
  auto calls = rec.waitForCalls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"window", "http://127.0.0.1:" + std::to_string(bin.port()) + "/#k=" +
                                                               testing_support::kPageKey}));
}

TEST(BinaryStart, ChildrenDoNotInheritTheProgramsSecrets) {
  TempDir home, bin;
  // A launcher that keeps the environment it was started with.
  bin.write("launcher.sh",
            "#!/bin/sh\n"
            "d=\"$(dirname \"$0\")\"\n"
            "env > \"$d/.env.$$\" && mv \"$d/.env.$$\" \"$d/env.$1\"\n");
  // Without the execute permission the program could not start the script.
  std::filesystem::permissions(bin.file("launcher.sh"), std::filesystem::perms::owner_all);
  RunningBinary app({"MAROVANE_NO_WINDOW=", "MAROVANE_LAUNCHER=" + bin.file("launcher.sh"),
                     "MAROVANE_OAUTH_CLIENT_SECRET=very-secret", "MAROVANE_OAUTH_CLIENT_ID=client",
                     "KEPT_FOR_CHILDREN=1"},
                    home.path());
  ASSERT_TRUE(app.started()) << app.log();
  httplib::Client c = testing_support::pageClient(app.port());
  auto r = c.Post("/api/local/reveal?path=" + home.path(), "", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  for (const char* call : {"window", "reveal"}) {
    std::string env;
    // Waits up to 500 times 10 ms, about 5 s. The script writes to a temporary name and then
    // renames it, so the first non-empty read is the complete environment.
    for (int i = 0; i < 500 && (env = bin.read(std::string("env.") + call)).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(env.empty()) << call;
    EXPECT_EQ(env.find("very-secret"), std::string::npos) << call;
    // The prefix covers the client ID and the launcher setting as well as the secret. The next
    // check shows that the environment was filtered, not simply emptied.
    EXPECT_EQ(env.find("MAROVANE_"), std::string::npos) << call;
    EXPECT_NE(env.find("KEPT_FOR_CHILDREN=1"), std::string::npos) << call;
  }
}

// Both copies are running when the ports are compared, and with new homes neither has an earlier
// port to return to.
TEST(BinaryStart, TwoCopiesGetTwoPorts) {
  TempDir a, b;
  RunningBinary one({}, a.path()), two({}, b.path());
  ASSERT_TRUE(one.started());
  ASSERT_TRUE(two.started());
  EXPECT_NE(one.port(), two.port());
}

}  // namespace
