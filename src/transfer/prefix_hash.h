// Hashing a file that fills over several connections: a thread of its own
// reads the file back from its start as far as it is written without a gap
// (from the page cache, just after the connections wrote it), so the hash
// is done a moment after the last range instead of a pass after them all.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "base/error.h"
#include "base/mutex.h"
#include "platform/files.h"
#include "transfer/checksum.h"

namespace marovane {

class PrefixHash {
 public:
  // Hashes the file at path into hash.
  PrefixHash(std::string path, ContentHash& hash);
  // Stops without waiting for the rest.
  ~PrefixHash();
  PrefixHash(const PrefixHash&) = delete;
  PrefixHash& operator=(const PrefixHash&) = delete;

  // Every byte before `frontier` is written. Any thread.
  void advance(int64_t frontier);
  // Waits, at most `limit`, while the hash is more than maxLag bytes (at
  // least a megabyte) behind the frontier; returns at once when it is not,
  // or has stopped or failed. Writers that wait give the CPU to the hash
  // instead of ending far ahead of it and leaving it to finish alone. Any
  // thread.
  void waitWhileBehind(int64_t maxLag, std::chrono::milliseconds limit);
  // Hashes the first size bytes (all written by now) and waits; an error
  // when the file cannot be read that far. The hash is the caller's after.
  Error finish(int64_t size);

 private:
  void run();
  void hashAsWritten();
  void stop();

  const std::string path_;
  ContentHash& hash_;
  Mutex mu_;
  CondVar cv_{&mu_};
  int64_t frontier_ GUARDED_BY(mu_) = 0;
  int64_t hashed_ GUARDED_BY(mu_) = 0;
  bool ended_ GUARDED_BY(mu_) = false;  // the thread has returned
  int64_t end_ GUARDED_BY(mu_) = -1;  // >= 0: hash this far, then end
  bool stop_ GUARDED_BY(mu_) = false;
  Error error_ GUARDED_BY(mu_);
  std::thread thread_;
};

}  // namespace marovane
