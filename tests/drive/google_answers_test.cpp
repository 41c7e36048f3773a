// Metadata calls against Google's real behaviour, played by the fake: rate
// limits and server failures repeated with back-off, 401 renewing the token,
// a folder creation that must not make a duplicate, gzip, resource keys.
#include <gtest/gtest.h>

#include <thread>

#include "drive/drive.h"
#include "drive/drive_answer.h"
#include "drive/drive_fixture.h"
#include "transfer/transfer_support.h"

using namespace marovane;
using drive_test::requestTo;

namespace {

// Plays refusals, cut answers and missing keys to driveCall and the functions built on it. The
// tests script faults on google_ or change its stored state, call through app(), then compare the
// error with the requests the fake recorded and, where it matters, the token renewals or the waits
// the clock added up. One test uses no network and feeds hand-made answers to the functions that
// classify them. The fake serves from its own threads, so its files and counters are read under
// google_.mu.
class GoogleAnswers : public drive_test::DriveTest {
 protected:
  // The fixture's clock, which counts the waits instead of waiting.
  transfer_test::FakeClock& clock() { return static_cast<transfer_test::FakeClock&>(*app().clock); }
  // rfind at position 0 matches just the start of a recorded line, so "GET /drive/v3/about" counts
  // whatever query follows.
  int requestsTo(const std::string& prefix) {
    int n = 0;
    for (const auto& r : google_.requests())
      if (r.rfind(prefix, 0) == 0) ++n;
    return n;
  }
  // Takes google_.mu itself, so a caller already holding that mutex would deadlock.
  int tokenRequests() {
    std::lock_guard<std::mutex> hold(google_.mu);
    return google_.tokenRequests;
  }
};

// A negative times keeps the fault in force for every attempt; a positive one is used up after
// that many answers.
fake::Fault answer(int status, const std::string& reason, int times, const std::string& retryAfter = "") {
  fake::Fault f;
  f.pathPrefix = "/drive/v3/about";
  f.status = status;
  f.reason = reason;
  f.times = times;
  f.retryAfter = retryAfter;
  return f;
}

TEST_F(GoogleAnswers, RateLimitsAndServerFailuresAreRepeatedWithBackOff) {
  const std::string rateText =
      "Google Drive đang giới hạn số yêu cầu; đã thử lại nhiều lần vẫn chưa được. Vui lòng thử lại sau ít "
      "phút.";
  // The bounds follow waits of 1, 2, 4 and 8 seconds, each with less than a second added. Two
  // repeats wait at least 1000 + 2000 = 3000 ms; five attempts have four waits between them, at
  // least 15000 ms and under 19000. A final error expects one request and no wait.
  struct Case {
    const char* name;
    fake::Fault fault;
    int wantRequests;
    int64_t minSleep, maxSleep;  // ms
    std::string wantError;       // "" success
  } cases[] = {
      {"429 twice", answer(429, "", 2), 3, 3000, 5000, ""},
      {"403 userRateLimitExceeded", answer(403, "userRateLimitExceeded", 1), 2, 1000, 2000, ""},
      {"Retry-After longer than the back-off", answer(403, "rateLimitExceeded", 1, "7"), 2, 7000, 7000, ""},
      {"503 then success", answer(503, "", 1), 2, 1000, 2000, ""},
      {"rate limit at every attempt", answer(429, "", -1), 5, 15000, 19000, rateText},
      {"500 at every attempt", answer(500, "", -1), 5, 15000, 19000, "Google Drive báo lỗi 500: Lỗi giả lập"},
      {"403 forbidden is final", answer(403, "forbidden", 1), 1, 0, 0, "Google Drive báo lỗi 403: forbidden"},
      {"storage full is final", answer(403, "storageQuotaExceeded", 1), 1, 0, 0,
       "Google Drive đã hết dung lượng lưu trữ. Hãy giải phóng bớt dung lượng hoặc mua thêm rồi thử lại."},
      {"404 is final", answer(404, "", 1), 1, 0, 0, "Google Drive báo lỗi 404: Lỗi giả lập"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fault with times -1 does not run out, so without this the "rate limit at every attempt"
    // row would also answer the rows after it.
    google_.clearFaults();
    google_.clearRequests();
    google_.addFault(c.fault);
    // The clock's total runs on through the table, so a row is judged by the difference.
    const int64_t before = clock().sleptMs();
    json out;
    Error err = driveCall(app(), requestTo("GET", google_.url() + "/drive/v3/about?fields=user"), nullptr, &out);
    EXPECT_EQ(err.message(), c.wantError);
    EXPECT_EQ(requestsTo("GET /drive/v3/about"), c.wantRequests);
    const int64_t slept = clock().sleptMs() - before;
    EXPECT_GE(slept, c.minSleep);
    EXPECT_LE(slept, c.maxSleep);
  }
}

TEST_F(GoogleAnswers, ReasonsGiveTheUsersSentence) {
  // An empty want leaves the text unchecked. The row with "other" before "userRateLimitExceeded"
  // shows that the deciding reason need not come first.
  struct Case {
    int status;
    std::vector<std::string> reasons;
    bool transient;
    std::string want;
  } cases[] = {
      {403,
       {"downloadQuotaExceeded"},
       false,
       "Tệp này đã vượt hạn mức tải xuống của Google Drive. Vui lòng thử lại sau (thường sau 24 giờ)."},
      {403,
       {"insufficientFilePermissions"},
       false,
       "Bạn không có quyền thực hiện thao tác này với tệp trên Google Drive."},
      {403,
       {"teamDriveFileLimitExceeded"},
       false,
       "Bộ nhớ dùng chung hoặc thư mục đích đã đạt giới hạn số tệp của Google Drive."},
      {403,
       {"cannotDownloadAbusiveFile"},
       false,
       "Google Drive chặn tải tệp này vì đã gắn cờ phần mềm độc hại hoặc thư rác."},
      {403, {"other", "userRateLimitExceeded"}, true, ""},
      {502, {}, true, "Google Drive báo lỗi 502: m"},
      {504, {}, true, "Google Drive báo lỗi 504: m"},
      {501, {}, false, "Google Drive báo lỗi 501: m"},
      {400, {"rateLimitExceeded"}, false, "Google Drive báo lỗi 400: m"},  // a reason counts only with 403
  };
  for (const auto& c : cases) {
    DriveAnswer a{c.status, "m", c.reasons, ""};
    EXPECT_EQ(answerError(a).isTransient(), c.transient) << c.status;
    if (!c.want.empty()) {
      EXPECT_EQ(driveFailureText(a), c.want);
    }
  }
  using std::chrono::milliseconds;
  // The wait is 1000 ms doubled per further attempt, plus the third argument: attempt 4 gives 8000
  // + 999 = 8999. A longer Retry-After replaces that sum, so "30" gives 30000 and not 30005. The
  // past date leaves attempt 2 at its own 2000.
  EXPECT_EQ(repeatDelay(1, "", 0), milliseconds(1000));
  EXPECT_EQ(repeatDelay(4, "", 999), milliseconds(8999));
  EXPECT_EQ(repeatDelay(1, "30", 5), milliseconds(30000));
  EXPECT_EQ(repeatDelay(1, "86400", 5), milliseconds(60000));  // capped
  EXPECT_EQ(repeatDelay(2, "Wed, 21 Oct 2015 07:28:00 GMT", 0), milliseconds(2000));
}

TEST_F(GoogleAnswers, A401RenewsTheTokenOnceForAllCallersAndRepeats) {
  google_.revokeAccessToken();
  std::vector<std::thread> callers;
  // Sized before the threads start: each writes its own element, and no growth moves the strings
  // under them.
  std::vector<std::string> errors(4);
  for (size_t i = 0; i < errors.size(); ++i)
    callers.emplace_back([&, i] {
      json out;
      errors[i] =
          driveCall(app(), requestTo("GET", google_.url() + "/drive/v3/about?fields=user"), nullptr, &out).message();
    });
  for (auto& t : callers) t.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
  // Callers refused with the old token share one renewal; one per 401 could give 4 here.
  EXPECT_EQ(tokenRequests(), 1);

  // Refused again after the renewal: the 401 is final.
  auto twice = answer(401, "", 2);
  // The first 401 brings a renewal and the second meets the repeat, so the total rises from 1 to
  // 2. A third try would have succeeded, which the expected error rules out.
  google_.addFault(twice);
  json out;
  Error err = driveCall(app(), requestTo("GET", google_.url() + "/drive/v3/about?fields=user"), nullptr, &out);
  EXPECT_EQ(err.message(), "Google Drive báo lỗi 401: Lỗi giả lập");
  EXPECT_EQ(tokenRequests(), 2);
}

TEST_F(GoogleAnswers, RepeatedFolderCreationFindsTheFolderTheLostAnswerMade) {
  // The folder is made but its answer is cut: the repeat must not make a second.
  fake::Fault cut;
  cut.method = "POST";
  cut.pathPrefix = "/drive/v3/files";
  cut.cutAfter = 3;
  google_.addFault(cut);
  std::string id;
  ASSERT_FALSE(createDriveFolder(app(), "Ảnh", "root", id));
  int named = 0;
  {
    std::lock_guard<std::mutex> hold(google_.mu);
    for (const auto& [fid, f] : google_.files)
      if (f.name == "Ảnh") ++named;
    EXPECT_TRUE(google_.files.count(id));
  }
  EXPECT_EQ(named, 1);
  // One POST although the answer was lost: the id came from finding the folder, not from creating
  // it again.
  EXPECT_EQ(requestsTo("POST /drive/v3/files"), 1);

  // A creation refused before anything was made is simply repeated.
  google_.addFault(drive_test::statusFault("POST", "/drive/v3/files", 503));
  ASSERT_FALSE(createDriveFolder(app(), "Nhạc", "root", id));
  std::lock_guard<std::mutex> hold(google_.mu);
  EXPECT_EQ(google_.files.at(id).name, "Nhạc");
}

TEST_F(GoogleAnswers, DeletesAreRepeatedAndAGoneFileAfterAFailureCountsAsDeleted) {
  std::string id = google_.addFile("x.txt", "root", "x");
  // id: refused once, then deleted. "gone": the failed attempt may have
  // deleted it, so the 404 of the repeat is success.
  for (const std::string& target : {id, std::string("gone")}) {
    // The first attempt uses up the 503, so the repeat meets the fake's real state: a stored file
    // for id, nothing for "gone". Without an earlier failure a 404 stays an error, as the first
    // test's table shows.
    google_.addFault(drive_test::statusFault("DELETE", "/drive/v3/files/" + target, 503));
    Error err = driveCall(app(), requestTo("DELETE", google_.url() + "/drive/v3/files/" + target), nullptr, nullptr);
    EXPECT_FALSE(err) << err.message();
  }
  std::lock_guard<std::mutex> hold(google_.mu);
  EXPECT_FALSE(google_.files.count(id));
}

TEST_F(GoogleAnswers, MetadataAsksForGzipAndKeyedItemsCarryTheirKeys) {
  std::string folder = google_.addFolder("Qua liên kết", "elsewhere");
  std::string child = google_.addFile("c.txt", folder, "c");
  {
    std::lock_guard<std::mutex> hold(google_.mu);
    google_.files[folder].resourceKey = "0-kf";
    google_.files[child].resourceKey = "0-kc";
  }
  std::vector<DriveItem> items;
  Error err = listDriveChildren(app(), folder, "", items);
  EXPECT_NE(err.message().find(" 404:"), std::string::npos) << "no key known yet";

  app().resourceKeys.remember(folder, "0-kf");
  google_.clearRequests();
  ASSERT_FALSE(listDriveChildren(app(), folder, "", items));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(app().resourceKeys.keyOf(child), "0-kc");  // learnt from the listing
  json meta;
  // Depends on the listing above, which put the child's key where fileRequest can find it.
  EXPECT_FALSE(driveCall(app(), fileRequest(app(), "GET", child), nullptr, &meta));
  for (const auto& h : google_.requestHeaders()) {
    auto enc = h.find("Accept-Encoding");
    // Must stop the test when the header is missing, since enc->second on end() is undefined.
    ASSERT_NE(enc, h.end());
    EXPECT_NE(enc->second.find("gzip"), std::string::npos);
  }
  // A quote or a backslash in a name cannot end the value early.
  EXPECT_EQ(driveQueryText("a\\b'c"), "'a\\\\b\\'c'");
}

}  // namespace
