// getValidAccessToken: the expiry margin and renewal against the fake.
#include "account/access_token.h"

#include <gtest/gtest.h>

#include <thread>

#include "account/token_endpoint.h"
#include "account/token_store.h"
#include "account_env.h"
#include "base/json_out.h"

using namespace marovane;
using account_test::PrivateKeyHome;
using testing_support::TempDir;

namespace {

// Member order matters here: dir_ comes first because the key home and the App take their paths
// from it, and google_ comes before t_ because configFor reads the fake's address.
class AccessTokenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(google_.started);
    {
      // The fake already serves at this point, so its fields are touched under its mutex.
      std::lock_guard<std::mutex> g(google_.mu);
      // The same client ID appears in configFor and in signIn, so the default refresh token
      // belongs to the client that renews it.
      google_.refreshTokens["1//known"] = "test-client";
    }
  }

  // Signs in with a token that expires `left` after the test clock's now.
  void signIn(std::chrono::seconds left, const std::string& refresh = "1//known") {
    // Stores the record directly instead of walking through a login, so the request counts in the
    // tests reflect renewals alone.
    TokenData t;
    t.accessToken = "old-access";
    t.refreshToken = refresh;
    t.expiresAt = t_.clock->now + left;
    t.clientID = "test-client";
    // A failing ASSERT leaves signIn but not the test that called it; that test runs on with the
    // failure recorded.
    ASSERT_TRUE(saveTokens(t_.app, t).ok());
  }
  int tokenRequests() {
    std::lock_guard<std::mutex> g(google_.mu);
    return google_.tokenRequests;
  }
  // Judges by content, so an empty file counts as absent too.
  bool fileExists() { return !dir_.read("config/tokens.json").empty(); }

  TempDir dir_;
  PrivateKeyHome keys_{dir_.file("data")};
  account_test::StartedGoogle google_;
  account_test::TestApp t_{dir_.file("config"), account_test::configFor(google_)};
};

// The still clock makes the edge exact: with 61 seconds left the stored token is returned, with 60
// it is renewed.
TEST_F(AccessTokenTest, RenewsOnlyWhenWithinSixtySecondsOfExpiry) {
  struct Case {
    int left;
    bool renews;
  } cases[] = {{3600, false}, {61, false}, {60, true}, {59, true}, {0, true}, {-3600, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left);
    signIn(std::chrono::seconds(c.left));
    // The fake's counter runs on through the loop, so each case measures the difference it causes.
    int before = tokenRequests();
    std::string token;
    ASSERT_TRUE(getValidAccessToken(t_.app, token).ok());
    EXPECT_EQ(tokenRequests() - before, c.renews ? 1 : 0);
    EXPECT_EQ(token == "old-access", !c.renews);
  }
}

TEST_F(AccessTokenTest, RenewalStoresNewTokenAndExpiryKeepingRefreshToken) {
  // Ten seconds lie inside the sixty-second margin, so the next call has to renew.
  signIn(std::chrono::seconds(10));
  std::string token;
  ASSERT_TRUE(getValidAccessToken(t_.app, token).ok());
  {
    std::lock_guard<std::mutex> g(google_.mu);
    EXPECT_EQ(token, google_.lastAccessToken);
    // Comparing the whole body pins the parameter order as well as the escaping: both slashes of
    // "1//known" become %2F.
    EXPECT_EQ(google_.lastTokenBody,
              "client_id=test-client&client_secret=test-secret&grant_type=refresh_token&refresh_token=1%2F%"
              "2Fknown");
  }
  auto record = currentTokens(t_.app);
  // Exact equality is possible because the clock does not move between the renewal and this line.
  EXPECT_EQ(record->expiresAt, t_.clock->now + std::chrono::seconds(3599));
  EXPECT_EQ(record->refreshToken, "1//known");

  // A second App on the same folder shares no memory with the first, so what it reports must have
  // come from the file.
  account_test::TestApp reloaded(dir_.file("config"), {});
  loadSavedTokens(reloaded.app);
  ASSERT_TRUE(currentTokens(reloaded.app));
  EXPECT_EQ(currentTokens(reloaded.app)->accessToken, token);
  EXPECT_EQ(currentTokens(reloaded.app)->refreshToken, "1//known");

  // The renewed token is used without another request.
  std::string again;
  // The new expiry is 3599 seconds away, far outside the margin, so the total stays at one
  // request.
  ASSERT_TRUE(getValidAccessToken(t_.app, again).ok());
  EXPECT_EQ(again, token);
  EXPECT_EQ(tokenRequests(), 1);
}

// Only a refusal signs out; a failing server or network keeps the sign-in.
TEST_F(AccessTokenTest, RenewalFailures) {
  // The error is compared as a prefix, which lets the "no answer" row omit the transport's own
  // wording. The keeps field covers both the record in memory and the file.
  struct Case {
    const char* name;
    fake::Fault fault;
    bool unreachable;
    std::string error;
    ErrorKind kind;
    bool keeps;
  } cases[] = {
      {"refused 400", account_test::statusFault(400, R"({"error":"invalid_grant"})"), false,
       "Google từ chối gia hạn phiên. Vui lòng đăng nhập lại.", ErrorKind::SignedOut, false},
      {"refused 401", account_test::statusFault(401), false,
       "Google từ chối gia hạn phiên. Vui lòng đăng nhập lại.", ErrorKind::SignedOut, false},
      {"server error 503", account_test::statusFault(503), false,
       "Lỗi mạng khi gia hạn token: Google trả mã 503", ErrorKind::Network, true},
      {"server error 500", account_test::statusFault(500), false,
       "Lỗi mạng khi gia hạn token: Google trả mã 500", ErrorKind::Network, true},
      {"rate limited 429", account_test::statusFault(429), false,
       "Lỗi mạng khi gia hạn token: Google trả mã 429", ErrorKind::Network, true},
      {"unreadable 200", account_test::statusFault(200, "<html>"), false, "Không đọc được token từ Google.",
       ErrorKind::BadInput, true},
      {"200 without token", account_test::statusFault(200, R"({"expires_in": 3599})"), false,
       "Không đọc được token từ Google.", ErrorKind::BadInput, true},
      {"token with CR LF", account_test::statusFault(200, R"({"access_token":"ya29.a\r\nX-Evil: 1"})"), false,
       "Không đọc được token từ Google.", ErrorKind::BadInput, true},
      {"token with a blank", account_test::statusFault(200, R"({"access_token":"ya29 a"})"), false,
       "Không đọc được token từ Google.", ErrorKind::BadInput, true},
      {"no answer", {}, true, "Lỗi mạng khi gia hạn token: ", ErrorKind::Network, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Signs in again in each round, because a refusal in an earlier row has removed the record and
    // the file.
    signIn(std::chrono::seconds(0));
    google_.clearFaults();
    if (c.fault.status) google_.addFault(c.fault);
    // Port 1 on the loopback address stands for a server that cannot be reached. Other rows put
    // the fake's address back, whatever the order of the cases.
    t_.app.config.tokenURL = c.unreachable ? "http://127.0.0.1:1/token" : google_.url() + "/token";

    // Starts non-empty to show that a failure clears the output instead of leaving an old value
    // for the caller to use.
    std::string token = "stale";
    Error err = getValidAccessToken(t_.app, token);
    EXPECT_TRUE(token.empty());
    EXPECT_EQ(err.message().substr(0, c.error.size()), c.error);
    EXPECT_EQ(err.kind(), c.kind);
    EXPECT_EQ(currentTokens(t_.app) != nullptr, c.keeps);
    EXPECT_EQ(fileExists(), c.keeps);
    // Checks the pointer again, since a failed EXPECT above does not stop the test and a null
    // record must not be dereferenced.
    if (c.keeps && currentTokens(t_.app)) {
      EXPECT_EQ(currentTokens(t_.app)->accessToken, "old-access");
    }
  }
}

// "=" is accepted as trailing padding after at least one other character, so "abc==" passes while
// "==" and "a=b" do not. The NUL case passes its length, as a plain literal would end at "a".
TEST(BearerToken, OnlyTheB64TokenAlphabet) {
  struct Case {
    std::string token;
    bool ok;
  } cases[] = {
      {"ya29.a0AfB_byC-9~x+y/z", true}, {"abc==", true}, {"A", true},
      {"", false}, {"==", false}, {"a=b", false}, {"a b", false}, {"a\r\nX-Evil: 1", false},
      {"a\n", false}, {std::string("a\0b", 3), false}, {"tõken", false}, {"a,b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isBearerToken(c.token), c.ok) << c.token;
}

// The expiry is an hour away, so no renewal replaces the bad token; the check has to happen on the
// path that hands out a stored one. A CR LF in it would start a new header line in a request.
TEST_F(AccessTokenTest, SavedTokenOutsideTheAlphabetIsNotSent) {
  TokenData t;
  t.accessToken = "old\r\nX-Evil: 1";
  t.refreshToken = "1//known";
  t.expiresAt = t_.clock->now + std::chrono::hours(1);
  t.clientID = "test-client";
  ASSERT_TRUE(saveTokens(t_.app, t).ok());
  std::string token = "stale";
  Error err = getValidAccessToken(t_.app, token);
  EXPECT_EQ(err.message(), "Token đã lưu không hợp lệ. Vui lòng kết nối lại.");
  EXPECT_TRUE(token.empty());
}

TEST_F(AccessTokenTest, SignedOutAndDeadRecordNeedNoRequest) {
  std::string token;
  EXPECT_EQ(getValidAccessToken(t_.app, token).message(), "Chưa kết nối tài khoản Google Drive.");
  EXPECT_TRUE(getValidAccessToken(t_.app, token).isSignedOut());
  // Expired and without a refresh token, the record leaves nothing to renew with.
  signIn(std::chrono::seconds(-1), "");
  EXPECT_EQ(getValidAccessToken(t_.app, token).message(), "Phiên đăng nhập hết hạn. Vui lòng kết nối lại.");
  EXPECT_TRUE(getValidAccessToken(t_.app, token).isSignedOut());
  EXPECT_TRUE(currentTokens(t_.app));  // a dead record stays in force
  EXPECT_EQ(tokenRequests(), 0);
}

TEST_F(AccessTokenTest, ConcurrentCallersShareOneRenewal) {
  signIn(std::chrono::seconds(0));
  google_.addFault(account_test::delayFault(100));  // let the callers pile up
  std::vector<std::thread> callers;
  std::vector<std::string> tokens(4);
  // Capturing tok by reference binds to the vector element itself. The vector has its full size
  // before the first thread starts, so no element moves while the threads write.
  for (auto& tok : tokens) callers.emplace_back([&] { EXPECT_TRUE(getValidAccessToken(t_.app, tok).ok()); });
  for (auto& th : callers) th.join();
  EXPECT_EQ(tokenRequests(), 1);
  for (const auto& tok : tokens) EXPECT_EQ(tok, tokens[0]);
  EXPECT_NE(tokens[0], "old-access");
}

TEST_F(AccessTokenTest, DisconnectDuringRenewalIsNotUndone) {
  signIn(std::chrono::seconds(0));
  // The delay holds the token answer back long enough for clearTokens to run while the renewal is
  // still under way. The polling below gives up after about 2 seconds, 400 rounds of 5 ms.
  google_.addFault(account_test::delayFault(300));
  // The result is ignored, because the test is about what remains stored and not about what this
  // caller receives.
  std::thread caller([&] {
    std::string token;
    (void)getValidAccessToken(t_.app, token);
  });
  // Wait until the renewal request is at the fake, then sign out.
  for (int i = 0; i < 400 && google_.requests().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  clearTokens(t_.app);
  // The checks must wait for the renewal to finish; before that, a token written back late would
  // go unnoticed.
  caller.join();
  EXPECT_FALSE(currentTokens(t_.app));
  EXPECT_FALSE(fileExists());
}

}  // namespace
