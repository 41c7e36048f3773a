// The progress reader's own work per read (pause and cancel checks, one
// short section under the queue's lock), without any data copying; with three
// threads, as with the three workers.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "transfer/progress.h"
#include "transfer/queue.h"

namespace {

std::unique_ptr<marovane::App> app;
std::vector<marovane::TransferItemPtr> items;

void setUp(const benchmark::State& state) {
  app = std::make_unique<marovane::App>();
  items.clear();
  for (int i = 0; i < state.threads(); ++i) {
    marovane::TransferProgress start;
    start.totalBytes = int64_t{1} << 40;
    auto item = std::make_shared<marovane::TransferItem>(marovane::TransferJob{}, std::move(start));
    app->queue.addForTest(item, marovane::TransferStatus::Working);
    items.push_back(item);
  }
}

void tearDown(const benchmark::State&) {
  items.clear();
  app.reset();
}

void BM_ProgressReaderRead(benchmark::State& state) {
  marovane::ProgressReader reader(*app, items[static_cast<size_t>(state.thread_index())], 0,
                                  [](char*, size_t len, marovane::Error&) { return len; });
  char buf[32 * 1024];
  for (auto _ : state) {
    marovane::Error err;
    benchmark::DoNotOptimize(reader.read(buf, sizeof buf, err));
  }
}
BENCHMARK(BM_ProgressReaderRead)->Setup(setUp)->Teardown(tearDown)->Threads(1)->Threads(3)->UseRealTime();

}  // namespace
