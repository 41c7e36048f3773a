// The in-memory half of a large folder listing: ordering and encoding.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "api/wire.h"
#include "local/listing.h"

namespace {

marovane::FolderListing makeListing(int n) {
  marovane::FolderListing l;
  l.path = "/home/an/Tải về";
  l.parent = "/home/an";
  auto t = std::chrono::system_clock::now();
  // Counts down, so the names arrive in reverse and ordering has real work to do. The zero padding
  // makes text order match number order, and every 50th entry is a folder: 2,000 of 100,000.
  for (int i = n; i > 0; --i) {
    marovane::platform::FileInfo e;
    char name[32];
    std::snprintf(name, sizeof name, "Tệp %06d.txt", i);
    e.name = name;
    e.isDir = i % 50 == 0;
    e.size = i * 37;
    e.modTime = t - std::chrono::seconds(i);
    l.entries.push_back(std::move(e));
  }
  return l;
}

void BM_EncodeFolderReply(benchmark::State& state) {
  auto listing = makeListing(static_cast<int>(state.range(0)));
  // DoNotOptimize keeps the compiler from dropping a reply that nobody reads.
  for (auto _ : state) benchmark::DoNotOptimize(marovane::encodeFolderReply(listing, 123456789));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EncodeFolderReply)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

void BM_OrderEntries(benchmark::State& state) {
  auto listing = makeListing(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    // orderEntries works in place, so each round needs a fresh unsorted copy; otherwise later
    // rounds would time sorted input. The copying is kept out of the timing.
    auto entries = listing.entries;
    state.ResumeTiming();
    marovane::orderEntries(entries);
    benchmark::DoNotOptimize(entries.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OrderEntries)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
