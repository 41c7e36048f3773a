/*
 * Gives tests a scratch folder, a real program run as a child process, and the same server run on
 * a thread of the test. The child's stderr goes to a log file, and its port is found by polling
 * that log. The in-process server is built in order: App, routes, serving thread, then a wait
 * until it answers. Both destructors stop what they started and wait for it to end.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "api/handlers.h"

extern char** environ;

namespace testing_support {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "marovane-test-XXXXXX").string();
  // mkdtemp writes the final name over the X's, so it needs a writable buffer ending in a null
  // byte.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  path_ = ::mkdtemp(buf.data());
}

TempDir::~TempDir() {
  std::error_code ec;
  // With an error code, remove_all reports failure without throwing out of the destructor.
  fs::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& content) const {
  fs::create_directories(fs::path(file(name)).parent_path());
  std::ofstream(file(name), std::ios::binary) << content;
}

std::string TempDir::read(const std::string& name) const {
  std::ifstream in(file(name), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string binaryPath() {
  const char* p = std::getenv("MAROVANE_BINARY");
  return p ? p : "./marovane";
}

RunningBinary::RunningBinary(const std::vector<std::string>& env, const std::string& home) {
  logPath_ = home + "/marovane.log";
  std::vector<std::string> envStrings = {"HOME=" + home, "APPDATA=" + home + "/AppData",
                                         "MAROVANE_NO_WINDOW=1", "PATH=/usr/bin:/bin",
                                         std::string("MAROVANE_PAGE_KEY=") + kPageKey,
                                         "XDG_DATA_HOME=" + home + "/.local/share"};
  // A given variable replaces the default of the same name.
  for (const auto& e : env) {
    // The key keeps its "=": "HOME=/x" gives "HOME=", which replaces the default HOME but leaves
    // "XDG_DATA_HOME=" alone, as the match must start at position 0.
    std::string key = e.substr(0, e.find('=') + 1);
    std::erase_if(envStrings, [&](const std::string& d) { return d.rfind(key, 0) == 0; });
    envStrings.push_back(e);
  }
  // These pointers lead into envStrings, so they are taken only after its last push_back; a later
  // one could move the strings.
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string bin = binaryPath();
  char* argv[] = {bin.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, logPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (posix_spawn(&pid_, bin.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (pid_ <= 0) return;

  std::regex re("Server hoạt động tại: http://127\\.0\\.0\\.1:(\\d+)");
  // Up to 200 tries with 25 ms pauses, about five seconds; after that port_ stays 0 and started()
  // is false.
  for (int i = 0; i < 200 && port_ == 0; ++i) {
    std::smatch m;
    std::string text = log();
    if (std::regex_search(text, m, re)) port_ = std::stoi(m[1]);
    else std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

RunningBinary::~RunningBinary() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    wait();
  }
}

std::string RunningBinary::log() {
  std::ifstream in(logPath_);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void RunningBinary::kill() {
  // The guard matters: kill() with pid -1 would signal every process the user may signal. pid_ is
  // kept so that wait() can still reap the child.
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

int RunningBinary::wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // Forgetting the reaped pid keeps the destructor from signalling a number the system may have
  // reused.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

InProcessServer::InProcessServer(const std::string& configDir, marovane::Config config,
                                 std::shared_ptr<marovane::platform::Launcher> launcher,
                                 std::shared_ptr<marovane::Clock> clock) {
  app_ = std::make_unique<marovane::App>();
  if (clock) app_->clock = std::move(clock);
  app_->config = std::move(config);
  if (app_->config.pageKey.empty()) app_->config.pageKey = kPageKey;
  app_->configDirOverride = configDir;
  app_->http = marovane::makeCurlClient();
  app_->launcher = launcher ? std::move(launcher) : marovane::platform::makeLauncher("/bin/true");
  server_ = std::make_unique<marovane::Server>(*app_, marovane::apiRoutes());
  std::string err;
  server_->listen(err);
  server_->registerRoutes(err);
  thread_ = std::thread([this] { server_->serve(); });
  // Any HTTP response, whatever its status, ends the wait.
  for (int i = 0; i < 200; ++i) {
    httplib::Client c("127.0.0.1", port());
    if (c.Get("/")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

InProcessServer::~InProcessServer() {
  server_->stop();
  // The thread uses server_, so it must end before the members are destroyed.
  if (thread_.joinable()) thread_.join();
  app_->tasks.stopAndJoin();
}

httplib::Client InProcessServer::client() const {
  httplib::Client c = pageClient(port());
  c.set_read_timeout(60, 0);
  return c;
}

httplib::Client pageClient(int port) {
  httplib::Client c("127.0.0.1", port);
  c.set_default_headers({{"X-Marovane-Page-Key", kPageKey}});
  return c;
}

}  // namespace testing_support
