/*
 * Turns the command line into a key and value map and builds the App that the benchmarks drive. A
 * run parses its arguments once, takes settings from the map with fallbacks, then makes an App.
 * Transfers queued on that App are followed by polling.
 */
#include "driver/bench_app.h"

#include <chrono>
#include <thread>

namespace bench {

Args parseArgs(int argc, char** argv, int first) {
  Args a;
  for (int i = first; i < argc; ++i) {
    std::string k = argv[i];
    if (k.rfind("--", 0) != 0) continue;
    k = k.substr(2);
    // A value is taken only if it doesn't begin with two dashes: "--size 10 --check --seed 3"
    // gives size=10, check=1, seed=3, and "-5" still counts as a value.
    if (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0) a[k] = argv[++i];
    else a[k] = "1";
  }
  return a;
}

std::string arg(const Args& a, const std::string& key, const std::string& fallback) {
  auto it = a.find(key);
  return it == a.end() ? fallback : it->second;
}

int64_t intArg(const Args& a, const std::string& key, int64_t fallback) {
  auto it = a.find(key);
  return it == a.end() ? fallback : std::stoll(it->second);
}

std::unique_ptr<marovane::App> makeSignedInApp(const std::string& api, const std::string& configDir) {
  auto app = std::make_unique<marovane::App>();
  app->config.driveAPI = api;
  app->config.pageKey = "bench-page-key";
  app->configDirOverride = configDir;
  app->http = marovane::makeCurlClient();
  app->launcher = marovane::platform::makeLauncher("/bin/true");
  auto t = std::make_shared<marovane::TokenData>();
  t->accessToken = "bench-access-token";
  t->refreshToken = "bench-refresh-token";
  t->expiresAt = std::chrono::system_clock::now() + std::chrono::hours(1);
  app->account.putInForce(t);
  return app;
}

std::string waitForEnd(marovane::App& app, marovane::TransferItem& item) {
  for (;;) {
    const marovane::TransferStatus s = app.queue.snapshot(item).status();
    // Waiting is tested apart from isActive, so an entry no worker has picked up isn't taken for
    // finished.
    if (s != marovane::TransferStatus::Waiting && !marovane::isActive(s)) return marovane::statusText(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace bench
