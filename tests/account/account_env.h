// What the account tests share: a private key folder, a clock that stands
// still, and an App pointed at the fake Google service.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "app/app.h"
#include "fake/fake_google.h"
#include "support/test_support.h"

namespace account_test {

// Points XDG_DATA_HOME (the protection key's home) into a temporary folder
// for the life of the object.
class PrivateKeyHome {
 public:
  explicit PrivateKeyHome(const std::string& dir) {
    if (const char* old = std::getenv("XDG_DATA_HOME")) old_ = old, hadOld_ = true;
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  }
  ~PrivateKeyHome() {
    if (hadOld_)
      ::setenv("XDG_DATA_HOME", old_.c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
  }

 private:
  std::string old_;
  bool hadOld_ = false;
};

class StillClock : public marovane::Clock {
 public:
  MonoTime monotonicNow() override { return MonoTime{}; }
  WallTime wallNow() override { return now; }
  void sleepFor(std::chrono::milliseconds) override {}
  WallTime now = std::chrono::system_clock::now();
};

// The fake Google service, serving from construction on.
struct StartedGoogle : fake::FakeGoogle {
  StartedGoogle() { started = start(); }
  bool started = false;
};

inline fake::Fault statusFault(int status, std::string body = "") {
  fake::Fault f;
  f.pathPrefix = "/token";
  f.status = status;
  f.body = std::move(body);
  return f;
}

inline fake::Fault delayFault(long ms) {
  fake::Fault f;
  f.pathPrefix = "/token";
  f.delayMs = ms;
  return f;
}

inline marovane::Config configFor(const fake::FakeGoogle& g) {
  marovane::Config c;
  c.oauthClientID = "test-client";
  c.oauthClientSecret = "test-secret";
  c.authURL = g.url() + "/o/oauth2/v2/auth";
  c.tokenURL = g.url() + "/token";
  c.driveAPI = g.url();
  return c;
}

// A bare App (no server) with a still clock.
struct TestApp {
  TestApp(const std::string& configDir, marovane::Config config) {
    app.config = std::move(config);
    app.configDirOverride = configDir;
    app.http = marovane::makeCurlClient();
    app.launcher = marovane::platform::makeLauncher("/bin/true");
    app.clock = clock;
  }
  std::shared_ptr<StillClock> clock = std::make_shared<StillClock>();
  marovane::App app;
};

}  // namespace account_test
