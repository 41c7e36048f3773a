// The fault soak: files downloaded and uploaded by the real program through
// the fake service, which cuts connections, answers 503 and 416, sends
// wrong bytes under right headers and expires upload sessions, while an
// upload's source is rewritten during its upload and the program is killed and restarted at random
// moments. The network may go away for a while (the service refuses
// connections and breaks off what is in flight), and Google's daily upload
// limit may refuse every upload for a while (lifted, then "Tiếp tục"
// pressed, as a user would the next day). Afterwards every file must be
// complete and byte-identical, with nothing duplicated on the fake Drive
// and no entry lost or failed.
// Shared by the bounded test (soak_test.cpp) and bench/soak.sh (through the
// benchmark driver), hence header-only.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "fake/fake_google.h"
#include "fake/generated.h"

namespace soak {

struct Options {
  std::string binary;   // the marovane program
  std::string workDir;  // an empty folder for this run
  int files = 200;      // half downloaded, half uploaded
  int64_t maxSize = 64ll << 20;
  int restarts = 2;
  uint64_t seed = 1;    // all random choices follow from it
  // How long the network is away, once, at a random moment (0: never).
  std::chrono::seconds outage{0};
  // Google's daily upload limit refuses every upload once, until the
  // program holds the uploads (it takes their six attempts, about 50 s).
  bool dailyLimit = false;
  std::chrono::seconds deadline{900};
  std::function<void(const std::string&)> log = [](const std::string&) {};
};

struct Result {
  std::vector<std::string> problems;  // empty: the soak passed
  std::string summary;
};

namespace detail {

using json = nlohmann::json;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The real program with its own environment; SIGKILL on kill() or
// destruction, as a crash would end it.
class Program {
 public:
  Program(const std::string& binary, const std::vector<std::string>& env, const std::string& logPath) {
    std::vector<std::string> envStrings = env;
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string bin = binary;
    char* argv[] = {bin.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, bin.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    std::regex re("Server hoạt động tại: http://127\\.0\\.0\\.1:(\\d+)");
    for (int i = 0; pid_ > 0 && i < 1000 && port_ == 0; ++i) {
      std::ifstream in(logPath);
      std::stringstream text;
      text << in.rdbuf();
      std::smatch m;
      std::string s = text.str();
      if (std::regex_search(s, m, re)) port_ = std::stoi(m[1]);
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~Program() { kill(); }
  int port() const { return port_; }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

struct Planned {
  std::string name;
  int64_t size;
  uint64_t seed;
  std::string driveID;  // downloads
};

inline bool writeGenerated(const std::string& path, uint64_t seed, int64_t size) {
  std::ofstream out(fs::path(path), std::ios::binary | std::ios::trunc);
  std::vector<char> block(1 << 20);
  for (int64_t at = 0; at < size;) {
    size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(block.size()), size - at));
    fake::generatedBytes(seed, at, block.data(), n);
    out.write(block.data(), static_cast<std::streamsize>(n));
    at += static_cast<int64_t>(n);
  }
  out.close();
  return static_cast<bool>(out);
}

inline bool sameAsGenerated(const std::string& path, uint64_t seed, int64_t size) {
  std::ifstream in(fs::path(path), std::ios::binary);
  if (!in) return false;
  std::vector<char> got(1 << 20), want(1 << 20);
  for (int64_t at = 0; at < size;) {
    size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(got.size()), size - at));
    if (!in.read(got.data(), static_cast<std::streamsize>(n))) return false;
    fake::generatedBytes(seed, at, want.data(), n);
    if (std::memcmp(got.data(), want.data(), n) != 0) return false;
    at += static_cast<int64_t>(n);
  }
  return in.peek() == EOF;
}

// Sizes spread over orders of magnitude, with the edges always present.
inline std::vector<int64_t> pickSizes(std::mt19937_64& rng, int count, int64_t maxSize, bool allowEmpty) {
  std::vector<int64_t> sizes = {allowEmpty ? 0 : 1, 1, 32768, 32769, maxSize};
  std::uniform_real_distribution<double> exponent(0, std::log2(static_cast<double>(maxSize)));
  while (static_cast<int>(sizes.size()) < count)
    sizes.push_back(std::min<int64_t>(maxSize, static_cast<int64_t>(std::exp2(exponent(rng)))));
  sizes.resize(static_cast<size_t>(count));
  std::shuffle(sizes.begin(), sizes.end(), rng);
  return sizes;
}

struct QueueView {
  bool ok = false;
  int total = 0, finished = 0, failed = 0;
  int uploadsLeft = 0, uploadsHeld = 0, uploadsRunning = 0;  // unfinished uploads; those held; running
  int64_t doneBytes = 0, totalBytes = 0;
  bool networkDown = false, uploadLimit = false;
  std::vector<std::string> failures;
};

// The page key of the program the soak starts, and a client that carries it.
inline constexpr const char* kSoakPageKey = "soak-page-key";
inline httplib::Client soakClient(int port) {
  httplib::Client c("127.0.0.1", port);
  c.set_default_headers({{"X-Marovane-Page-Key", kSoakPageKey}});
  return c;
}

inline QueueView readQueue(int port) {
  QueueView v;
  httplib::Client c = soakClient(port);
  c.set_read_timeout(10, 0);
  auto res = c.Get("/api/transfer/queue");
  if (!res || res->status != 200) return v;
  json doc = json::parse(res->body, nullptr, false);
  if (!doc.is_object()) return v;
  v.ok = true;
  if (doc["conditions"].is_object()) {
    v.networkDown = doc["conditions"].value("network_down", false);
    v.uploadLimit = doc["conditions"].value("upload_limit", false);
  }
  if (!doc["items"].is_array()) return v;
  for (const auto& item : doc["items"]) {
    ++v.total;
    std::string status = item.value("status", "");
    if (item.value("direction", "") == "upload" && status != "completed" && status != "skipped") {
      ++v.uploadsLeft;
      v.uploadsHeld += status == "held";
      v.uploadsRunning += status == "working" || status == "paused";
    }
    v.doneBytes += item.value("done_bytes", int64_t{0});
    v.totalBytes += item.value("total_bytes", int64_t{0});
    if (status == "completed" || status == "skipped") ++v.finished;
    if (status == "failed" || status == "cancelled") {
      ++v.failed;
      v.failures.push_back(item.value("name", "") + ": " + status + " " + item.value("error_msg", ""));
    }
  }
  return v;
}

}  // namespace detail

inline Result run(const Options& o) {
  using namespace detail;
  Result r;
  auto problem = [&](const std::string& p) { r.problems.push_back(p); };
  const auto started = Clock::now();
  std::mt19937_64 rng(o.seed);
  fs::path work = fs::path(o.workDir);
  fs::create_directories(work / "home" / "AppData");
  fs::create_directories(work / "down");
  fs::create_directories(work / "up");

  fake::FakeGoogle google;
  google.hashUploads = true;
  google.outages = o.outage.count() > 0;
  if (!google.start()) return {{"the fake service did not start"}, ""};
  const std::string downFolder = google.addFolder("Nguồn tải xuống", "root");
  const std::string upFolder = google.addFolder("Đích tải lên", "root");

  // --- the files -------------------------------------------------------------
  const int downloads = o.files / 2, uploads = o.files - o.files / 2;
  std::vector<Planned> down, up;
  int64_t totalBytes = 0;
  auto downSizes = pickSizes(rng, downloads, o.maxSize, false);
  for (int i = 0; i < downloads; ++i) {
    Planned p{"tải xuống " + std::to_string(i) + ".bin", downSizes[static_cast<size_t>(i)], 1000 + static_cast<uint64_t>(i), ""};
    p.driveID = google.addGeneratedFile(p.name, downFolder, p.size, p.seed);
    totalBytes += p.size;
    down.push_back(p);
  }
  auto upSizes = pickSizes(rng, uploads, o.maxSize, true);
  for (int i = 0; i < uploads; ++i) {
    Planned p{"tải lên " + std::to_string(i) + ".bin", upSizes[static_cast<size_t>(i)], 5000 + static_cast<uint64_t>(i), ""};
    if (!writeGenerated((work / "up" / fs::path(p.name)).string(), p.seed, p.size))
      return {{"cannot write " + p.name}, ""};
    totalBytes += p.size;
    up.push_back(p);
  }

  // --- faults, spread over the run; each stays within the retry budget -----
  // Each fault hits the k-th matching request, k below the number of such
  // requests that the run is sure to make, so that every fault fires.
  const int faultCount = std::max(10, o.files / 5);
  // Faults on the same requests take turns, so each earlier one shortens the
  // sure range of the next by one.
  int mediaFaults = 0, uploadFaults = 0, metaFaults = 0;
  // Uploads whose source a fault rewrote, with the seed of their new content.
  std::mutex rewrittenMu;
  std::map<std::string, uint64_t> rewritten;
  auto pick = [&](int below, int& earlier) {
    return std::uniform_int_distribution<int>(0, std::max(0, below - 1 - earlier++))(rng);
  };
  std::uniform_int_distribution<int64_t> cutPick(1, 32768);
  // Downloads a 401 may be planted on, one each: the program answers one
  // refusal with one renewal, and two faults firing one after the other
  // could both meet the same request. A file whose ID begins another's
  // would catch that one's requests too.
  std::vector<std::string> revocable;
  for (const auto& p : down) {
    bool prefix = false;
    for (const auto& q : down) prefix = prefix || (q.driveID != p.driveID && q.driveID.rfind(p.driveID, 0) == 0);
    if (!prefix) revocable.push_back(p.driveID);
  }
  std::shuffle(revocable.begin(), revocable.end(), rng);
  int nonEmptyUploads = 0;
  for (const auto& p : up) nonEmptyUploads += p.size > 0;
  int planted = 0;
  for (int i = 0; i < faultCount; ++i) {
    fake::Fault f;
    switch (i % 10) {
      case 0:  // a download's connection cut mid-body
        f.pathPrefix = "/drive/v3/files/";
        f.queryContains = "alt=media";
        f.cutAfter = cutPick(rng);
        f.skip = pick(downloads, mediaFaults);
        break;
      case 1:  // a download answered 416
        f.pathPrefix = "/drive/v3/files/";
        f.queryContains = "alt=media";
        f.status = 416;
        f.emptyBody = true;
        f.skip = pick(downloads, mediaFaults);
        break;
      case 2:  // an upload's data request cut
        f.pathPrefix = "/upload/drive/v3/files";
        f.uploadData = true;
        f.cutRequestAfter = cutPick(rng);
        f.skip = pick(nonEmptyUploads, uploadFaults);
        break;
      case 3:  // an upload's data request answered 503
        f.pathPrefix = "/upload/drive/v3/files";
        f.uploadData = true;
        f.status = 503;
        f.skip = pick(nonEmptyUploads, uploadFaults);
        break;
      case 4:  // a metadata request answered 503 or rate-limited (the download's date check)
        f.pathPrefix = "/drive/v3/files/";
        f.queryContains = "fields=modifiedTime";
        f.status = (i / 8) % 2 ? 403 : 503;
        f.reason = (i / 8) % 2 ? "rateLimitExceeded" : "";
        f.skip = pick(downloads, metaFaults);
        break;
      case 5:  // a download rate-limited, Google asking for a pause
        f.pathPrefix = "/drive/v3/files/";
        f.queryContains = "alt=media";
        f.status = 429;
        f.retryAfter = "1";
        f.skip = pick(downloads, mediaFaults);
        break;
      case 6:  // a download refused with 401: the token was revoked
        if (revocable.empty()) continue;
        f.pathPrefix = "/drive/v3/files/" + revocable.back();
        revocable.pop_back();
        f.queryContains = "alt=media";
        f.status = 401;
        break;
      case 7:  // a download sent on to the content host
        f.pathPrefix = "/drive/v3/files/";
        f.queryContains = "alt=media";
        f.redirect = true;
        f.skip = pick(downloads, mediaFaults);
        break;
      case 8:  // a download answered with other bytes under the right headers
        f.pathPrefix = "/drive/v3/files/";
        f.queryContains = "alt=media";
        f.corrupt = true;
        f.skip = pick(downloads, mediaFaults);
        break;
      case 9:  // an upload's source rewritten (a new file, same size) while it is sent
        f.pathPrefix = "/upload/drive/v3/files";
        f.uploadData = true;
        f.skip = pick(nonEmptyUploads, uploadFaults);
        f.action = [&, i](const std::string& name) {
          std::lock_guard<std::mutex> g(rewrittenMu);
          if (rewritten.count(name)) return;  // one change per file: a second one fails it, as it should
          const uint64_t seed = 9000 + static_cast<uint64_t>(i);
          const fs::path path = work / "up" / fs::path(name);
          std::error_code ec;
          const int64_t size = static_cast<int64_t>(fs::file_size(path, ec));
          if (ec || !writeGenerated((path.string() + ".new"), seed, size)) return;
          fs::rename(path.string() + ".new", path, ec);
          if (!ec) rewritten[name] = seed;
        };
        break;
    }
    google.addFault(f);
    ++planted;
  }

  // --- the program -----------------------------------------------------------
  const std::string home = (work / "home").string();
  std::vector<std::string> env = {"HOME=" + home,
                                  "APPDATA=" + home + "/AppData",
                                  "XDG_DATA_HOME=" + home + "/.local/share",
                                  "PATH=/usr/bin:/bin",
                                  "MAROVANE_NO_WINDOW=1",
                                  "MAROVANE_LAUNCHER=/bin/true",
                                  std::string("MAROVANE_PAGE_KEY=") + kSoakPageKey,
                                  "MAROVANE_OAUTH_CLIENT_ID=" + google.clientID,
                                  "MAROVANE_OAUTH_CLIENT_SECRET=" + google.clientSecret,
                                  "MAROVANE_AUTH_URL=" + google.url() + "/o/oauth2/v2/auth",
                                  "MAROVANE_TOKEN_URL=" + google.url() + "/token",
                                  "MAROVANE_DRIVE_API=" + google.url()};
  int starts = 0;
  auto start = [&]() {
    auto p = std::make_unique<Program>(o.binary, env, (work / ("run-" + std::to_string(++starts) + ".log")).string());
    if (p->port() == 0) problem("start " + std::to_string(starts) + ": the program did not serve");
    return p;
  };
  auto program = start();
  if (!r.problems.empty()) return r;
  auto client = [](int port) {
    auto made = std::make_unique<httplib::Client>(soakClient(port));
    made->set_read_timeout(60, 0);
    return made;
  };
  auto c = client(program->port());

  // Sign in through the fake's consent page, then let restored entries run.
  {
    auto login = c->Post("/api/login");
    json j = login ? json::parse(login->body, nullptr, false) : json();
    std::string url = j.is_object() ? j.value("auth_url", "") : "";
    if (url.rfind(google.url(), 0) != 0) return {{"sign-in did not start"}, ""};
    httplib::Client g("127.0.0.1", google.port());
    auto consent = g.Get(url.substr(google.url().size()));
    std::string location = consent ? consent->get_header_value("Location") : "";
    size_t path = location.find("/api/oauth/callback");
    if (path == std::string::npos) return {{"the fake's consent did not come back"}, ""};
    auto done = c->Get(location.substr(path));
    if (!done || done->status != 200) return {{"sign-in through the fake failed"}, ""};
    auto autoOn = c->Post("/api/session?action=auto_on");
    if (!autoOn || autoOn->status != 200) return {{"automatic resumption could not be set"}, ""};
  }

  json items = json::array();
  for (const auto& p : down) items.push_back({{"id", p.driveID}, {"name", p.name}, {"size", p.size}, {"is_dir", false}});
  json downBody = {{"items", items}, {"dest_dir", (work / "down").string()}};
  json paths = json::array();
  for (const auto& p : up) paths.push_back((work / "up" / fs::path(p.name)).string());
  json upBody = {{"paths", paths}, {"folder_id", upFolder}};
  auto d = c->Post("/api/transfer/download", downBody.dump(), "application/json");
  auto u = c->Post("/api/transfer/upload", upBody.dump(), "application/json");
  if (!d || d->status != 200 || !u || u->status != 200) return {{"the transfers were not accepted"}, ""};

  // Every entry planned and written to transfers.json before the first kill:
  // entries accepted but not yet saved are documented to be lost in a crash.
  const fs::path queueFile = work / "home" / "AppData" / "Marovane" / "transfers.json";
  auto deadline = started + o.deadline;
  for (;;) {
    QueueView v = readQueue(program->port());
    if (v.ok && v.total == o.files) break;
    if (Clock::now() > deadline) return {{"planning did not finish"}, ""};
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  {
    auto planned = fs::file_time_type::clock::now();
    for (;;) {
      std::error_code ec;
      auto t = fs::last_write_time(queueFile, ec);
      if (!ec && t > planned) break;
      if (readQueue(program->port()).finished == o.files) break;
      if (Clock::now() > deadline) return {{"the queue was never saved"}, ""};
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // --- kills, the outage and the daily limit at random points of the data's
  // progress, one after the other --------------------------------------------
  enum class Event { Kill, Outage, Limit };
  std::vector<std::pair<double, Event>> events;
  for (int k = 0; k < o.restarts; ++k) {
    std::uniform_real_distribution<double> at(0.15 + 0.6 * k / o.restarts, 0.15 + 0.6 * (k + 1) / o.restarts);
    events.emplace_back(at(rng), Event::Kill);
  }
  std::uniform_real_distribution<double> midway(0.2, 0.7);
  if (o.outage.count() > 0) events.emplace_back(midway(rng), Event::Outage);
  if (o.dailyLimit) events.emplace_back(midway(rng), Event::Limit);
  std::sort(events.begin(), events.end());

  int restartsDone = 0, sessionsExpired = 0;
  bool outageDone = false, outageNoticed = false;
  int limitHeld = 0;
  double limitSeconds = 0;
  const auto limitFault = [](bool data) {
    fake::Fault f;
    f.pathPrefix = "/upload/drive/v3/files";
    f.status = 403;
    f.reason = "userRateLimitExceeded";
    f.times = -1;
    // Sessions are refused as they open; data after its body was read, so
    // that the refusal reaches the program whole.
    if (data) f.uploadData = true;
    else f.method = "POST";
    return f;
  };
  for (const auto& [target, event] : events) {
    bool due = false;
    while (Clock::now() < deadline) {
      QueueView v = readQueue(program->port());
      if (v.ok && v.finished + v.failed == v.total) break;  // ended before the moment came
      if (v.ok && v.totalBytes > 0 && static_cast<double>(v.doneBytes) / static_cast<double>(v.totalBytes) >= target) {
        due = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!due) break;
    const std::string when = std::to_string(static_cast<int>(target * 100)) + "% of the bytes";
    if (event == Event::Outage) {
      // The network goes; the program must wait for it, not fail.
      o.log("network away for " + std::to_string(o.outage.count()) + " s at " + when);
      google.beginOutage();
      const auto back = Clock::now() + o.outage;
      while (Clock::now() < back) {
        outageNoticed = outageNoticed || readQueue(program->port()).networkDown;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      google.endOutage();
      outageDone = true;
      continue;
    }
    if (event == Event::Limit) {
      // Every upload refused as over the day's limit until the program
      // holds the uploads (downloads go on meanwhile); then, with no upload
      // still trying (as after the hour the program waits), the limit is
      // lifted and "Tiếp tục" pressed.
      o.log("daily upload limit from " + when);
      const auto began = Clock::now();
      const int sessions = google.addFault(limitFault(false)), data = google.addFault(limitFault(true));
      QueueView v;
      while (Clock::now() < deadline) {
        v = readQueue(program->port());
        if (v.ok && ((v.uploadLimit && v.uploadsRunning == 0) || v.uploadsLeft == 0 || v.failed > 0)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      limitHeld = v.uploadsHeld;
      limitSeconds = std::chrono::duration<double>(Clock::now() - began).count();
      if (!v.uploadLimit && v.uploadsLeft > 0) problem("the daily upload limit was never held");
      google.removeFault(sessions);
      google.removeFault(data);
      auto resumed = c->Post("/api/transfer/resume");
      if (!resumed || resumed->status != 200) problem("\"Tiếp tục\" was refused");
      continue;
    }
    program->kill();
    ++restartsDone;
    o.log("killed at " + when);
    // While the program is down, Drive lets go of unfinished upload sessions.
    {
      std::lock_guard<std::mutex> g(google.mu);
      int open = 0;
      for (auto& [id, s] : google.uploads)
        if (s.fileID.empty() && !s.expired && (open++ % 2 == 0)) {
          s.expired = true;
          ++sessionsExpired;
        }
    }
    program = start();
    if (program->port() == 0) return r;
    c = client(program->port());
  }

  // --- the end ---------------------------------------------------------------
  QueueView last;
  while (Clock::now() < deadline) {
    last = readQueue(program->port());
    if (last.ok && last.finished + last.failed == last.total) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!(last.ok && last.finished + last.failed == last.total)) problem("the queue did not finish before the deadline");
  for (const auto& f : last.failures) problem("entry ended " + f);
  program->kill();

  for (const auto& p : down) {
    std::string path = (work / "down" / fs::path(p.name)).string();
    if (!sameAsGenerated(path, p.seed, p.size)) problem("download " + p.name + " is missing or differs");
  }
  std::map<std::string, int> seen;
  for (const auto& entry : fs::directory_iterator(work / "down")) {
    std::string name = entry.path().filename().string();
    if (++seen[name] && name.find(".marovane-part") != std::string::npos) problem("part file left: " + name);
  }
  if (static_cast<int>(seen.size()) != downloads)
    problem(std::to_string(seen.size()) + " files in the download folder for " + std::to_string(downloads) + " downloads");
  {
    std::map<std::string, std::vector<fake::FakeFile>> onDrive;
    {
      std::lock_guard<std::mutex> g(google.mu);
      for (const auto& [id, f] : google.files)
        if (!f.parents.empty() && f.parents[0] == upFolder) onDrive[f.name].push_back(f);
    }
    for (const auto& p : up) {
      auto it = onDrive.find(p.name);
      if (it == onDrive.end()) {
        problem("upload " + p.name + " is not on Drive");
        continue;
      }
      if (it->second.size() != 1) {
        // Which sessions made the copies, and what each was sent.
        std::string how;
        std::lock_guard<std::mutex> g(google.mu);
        for (const auto& [id, session] : google.uploads) {
          if (session.name != p.name) continue;
          how += " [" + id + (session.expired ? " expired" : "") + (session.fileID.empty() ? "" : " -> " + session.fileID) + ":";
          for (const auto& range : session.contentRanges) how += " '" + range + "'";
          how += "]";
        }
        problem("upload " + p.name + " is on Drive " + std::to_string(it->second.size()) + " times;" + how);
      }
      const fake::FakeFile& f = it->second.front();
      uint64_t seed = p.seed;
      {
        std::lock_guard<std::mutex> g(rewrittenMu);
        if (rewritten.count(p.name)) seed = rewritten[p.name];
      }
      if (f.hashedSize != p.size || f.sha256 != fake::generatedSHA256(seed, p.size))
        problem("upload " + p.name + " differs on Drive");
    }
    if (onDrive.size() != up.size()) problem("unexpected files in the upload folder");
  }

  if (google.pendingFaults() > 0)
    problem(std::to_string(google.pendingFaults()) + " of the planted faults never fired");
  std::string waits;
  // A short outage may pass within the repeats of a single request: the
  // queue then never has to wait for the network.
  if (outageDone)
    waits += ", network away for " + std::to_string(o.outage.count()) + " s (" +
             (outageNoticed ? "the queue waited for it" : "ridden out by the requests' own repeats") + ")";
  if (limitSeconds > 0)
    waits += ", daily upload limit for " + std::to_string(static_cast<int>(limitSeconds)) + " s (" +
             std::to_string(limitHeld) + " uploads held)";
  double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::ostringstream s;
  s << o.files << " files (" << downloads << " down, " << uploads << " up), " << (totalBytes >> 20) << " MiB, "
    << planted - google.pendingFaults() << " of " << planted << " faults fired, " << restartsDone
    << " kills and restarts" << waits << ", " << rewritten.size() << " sources rewritten, " << sessionsExpired << " upload sessions expired, " << static_cast<int>(seconds)
    << " s: " << (r.problems.empty() ? "every file complete and byte-identical" : "FAILED");
  r.summary = s.str();
  return r;
}

}  // namespace soak
