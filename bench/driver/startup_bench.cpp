// Start-up of the real program: from the spawn to the first request served
// (the page at "/"), on an empty configuration folder.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include <httplib.h>

#include "driver/bench_app.h"
#include "driver/measure.h"

extern char** environ;

namespace bench {

namespace {

// One start: seconds to the first 200 from "/", or -1.
double timeOneStart(const std::string& binary, const std::string& home) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  // The child gets these variables alone and inherits none from the driver, so its home and data
  // folders lie under the given one.
  std::vector<std::string> env = {"HOME=" + home, "APPDATA=" + home + "/AppData", "MAROVANE_NO_WINDOW=1",
                                  "XDG_DATA_HOME=" + home + "/.local/share", "PATH=/usr/bin:/bin"};
  std::vector<char*> envp;
  // envp points into the strings of env, which must stay unchanged until the spawn.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string bin = binary;
  char* argv[] = {bin.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stderr becomes the pipe, where the line with its port is looked for; its stdout is
  // thrown away.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  Stopwatch clock;
  int rc = posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, read returns 0 once the child exits. Left open, it would
  // block forever after a failed start.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  std::string log;
  std::regex re("Server hoạt động tại: http://127\\.0\\.0\\.1:(\\d+)");
  std::smatch m;
  int port = 0;
  char buf[4096];
  while (port == 0) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    log.append(buf, static_cast<size_t>(n));
    if (std::regex_search(log, m, re)) port = std::stoi(m[1]);
  }
  double seconds = -1;
  if (port > 0) {
    httplib::Client c("127.0.0.1", port);
    // Asks again every 0.2 ms or so, since the port may be announced before the page is served.
    // 5,000 tries mean at least a second of pauses.
    for (int i = 0; i < 5000; ++i) {
      auto res = c.Get("/");
      if (res && res->status == 200) {
        seconds = clock.seconds();
        break;
      }
      usleep(200);
    }
  }
  kill(pid, SIGKILL);
  // Reaps the child before the next run starts. The read end is closed only after that, so the
  // child never writes to a pipe without a reader.
  waitpid(pid, nullptr, 0);
  close(fds[0]);
  return seconds;
}

}  // namespace

// --binary PATH --home DIR --runs R
int runStartupBench(const Args& a) {
  int runs = static_cast<int>(intArg(a, "runs", 10));
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    double s = timeOneStart(arg(a, "binary"), arg(a, "home", "/tmp"));
    if (s < 0) {
      std::fprintf(stderr, "the program did not serve\n");
      return 1;
    }
    times.push_back(s * 1000);
  }
  // With 10 runs the p50 is the sixth smallest time, and percentile 100 is the slowest.
  char line[256];
  std::snprintf(line, sizeof line, "runs=%d startup_p50_ms=%.2f startup_max_ms=%.2f", runs, percentile(times, 50),
                percentile(times, 100));
  printResult(line);
  return 0;
}

}  // namespace bench
