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

// Gives each test its own process and home directory. home_ is declared before bin_ and so
// destroyed after it: the directory outlives the RunningBinary that uses it.
class BinaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = std::make_unique<RunningBinary>(std::vector<std::string>{}, home_.path());
    // A fatal failure in SetUp keeps the test body from running, so the tests can use bin_->port()
    // unchecked.
    ASSERT_TRUE(bin_->started()) << bin_->log();
  }
  httplib::Client client() { return httplib::Client("127.0.0.1", bin_->port()); }
  TempDir home_;
  std::unique_ptr<RunningBinary> bin_;
};

TEST_F(BinaryTest, LogsStartAndServesThePage) {
  // Local date and time, then the text; each line exactly once.
  const std::string stamp = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )";
  // regex_match must cover the whole log, so one extra or repeated line fails. The version is
  // spelled out in the pattern and has to change together with the program's.
  const std::regex want(stamp + R"(\[Marovane for Linux\] Khởi động phiên bản v0\.2\.7\.\.\.\n)" + stamp +
                        R"(\[Marovane for Linux\] Server hoạt động tại: http://127\.0\.0\.1:)" +
                        std::to_string(bin_->port()) + "\n");
  EXPECT_TRUE(std::regex_match(bin_->log(), want)) << bin_->log();

  auto c = client();
  auto page = c.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page->get_header_value("X-Frame-Options"), "DENY");
  EXPECT_NE(page->body.find("<html"), std::string::npos);

  // The client does not follow redirects by default, so the 301 itself is seen here.
  auto redirect = c.Get("/index.html");
  ASSERT_TRUE(redirect);
  EXPECT_EQ(redirect->status, 301);
  EXPECT_EQ(redirect->get_header_value("Location"), "./");

  for (const char* path : {"/nothing", "/api/unknown", "/api/status/extra"}) {
    auto r = c.Post(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404) << path;
    EXPECT_EQ(r->body, "404 page not found\n");
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  }
}

TEST_F(BinaryTest, GuardRefusesForeignHostOriginAndSite) {
  const std::string own = "http://127.0.0.1:" + std::to_string(bin_->port());
  struct Case {
    httplib::Headers headers;
    // 403 means the guard refused; 200 stands for any other status, since the check below folds
    // them together.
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
    // Only the guard is under test, so whatever the queue route itself answers, short of 403,
    // counts as let through.
    EXPECT_EQ(r->status == 403 ? 403 : 200, tc.want) << (tc.headers.empty() ? "" : tc.headers.begin()->second);
  }
  // The OAuth redirect comes from Google's page in the browser.
  auto cb = c.Get("/api/oauth/callback", {{"Sec-Fetch-Site", "cross-site"}});
  // The same header gets 403 in the table above. The call carries no query, so an error status
  // other than 403 is fine here.
  ASSERT_TRUE(cb);
  EXPECT_NE(cb->status, 403);
}

TEST_F(BinaryTest, OversizedBodyIsRefused) {
  auto c = client();
  // 9 * 1024 * 1024 is 9,437,184 bytes. The body is not JSON either, so the 413 has to come from
  // its size and not from parsing.
  auto r = c.Post("/api/transfer/upload", std::string(9 * 1024 * 1024, 'x'), "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 413);
}

TEST(BinaryStart, OpensTheAppWindowThroughTheLauncher) {
  TempDir home;
  testing_support::RecordingLauncher rec;
  // The recorder takes the launcher's place and keeps the arguments of each call: the word
  // "window", then the address with the port really bound.
  RunningBinary bin({"MAROVANE_NO_WINDOW=", "MAROVANE_LAUNCHER=" + rec.program()}, home.path());
  ASSERT_TRUE(bin.started()) << bin.log();
  auto calls = rec.waitForCalls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"window", "http://127.0.0.1:" + std::to_string(bin.port())}));
}

TEST(BinaryStart, ChildrenDoNotInheritTheProgramsSecrets) {
  TempDir home, bin;
  // A launcher that keeps the environment it was started with.
  bin.write("launcher.sh",
            "#!/bin/sh\n"
            "d=\"$(dirname \"$0\")\"\n"
            "env > \"$d/.env.$$\" && mv \"$d/.env.$$\" \"$d/env.$1\"\n");
  // The script must be executable to be started. It writes to a dot file named by its process ID
  // and then renames it, so the loop below never reads a half-written env.window or env.reveal.
  std::filesystem::permissions(bin.file("launcher.sh"), std::filesystem::perms::owner_all);
  RunningBinary app({"MAROVANE_NO_WINDOW=", "MAROVANE_LAUNCHER=" + bin.file("launcher.sh"),
                     "MAROVANE_OAUTH_CLIENT_SECRET=very-secret", "MAROVANE_OAUTH_CLIENT_ID=client",
                     "KEPT_FOR_CHILDREN=1"},
                    home.path());
  ASSERT_TRUE(app.started()) << app.log();
  httplib::Client c("127.0.0.1", app.port());
  // Causes the second launcher call, whose first argument names the file env.reveal; the first
  // call, "window", comes from start-up.
  auto r = c.Post("/api/local/reveal?path=" + home.path(), "", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  for (const char* call : {"window", "reveal"}) {
    std::string env;
    // The launcher runs on its own time, so this polls up to 500 times 10 ms, about 5 seconds, for
    // each file.
    for (int i = 0; i < 500 && (env = bin.read(std::string("env.") + call)).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(env.empty()) << call;
    EXPECT_EQ(env.find("very-secret"), std::string::npos) << call;
    // The prefix also covers the client ID and the launcher setting, not just the secret. The next
    // check shows that the rest of the environment is still passed on.
    EXPECT_EQ(env.find("MAROVANE_"), std::string::npos) << call;
    EXPECT_NE(env.find("KEPT_FOR_CHILDREN=1"), std::string::npos) << call;
  }
}

TEST(BinaryStart, TwoCopiesGetTwoPorts) {
  TempDir a, b;
  // Both run at the same time with separate homes, so the second has to find a port the first does
  // not hold.
  RunningBinary one({}, a.path()), two({}, b.path());
  ASSERT_TRUE(one.started());
  ASSERT_TRUE(two.started());
  EXPECT_NE(one.port(), two.port());
}

}  // namespace
