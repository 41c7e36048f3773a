#include "transfer/prefix_hash.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace marovane {

namespace {

constexpr auto kWait = std::chrono::seconds(1);
// Woken for no less, so a wake-up is worth its cost.
constexpr int64_t kStretch = 1 << 20;
// Each read is hashed while it is still in the CPU's cache: with a buffer
// of a megabyte the copy out of the page cache went to memory and back,
// and cost as much as a third of the hash.
constexpr size_t kRead = 64 * 1024;

}  // namespace

PrefixHash::PrefixHash(std::string path, ContentHash& hash) : path_(std::move(path)), hash_(hash) {
  thread_ = std::thread([this] { run(); });
}

PrefixHash::~PrefixHash() { stop(); }

void PrefixHash::stop() {
  {
    MutexLock g(mu_);
    stop_ = true;
    cv_.notifyAll();
  }
  if (thread_.joinable()) thread_.join();
}

void PrefixHash::advance(int64_t frontier) {
  MutexLock g(mu_);
  if (frontier <= frontier_) return;
  frontier_ = frontier;
  cv_.notifyAll();
}

Error PrefixHash::finish(int64_t size) {
  {
    MutexLock g(mu_);
    end_ = size;
    frontier_ = std::max(frontier_, size);
    cv_.notifyAll();
  }
  if (thread_.joinable()) thread_.join();
  MutexLock g(mu_);
  return error_;
}

void PrefixHash::waitWhileBehind(int64_t maxLag, std::chrono::milliseconds limit) {
  // Less than a stretch behind, the hash may be waiting for more.
  maxLag = std::max(maxLag, kStretch);
  MutexLock g(mu_);
  auto caughtUp = [&] {
    mu_.assertHeld();
    return ended_ || stop_ || frontier_ - hashed_ <= maxLag;
  };
  if (!caughtUp()) cv_.waitFor(limit, caughtUp);
}

void PrefixHash::run() {
  hashAsWritten();
  MutexLock g(mu_);
  ended_ = true;
  cv_.notifyAll();
}

void PrefixHash::hashAsWritten() {
  std::unique_ptr<platform::InputFile> in;
  std::vector<char> buf(kRead);
  int64_t pos = 0;
  for (;;) {
    int64_t until = 0;
    {
      MutexLock g(mu_);
      // Whole stretches while the file fills; the rest once it is done.
      auto ready = [&] {
        mu_.assertHeld();
        return stop_ || frontier_ - pos >= kStretch || (end_ >= 0 && frontier_ > pos) ||
               (end_ >= 0 && pos >= end_);
      };
      while (!ready()) cv_.waitFor(kWait, ready);
      if (stop_ || (end_ >= 0 && pos >= end_)) return;
      // A few stretches a round, so a stop is seen soon.
      until = std::min(end_ >= 0 ? std::min(frontier_, end_) : frontier_, pos + 8 * kStretch);
    }
    if (!in) {
      if (Error err = platform::openForRead(path_, 0, in)) {
        MutexLock g(mu_);
        error_ = err;
        return;
      }
    }
    int64_t reported = pos;
    while (pos < until) {
      Error err;
      const size_t want = static_cast<size_t>(std::min<int64_t>(until - pos, static_cast<int64_t>(kRead)));
      const size_t n = in->read(buf.data(), want, err);
      if (!err && n == 0) err = Error::localFile("Tệp " + path_ + " ngắn hơn số byte đã ghi");
      if (err) {
        MutexLock g(mu_);
        error_ = err;
        return;
      }
      hash_.update(buf.data(), n);
      pos += static_cast<int64_t>(n);
      if (pos - reported >= kStretch || pos == until) {
        MutexLock g(mu_);
        hashed_ = reported = pos;
        cv_.notifyAll();
      }
    }
  }
}

}  // namespace marovane
