// tokens.json: its document, its protection, and every way a file can load.
#include "account/token_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "account_env.h"
#include "base/rfc3339.h"
#include "platform/crypto.h"

using namespace marovane;
using account_test::PrivateKeyHome;
using testing_support::TempDir;

namespace {

// Sets the time zone for the whole process, so it must not overlap with threads that read local
// time. tzset makes the C library take up the change, both on entry and on the way back.
class ScopedTZ {
 public:
  explicit ScopedTZ(const char* tz) {
    // Copies the old value, because the pointer from getenv may stop being valid once setenv runs.
    if (const char* old = std::getenv("TZ")) old_ = old, had_ = true;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ScopedTZ() {
    // An unset TZ and an empty one mean different things to the C library, so had_ records which
    // it was.
    if (had_)
      ::setenv("TZ", old_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::string old_;
  bool had_ = false;
};

// The sum is in nanoseconds; the cast fits it to the system clock's own tick, which may be coarser
// on some platforms.
WallTime at(int64_t unixSeconds, int64_t nanos = 0) {
  return WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::seconds(unixSeconds) +
                                                                 std::chrono::nanoseconds(nanos)));
}

// Masks off the file type, so the result compares directly with values such as 0600. A path that
// cannot be examined gives -1, which no real mode equals.
int fileMode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// The App gets an empty configuration, as these tests make no network requests. keys_ is set up
// before t_, so the protection key lands in the temporary folder and not in the user's own.
class TokenStoreTest : public ::testing::Test {
 protected:
  TempDir dir_;
  PrivateKeyHome keys_{dir_.file("data")};
  account_test::TestApp t_{dir_.file("config"), {}};
  App& app() { return t_.app; }
  std::string tokensFile() { return dir_.file("config/tokens.json"); }

  TokenData sample() {
    TokenData t;
    // Contains "<", ">" and "&" so that the document's escaping is exercised, just as the half
    // second below exercises the fraction.
    t.accessToken = "ya29.<secret>&more";
    t.refreshToken = "1//refresh";
    t.expiresAt = at(1767323045, 500000000);
    t.clientID = "client.apps.googleusercontent.com";
    return t;
  }
};

TEST(RFC3339, WritesLocalOffsetAndTrimsFractionalZeros) {
  // POSIX zone strings count westwards, against the usual sign: "<+07>-7" is seven hours ahead of
  // UTC and turns 03:04 into 10:04, while "<-0330>3:30" is behind it and moves the time to 23:34
  // on the day before.
  struct Case {
    const char* tz;
    WallTime t;
    const char* want;
  } cases[] = {
      {"UTC0", at(1767323045), "2026-01-02T03:04:05Z"},
      {"UTC0", at(1767323045, 500000000), "2026-01-02T03:04:05.5Z"},
      {"UTC0", at(1767323045, 123456789), "2026-01-02T03:04:05.123456789Z"},
      {"UTC0", at(1767323045, 120000), "2026-01-02T03:04:05.00012Z"},
      {"<+07>-7", at(1767323045, 250000000), "2026-01-02T10:04:05.25+07:00"},
      {"<-0330>3:30", at(1767323045), "2026-01-01T23:34:05-03:30"},
  };
  for (const auto& c : cases) {
    ScopedTZ tz(c.tz);
    EXPECT_EQ(localRFC3339(c.t), c.want) << c.tz;
    WallTime back;
    // Reading the text back must give the same instant, whichever offset it was written with.
    ASSERT_TRUE(parseRFC3339(c.want, back)) << c.want;
    EXPECT_EQ(back, c.t) << c.want;
  }
}

TEST(RFC3339, RefusesMalformedTimes) {
  // Among these are a month 13, a 30 February, a point without digits, an offset without its colon
  // and text after the end.
  for (const char* bad :
       {"", "2026-01-02", "2026-01-02T03:04:05", "2026-13-02T03:04:05Z", "2026-02-30T03:04:05Z",
        "2026-01-02T03:04:05.Z", "2026-01-02T03:04:05+0700", "2026-01-02T03:04:05Zjunk", "yesterday"}) {
    WallTime t;
    EXPECT_FALSE(parseRFC3339(bad, t)) << bad;
  }
}

TEST_F(TokenStoreTest, DocumentHasExactFormAndEscapes) {
  // The expiry is written in local time, so the zone must be fixed for the exact text below to
  // hold.
  ScopedTZ tz("<+07>-7");
  EXPECT_EQ(encodeTokenDocument(sample()),
            "{\n"
            "  \"access_token\": \"ya29.\\u003csecret\\u003e\\u0026more\",\n"
            "  \"refresh_token\": \"1//refresh\",\n"
            "  \"expires_at\": \"2026-01-02T10:04:05.5+07:00\",\n"
            "  \"client_id\": \"client.apps.googleusercontent.com\"\n"
            "}");
}

TEST_F(TokenStoreTest, SavedFileIsPrivateProtectedAndLoadsBack) {
  ASSERT_TRUE(saveTokens(app(), sample()).ok());
  EXPECT_EQ(fileMode(tokensFile()), 0600);
  EXPECT_EQ(fileMode(dir_.file("data/Marovane")), 0700);
  EXPECT_EQ(fileMode(dir_.file("data/Marovane/key")), 0600);
  std::string raw = dir_.read("config/tokens.json");
  EXPECT_EQ(raw.find("ya29"), std::string::npos);
  // Covers two things at once: the key name "refresh_token" and the sample's token "1//refresh"
  // both contain this word.
  EXPECT_EQ(raw.find("refresh"), std::string::npos);

  // Starts without a record in memory, so the values below must come from the file and the key on
  // disk.
  account_test::TestApp fresh(dir_.file("config"), {});
  loadSavedTokens(fresh.app);
  auto loaded = currentTokens(fresh.app);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->accessToken, sample().accessToken);
  EXPECT_EQ(loaded->refreshToken, sample().refreshToken);
  EXPECT_EQ(loaded->expiresAt, sample().expiresAt);
  EXPECT_EQ(loaded->clientID, sample().clientID);
}

// Every start-up file: whether it signs in, and whether the file may change.
TEST_F(TokenStoreTest, LoadCases) {
  ASSERT_TRUE(saveTokens(app(), sample()).ok());
  const std::string goodBlob = dir_.read("config/tokens.json");
  std::string altered = goodBlob;
  // Flips one bit in the middle and keeps the length, so nothing but a check of the content can
  // notice it.
  altered[altered.size() / 2] ^= 0x01;

  struct Case {
    const char* name;
    std::string content;
    bool signedIn;
    std::string access;
    bool expired;  // no usable expiry read
  } cases[] = {
      {"protected", goodBlob, true, sample().accessToken, false},
      {"plain from an earlier version",
       "  {\"access_token\":\"plain-at\",\"refresh_token\":\"rt\",\"expires_at\":\"2026-01-02T03:04:05.5Z\","
       "\"client_id\":\"c\"}",
       true, "plain-at", false},
      {"extra key and other letter case",
       "{\"ACCESS_TOKEN\":\"upper\",\"Refresh_Token\":\"rt\",\"Expires_At\":\"2026-01-02T03:04:05Z\","
       "\"scope\":1}",
       true, "upper", false},
      {"no expiry", "{\"access_token\":\"old\"}", true, "old", true},
      {"garbage", "not a token file", false, "", false},
      {"empty", "", false, "", false},
      {"altered byte", altered, false, "", false},
      {"truncated", goodBlob.substr(0, goodBlob.size() - 3), false, "", false},
      {"plain but broken", "{\"access_token\": ", false, "", false},
      {"wrong type", "{\"access_token\": 5}", false, "", false},
      {"bad expiry", "{\"access_token\":\"x\",\"expires_at\":\"soon\"}", false, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.write("config/tokens.json", c.content);
    // Needs a new App in each round, or the record loaded by the previous row would still be in
    // force.
    account_test::TestApp fresh(dir_.file("config"), {});
    // Capturing must begin before the load and end before the checks, so that the log holds this
    // row's output alone.
    testing::internal::CaptureStderr();
    loadSavedTokens(fresh.app);
    std::string log = testing::internal::GetCapturedStderr();
    auto loaded = currentTokens(fresh.app);
    EXPECT_EQ(loaded != nullptr, c.signedIn);
    EXPECT_EQ(log.find("[Marovane] Đã khôi phục phiên đăng nhập Google Drive.") != std::string::npos,
              c.signedIn)
        << log;
    // There is no record to look at in these rows, and the checks after this block would
    // dereference a null pointer.
    if (!c.signedIn) {
      EXPECT_EQ(dir_.read("config/tokens.json"), c.content) << "a file that does not open stays untouched";
      continue;
    }
    EXPECT_EQ(loaded->accessToken, c.access);
    if (c.expired) {
      // A document without expires_at loads with the earliest possible time, whereas an unreadable
      // one, as in "bad expiry", is refused altogether.
      EXPECT_EQ(loaded->expiresAt, WallTime::min());
    }
    // Whatever form it had, the file is now protected and reads back.
    std::string now = dir_.read("config/tokens.json");
    EXPECT_EQ(now.find(c.access), std::string::npos);
    std::string plain;
    // Opening the file by hand proves that the rows that began as plain text were rewritten in
    // protected form by the load itself.
    ASSERT_TRUE(platform::unprotectData(now, plain).ok());
    TokenData back;
    ASSERT_TRUE(decodeTokenDocument(plain, back));
    EXPECT_EQ(back.accessToken, c.access);
  }
}

TEST_F(TokenStoreTest, FileFromAnotherKeyLeavesUserSignedOutAndFileInPlace) {
  ASSERT_TRUE(saveTokens(app(), sample()).ok());
  const std::string blob = dir_.read("config/tokens.json");
  TempDir otherKeys;
  // Points the key home elsewhere until the test ends. It is destroyed before otherKeys, so the
  // variable is set back while that folder still exists.
  PrivateKeyHome other(otherKeys.path());
  std::string plain;
  // Called for its side effect on the new key home; plain receives the protected bytes and is not
  // used. The load below thus meets a wrong key and not a missing one.
  ASSERT_TRUE(platform::protectData("{}", plain).ok());  // a different key now exists

  account_test::TestApp fresh(dir_.file("config"), {});
  loadSavedTokens(fresh.app);
  EXPECT_FALSE(currentTokens(fresh.app));
  // Left as it was, the file can still be opened once its own key is back.
  EXPECT_EQ(dir_.read("config/tokens.json"), blob);
}

TEST_F(TokenStoreTest, ClearRemovesFileAndSignsOutEvenWithoutFile) {
  ASSERT_TRUE(saveTokens(app(), sample()).ok());
  clearTokens(app());
  EXPECT_FALSE(currentTokens(app()));
  // A missing file makes fileMode return -1.
  EXPECT_NE(fileMode(tokensFile()), 0600);  // gone
  // The second call finds neither a record nor a file and must still end signed out.
  clearTokens(app());
  EXPECT_FALSE(currentTokens(app()));
}

TEST_F(TokenStoreTest, FailedWriteKeepsRecordInForceAndReportsIt) {
  // A folder that is not empty can neither be opened for writing nor be replaced by renaming a
  // file over it, so saving has to fail.
  dir_.write("config/tokens.json/blocker", "");  // a folder where the file should be
  Error err = saveTokens(app(), sample());
  EXPECT_FALSE(err.ok());
  // The record in memory is set although the write failed, so the sign-in still works for this
  // run.
  ASSERT_TRUE(currentTokens(app()));
  EXPECT_EQ(currentTokens(app())->accessToken, sample().accessToken);
}

}  // namespace
