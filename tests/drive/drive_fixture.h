// An in-process App signed in with a fake token, its Drive API pointed at
// the fake Google service.
#pragma once

#include <gtest/gtest.h>

#include "drive/drive_request.h"
#include "fake/fake_google.h"
#include "support/test_support.h"
#include "transfer/transfer_support.h"

namespace drive_test {

inline const char* kToken = "ya29.test-token";

// A fault answering every matching request once with the given status.
inline fake::Fault statusFault(const std::string& method, const std::string& pathPrefix, int status,
                               const std::string& body = "") {
  fake::Fault f;
  f.method = method;
  f.pathPrefix = pathPrefix;
  f.status = status;
  f.body = body;
  return f;
}

class DriveTest : public ::testing::Test {
 protected:
  // Waits between repeats pass through the clock: by default one that does
  // not wait.
  explicit DriveTest(std::shared_ptr<marovane::Clock> clock = std::make_shared<transfer_test::FakeClock>()) {
    google_.start();
    marovane::Config config;
    config.driveAPI = google_.url();
    config.oauthClientID = google_.clientID;
    config.oauthClientSecret = google_.clientSecret;
    config.tokenURL = google_.url() + "/token";
    server_ =
        std::make_unique<testing_support::InProcessServer>(dir_.path(), config, nullptr, std::move(clock));
    {
      std::lock_guard<std::mutex> hold(google_.mu);
      google_.lastAccessToken = kToken;
      google_.refreshTokens["refresh"] = google_.clientID;
    }
    auto tokens = std::make_shared<marovane::TokenData>();
    tokens->accessToken = kToken;
    tokens->refreshToken = "refresh";
    tokens->expiresAt = std::chrono::system_clock::now() + std::chrono::hours(24);
    app().account.putInForce(tokens);
  }

  marovane::App& app() { return server_->app(); }
  void signOut() {
    app().account.putInForce(nullptr);
  }
  httplib::Result get(const std::string& target) { return server_->client().Get(target); }
  httplib::Result post(const std::string& target, const std::string& body) {
    return server_->client().Post(target, body, "application/json");
  }
  std::vector<std::string> sent() { return google_.rawRequests(); }

  fake::FakeGoogle google_;
  testing_support::TempDir dir_;
  std::unique_ptr<testing_support::InProcessServer> server_;
};

// A request to an address written out whole, naming no item.
inline marovane::DriveRequest requestTo(std::string method, std::string url) {
  marovane::DriveRequest req;
  req.method = std::move(method);
  req.url = std::move(url);
  return req;
}

}  // namespace drive_test
