// A 1 GiB upload through a resumable session of the fake Google service on
// loopback, side by side with `curl -T` to a session of the same fake, in one
// run: throughput of both, their ratio (goal: at least 0.9) and the growth of
// this process's peak resident memory during the upload (goal: below 16 MiB).
// The fake runs as its own process, started afresh for every upload so that
// the bytes it keeps do not count. Size: MAROVANE_UPLOAD_BENCH_MIB (1024).
//   marovane_bench --benchmark_filter=Upload
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "support/test_support.h"
#include "transfer/upload.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int64_t benchBytes() {
  const char* mib = std::getenv("MAROVANE_UPLOAD_BENCH_MIB");
  return (mib ? std::atoll(mib) : 1024) << 20;
}

std::string fakeBinary() {
  if (const char* p = std::getenv("FAKE_GOOGLE_BINARY")) return p;
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string("./marovane_bench");
  dir = dir.substr(0, dir.rfind('/'));
  return dir + "/../tests/fake/fake_google";
}

// The fake Google service in its own process.
class FakeProcess {
 public:
  explicit FakeProcess(const std::string& dir) {
    const std::string out = dir + "/fake.out";
    std::string bin = fakeBinary();
    char* argv[] = {bin.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, bin.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    std::regex re("listening on (http://127\\.0\\.0\\.1:\\d+)");
    for (int i = 0; i < 400 && pid_ > 0 && url_.empty(); ++i) {
      std::ifstream in(out);
      std::stringstream ss;
      ss << in.rdbuf();
      std::string text = ss.str();
      std::smatch m;
      if (std::regex_search(text, m, re)) url_ = m[1];
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~FakeProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& url() const { return url_; }

 private:
  pid_t pid_ = -1;
  std::string url_;
};

std::string openSession(const std::string& url, int64_t size) {
  httplib::Client c(url);
  httplib::Headers h = {{"Authorization", "Bearer bench"}, {"X-Upload-Content-Length", std::to_string(size)}};
  auto r = c.Post("/upload/drive/v3/files?uploadType=resumable", h, R"({"name":"curl.bin"})", "application/json");
  return r && r->status == 200 ? r->get_header_value("Location") : "";
}

bool runCurl(const std::string& file, const std::string& sessionURL) {
  std::vector<std::string> args = {"curl", "-sf", "-o", "/dev/null", "-H", "Expect:", "-T", file, sessionURL};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int64_t procStatusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + std::strlen(key));
  return -1;
}

// Bytes per second of our upload, and the peak memory it added.
bool runOurs(const std::string& dir, const std::string& file, int64_t size, double& seconds, double& growthMiB) {
  FakeProcess fake(dir);
  if (fake.url().empty()) return false;
  marovane::App app;
  app.config.driveAPI = fake.url();
  app.configDirOverride = dir + "/config";
  app.http = marovane::makeCurlClient();
  auto t = std::make_shared<marovane::TokenData>();
  t->AccessToken = "bench";
  t->ExpiresAt = std::chrono::system_clock::now() + std::chrono::hours(24);
  app.account.currentTokens = t;
  auto item = std::make_shared<marovane::TransferItem>();
  item->ID = "t1";
  item->Direction = "upload";
  item->Status = "working";
  item->localPath = file;
  item->TotalBytes = size;

  std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak from here
  const int64_t before = procStatusKiB("VmRSS:");
  auto t0 = Clock::now();
  marovane::runUploadTask(app, item);
  seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  growthMiB = static_cast<double>(procStatusKiB("VmHWM:") - before) / 1024.0;
  return item->Status == "completed";
}

bool runTheirs(const std::string& dir, const std::string& file, int64_t size, double& seconds) {
  FakeProcess fake(dir);
  if (fake.url().empty()) return false;
  std::string session = openSession(fake.url(), size);
  if (session.empty()) return false;
  auto t0 = Clock::now();
  bool ok = runCurl(file, session);
  seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  return ok;
}

void BM_Upload1GiBVersusCurl(benchmark::State& state) {
  testing_support::TempDir dir;
  const int64_t size = benchBytes();
  const std::string file = dir.file("source.bin");
  {
    std::ofstream out(file, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (int64_t m = 0; m < size >> 20; ++m) {
      for (size_t i = 0; i < block.size(); i += 64) block[i] = static_cast<char>(m + i);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  double bestOurs = 1e18, bestCurl = 1e18, growth = 0;
  for (auto _ : state) {
    // Interleaved, best of two each, so that a busy moment hurts neither side alone.
    for (int round = 0; round < 2; ++round) {
      double s = 0, g = 0;
      if (!runTheirs(dir.path(), file, size, s)) return state.SkipWithError("curl upload failed");
      bestCurl = std::min(bestCurl, s);
      if (!runOurs(dir.path(), file, size, s, g)) return state.SkipWithError("upload failed");
      bestOurs = std::min(bestOurs, s);
      growth = std::max(growth, g);
    }
  }
  const double mb = static_cast<double>(size) / 1e6;
  state.counters["ours_MBps"] = mb / bestOurs;
  state.counters["curl_MBps"] = mb / bestCurl;
  state.counters["ratio"] = bestCurl / bestOurs;
  state.counters["peak_rss_growth_MiB"] = growth;
}
BENCHMARK(BM_Upload1GiBVersusCurl)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
