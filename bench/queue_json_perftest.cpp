// Encoding the queue report: the work done under the queue's lock at every poll
// of the page.
#include <benchmark/benchmark.h>

#include "api/wire.h"
#include "app/app.h"
#include "transfer/queue.h"

namespace {

// Two benchmarks time the encoding at two depths: one encodes a whole queue of a given length, the
// other a single entry's job and progress. Both first fill the queue of a fresh App with made-up
// entries whose names and paths mix ASCII with multi-byte UTF-8, and this filling stays outside
// the timed loops.
void fillQueue(marovane::App& app, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    marovane::TransferJob job;
    job.id = app.queue.nextID();
    job.direction = i % 2 ? "upload" : "download";
    job.name = "Ảnh chụp màn hình " + std::to_string(i) + ".png";
    job.source = "/home/nguoidung/Tài liệu/Dự án/" + job.name;
    marovane::TransferProgress start;
    start.destination = "Google Drive";
    // Sizes cycle from 1 to 50 MiB, so i = 0 and i = 50 both give 1048576 bytes, of which 349525
    // count as done.
    start.totalBytes = 1048576 * (i % 50 + 1);
    start.doneBytes = start.totalBytes / 3;
    start.progressPct = 33.333333333333336;
    start.speed = 12345678.9;
    // Every third entry, from i = 0, is Completed: with 100 entries, 34 are Completed and 66
    // Waiting.
    app.queue.addForTest(std::make_shared<marovane::TransferItem>(std::move(job), std::move(start)),
                         i % 3 ? marovane::TransferStatus::Waiting : marovane::TransferStatus::Completed);
  }
}

void BM_EncodeQueueReport(benchmark::State& state) {
  marovane::App app;
  fillQueue(app, state.range(0));
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = encodeQueueReply(app.queue);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["entries"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_EncodeQueueReport)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_TransferItemJSON(benchmark::State& state) {
  marovane::App app;
  fillQueue(app, 1);
  const marovane::TransferItem& item = *app.queue.entries()[0];
  // Taken once, before the loop, so that the timing covers building and encoding the JSON but not
  // the snapshot.
  const marovane::TransferProgress progress = app.queue.snapshot(item);
  for (auto _ : state) {
    benchmark::DoNotOptimize(marovane::encodeJSON(marovane::transferItemJSON(item.job, progress)));
  }
}
BENCHMARK(BM_TransferItemJSON);

}  // namespace
