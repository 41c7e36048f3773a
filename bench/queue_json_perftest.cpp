// Encoding the queue report: the work done under the queue's lock at every poll
// of the page.
#include <benchmark/benchmark.h>

#include "api/wire.h"
#include "app/app.h"
#include "transfer/queue.h"

namespace {

void fillQueue(marovane::App& app, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    auto item = std::make_shared<marovane::TransferItem>();
    item->ID = app.queue.nextID();
    item->Direction = i % 2 ? "upload" : "download";
    item->Name = "Ảnh chụp màn hình " + std::to_string(i) + ".png";
    item->Source = "/home/nguoidung/Tài liệu/Dự án/" + item->Name;
    item->Destination = "Google Drive";
    item->TotalBytes = 1048576 * (i % 50 + 1);
    item->DoneBytes = item->TotalBytes / 3;
    item->ProgressPct = 33.333333333333336;
    item->Speed = 12345678.9;
    app.queue.addForTest(item, i % 3 ? marovane::TransferStatus::Waiting : marovane::TransferStatus::Completed);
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
  for (auto _ : state) benchmark::DoNotOptimize(marovane::encodeJSON(marovane::transferItemJSON(item)));
}
BENCHMARK(BM_TransferItemJSON);

}  // namespace
