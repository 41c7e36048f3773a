/*
 * Passes bytes from one producer thread to a hashing thread through a ring of buffers. push()
 * moves tail_ on and run() moves head_ on, while filled_, guarded by the mutex, tells a full ring
 * from an empty one. Hashing happens with the mutex released, so the producer can fill another
 * slot meanwhile. finish() must return before the hash is read.
 */
#include "transfer/hash_pipe.h"

#include <algorithm>
#include <cstring>

namespace marovane {

namespace {

constexpr auto kWait = std::chrono::seconds(1);

}  // namespace

HashPipe::HashPipe(ContentHash& hash, size_t slots, size_t slotSize)
    : hash_(hash), slotSize_(std::max<size_t>(slotSize, 1)), buffers_(std::max<size_t>(slots, 2)) {
  for (auto& b : buffers_) b.resize(slotSize_);
  {
    MutexLock g(mu_);
    lengths_.assign(buffers_.size(), 0);
  }
  // Started last, because run() uses the buffers and lengths at once.
  thread_ = std::thread([this] { run(); });
}

HashPipe::~HashPipe() { finish(); }

char* HashPipe::slot() {
  MutexLock g(mu_);
  // The producer's slot is free once fewer than all slots wait for the hasher.
  while (filled_ == buffers_.size())
    cv_.waitFor(kWait, [this] {
      mu_.assertHeld();
      return filled_ < buffers_.size();
    });
  return buffers_[tail_].data();
}

void HashPipe::push(size_t n) {
  if (n == 0) return;
  MutexLock g(mu_);
  lengths_[tail_] = std::min(n, slotSize_);
  tail_ = (tail_ + 1) % buffers_.size();
  ++filled_;
  cv_.notifyAll();
}

void HashPipe::feed(const char* data, size_t len) {
  while (len > 0) {
    // With slots of 4 bytes, feeding 3 and then 3 more pushes one full slot and leaves partial_ at
    // 2.
    char* to = slot() + partial_;
    const size_t n = std::min(len, slotSize_ - partial_);
    std::memcpy(to, data, n);
    partial_ += n;
    data += n;
    len -= n;
    if (partial_ == slotSize_) {
      partial_ = 0;
      push(slotSize_);
    }
  }
}

void HashPipe::finish() {
  // The destructor calls this again after an explicit finish(), and a thread can be joined only
  // once.
  if (finished_) return;
  finished_ = true;
  if (partial_ > 0) {
    const size_t n = partial_;
    partial_ = 0;
    push(n);
  }
  {
    MutexLock g(mu_);
    stop_ = true;
    cv_.notifyAll();
  }
  thread_.join();
}

void HashPipe::run() {
  for (;;) {
    size_t at = 0, n = 0;
    {
      MutexLock g(mu_);
      while (filled_ == 0 && !stop_)
        cv_.waitFor(kWait, [this] {
          mu_.assertHeld();
          return filled_ > 0 || stop_;
        });
      if (filled_ == 0) return;  // stopped, and everything handed over is hashed
      at = head_;
      n = lengths_[at];
    }
    // The slot is the hasher's until it is counted free below.
    hash_.update(buffers_[at].data(), n);
    MutexLock g(mu_);
    head_ = (head_ + 1) % buffers_.size();
    --filled_;
    cv_.notifyAll();
  }
}

}  // namespace marovane
