// A large download fetched over several connections at once into a part
// file created at its full size. Each connection asks for its own byte
// range and writes it at its offset; the ranges still missing are saved
// beside the part file now and then (and whenever the download stops), so a
// restart, even after a crash, asks only for what is missing.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "drive/drive_answer.h"
#include "net/http_client.h"
#include "transfer/checksum.h"
#include "transfer/range_plan.h"

namespace marovane {

struct SegmentedJob {
  std::string partPath;
  std::string recordPath;
  int64_t size = 0;          // the Drive file's size
  std::string modifiedTime;  // the Drive file's modifiedTime
  int connections = 4;
  // A range is split for another connection only when both halves keep at
  // least this many bytes.
  int64_t minSplit = 4 << 20;
  // > 0: ranges are handed out at most this many bytes at a time, lowest
  // first, so the file fills from its start and is hashed as it does.
  int64_t piece = 0;
  std::chrono::milliseconds saveEvery{1000};
  int maxAttempts = 6;  // per connection, as an entry's attempts
};

// What the download needs from its entry. Every hook may be called from any
// of the download's connections at once.
struct SegmentedHooks {
  // Sends the media request with this Range header value.
  std::function<Error(const std::string& range, std::unique_ptr<HttpResponse>& resp)> open;
  // A refused media request: true when open now sends what the answer asked
  // for (the abuse acknowledgement), and the range is asked again at once
  // (at most once per request).
  std::function<bool(const DriveAnswer& refused)> reopen;
  // Between reads: waits while the queue is paused (waited tells whether it
  // did); an error (cancelled, shutting down) stops every connection.
  std::function<Error(bool& waited)> checkpoint;
  // Bytes of the file on disk so far, after each write.
  std::function<void(int64_t done)> progress;
  // A connection failed and will try again after backoff(attempt); false
  // when the entry was cancelled during the wait.
  std::function<void(const Error& failure)> retrying;
  std::function<bool(int attempt)> backoff;
};

// How the part file beside the destination can be continued.
enum class ResumeFrom {
  Ranges,        // its record is valid: fetch `missing`
  Fresh,         // nothing usable (or the Drive file changed): part file and record removed
  SingleStream,  // a part file without any record, written from its start: continue from its size
};
ResumeFrom planResume(const SegmentedJob& job, std::vector<ByteRange>& missing);

struct SegmentedResult {
  int connectionsStarted = 0;
  int connectionsLeft = 0;  // fewer when Google limited the rate
  bool restart = false;     // the file no longer matches: the next attempt begins anew
  bool noRanges = false;    // the server ignores Range: only one stream from the start can fetch it
};

// Fetches `missing` (from planResume; empty for Fresh means the whole file)
// over up to job.connections connections. On success the part file is
// whole (written, not yet synced) and its record removed, and hash (when
// given) holds the whole file, read back beside the connections as it
// filled; on failure hash is of no use. On failure the record names what
// is still missing; each connection has already used its attempts, so
// the error is final for this run. Returns Error::cancelled() on cancel,
// leaving the files for the caller to remove.
Error runSegmented(const SegmentedJob& job, std::vector<ByteRange> missing, const SegmentedHooks& hooks,
                   Clock& clock, SegmentedResult& result, ContentHash* hash = nullptr);


}  // namespace marovane
