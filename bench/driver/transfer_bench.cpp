// One download or upload through the workers, against the fake service
// running as its own process (so that this process's CPU time and memory
// are the client's alone).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "app/handlers.h"
#include "driver/bench_app.h"
#include "driver/measure.h"
#include "fake/fake_google.h"
#include "transfer/queue.h"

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
  marovane::enqueue(app, item);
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
int runDownloadBench(const Args& a) {
  auto app = makeSignedInApp(arg(a, "api"), arg(a, "config", "/tmp"));
  marovane::startTransferWorkers(*app, 3);
  int64_t size = intArg(a, "size", 0);
  auto item = std::make_shared<marovane::TransferItem>();
  item->ID = marovane::nextTransferID(*app);
  item->Direction = "download";
  item->Name = "bench.bin";
  item->Source = "Google Drive";
  item->Destination = arg(a, "dest");
  item->TotalBytes = size;
  item->Status = "waiting";
  item->fileID = arg(a, "file-id");
  std::string status;
  Measured m = runMeasured(*app, item, status);
  bool ok = status == "completed" &&
            sameAsGenerated(item->Destination, static_cast<uint64_t>(intArg(a, "seed", 0)), size);
  printMeasured(m, size, status, ok);
  return ok ? 0 : 1;
}

int runUploadBench(const Args&) {
  std::fprintf(stderr, "uploads are not measured yet\n");
  return 2;
}

}  // namespace bench
