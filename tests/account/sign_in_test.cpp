// Sign-in: PKCE values, the authorization URL, the callback against the
// fake Google service, status and disconnect, and the real binary end to end.
#include "account/sign_in.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <regex>

#include "account/pkce.h"
#include "account/token_store.h"
#include "account_env.h"
#include "base/json_out.h"

using namespace marovane;
using account_test::PrivateKeyHome;
using testing_support::InProcessServer;
using testing_support::RunningBinary;
using testing_support::TempDir;

namespace {

// Stands in for the real launcher and records addresses instead of starting a browser. The call
// may arrive on a server thread while the test waits, so mu_ guards the list and cv_ wakes
// waitFor.
class RecordingLauncher : public platform::Launcher {
 public:
  void openAppWindow(const std::string&) override {}
  void openBrowser(const std::string& url) override {
    std::lock_guard<std::mutex> g(mu_);
    urls_.push_back(url);
    cv_.notify_all();
  }
  void reveal(const std::string&) override {}
  void open(const std::string&) override {}
  // Counts from 1: waitFor(1) returns the first address opened. After 5 seconds without it the
  // result is empty, so the caller's comparison fails instead of the test hanging.
  std::string waitFor(size_t n) {
    std::unique_lock<std::mutex> g(mu_);
    // The predicate is tested before the first sleep, so an address recorded earlier is returned
    // at once.
    cv_.wait_for(g, std::chrono::seconds(5), [&] { return urls_.size() >= n; });
    return urls_.size() >= n ? urls_[n - 1] : "";
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> urls_;
};

// 32 bytes are 256 bits, and at 6 bits a character they need 43 characters without padding. The
// same length fits a random verifier of 32 bytes and a SHA-256 challenge. regex_match has to cover
// the whole string, so longer values fail.
bool isBase64URL43(const std::string& s) { return std::regex_match(s, std::regex("[A-Za-z0-9_-]{43}")); }

TEST(Pkce, ChallengeIsS256OfVerifier) {
  // RFC 7636, appendix B.
  EXPECT_EQ(codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // The argument counts random bytes, not characters: 32 in, 43 characters out.
  std::string a = generateRandomString(32), b = generateRandomString(32);
  EXPECT_TRUE(isBase64URL43(a)) << a;
  EXPECT_TRUE(isBase64URL43(codeChallenge(a)));
  EXPECT_NE(a, b);
}

// Needs no server: the port is set by hand and shows up again in the redirect address.
TEST(Pkce, AuthorizationURLHasExactQueryOrderAndEscaping) {
  App app;
  app.config.authURL = "https://accounts.example/o/oauth2/v2/auth";
  app.config.oauthClientID = "123-abc.apps.googleusercontent.com";
  app.serverPort = 5555;
  // Compared as one string, so a reordered or differently escaped parameter fails. The colons and
  // slashes of the redirect address are percent-encoded, while "-" and "_" in the challenge and
  // state stay as they are.
  EXPECT_EQ(authorizationURL(app, "CH_-x", "ST-_y"),
            "https://accounts.example/o/oauth2/v2/auth?client_id=123-abc.apps.googleusercontent.com"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5555%2Fapi%2Foauth%2Fcallback&response_type=code"
            "&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive&code_challenge=CH_-x"
            "&code_challenge_method=S256&state=ST-_y&access_type=offline&prompt=consent");
}

// Runs the server inside the test process against the fake service. server_ is declared last and
// so destroyed first, while the fake, the launcher and the folders it was given still exist.
class SignInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test meets a null server_.
    ASSERT_TRUE(google_.started);
    server_ = std::make_unique<InProcessServer>(dir_.file("config"), account_test::configFor(google_), launcher_);
  }
  App& app() { return server_->app(); }

  // "/api/login", then the consent page; returns the callback path and query.
  std::string loginAndConsent() {
    auto c = server_->client();
    auto login = c.Post("/api/login");
    // ASSERT macros work just in functions returning void, so a failed step is reported as an
    // empty string, which the caller has to check.
    if (!login || login->status != 200) return "";
    std::string url = json::parse(login->body)["auth_url"];
    httplib::Client g("127.0.0.1", google_.port());
    auto consent = g.Get(url.substr(google_.url().size()));
    // The client does not follow redirects by default, so the 302 arrives here and the callback is
    // still unvisited when this helper returns.
    if (!consent || consent->status != 302) return "";
    std::string location = consent->get_header_value("Location");
    // Relies on the redirect address starting with appURL(); what remains goes straight to get().
    return location.substr(app().appURL().size());
  }
  httplib::Result get(const std::string& pathAndQuery) { return server_->client().Get(pathAndQuery); }
  bool connected() {
    auto r = get("/api/status");
    // A request that got no answer counts as not connected; without the check on r its body would
    // be read through a null result.
    return r && json::parse(r->body)["connected"] == true;
  }

  TempDir dir_;
  PrivateKeyHome keys_{dir_.file("data")};
  account_test::StartedGoogle google_;
  // Shared with the server, so the test can read the addresses that the server's code opened.
  std::shared_ptr<RecordingLauncher> launcher_ = std::make_shared<RecordingLauncher>();
  std::unique_ptr<InProcessServer> server_;
};

TEST_F(SignInTest, LoginOpensBrowserAndCallbackStoresTokens) {
  auto login = server_->client().Post("/api/login");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->get_header_value("Content-Type"), "application/json");
  json reply = json::parse(login->body);
  EXPECT_EQ(reply["status"], "browser_opened");
  std::string url = reply["auth_url"];
  // Waiting, not reading at once, leaves open whether the browser call comes before or after the
  // reply.
  EXPECT_EQ(launcher_->waitFor(1), url);
  // Compares the raw bytes, because parsing would hide the escaping, the key order and the closing
  // newline.
  EXPECT_EQ(login->body, encodeJSON(json{{"auth_url", url}, {"status", "browser_opened"}}) + "\n");
  // Has to be read before the callback, which empties the pending sign-in. The verifier is needed
  // further down to check the token request.
  const auto pending = app().account.pendingSignIn();
  EXPECT_TRUE(isBase64URL43(pending.state));
  EXPECT_TRUE(isBase64URL43(pending.verifier));
  // The closing "&" makes sure the whole challenge is present and not merely its beginning.
  EXPECT_NE(url.find("&code_challenge=" + codeChallenge(pending.verifier) + "&"), std::string::npos);
  const std::string verifier = pending.verifier;

  httplib::Client g("127.0.0.1", google_.port());
  auto consent = g.Get(url.substr(google_.url().size()));
  ASSERT_TRUE(consent);
  ASSERT_EQ(consent->status, 302) << consent->body;
  // The test plays the browser here and follows the redirect by hand.
  auto page = get(consent->get_header_value("Location").substr(app().appURL().size()));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200) << page->body;
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  for (const char* text :
       {"<title>Đăng nhập thành công</title>", "✓ Đăng nhập Google Drive thành công!",
        "Bạn có thể đóng tab này và quay lại cửa sổ Marovane.", "#10151a", "#5ee0b8", "#94a3b8", "1500"})
    EXPECT_NE(page->body.find(text), std::string::npos) << text;

  {
    std::lock_guard<std::mutex> lock(google_.mu);
    // rfind from position 0 is a starts-with test. The code is issued by the fake, so the body is
    // checked on either side of it.
    EXPECT_EQ(google_.lastTokenBody.rfind("client_id=test-client&client_secret=test-secret&code=", 0), 0u);
    // The verifier must be the one whose challenge went out with the login, and the redirect
    // address must repeat the one given then, port included.
    EXPECT_NE(
        google_.lastTokenBody.find("&code_verifier=" + verifier +
                                   "&grant_type=authorization_code&redirect_uri=http%3A%2F%2F127.0.0.1%3A" +
                                   std::to_string(server_->port()) + "%2Fapi%2Foauth%2Fcallback"),
        std::string::npos)
        << google_.lastTokenBody;
    ASSERT_TRUE(currentTokens(app()));
    EXPECT_EQ(currentTokens(app())->accessToken, google_.lastAccessToken);
  }
  EXPECT_TRUE(connected());
  EXPECT_FALSE(dir_.read("config/tokens.json").empty());
  // The state answered once is used up: the same answer again is refused.
  EXPECT_TRUE(app().account.pendingSignIn().state.empty());
  // The verifier goes together with the state, so neither half of the finished sign-in can be used
  // with a later answer.
  EXPECT_TRUE(app().account.pendingSignIn().verifier.empty());
}

TEST_F(SignInTest, CallbackRefusalsLeaveSignInUntouched) {
  const std::string refused = "Phiên đăng nhập không hợp lệ hoặc bị từ chối.\n";
  // Before any login in this run, with or without a state.
  for (const char* q : {"/api/oauth/callback", "/api/oauth/callback?code=x&state="}) {
    // With no login pending the stored state is empty too, so "state=" would match it in a plain
    // comparison; it must be refused all the same.
    auto r = get(q);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(r->body, refused);
  }

  std::string callback = loginAndConsent();
  ASSERT_FALSE(callback.empty());
  // Still set at this point, because loginAndConsent fetches the callback address without visiting
  // it.
  const std::string state = app().account.pendingSignIn().state;
  std::string otherState = state;
  // Swaps the last character for another valid one, so the state keeps its length and alphabet and
  // differs in its value alone.
  otherState.back() = otherState.back() == 'A' ? 'B' : 'A';
  std::smatch m;
  // The genuine code is needed so that the first query below is wrong in nothing but its state.
  ASSERT_TRUE(std::regex_search(callback, m, std::regex("code=([^&]+)")));
  const std::string code = m[1];
  // A good code with the wrong state, then the right state with the code missing, then with the
  // code empty.
  for (const std::string& q :
       {"/api/oauth/callback?code=" + code + "&state=" + otherState, "/api/oauth/callback?state=" + state,
        "/api/oauth/callback?code=&state=" + state}) {
    auto r = get(q);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << q;
    EXPECT_EQ(r->body, refused);
  }
  // The user declines on Google's page.
  {
    // The lock ends with this block, before loginAndConsent sends the fake a request; held longer,
    // it could block the fake's own handler.
    std::lock_guard<std::mutex> lock(google_.mu);
    google_.refuseAuthorization = true;
  }
  std::string declined = loginAndConsent();
  // Declining still ends in a redirect to the callback, with an error in place of a code, so the
  // helper returns a usable path.
  EXPECT_NE(declined.find("error=access_denied"), std::string::npos);
  auto r = get(declined);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(r->body, refused);

  std::lock_guard<std::mutex> lock(google_.mu);
  // None of the refused callbacks got as far as the token endpoint, not even those that carried
  // the right state.
  EXPECT_EQ(google_.tokenRequests, 0);
  EXPECT_FALSE(currentTokens(app()));
}

TEST_F(SignInTest, TokenEndpointFailuresAnswerInTheTab) {
  // The status is the one the browser tab receives, not the one Google sent: a 500 from Google is
  // answered with 400, and an unreadable 200 with 500.
  struct Case {
    const char* name;
    fake::Fault fault;
    bool unreachable;
    int status;
    std::string body;  // prefix of the reply
  } cases[] = {
      {"server error", account_test::statusFault(500, "backend down"), false, 400,
       "Google từ chối đăng nhập: backend down\n"},
      {"refused with text", account_test::statusFault(400, "{\"error\": \"invalid_grant\"}"), false, 400,
       "Google từ chối đăng nhập: {\"error\": \"invalid_grant\"}\n"},
      {"unreadable 200", account_test::statusFault(200, "{\"access_token\": 7}"), false, 500,
       "Không đọc được token từ Google.\n"},
      // Last: the address changes only once a callback has read the old one.
      {"unreachable", {}, true, 500, "Lỗi kết nối tới máy chủ Google: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
#if defined(__SANITIZE_THREAD__)
    // The last callback's read of the address is ordered before this change
    // only through the socket, which the thread checker cannot see.
    if (c.unreachable) continue;
#endif
    // A new login gives each row its own state and code, so no row depends on how the one before
    // it ended.
    std::string callback = loginAndConsent();
    ASSERT_FALSE(callback.empty());
    google_.clearFaults();
    if (c.fault.status) google_.addFault(c.fault);
    // Set while no request runs: the callback comes after it. Taking the
    // sign-in's lock after the write shows that order to the thread checker,
    // as the callback takes it before it reads the address.
    const std::string address = c.unreachable ? "http://127.0.0.1:1/token" : google_.url() + "/token";
    // The first three rows find the fake's address already in place and write nothing; the
    // "unreachable" row is the one that changes it.
    if (app().config.tokenURL != address) {
      app().config.tokenURL = address;
      app().account.pendingSignIn();
    }
    auto r = get(callback);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->body.substr(0, c.body.size()), c.body) << r->body;
    // A reply exactly as long as the prefix passes, as it must where the prefix is the whole body.
    EXPECT_GT(r->body.size(), c.body.size() - 1);
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_FALSE(currentTokens(app()));
  }
}

TEST_F(SignInTest, StatusIsTheSameForAnyMethodAndDisconnectAlwaysSucceeds) {
  auto c = server_->client();
  // The full body is fixed here, so this text has to change along with the program's version, and
  // it expects an amd64 Linux build.
  const std::string signedOut =
      "{\"arch\":\"amd64\",\"client_id\":\"test-client\",\"connected\":false,\"os\":\"linux\",\"version\":"
      "\"0.2.7\"}\n";
  for (const char* method : {"GET", "POST"}) {
    auto r = std::string(method) == "GET" ? c.Get("/api/status") : c.Post("/api/status");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, signedOut);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  }
  // Nobody is signed in during these calls, and they still report success.
  for (const char* method : {"GET", "POST"}) {
    auto r = std::string(method) == "GET" ? c.Get("/api/disconnect") : c.Post("/api/disconnect");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "{\"success\":true}\n");
  }

  // Has neither an expiry nor a refresh token, so a status check that looked at either would
  // report it as not connected.
  TokenData expired;
  expired.accessToken = "a";
  ASSERT_TRUE(saveTokens(app(), expired).ok());
  EXPECT_TRUE(connected());  // expiry is not considered
  ASSERT_TRUE(c.Post("/api/disconnect"));
  EXPECT_FALSE(connected());
  // The sign-in has to leave the disk as well; otherwise the next start would restore it.
  EXPECT_TRUE(dir_.read("config/tokens.json").empty());
}

// Runs the real program as its own process, set up through environment variables alone. With
// /bin/true as the launcher, no browser opens and the test walks through the consent itself.
TEST(SignInBinary, SignsInEndToEndAndRestoresAtNextStart) {
  TempDir home;
  fake::FakeGoogle google;
  ASSERT_TRUE(google.start());
  std::vector<std::string> env = {"MAROVANE_OAUTH_CLIENT_ID=test-client",
                                  "MAROVANE_OAUTH_CLIENT_SECRET=test-secret",
                                  "MAROVANE_AUTH_URL=" + google.url() + "/o/oauth2/v2/auth",
                                  "MAROVANE_TOKEN_URL=" + google.url() + "/token",
                                  "MAROVANE_DRIVE_API=" + google.url(),
                                  "MAROVANE_LAUNCHER=/bin/true"};
  std::string accessToken;
  {
    // Lives in its own block, so that the first run is over before the second one starts on the
    // same home folder.
    RunningBinary bin(env, home.path());
    ASSERT_TRUE(bin.started()) << bin.log();
    httplib::Client c = testing_support::pageClient(bin.port());
    auto login = c.Post("/api/login");
    ASSERT_TRUE(login);
    std::string url = json::parse(login->body)["auth_url"];
    // Also a precondition for the substr below, which cuts off the fake's origin by length without
    // looking at it.
    ASSERT_EQ(url.rfind(google.url() + "/o/oauth2/v2/auth?", 0), 0u) << url;
    httplib::Client g("127.0.0.1", google.port());
    auto consent = g.Get(url.substr(google.url().size()));
    ASSERT_TRUE(consent);
    std::string location = consent->get_header_value("Location");
    const std::string own = "http://127.0.0.1:" + std::to_string(bin.port());
    // The redirect must name the port this run listens on, since the program is not given one by
    // the test.
    ASSERT_EQ(location.rfind(own + "/api/oauth/callback?", 0), 0u) << location;
    auto page = c.Get(location.substr(own.size()));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200) << page->body;
    EXPECT_NE(page->body.find("Đăng nhập Google Drive thành công!"), std::string::npos);

    auto status = c.Get("/api/status");
    ASSERT_TRUE(status);
    EXPECT_EQ(json::parse(status->body)["connected"], true);
    {
      std::lock_guard<std::mutex> lock(google.mu);
      accessToken = google.lastAccessToken;
    }
    std::string file = home.read("AppData/Marovane/tokens.json");
    EXPECT_FALSE(file.empty());
    // The token must not be readable in the file, which shows that the stored form is protected in
    // the real program too.
    EXPECT_EQ(file.find(accessToken), std::string::npos);
    std::string log = bin.log();
    for (const std::string& secret : {accessToken, std::string("test-secret"), std::string("1//refresh")})
      EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
  // With the old log left in place, the first run's port could be taken for the second's.
  std::remove(home.file("marovane.log").c_str());  // the port is read from the log
  RunningBinary again(env, home.path());
  ASSERT_TRUE(again.started());
  // No login happens in this run, so the sign-in can come from nowhere but the files in the home
  // folder.
  EXPECT_NE(again.log().find("[Marovane] Đã khôi phục phiên đăng nhập Google Drive."), std::string::npos);
  httplib::Client c = testing_support::pageClient(again.port());
  auto status = c.Get("/api/status");
  ASSERT_TRUE(status);
  EXPECT_EQ(json::parse(status->body)["connected"], true);
}

}  // namespace
