// The one Drive request function: what it sends, and the text of every way
// it can fail.
#include <thread>

#include "account/access_token.h"
#include "drive/drive.h"
#include "drive/drive_fixture.h"

using namespace marovane;
using drive_test::DriveTest;
using drive_test::requestTo;

namespace {

std::string aboutURL(App& app) { return driveURL(app, "/drive/v3/about", {{"fields", "user"}}); }

TEST_F(DriveTest, FailingRepliesBecomeTheUsersSentence) {
  const std::string html = "<html><body><h1>502 Bad Gateway</h1></body></html>";
  // The wanted text is the document's message if it has one, otherwise the body with the white
  // space around it trimmed. An empty body leaves the sentence ending after the colon.
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool emptyBody;
    std::string contentType;
    std::string want;
  } cases[] = {
      {"drive error document", 404, fake::driveErrorBody(404, "File not found: x."), false,
       "application/json", "Google Drive báo lỗi 404: File not found: x."},
      {"html page trimmed", 502, "\n  " + html + "\r\n", false, "text/html",
       "Google Drive báo lỗi 502: " + html},
      {"document without message", 500, R"({"error":{"code":500}})", false, "application/json",
       R"(Google Drive báo lỗi 500: {"error":{"code":500}})"},
      {"empty error body", 503, "", true, "text/plain", "Google Drive báo lỗi 503: "},
      {"not followed redirect", 304, "", true, "text/plain", "Google Drive báo lỗi 304: "},
  };
  for (const auto& tc : cases) {
    // Every attempt meets it: server failures are repeated before they count.
    google_.clearFaults();
    fake::Fault f;
    f.times = -1;
    f.pathPrefix = "/drive/v3/about";
    f.status = tc.status;
    f.body = tc.body;
    f.emptyBody = tc.emptyBody;
    f.contentType = tc.contentType;
    google_.addFault(f);
    json out;
    Error err = driveCall(app(), requestTo("GET", aboutURL(app())), nullptr, &out);
    EXPECT_EQ(err.message(), tc.want) << tc.name;
    // A reply with an error status did arrive, so it is not a network error, even for a server
    // failure that was repeated.
    EXPECT_FALSE(err.isNetwork()) << tc.name;
  }
}

TEST_F(DriveTest, EmptySuccessIsFineOnlyWithoutReplyRecord) {
  fake::Fault f;
  f.status = 204;
  f.emptyBody = true;
  // One for the DELETE, which passes no reply record, and one for the GET, which does. An empty
  // success must not be repeated, or the first call would use up both.
  f.times = 2;
  google_.addFault(f);
  EXPECT_TRUE(driveCall(app(), requestTo("DELETE", aboutURL(app())), nullptr, nullptr).ok());

  json out;
  Error err = driveCall(app(), requestTo("GET", aboutURL(app())), nullptr, &out);
  EXPECT_EQ(err.message(), "Không đọc được phản hồi của Google Drive: phản hồi trống");

  fake::Fault junk;
  junk.status = 200;
  // Cut after the colon, so the status is fine but parsing fails.
  junk.body = "{\"user\": ";
  google_.addFault(junk);
  err = driveCall(app(), requestTo("GET", aboutURL(app())), nullptr, &out);
  // rfind with position 0 tests for a prefix; the detail after it comes from the parser and is
  // left open.
  EXPECT_EQ(err.message().rfind("Không đọc được phản hồi của Google Drive: ", 0), 0u) << err.message();
  EXPECT_FALSE(err.isNetwork());
}

TEST_F(DriveTest, ReplyCutMidwayIsANetworkError) {
  // 300 entries make the listing long enough that a cut after 500 bytes falls inside it, even
  // compressed.
  for (int i = 0; i < 300; ++i) google_.addFile("tệp " + std::to_string(i), "root", "x");
  fake::Fault cut;
  cut.pathPrefix = "/drive/v3/files";
  cut.cutAfter = 500;  // within the gzipped reply
  cut.times = -1;      // at every attempt
  google_.addFault(cut);
  json out;
  Error err = driveCall(app(), driveRequest(app(), "GET", "/drive/v3/files", {{"q", inFolderQuery("root")}}), nullptr, &out);
  // The status line had already arrived, yet a body that ends early must count as a lost
  // connection and not as unreadable JSON.
  EXPECT_TRUE(err.isNetwork()) << err.message();
  EXPECT_FALSE(err.message().empty());
}

TEST_F(DriveTest, UnreachableHostIsANetworkError) {
  // Nothing is expected to listen on port 1 of the loopback, so connecting is refused at once.
  app().config.driveAPI = "http://127.0.0.1:1";
  Error err = driveCall(app(), requestTo("GET", aboutURL(app())), nullptr, nullptr);
  EXPECT_TRUE(err.isNetwork());
  EXPECT_FALSE(err.message().empty());
}

TEST_F(DriveTest, NothingLeavesWhileSignedOut) {
  signOut();
  std::string token;
  // Asks for the token directly to learn the signed-out error; driveCall must return the same
  // message unchanged and stop before sending.
  Error want = getValidAccessToken(app(), token);
  ASSERT_FALSE(want.ok());
  json body = {{"name", "x"}}, out;
  Error err = driveCall(app(), driveRequest(app(), "POST", "/drive/v3/files"), &body, &out);
  EXPECT_EQ(err.message(), want.message());
  EXPECT_TRUE(sent().empty());
}

// What goes on the wire, seen by a plain loopback server.
TEST_F(DriveTest, SendsBearerAndCompactBodyWithAscendingKeys) {
  httplib::Server capture;
  capture.set_keep_alive_max_count(1);  // stop() need not wait for the idle connection
  std::string auth, type, body, method;
  capture.Patch("/drive/v3/files/x", [&](const httplib::Request& req, httplib::Response& res) {
    method = req.method;
    auth = req.get_header_value("Authorization");
    type = req.get_header_value("Content-Type");
    body = req.body;
    res.set_content(R"({"id":"x","extra":[1,2]} trailing)", "application/json");
  });
  // The port is bound before the thread starts, so it is known here, and the loop below waits
  // until the server is running.
  int port = capture.bind_to_any_port("127.0.0.1");
  std::thread t([&] { capture.listen_after_bind(); });
  while (!capture.is_running()) std::this_thread::yield();

  json change = {{"trashed", true}, {"name", "a<b"}, {"appProperties", {{"z", 1}, {"a", 2}}}};
  json out;
  Error err =
      driveCall(app(), requestTo("PATCH", "http://127.0.0.1:" + std::to_string(port) + "/drive/v3/files/x"), &change, &out);
  capture.stop();
  // Joined before the first ASSERT: a failing one returns from the test, and destroying a thread
  // not yet joined ends the whole program. After the join the captured strings can be read without
  // a lock.
  t.join();
  ASSERT_TRUE(err.ok()) << err.message();
  EXPECT_EQ(method, "PATCH");
  EXPECT_EQ(auth, std::string("Bearer ") + drive_test::kToken);
  EXPECT_EQ(type, "application/json; charset=UTF-8");
  EXPECT_EQ(body, R"({"appProperties":{"a":2,"z":1},"name":"a\u003cb","trashed":true})");
  EXPECT_EQ(jsonText(out, "id"), "x");  // the first value counts; what follows it is not read
}

TEST_F(DriveTest, StatusErrorReadsMessageAndReasonFromTheFirst2048Bytes) {
  std::string padded = fake::driveErrorBody(400, "M");
  padded.insert(1, std::string(2100, ' '));  // JSON still valid, but it closes after byte 2,048
  // An empty want means that only the lead text remains. The long document is filled up to 3,000
  // bytes, so padded has to stay shorter than that or the subtraction wraps around.
  struct Case {
    const char* name;
    std::string body;
    std::string want;
    const char* reason = "";
  } cases[] = {
      {"document", fake::driveErrorBody(403, "Quota exceeded"), "Quota exceeded"},
      {"document with reason",
       R"({"error":{"code":403,"message":"Rate","errors":[{"domain":"usageLimits","reason":"userRateLimitExceeded"}]}})",
       "Rate", "userRateLimitExceeded"},
      {"document closing after the limit", padded + std::string(3000 - padded.size(), ' '), ""},
      {"html body", "<html>Bad Gateway</html>", ""},
      {"no message member", R"({"error":{"code":7}})", ""},
  };
  for (const auto& tc : cases) {
    fake::Fault f;
    f.status = 400;
    f.body = tc.body;
    google_.addFault(f);
    HttpRequest req;
    req.url = aboutURL(app());
    std::unique_ptr<HttpResponse> resp;
    // Sent through the plain HTTP client, because driveCall would read the body itself;
    // driveStatusError needs a response that is still unread.
    ASSERT_TRUE(app().http->send(req, resp).ok());
    Error err = driveStatusError(*resp, "lead: ");
    EXPECT_EQ(err.message(), "lead: " + tc.want) << tc.name;
    // Kind and status come from the reply's status line, so they hold even when the body gives no
    // message.
    EXPECT_EQ(err.kind(), ErrorKind::Http) << tc.name;
    EXPECT_EQ(err.status(), 400) << tc.name;
    // An empty reason means the case does not check one.
    if (*tc.reason) {
      EXPECT_TRUE(err.hasReason(tc.reason)) << tc.name;
    }
  }
}

}  // namespace
