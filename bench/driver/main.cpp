// The benchmark driver: one measurement per run, chosen by the first
// argument; bench/run.sh runs them beside their references.
#include <cstdio>
#include <cstring>

#include "driver/bench_app.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: marovane_bench download|upload|queue|drive-list|startup|make-file|soak [--key value]...\n");
    return 2;
  }
  marovane::platform::initProcess();
  bench::Args a = bench::parseArgs(argc, argv, 2);
  std::string what = argv[1];
  if (what == "download") return bench::runDownloadBench(a);
  if (what == "upload") return bench::runUploadBench(a);
  if (what == "queue") return bench::runQueueBench(a);
  if (what == "drive-list") return bench::runDriveListBench(a);
  if (what == "startup") return bench::runStartupBench(a);
  if (what == "make-file") return bench::runMakeFile(a);
  if (what == "soak") return bench::runSoak(a);
  std::fprintf(stderr, "unknown benchmark %s\n", argv[1]);
  return 2;
}
