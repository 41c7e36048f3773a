// "/api/transfer/queue" with a long queue while three workers report
// progress: the time to produce one reply, the round trip, and how long a
// worker waits for the queue's lock (what the reply's hold costs the transfers).
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include <httplib.h>

#include "api/handlers.h"
#include "api/wire.h"
#include "driver/bench_app.h"
#include "driver/measure.h"
#include "server/server.h"
#include "transfer/progress.h"
#include "transfer/queue.h"

namespace bench {

namespace {

// The last bucket also takes every longer wait, so times from 199.999 ms up can't be told apart.
constexpr size_t kBuckets = 200000;  // 1 µs each, up to 200 ms

// Builds one entry whose fields follow from i alone, so each run meets the same queue. Even
// numbers are downloads, odd ones uploads.
marovane::TransferItemPtr sampleItem(marovane::App& app, int i, marovane::TransferStatus& status) {
  marovane::TransferJob job;
  job.id = app.queue.nextID();
  bool down = i % 2 == 0;
  job.direction = down ? "download" : "upload";
  job.name = "Báo cáo tài chính quý " + std::to_string(i) + " (bản cuối).xlsx";
  std::string local = "/home/nguoidung/Tài liệu/Dự án Marovane/Thư mục " + std::to_string(i % 97) + "/" + job.name;
  job.source = down ? "Google Drive" : local;
  marovane::TransferProgress start;
  start.destination = down ? local : "Google Drive";
  start.totalBytes = 1048576LL * (i % 300 + 1);
  start.doneBytes = i % 3 == 0 ? start.totalBytes : 0;
  start.progressPct = i % 3 == 0 ? 100 : 0;
  // The test for 3 comes first, so 21 is Completed although 7 divides it. Of each 21 entries in a
  // row, 7 are Completed, 2 Failed and 12 Waiting.
  status = i % 3 == 0 ? marovane::TransferStatus::Completed
           : i % 7 == 0 ? marovane::TransferStatus::Failed
                        : marovane::TransferStatus::Waiting;
  if (status == marovane::TransferStatus::Failed) start.errorMsg = "Google Drive báo lỗi 404: File not found: abc.";
  return std::make_shared<marovane::TransferItem>(std::move(job), std::move(start));
}

}  // namespace

// --entries N --requests K --workers W
int runQueueBench(const Args& a) {
  int entries = static_cast<int>(intArg(a, "entries", 10000));
  int requests = static_cast<int>(intArg(a, "requests", 100));
  int reporting = static_cast<int>(intArg(a, "workers", 3));
  auto app = makeSignedInApp("http://127.0.0.1:1", arg(a, "config", "/tmp"));
  std::vector<marovane::TransferItemPtr> running;
  for (int i = 0; i < entries; ++i) {
    marovane::TransferStatus status;
    auto item = sampleItem(*app, i, status);
    // The first entries are put in as Working whatever status they were sampled with, and are kept
    // for the reader threads. With fewer entries than workers, the number of threads shrinks to
    // match.
    if (i < reporting) {
      status = marovane::TransferStatus::Working;
      running.push_back(item);
    }
    app->queue.addForTest(item, status);
  }

  marovane::Server server(*app, marovane::apiRoutes());
  std::string err;
  if (!server.listen(err) || !server.registerRoutes(err)) {
    std::fprintf(stderr, "server: %s\n", err.c_str());
    return 1;
  }
  std::thread serving([&] { server.serve(); });

  // Three workers, each read 32 KiB every ~50 µs (a fast local network),
  // each read timed: beyond the reader's own work, the time is the wait
  // for the queue's lock. Histogram in microseconds.
  std::atomic<bool> stop{false};
  // Each thread counts in its own histogram, so counting needs no lock that would disturb the
  // measured waits. They are added up only after the threads are joined.
  std::vector<std::vector<uint64_t>> waits(running.size(), std::vector<uint64_t>(kBuckets));
  std::vector<std::thread> workers;
  for (size_t w = 0; w < running.size(); ++w) {
    workers.emplace_back([&, w] {
      // The source claims a full buffer at once and copies nothing, which leaves the progress
      // reporting as the main cost of a read.
      marovane::ProgressReader reader(*app, running[w], 0, [](char*, size_t len, marovane::Error&) { return len; });
      std::vector<char> buf(32 * 1024);
      while (!stop.load()) {
        Stopwatch t;
        marovane::Error e;
        reader.read(buf.data(), buf.size(), e);
        size_t us = static_cast<size_t>(t.seconds() * 1e6);
        // Whole microseconds pick the bucket: 73.4 µs goes to bucket 73, and 250 ms is held down
        // to bucket 199,999. The pause below lies outside the timed part.
        ++waits[w][std::min(us, kBuckets - 1)];
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    });
  }

  httplib::Client client("127.0.0.1", static_cast<int>(app->serverPort.load()));
  client.set_default_headers({{"X-Marovane-Page-Key", app->config.pageKey}});
  client.set_read_timeout(60, 0);
  std::vector<double> produce, held, roundTrip;
  size_t bytes = 0;
  for (int i = 0; i < requests; ++i) {
    Stopwatch t;
    // The reply is first built directly, without HTTP, then fetched through the server below; the
    // round trip therefore includes building it a second time.
    std::string report = encodeQueueReply(app->queue);
    produce.push_back(t.seconds() * 1000);
    bytes = report.size();
    // The reply's section under the queue's lock, as the queue measured it.
    held.push_back(std::chrono::duration<double, std::milli>(app->queue.lastReportHold()).count());
    Stopwatch rt;
    auto res = client.Get("/api/transfer/queue");
    if (!res || res->status != 200) {
      std::fprintf(stderr, "queue request failed\n");
      return 1;
    }
    roundTrip.push_back(rt.seconds() * 1000);
  }
  // The workers run through all the requests and stop only now. Joining them before the histograms
  // are read makes their plain counters visible here without a race.
  stop = true;
  for (auto& t : workers) t.join();
  server.stop();
  serving.join();

  std::vector<uint64_t> hist(kBuckets);
  uint64_t reads = 0;
  for (auto& w : waits)
    for (size_t i = 0; i < kBuckets; ++i) {
      hist[i] += w[i];
      reads += w[i];
    }
  // Walks up the buckets until the running count reaches the wanted share. With 1,000 reads, p=99
  // looks for the bucket holding the 990th; bucket 73 is reported as 0.073 ms, its lower edge.
  auto histPercentile = [&](double p) {
    uint64_t want = static_cast<uint64_t>(p / 100.0 * static_cast<double>(reads));
    uint64_t seen = 0;
    for (size_t i = 0; i < kBuckets; ++i) {
      seen += hist[i];
      // The test for a filled bucket matters when the wanted count rounds down to 0, which bucket
      // 0 would meet even when empty.
      if (seen >= want && hist[i] > 0) return static_cast<double>(i) / 1000;
    }
    // Reached when there were no reads at all; the answer is then 200 ms.
    return static_cast<double>(kBuckets) / 1000;
  };
  double maxWait = 0;
  // The loop doesn't stop at the first hit, so the highest filled bucket remains.
  for (size_t i = 0; i < kBuckets; ++i)
    if (hist[i] > 0) maxWait = static_cast<double>(i) / 1000;
  char line[640];
  std::snprintf(line, sizeof line,
                "entries=%d reply_bytes=%zu produce_p50_ms=%.3f produce_p99_ms=%.3f held_p50_ms=%.3f held_p99_ms=%.3f "
                "roundtrip_p50_ms=%.3f "
                "roundtrip_p99_ms=%.3f worker_read_p50_ms=%.4f worker_read_p99_ms=%.3f worker_read_max_ms=%.3f "
                "worker_reads=%zu",
                entries, bytes, percentile(produce, 50), percentile(produce, 99), percentile(held, 50), percentile(held, 99),
                percentile(roundTrip, 50),
                percentile(roundTrip, 99), histPercentile(50), histPercentile(99), maxWait,
                static_cast<size_t>(reads));
  printResult(line);
  return 0;
}

}  // namespace bench
