// The update check: version order, the download address rule, and the
// check against the fake manifest host.
#include <gtest/gtest.h>

#include <condition_variable>

#include "api/wire.h"
#include "fake/fake_google.h"
#include "support/test_support.h"
#include "update/download_address.h"
#include "update/update_check.h"
#include "update/version.h"

using namespace marovane;
using testing_support::InProcessServer;
using testing_support::TempDir;

namespace {

TEST(UpdateVersion, ComparesDottedPartsAsIntegers) {
  struct Case {
    const char* latest;
    bool newer;
  } cases[] = {
      {"0.2.8", true},
      {"0.3", true},
      {"0.2.7.1", true},
      {"0.2.10", true},
      {"1.0-beta", true},
      {"v0.3.0", true},
      {"0.2.+8", true},
      {"1", true},
      {"0.2.7", false},
      {"0.2.7.0", false},
      {"0.2.6", false},
      {"0.1.99", false},
      {"", false},
      {"v1.0", false},
      {"0.2.-8", false},
      {"0.2.7.-1", false},
      {"0..8", false},
      {"0.2.x", false},
      {" 1", false},
      {"99999999999999999999", true},
      {"-99999999999999999999", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isNewerVersion(c.latest, "0.2.7"), c.newer) << c.latest;
  // Overflowing parts count as the 64-bit limits, so they still order.
  EXPECT_FALSE(isNewerVersion("99999999999999999999", "9223372036854775807"));
  // Two neighbours at the upper limit must still be told apart, which a comparison through
  // floating point would not do.
  EXPECT_TRUE(isNewerVersion("9223372036854775807", "9223372036854775806"));
  // The overflowing value stops at the lower limit and so equals it, and an equal version is not
  // newer. The next line compares it with a value one above that limit.
  EXPECT_FALSE(isNewerVersion("-99999999999999999999", "-9223372036854775808"));
  EXPECT_TRUE(isNewerVersion("-9223372036854775807", "-99999999999999999999"));
}

TEST(UpdateAddress, OnlyHttpsOnTheUpdateHostIsOpened) {
  struct Case {
    const char* address;
    const char* host;
    bool ok;
  } cases[] = {
      {"https://updates.example/marovane/download", "updates.example", true},
      {"HTTPS://updates.example/x", "updates.example", true},
      {"https://updates.example", "updates.example", true},
      {"https://updates.example?v=1#top", "updates.example", true},
      {"https://user:pw@updates.example/x", "updates.example", true},
      {"http://updates.example/x", "updates.example", false},
      {"https://other.example/x", "updates.example", false},
      {"https://updates.example:443/x", "updates.example", false},
      {"https://UPDATES.example/x", "updates.example", false},
      {"https://updates.example.evil.example/x", "updates.example", false},
      {"https://updates.example@evil.example/x", "updates.example", false},
      {"https://evil.example\\@updates.example/x", "updates.example", false},
      {"https://updates.example/%zz", "updates.example", false},
      {"https://updates.example/a b", "updates.example", false},
      {"//updates.example/x", "updates.example", false},
      {"https:updates.example/x", "updates.example", false},
      {"javascript:alert(1)//updates.example", "updates.example", false},
      {"", "updates.example", false},
      {"https://updates.example/x", "", false},
      {"https://127.0.0.1:8080/x", "127.0.0.1:8080", true},
      {"https://127.0.0.1/x", "127.0.0.1:8080", false},
      {"https://127.0.0.1:8081/x", "127.0.0.1:8080", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isAcceptableDownloadAddress(c.address, c.host), c.ok) << c.address << " on " << c.host;
  // The scheme is dropped and the port kept, which gives the form the rule above compares with.
  EXPECT_EQ(updateHostOf("https://updates.example"), "updates.example");
  EXPECT_EQ(updateHostOf("http://127.0.0.1:8080"), "127.0.0.1:8080");
  EXPECT_EQ(updateHostOf(""), "");
}

// Stands in for the desktop, so that no browser is started by a test. The lock is needed because
// the server handles a request on a thread other than the one that reads the list.
class RecordingLauncher : public platform::Launcher {
 public:
  void openAppWindow(const std::string&) override {}
  void openBrowser(const std::string& url) override {
    std::lock_guard<std::mutex> g(mu);
    opened.push_back(url);
  }
  void reveal(const std::string&) override {}
  void open(const std::string&) override {}
  // Gives back a copy taken under the lock, so the caller can compare it without holding the
  // mutex.
  std::vector<std::string> openedSoFar() {
    std::lock_guard<std::mutex> g(mu);
    return opened;
  }
  std::mutex mu;
  std::vector<std::string> opened;
};

// Starts the fake while the fixture's members are being built. A constructor cannot return the
// result, so it is kept in started for SetUp to assert.
struct StartedGoogle : fake::FakeGoogle {
  StartedGoogle() { started = start(); }
  bool started = false;
};

class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(google_.started);
    app_.config.updateURL = google_.url();
    app_.http = makeCurlClient();
  }
  // Status, body and delay change together under the fake's lock, so a request never sees half of
  // a new setting. A call without a delay also clears an earlier one.
  void serve(int status, const std::string& body, long delayMs = 0) {
    std::lock_guard<std::mutex> g(google_.mu);
    google_.manifestStatus = status;
    google_.manifestBody = body;
    google_.manifestDelayMs = delayMs;
  }
  // The address says https although the fake is reached by http. That does no harm, as these tests
  // compare or record the page address and do not load it; the host and port must be the fake's to
  // pass the address rule.
  std::string downloadPage() { return "https://" + updateHostOf(google_.url()) + "/marovane/download"; }
  // The Windows entry has a higher version and a foreign host, so a check that read the wrong
  // platform's entry would not give the expected answer.
  std::string manifest(const std::string& version, const std::string& url) {
    return json{{"linux", {{"version", version}, {"url", url}}},
                {"windows", {{"version", "9.9.9"}, {"url", "https://elsewhere.example/"}}},
                {"notes", "Sửa lỗi & nhanh hơn"}}
        .dump();
  }

  StartedGoogle google_;
  App app_;
};

TEST_F(UpdateCheckTest, NewerReleaseForThisPlatformIsOffered) {
  serve(200, manifest("0.2.8", downloadPage()));
  EXPECT_EQ(updateCheckJSON(checkForUpdate(app_)), (json{{"available", true},
                                        {"current", "0.2.7"},
                                        {"notes", "Sửa lỗi & nhanh hơn"},
                                        {"url", downloadPage()},
                                        {"version", "0.2.8"}}));
  // Held to the end of the test, because headers below is a reference into the fake's own state
  // and not a copy.
  std::lock_guard<std::mutex> g(google_.mu);
  const auto& headers = google_.manifestRequestHeaders;
  // Looks before it reads: a header that was not sent gives an empty string, and the comparison
  // fails with a message instead of following an end iterator.
  auto header = [&](const char* k) { return headers.count(k) ? headers.find(k)->second : std::string(); };
  EXPECT_EQ(header("User-Agent"), "Marovane-Linux/0.2.7");
  EXPECT_EQ(header("Cache-Control"), "no-cache");
  EXPECT_EQ(kUpdateCheckLimit, std::chrono::seconds(15));
}

// Apart from the bodies that are no usable manifest, each row spoils one thing in an offer that
// would otherwise pass, so the row names the cause. The two error statuses even carry a good
// manifest, which must be ignored.
TEST_F(UpdateCheckTest, EveryFailureReadsAsNoUpdate) {
  struct Case {
    const char* name;
    int status;
    std::string body;
  } cases[] = {
      {"not found", 404, manifest("0.2.8", downloadPage())},
      {"server error", 500, manifest("0.2.8", downloadPage())},
      {"same version", 200, manifest("0.2.7", downloadPage())},
      {"plain http page", 200, manifest("0.2.8", "http://" + updateHostOf(google_.url()) + "/d")},
      {"other host", 200, manifest("0.2.8", "https://evil.example/d")},
      {"garbage", 200, "<html>"},
      {"wrong shape", 200, R"({"linux": "0.2.8"})"},
      {"no release for this platform", 200, R"({"windows": {"version": "0.2.8", "url": "x"}})"},
      {"empty", 200, ""},
  };
  // The whole answer is compared, so a failure that let notes, an address or a reason through
  // would be noticed.
  const json none = {{"available", false}, {"current", "0.2.7"}};
  for (const auto& c : cases) {
    serve(c.status, c.body);
    EXPECT_EQ(updateCheckJSON(checkForUpdate(app_)), none) << c.name;
  }
}

TEST_F(UpdateCheckTest, SlowManifestIsGivenUpAtTheLimit) {
  // The manifest itself is a valid offer, so only the limit can turn it into no update: the fake
  // waits 600 ms, and the check is given 100.
  serve(200, manifest("0.2.8", downloadPage()), 600);
  EXPECT_EQ(updateCheckJSON(checkForUpdate(app_, std::chrono::milliseconds(100))),
            (json{{"available", false}, {"current", "0.2.7"}}));
}

TEST_F(UpdateCheckTest, NoUpdateHostMeansNoRequestAndNoOpen) {
  TempDir dir;
  marovane::Config config;  // no update host
  auto launcher = std::make_shared<RecordingLauncher>();
  InProcessServer server(dir.path(), config, launcher);
  auto c = server.client();
  auto r = c.Get("/api/update/check");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "{\"available\":false,\"current\":\"0.2.7\"}\n");
  // One address is well formed and one is missing. With no update host there is nothing to match,
  // so both get the same 400 and never reach the launcher.
  for (const char* q : {"/api/update/open?url=https%3A%2F%2Fupdates.example%2F", "/api/update/open"}) {
    auto o = c.Post(q);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->status, 400);
    EXPECT_EQ(o->body, "Link không hợp lệ\n");
  }
  EXPECT_TRUE(launcher->openedSoFar().empty());
  EXPECT_TRUE(google_.requests().empty());
}

TEST_F(UpdateCheckTest, OpenPassesAnAcceptableAddressOnAsWritten) {
  TempDir dir;
  marovane::Config config;
  config.updateURL = google_.url();
  auto launcher = std::make_shared<RecordingLauncher>();
  InProcessServer server(dir.path(), config, launcher);
  auto c = server.client();

  serve(200, manifest("0.3", downloadPage()));
  auto check = c.Post("/api/update/check");
  ASSERT_TRUE(check);
  EXPECT_EQ(json::parse(check->body)["available"], true);

  // The scheme is in capitals to show that the address is checked but not rewritten: the launcher
  // must receive this very string.
  const std::string upper = "HTTPS://" + updateHostOf(google_.url()) + "/marovane/download?v=0.3";
  // Encoded so that the "?" and "=" of the address stay inside the url parameter and are not read
  // as part of the request's own query.
  auto ok = c.Post("/api/update/open?url=" + httplib::detail::encode_query_param(upper));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->body, "{\"success\":true}\n");
  auto bad = c.Post("/api/update/open?url=" + httplib::detail::encode_query_param("https://evil.example/"));
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  // Comparing the full list also proves that the refused address was not opened.
  EXPECT_EQ(launcher->openedSoFar(), std::vector<std::string>{upper});
}

}  // namespace
