// One download or upload through the workers, against the fake service
// running as its own process (so that this process's CPU time and memory
// are the client's alone).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>


#include "driver/bench_app.h"
#include "driver/measure.h"
#include "fake/fake_google.h"
#include "fake/generated.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "transfer/queue.h"
#include "transfer/workers.h"

namespace bench {

namespace {

// Compares the file with the generated content of the fake.
bool sameAsGenerated(const std::string& path, uint64_t seed, int64_t size) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> got(1 << 20), want(1 << 20);
  int64_t offset = 0;
  while (offset < size) {
    size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(got.size()), size - offset));
    if (!in.read(got.data(), static_cast<std::streamsize>(n))) return false;
    fake::generatedBytes(seed, offset, want.data(), n);
    if (std::memcmp(got.data(), want.data(), n) != 0) return false;
    offset += static_cast<int64_t>(n);
  }
  return in.peek() == EOF;
}

struct Measured {
  double wall, cpu;
  int64_t baseKiB, peakKiB;
};

// Runs the entry from enqueue to its end, measured.
Measured runMeasured(marovane::App& app, marovane::TransferItemPtr item, std::string& status) {
  resetPeakResident();
  Measured m{};
  m.baseKiB = residentKiB();
  double cpu0 = cpuSeconds();
  Stopwatch clock;
  app.queue.add(item);
  status = waitForEnd(app, *item);
  m.wall = clock.seconds();
  m.cpu = cpuSeconds() - cpu0;
  m.peakKiB = peakResidentKiB();
  return m;
}

void printMeasured(const Measured& m, int64_t size, const std::string& status, bool verified) {
  char line[512];
  std::snprintf(line, sizeof line,
                "status=%s verified=%d bytes=%lld wall_s=%.3f cpu_s=%.3f rss_base_kib=%lld rss_peak_kib=%lld",
                status.c_str(), verified ? 1 : 0, static_cast<long long>(size), m.wall, m.cpu,
                static_cast<long long>(m.baseKiB), static_cast<long long>(m.peakKiB));
  printResult(line);
}

}  // namespace

// --api URL --file-id ID --size N --seed S --dest PATH --config DIR
// [--connections C] (the setting's default unless given; 1: one stream)
int runDownloadBench(const Args& a) {
  auto app = makeSignedInApp(arg(a, "api"), arg(a, "config", "/tmp"));
  if (a.count("connections"))
    app->settings.update([&](marovane::AppSettings& s) {
      s.downloadConnections = static_cast<int>(intArg(a, "connections", 4));
    });
  marovane::startTransferWorkers(*app, 3);
  int64_t size = intArg(a, "size", 0);
  marovane::TransferJob job;
  job.id = app->queue.nextID();
  job.direction = "download";
  job.name = "bench.bin";
  job.source = "Google Drive";
  job.fileID = arg(a, "file-id");
  marovane::TransferProgress start;
  start.destination = arg(a, "dest");
  start.totalBytes = size;
  auto item = std::make_shared<marovane::TransferItem>(std::move(job), std::move(start));
  std::string status;
  Measured m = runMeasured(*app, item, status);
  bool ok = status == "completed" && sameAsGenerated(app->queue.snapshot(*item).destination,
                                                     static_cast<uint64_t>(intArg(a, "seed", 0)), size);
  printMeasured(m, size, status, ok);
  return ok ? 0 : 1;
}

namespace {

// True when the fake holds exactly one uploaded file of that name, with
// that size and the SHA-256 of the generated content. Asked through the
// fake's own window, which answers whether or not Drive's answers carry
// checksums.
bool uploadedAsGenerated(marovane::App& app, const std::string& name, uint64_t seed, int64_t size) {
  marovane::HttpRequest req;
  req.url = app.config.driveAPI + "/fake/uploads";
  int status = 0;
  std::string body;
  if (app.http->fetch(req, status, body) || status != 200) return false;
  marovane::json doc = marovane::json::parse(body, nullptr, false);
  if (!doc.is_object() || !doc.contains("files")) return false;
  int found = 0;
  bool same = false;
  for (const auto& f : doc["files"]) {
    if (f.value("name", "") != name) continue;
    ++found;
    same = f.value("size", "") == std::to_string(size) && f.value("sha256", "") == fake::generatedSHA256(seed, size);
  }
  return found == 1 && same;
}

}  // namespace

// --api URL --src PATH (generated content) --seed S --config DIR
int runUploadBench(const Args& a) {
  if (a.count("probe")) return 0;
  auto app = makeSignedInApp(arg(a, "api"), arg(a, "config", "/tmp"));
  if (a.count("check")) {  // only verify an upload made by another client
    bool ok = uploadedAsGenerated(*app, arg(a, "check"), static_cast<uint64_t>(intArg(a, "seed", 0)),
                                  intArg(a, "size", 0));
    printResult(std::string("verified=") + (ok ? "1" : "0"));
    return ok ? 0 : 1;
  }
  marovane::startTransferWorkers(*app, 3);
  std::string src = arg(a, "src");
  int64_t size = 0;
  if (!marovane::platform::fileSize(src, size)) {
    std::fprintf(stderr, "no file %s\n", src.c_str());
    return 1;
  }
  marovane::TransferJob job;
  job.id = app->queue.nextID();
  job.direction = "upload";
  job.name = marovane::platform::nativepath::base(src);
  job.source = src;
  job.localPath = src;
  marovane::TransferProgress start;
  start.destination = "Google Drive";
  start.totalBytes = size;
  auto item = std::make_shared<marovane::TransferItem>(std::move(job), std::move(start));
  std::string status;
  Measured m = runMeasured(*app, item, status);
  bool ok = status == "completed" &&
            uploadedAsGenerated(*app, item->job.name, static_cast<uint64_t>(intArg(a, "seed", 0)), size);
  printMeasured(m, size, status, ok);
  return ok ? 0 : 1;
}

// --dest PATH --size N --seed S: writes a file of generated content.
int runMakeFile(const Args& a) {
  std::ofstream out(arg(a, "dest"), std::ios::binary | std::ios::trunc);
  std::vector<char> block(1 << 20);
  int64_t size = intArg(a, "size", 0);
  for (int64_t offset = 0; offset < size;) {
    size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(block.size()), size - offset));
    fake::generatedBytes(static_cast<uint64_t>(intArg(a, "seed", 0)), offset, block.data(), n);
    out.write(block.data(), static_cast<std::streamsize>(n));
    offset += static_cast<int64_t>(n);
  }
  out.close();
  return out ? 0 : 1;
}

}  // namespace bench
