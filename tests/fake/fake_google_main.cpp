// The fake Google service as a program: serves on 127.0.0.1 until killed
// (SIGINT, SIGTERM or SIGHUP end it in order).
//   fake_google [--port N] [--seed FILE] [--state DIR] [--rate BYTES_PER_SECOND]
//               [--connection-cap BYTES_PER_SECOND]
// --state DIR makes it the local demo Drive: the sample Drive on first use,
// then whatever DIR holds, every change written there before it is answered;
// the consent page approves at once for the demo's OAuth client. Without
// --port it takes the port of its last run again when that is free.
// --rate limits media and upload bodies to that speed, as a real connection.
// --connection-cap holds each media answer to that speed on its own
// connection, as Google's media service does: several connections at once
// carry more.
// --seed loads Drive content and the account from a JSON file, for tests that
// drive the real binary from outside (the page tests):
//   {"files": [{"id", "name", "parent" (default "root"), "folder": bool,
//               "mimeType", "content", "size" (filler bytes when no content),
//               "modifiedTime", "canDownload", "sharedWithMe", "ownedByMe" (default: not
//               sharedWithMe), "abusive", "resourceKey", "shortcutTarget" (a shortcut to that id),
//               "generated": bool (content made while sent: "size" bytes from "seed")}],
//    "drives": [{"id", "name"}],
//    "user": {"name", "email"}, "quota": {"limit", "usage"},
//    "hashUploads": bool (uploads keep only their checksums and length),
//    "checksums": bool (default true: md5Checksum and sha256Checksum answered as Drive does),
//    "redirectMedia": bool (media through the content host, see FakeGoogle),
//    "faults": [{"method", "pathPrefix", "queryContains", "skip", "times", "status", "body",
//                "reason", "retryAfter",
//                "holdAfter", "fromStart", "uploadData", "cutRequestAfter", "holdCut"}] (held bodies wait
//                until the service stops),
//    "manifest": any JSON value, served as the update manifest; the text FAKE_HOST in
//                it becomes this service's host and port}
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "fake/demo_drive.h"
#include "fake/fake_google.h"
#include "fake/generated.h"

namespace {

bool loadSeed(fake::FakeGoogle& g, const std::string& path, std::string& manifest, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::stringstream buf;
  buf << in.rdbuf();
  nlohmann::json j = nlohmann::json::parse(buf.str(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    error = path + " is not a JSON object";
    return false;
  }
  std::lock_guard<std::mutex> lock(g.mu);
  for (const auto& f : j.value("files", nlohmann::json::array())) {
    fake::FakeFile file;
    file.id = f.value("id", g.newID("seed"));
    file.name = f.value("name", file.id);
    file.parents = {f.value("parent", std::string("root"))};
    if (f.value("folder", false)) {
      file.mimeType = "application/vnd.google-apps.folder";
    } else if (f.contains("shortcutTarget")) {
      file.mimeType = fake::kShortcutMime;
      file.shortcutTarget = f.value("shortcutTarget", std::string());
    } else {
      file.mimeType = f.value("mimeType", file.mimeType);
      if (f.value("generated", false)) {
        file.generatedSize = f.value("size", static_cast<int64_t>(0));
        file.generatedSeed = f.value("seed", static_cast<uint64_t>(1));
      } else {
        file.content = f.contains("content") ? f.value("content", std::string())
                                             : std::string(f.value("size", static_cast<size_t>(0)), 'x');
      }
    }
    file.hasSize = file.mimeType.rfind("application/vnd.google-apps.", 0) != 0;
    file.modifiedTime = f.value("modifiedTime", file.modifiedTime);
    file.canDownload = f.value("canDownload", true);
    file.sharedWithMe = f.value("sharedWithMe", false);
    file.ownedByMe = f.value("ownedByMe", !file.sharedWithMe);
    file.abusive = f.value("abusive", false);
    file.resourceKey = f.value("resourceKey", std::string());
    g.files[file.id] = file;
  }
  for (const auto& d : j.value("drives", nlohmann::json::array()))
    g.drives.push_back({d.value("id", std::string()), d.value("name", std::string())});
  g.hashUploads = j.value("hashUploads", false);
  g.answerChecksums = j.value("checksums", true);
  // Drive has a file's checksums at hand: the first metadata request must
  // not wait while a large generated file is hashed.
  if (g.answerChecksums)
    for (const auto& [id, file] : g.files) {
      std::string sha256, md5;
      if (file.generatedSize >= 0) fake::contentChecksums(file, sha256, md5);
    }
  g.redirectMedia = j.value("redirectMedia", false);
  if (j.contains("user")) {
    g.userName = j["user"].value("name", g.userName);
    g.userEmail = j["user"].value("email", g.userEmail);
  }
  if (j.contains("quota")) {
    g.quotaLimit = j["quota"].value("limit", g.quotaLimit);
    g.quotaUsage = j["quota"].value("usage", g.quotaUsage);
  }
  for (const auto& f : j.value("faults", nlohmann::json::array())) {
    fake::Fault fault;
    fault.method = f.value("method", fault.method);
    fault.pathPrefix = f.value("pathPrefix", fault.pathPrefix);
    fault.queryContains = f.value("queryContains", fault.queryContains);
    fault.skip = f.value("skip", fault.skip);
    fault.times = f.value("times", fault.times);
    fault.status = f.value("status", fault.status);
    fault.body = f.value("body", fault.body);
    fault.reason = f.value("reason", fault.reason);
    fault.retryAfter = f.value("retryAfter", fault.retryAfter);
    fault.holdAfter = f.value("holdAfter", fault.holdAfter);
    fault.fromStart = f.value("fromStart", fault.fromStart);
    fault.uploadData = f.value("uploadData", fault.uploadData);
    fault.cutRequestAfter = f.value("cutRequestAfter", fault.cutRequestAfter);
    fault.holdCut = f.value("holdCut", fault.holdCut);
    g.addFault(fault);
  }
  if (j.contains("manifest")) manifest = j["manifest"].dump();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Signals are taken by sigwait below, not by the server's threads; a shell
  // that started us in the background may have set them to be ignored.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    signal(sig, SIG_DFL);
    sigaddset(&stopSignals, sig);
  }
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  int port = 0;
  long long rate = 0, connectionCap = 0;
  std::string seed, stateDir;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0) port = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--seed") == 0) seed = argv[i + 1];
    if (std::strcmp(argv[i], "--state") == 0) stateDir = argv[i + 1];
    if (std::strcmp(argv[i], "--rate") == 0) rate = std::atoll(argv[i + 1]);
    if (std::strcmp(argv[i], "--connection-cap") == 0) connectionCap = std::atoll(argv[i + 1]);
  }
  fake::FakeGoogle g;
  g.bytesPerSecond = rate > 0 ? rate : 0;
  g.mediaConnectionCap = connectionCap > 0 ? connectionCap : 0;
  std::string error;
  std::string manifest;
  if (!seed.empty() && !loadSeed(g, seed, manifest, error)) {
    std::fprintf(stderr, "fake_google: %s\n", error.c_str());
    return 1;
  }
  std::unique_ptr<fake::demo::DriveState> state;
  if (!stateDir.empty()) {
    state = fake::demo::DriveState::open(g, stateDir, error);
    if (!state) {
      std::fprintf(stderr, "Drive mẫu: %s.\n", error.c_str());
      return 1;
    }
    g.clientID = fake::demo::kClientID;
    g.clientSecret = fake::demo::kClientSecret;
    g.afterChange = [&state] {
      std::string why;
      if (!state->save(why)) std::fprintf(stderr, "Drive mẫu: không lưu được thay đổi: %s\n", why.c_str());
    };
  }
  // The demo keeps its port when it can: addresses it gave out (upload
  // sessions in the app's queue) stay good across a restart.
  const std::string portFile = stateDir + "/port";
  bool started = false;
  if (state && port == 0) {
    int last = 0;
    std::ifstream(portFile) >> last;
    started = last > 0 && last < 65536 && g.start(last);
  }
  if (!started && !g.start(port)) {
    std::fprintf(stderr, "fake_google: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  if (!manifest.empty()) {
    const std::string host = "127.0.0.1:" + std::to_string(g.port());
    for (size_t at = manifest.find("FAKE_HOST"); at != std::string::npos; at = manifest.find("FAKE_HOST", at))
      manifest.replace(at, 9, host);
    std::lock_guard<std::mutex> lock(g.mu);
    g.manifestBody = manifest;
  }
  if (state) std::ofstream(portFile, std::ios::trunc) << g.port() << "\n";
  std::printf("fake_google listening on %s\n", g.url().c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&stopSignals, &sig);
  g.stop();  // requests in flight finish, and each saved its change
  if (state && !state->save(error)) {
    std::fprintf(stderr, "Drive mẫu: không lưu được thay đổi: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
