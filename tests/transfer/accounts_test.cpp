// Which Google account a queued entry belongs to, against the fake service:
// the real sign-in learns the account from Drive, a disconnect holds the
// entries with its own words, another account signing in is asked about
// them instead of receiving them, and their account signing in again lets
// them go on, across a restart too.
#include <gtest/gtest.h>

#include <filesystem>

#include "account/account_env.h"
#include "account/token_store.h"
#include "persist/persist.h"
#include "support/test_support.h"
#include "transfer/queue.h"
#include "transfer/transfer_support.h"
#include "transfer/workers.h"

using namespace marovane;
using testing_support::InProcessServer;
using testing_support::TempDir;
using transfer_test::eventually;
using transfer_test::snap;

namespace {

constexpr const char* kFirst = "nguoidung@example.com";  // the fake's own account
constexpr const char* kSecond = "ban-khac@example.com";

class Accounts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(google.started);
    start();
  }
  // A run of the program on this configuration folder: the saved sign-in
  // and queue are read as at start-up; the workers start when asked.
  void start() {
    server.reset();
    Config config = account_test::configFor(google);
    config.revokeURL = google.url() + "/revoke";
    server = std::make_unique<InProcessServer>(dir.file("config"), config);
    loadSavedTokens(app());
    loadSettings(app());
    restoreQueue(app());
  }
  App& app() { return server->app(); }

  // Signs in through the consent page as Google's login_hint names ("" the
  // fake's own account).
  void signIn(const std::string& hint) {
    auto c = server->client();
    auto login = c.Post("/api/login");
    ASSERT_TRUE(login && login->status == 200);
    std::string url = json::parse(login->body)["auth_url"];
    if (!hint.empty()) url += "&login_hint=" + hint;
    httplib::Client g("127.0.0.1", google.port());
    auto consent = g.Get(url.substr(google.url().size()));
    ASSERT_TRUE(consent && consent->status == 302);
    auto done = c.Get(consent->get_header_value("Location").substr(app().appURL().size()));
    ASSERT_TRUE(done);
    ASSERT_EQ(done->status, 200) << done->body;
  }
  TransferItemPtr download(const std::string& name) {
    const std::string id = google.addFile(name, "root", "nội dung của " + name);
    json body = {{"items", {{{"id", id}, {"name", name}, {"size", 0}}}}, {"dest_dir", files.path()}};
    auto r = server->client().Post("/api/transfer/download", body.dump(), "application/json");
    EXPECT_TRUE(r && r->status == 200);
    TransferItemPtr found;
    EXPECT_TRUE(eventually([&] {
      for (const auto& it : app().queue.entries())
        if (it->job.name == name) found = it;
      return found != nullptr;
    }));
    return found;
  }
  json conditions() {
    auto r = server->client().Get("/api/transfer/queue");
    return r ? json::parse(r->body)["conditions"] : json();
  }
  int answer(const std::string& action) {
    auto r = server->client().Post("/api/transfer/account?action=" + action);
    return r ? r->status : 0;
  }

  TempDir dir, files;
  account_test::PrivateKeyHome keys{dir.file("data")};
  account_test::StartedGoogle google;
  std::unique_ptr<InProcessServer> server;
};

TEST_F(Accounts, ADisconnectHoldsWhatWaitsAndAnotherAccountIsAskedBeforeAnythingRuns) {
  signIn("");
  ASSERT_TRUE(app().account.tokens());
  EXPECT_EQ(app().account.tokens()->account, kFirst);
  // No workers yet: the entries wait.
  auto a = download("a.txt");
  auto b = download("b.txt");

  auto off = server->client().Post("/api/disconnect");
  ASSERT_TRUE(off && off->status == 200);
  for (const auto& item : {a, b}) {
    EXPECT_EQ(snap(app(), *item).status, "held");
    EXPECT_EQ(snap(app(), *item).errorMsg, "Đã ngắt kết nối Google — hãy kết nối lại để tiếp tục");
  }
  EXPECT_EQ(conditions()["signed_out"], true);
  EXPECT_EQ(conditions()["disconnected"], true);

  signIn(kSecond);
  EXPECT_EQ(app().account.tokens()->account, kSecond);
  for (const auto& item : {a, b}) {
    EXPECT_EQ(snap(app(), *item).status, "held");
    EXPECT_EQ(snap(app(), *item).errorMsg, "Thuộc tài khoản nguoidung@example.com — chờ tài khoản đó kết nối lại");
  }
  EXPECT_EQ(conditions()["other_accounts"], json::array({kFirst}));
  EXPECT_EQ(conditions()["signed_out"], false);
  auto c = download("c.txt");  // the second account's own

  EXPECT_EQ(answer("later"), 400);
  EXPECT_EQ(answer("keep"), 200);
  EXPECT_EQ(conditions()["other_accounts"], json::array());
  startTransferWorkers(app(), 3);
  ASSERT_TRUE(eventually([&] { return snap(app(), *c).status == "completed"; }));
  EXPECT_EQ(snap(app(), *a).status, "held");
  EXPECT_FALSE(std::filesystem::exists(files.file("a.txt")));

  // The first account again: its entries go on; the second's would wait.
  signIn("");
  for (const auto& item : {a, b}) ASSERT_TRUE(eventually([&] { return snap(app(), *item).status == "completed"; }));
  EXPECT_EQ(files.read("b.txt"), "nội dung của b.txt");
  EXPECT_EQ(conditions()["other_accounts"], json::array());
}

TEST_F(Accounts, EntriesSavedUnderOneAccountWaitForItAfterARestartUnderAnotherAndMayBeDiscarded) {
  signIn("");
  auto a = download("a.txt");
  saveQueue(app());
  EXPECT_NE(dir.read("config/transfers.json").find("\"account\":\"nguoidung@example.com\""), std::string::npos);
  signIn(kSecond);  // kept in tokens.json for the next start

  start();
  ASSERT_TRUE(app().account.tokens());
  EXPECT_EQ(app().account.tokens()->account, kSecond);
  app().queue.resumeRestored();
  startTransferWorkers(app(), 3);
  auto restored = app().queue.entries();
  ASSERT_EQ(restored.size(), 1u);
  ASSERT_TRUE(eventually([&] { return snap(app(), *restored[0]).status == "held"; }));
  EXPECT_EQ(conditions()["other_accounts"], json::array({kFirst}));
  for (const auto& r : google.requests()) EXPECT_EQ(r.find("alt=media"), std::string::npos) << r;

  EXPECT_EQ(answer("discard"), 200);
  EXPECT_EQ(snap(app(), *restored[0]).status, "cancelled");
  EXPECT_EQ(conditions()["other_accounts"], json::array());
  EXPECT_NE(dir.read("config/transfers.json").find("\"status\":\"cancelled\""), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(files.file("a.txt")));
}

}  // namespace
