// "Cancel all" over a long queue: how long the queue's lock is held while
// 10,000 waiting downloads are cancelled (the goal is under 5 ms). Their
// part files exist on disk and are deleted after the lock is let go, as the
// cancel control does; the deletion is timed apart.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "transfer/cancel.h"
#include "transfer/download_names.h"
#include "transfer/queue.h"

namespace {

void fill(marovane::App& app, const std::string& dir, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    marovane::TransferJob job;
    job.id = app.queue.nextID();
    job.direction = "download";
    job.name = "Ảnh chụp màn hình " + std::to_string(i) + ".png";
    job.source = "Google Drive";
    job.fileID = "F" + std::to_string(i);
    marovane::TransferProgress start;
    start.destination = dir + "/" + job.name;
    start.totalBytes = 1048576;
    if (std::FILE* f = std::fopen(marovane::partPathFor(start.destination).c_str(), "w")) std::fclose(f);
    app.queue.add(std::make_shared<marovane::TransferItem>(std::move(job), std::move(start)));
  }
}

// This thread's CPU time: on a loaded machine the wall time under the lock
// also counts the time the holder waited for a core.
double threadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void BM_CancelAllHold(benchmark::State& state) {
  const std::string dir = (std::filesystem::temp_directory_path() / "marovane-cancel-bench").string();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  double heldMs = 0, heldCpuMs = 0, deleteMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    marovane::App app;
    fill(app, dir, state.range(0));
    state.ResumeTiming();
    const double cpu0 = threadCpuMs();
    auto parts = app.queue.cancel("");
    heldCpuMs = threadCpuMs() - cpu0;
    const auto t = std::chrono::steady_clock::now();
    marovane::deletePartFiles(app, parts);
    deleteMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
    heldMs = std::chrono::duration<double, std::milli>(app.queue.lastCancelHold()).count();
    state.SetIterationTime(heldMs / 1000);
  }
  std::filesystem::remove_all(dir);
  state.counters["entries"] = static_cast<double>(state.range(0));
  state.counters["lock_held_ms"] = heldMs;
  state.counters["lock_held_cpu_ms"] = heldCpuMs;
  state.counters["part_delete_ms"] = deleteMs;
}
BENCHMARK(BM_CancelAllHold)->Arg(10000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
