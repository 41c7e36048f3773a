// Hashing beside the wire: a transfer hands its buffers to a thread of
// their own that feeds the content hash, so a transfer takes as long as the
// slower of moving and hashing, not both.
#pragma once

#include <cstddef>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "transfer/checksum.h"

namespace marovane {

// A bounded ring of buffers between one producer thread and a hashing
// thread. The producer fills a slot in place (slot(), then push()), or
// copies into one (feed()); the hasher takes the slots in order. Memory
// stays at slots × slotSize whatever the speed of either side.
class HashPipe {
 public:
  HashPipe(ContentHash& hash, size_t slots = 4, size_t slotSize = 256 * 1024);
  // Waits for the bytes handed over, then stops the thread.
  ~HashPipe();
  HashPipe(const HashPipe&) = delete;
  HashPipe& operator=(const HashPipe&) = delete;

  size_t slotSize() const { return slotSize_; }
  // The next free buffer (slotSize() bytes), once the hasher has freed one;
  // the same until push().
  char* slot();
  // Hands the first n bytes of slot() to the hasher (n may be 0).
  void push(size_t n);
  // Copies data into slots and hands them over.
  void feed(const char* data, size_t len);
  // Returns once every byte handed over has gone into the hash; the hash
  // may then be read by the caller. Nothing is to be handed over after.
  void finish();

 private:
  void run();

  ContentHash& hash_;
  const size_t slotSize_;
  // Set once. A slot is the producer's from tail_ until pushed, then the
  // hasher's (from head_, while filled_ counts it).
  std::vector<std::vector<char>> buffers_;
  Mutex mu_;
  CondVar cv_{&mu_};
  size_t filled_ GUARDED_BY(mu_) = 0;  // slots pushed and not yet hashed
  std::vector<size_t> lengths_ GUARDED_BY(mu_);
  size_t head_ GUARDED_BY(mu_) = 0;  // the next slot the hasher takes
  bool stop_ GUARDED_BY(mu_) = false;
  size_t tail_ = 0;        // the producer's slot (producer only)
  size_t partial_ = 0;     // bytes feed() put in the producer's slot
  bool finished_ = false;  // producer only
  std::thread thread_;
};

}  // namespace marovane
