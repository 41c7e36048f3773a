// The shared application state: created once by main (tests build as many
// as they need) and passed to every handler and background task.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "account/token_data.h"
#include "app/config.h"
#include "base/clock.h"
#include "base/task_group.h"
#include "drive/resource_keys.h"
#include "net/http_client.h"
#include "persist/settings_state.h"
#include "platform/files.h"
#include "platform/launcher.h"
#include "platform/system.h"
#include "transfer/connection_budget.h"
#include "transfer/drop_registry.h"
#include "transfer/queue.h"
#include "transfer/settler.h"

namespace marovane {

inline constexpr const char* appVersion = "0.2.7";

struct App {
  // Set once before any thread starts.
  Config config;
  std::shared_ptr<Clock> clock = Clock::real();
  std::shared_ptr<HttpClient> http;
  std::shared_ptr<platform::Launcher> launcher;
  // Puts a finished download's file on the disk; tests wrap it to see every
  // way to a completed file go through it.
  std::function<Error(const std::string& path)> syncFile = platform::syncFile;
  // Where configuration files live; empty means platform::configDir().
  // Tests point it at a temporary folder.
  std::string configDirOverride;

  // Written once by start-up before serving, read without a lock.
  std::atomic<int64_t> serverPort{0};

  AccountState account;
  TransferQueue queue;
  // Extra connections of large downloads, across the workers.
  ConnectionBudget extraConnections;
  SettingsState settings;
  ResourceKeys resourceKeys;
  // Files dropped on the page from the computer, while their bytes come.
  DropRegistry drops;
  // Completed downloads on their way to the disk.
  Settler settler;

  QueueFileState queueFile;

  // Background tasks; declared last so that they stop and are joined
  // before the state above goes away.
  TaskGroup tasks;

  ~App() { tasks.stopAndJoin(); }

  // Returns the configuration folder, creating it when missing.
  std::string configDir() const;
  std::string appURL() const { return "http://127.0.0.1:" + std::to_string(serverPort.load()); }
  // The page's address with its key in the fragment, which the browser
  // never sends: the window opens it, the console shows it.
  std::string pageURL() const { return appURL() + "/#k=" + config.pageKey; }
};

// An App configured from the environment with the real clock, HTTP client
// and launcher.
std::unique_ptr<App> makeApp(Config config);

}  // namespace marovane
