// Helpers shared by the transfer tests: a clock that runs without waiting,
// an App wired to the fake Google service, and polling for a condition.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "fake/fake_google.h"
#include "support/test_support.h"
#include "transfer/queue.h"
#include "transfer/range_plan.h"
#include "transfer/range_record.h"

namespace transfer_test {

// Sleeping advances the clock at once (after a real pause of a few
// microseconds so that other threads can run); onSleep sees the new time.
class FakeClock : public marovane::Clock {
 public:
  MonoTime monotonicNow() override { return MonoTime{} + std::chrono::milliseconds(ms_.load()); }
  WallTime wallNow() override { return WallTime{} + std::chrono::milliseconds(ms_.load()); }
  void sleepFor(std::chrono::milliseconds d) override {
    int64_t now = ms_ += d.count();
    slept_ += d.count();
    std::function<void(int64_t)> hook;
    {
      std::lock_guard<std::mutex> g(mu_);
      hook = onSleep;
    }
    if (hook) hook(now);
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  void advance(std::chrono::milliseconds d) { ms_ += d.count(); }
  int64_t sleptMs() const { return slept_.load(); }
  void setOnSleep(std::function<void(int64_t)> f) {
    std::lock_guard<std::mutex> g(mu_);
    onSleep = std::move(f);
  }

 private:
  std::atomic<int64_t> ms_{1000000};
  std::atomic<int64_t> slept_{0};
  std::mutex mu_;
  std::function<void(int64_t)> onSleep;
};

// Signs the App in with a token the fake accepts and points it at the fake.
inline void connect(marovane::App& app, const fake::FakeGoogle& google) {
  app.config.driveAPI = google.url();
  if (!app.http) app.http = marovane::makeCurlClient();
  auto t = std::make_shared<marovane::TokenData>();
  t->accessToken = "test-access-token";
  t->refreshToken = "test-refresh-token";
  t->expiresAt = std::chrono::system_clock::now() + std::chrono::hours(1);
  app.account.putInForce(t);
}

// Polls until pred holds; false after a generous deadline (a hang, not a
// speed requirement).
inline bool eventually(const std::function<bool()>& pred, std::chrono::seconds limit = std::chrono::seconds(20)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return pred();
}

// A copy of the entry's fields, read under the queue's lock.
struct Snapshot {
  std::string status, errorMsg, destination;
  int64_t done = 0, total = 0;
  double pct = 0, speed = 0;
};
inline Snapshot snap(marovane::App& app, marovane::TransferItem& item) {
  const marovane::TransferProgress p = app.queue.snapshot(item);
  return {marovane::statusText(p.status()), p.errorMsg, p.destination, p.doneBytes, p.totalBytes, p.progressPct,
          p.speed};
}

inline marovane::TransferStatus statusOf(marovane::App& app, marovane::TransferItem& item) {
  return app.queue.snapshot(item).status();
}

// A download as planned; a test changes it before the entry is made.
inline testing_support::Entry downloadEntry(marovane::App& app, const std::string& fileID,
                                            const std::string& dest, int64_t total) {
  testing_support::Entry e;
  e.id = app.queue.nextID();
  e.direction = "download";
  e.name = "file";
  e.source = "Google Drive";
  e.fileID = fileID;
  e.destination = dest;
  e.totalBytes = total;
  return e;
}

// An upload of the local file at path as planned; a test changes it before
// the entry is made.
inline testing_support::Entry uploadEntry(marovane::App& app, const std::string& name, const std::string& path,
                                          int64_t total) {
  testing_support::Entry e;
  e.id = app.queue.nextID();
  e.direction = "upload";
  e.name = name;
  e.source = path;
  e.destination = "Google Drive";
  e.totalBytes = total;
  e.localPath = path;
  return e;
}

inline marovane::TransferItemPtr downloadItem(marovane::App& app, const std::string& fileID, const std::string& dest,
                                              int64_t total) {
  return testing_support::makeItem(downloadEntry(app, fileID, dest, total));
}

// True when every byte of every answer lies inside one of the ranges.
inline bool servedInside(const std::vector<fake::ServedMedia>& served, const std::vector<marovane::ByteRange>& ranges) {
  for (const auto& s : served) {
    bool inside = false;
    for (const auto& r : ranges) inside = inside || (s.first >= r.first && s.first + s.sent <= r.end);
    if (!inside) return false;
  }
  return true;
}

// The ranges a record names as missing; the whole file when it cannot be read.
inline std::vector<marovane::ByteRange> recordedMissing(const std::string& recordPath, int64_t size) {
  marovane::RangeRecord r;
  if (marovane::loadRangeRecord(recordPath, r) != marovane::RecordState::Valid) return {{0, size}};
  return r.missing;
}

}  // namespace transfer_test
