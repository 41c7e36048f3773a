// Shared test helpers: temporary folders, the real binary on a real port,
// an in-process App with its server, and a loopback HTTP client.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <httplib.h>

#include "app/app.h"
#include "server/server.h"

namespace testing_support {

// The page key of every program the tests start (MAROVANE_PAGE_KEY) unless
// a test sets its own.
inline constexpr const char* kPageKey = "test-page-key-0123456789abcdefghijklmnopqrstuv";
// A client of the program's API on 127.0.0.1:port that carries kPageKey, as
// the page does.
httplib::Client pageClient(int port);

// Queue entries put straight into the state a test needs; outside tests
// only the queue's transitions change a status.
inline void addAs(marovane::App& app, marovane::TransferItemPtr item, const std::string& status) {
  app.queue.addForTest(std::move(item), *marovane::statusFromText(status));
}
inline void setStatus(marovane::App& app, marovane::TransferItem& item, const std::string& status) {
  app.queue.setStatusForTest(item, *marovane::statusFromText(status));
}
// An entry as a test reads it: what it transfers and a copy of its
// progress, taken under the queue's lock.
struct Entry : marovane::TransferJob, marovane::TransferProgress {};
inline Entry entryOf(marovane::App& app, const marovane::TransferItem& item) {
  return {item.job, app.queue.snapshot(item)};
}
// An entry made from a flat description, as a producer fills one.
inline marovane::TransferItemPtr makeItem(const Entry& e) {
  return std::make_shared<marovane::TransferItem>(static_cast<const marovane::TransferJob&>(e),
                                                  static_cast<const marovane::TransferProgress&>(e));
}
inline std::string statusOf(const Entry& e) { return marovane::statusText(e.status()); }
inline std::string statusOf(marovane::App& app, const marovane::TransferItem& item) {
  return statusOf(entryOf(app, item));
}
// f of every entry, in queue order.
template <typename F>
std::vector<std::string> describeQueue(marovane::App& app, F f) {
  std::vector<std::string> out;
  for (const auto& it : app.queue.entries()) out.push_back(f(entryOf(app, *it)));
  return out;
}

// A fresh folder under /tmp, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& content) const;
  std::string read(const std::string& name) const;

 private:
  std::string path_;
};

// The real marovane binary started with the given environment (added to a
// clean one with HOME, APPDATA, MAROVANE_NO_WINDOW=1 and MAROVANE_PAGE_KEY=kPageKey set; a given
// variable replaces the default of the same name); its port is
// read from the "Server hoạt động tại: " log line.
class RunningBinary {
 public:
  RunningBinary(const std::vector<std::string>& env, const std::string& home);
  ~RunningBinary();
  bool started() const { return port_ > 0; }
  int port() const { return port_; }
  std::string log();  // everything written to stderr so far
  void kill();        // SIGKILL, as a crash would
  int wait();         // exit status
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  int port_ = 0;
  std::string logPath_;
};

// An App with a temporary configuration folder, serving on a real loopback
// port in-process (routes registered, no background tasks started).
class InProcessServer {
 public:
  // The App's launcher is set here, before serving: handler threads read it
  // without a lock. Null gives one that starts /bin/true.
  // A clock, when given, is set before serving too.
  explicit InProcessServer(const std::string& configDir, marovane::Config config = {},
                           std::shared_ptr<marovane::platform::Launcher> launcher = nullptr,
                           std::shared_ptr<marovane::Clock> clock = nullptr);
  ~InProcessServer();
  marovane::App& app() { return *app_; }
  int port() const { return static_cast<int>(app_->serverPort.load()); }
  httplib::Client client() const;

 private:
  std::unique_ptr<marovane::App> app_;
  std::unique_ptr<marovane::Server> server_;
  std::thread thread_;
};

// Path of the marovane binary under test (MAROVANE_BINARY, set by CMake).
std::string binaryPath();

}  // namespace testing_support
