#include "transfer/segmented_download.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "base/mutex.h"
#include "drive/drive_answer.h"
#include "platform/files.h"
#include "transfer/download_names.h"
#include "transfer/prefix_hash.h"
#include "transfer/range_record.h"

namespace marovane {

namespace {

constexpr size_t kMaxBuffer = 256 * 1024;
// Each connection starts write-back of what it wrote once it has this
// much: the disk then works from the first seconds instead of waiting for
// the hash (which lags the wire while the CPU is busy) or the saver.
constexpr int64_t kWriteBackStep = 4 << 20;
// How far the hash may fall behind the bytes written before the
// connections wait for it (only a busy CPU lets it); it then ends soon
// after the last piece instead of running alone after them.
constexpr int64_t kMaxHashLag = 64 << 20;
constexpr std::chrono::milliseconds kHashWait{100};

bool fileSizeOf(const std::string& path, int64_t& size) {
  platform::FileInfo info;
  if (platform::statPath(path, info) || info.isDir) return false;
  size = info.size;
  return true;
}

// The parts of a "bytes A-B/T" header; false when it has another form.
bool readContentRange(const std::string& header, int64_t& first, int64_t& last, int64_t& total) {
  long long a = -1, b = -1, t = -1;
  char tail = 0;
  if (std::sscanf(header.c_str(), "bytes %lld-%lld/%lld%c", &a, &b, &t, &tail) != 3) return false;
  first = a;
  last = b;
  total = t;
  return true;
}

// Starts write-back of what one connection writes, a step at a time, and
// of the rest when the connection is done with its range.
class WriteBackBehind {
 public:
  WriteBackBehind(platform::PartFile& part, int64_t from) : part_(part), from_(from), to_(from) {}
  ~WriteBackBehind() { part_.startWriteBack(from_, to_ - from_); }
  WriteBackBehind(const WriteBackBehind&) = delete;
  WriteBackBehind& operator=(const WriteBackBehind&) = delete;
  // Every byte before `to` is written.
  void wrote(int64_t to) {
    to_ = to;
    if (to_ - from_ < kWriteBackStep) return;
    part_.startWriteBack(from_, to_ - from_);
    from_ = to_;
  }

 private:
  platform::PartFile& part_;
  int64_t from_, to_;
};

// How a connection's request ended.
enum class Outcome {
  Done,         // its range is written (or was handed to another connection)
  Transient,    // try the range again after a back-off
  RateLimited,  // Google asks for fewer requests
  NoRanges,     // the server sends the whole file to a ranged request: one stream must do
  Fatal,        // the entry cannot go on
};

struct Refusal {
  Outcome outcome;
  Error error;
  bool restart = false;
  // The queue was paused during the request: a connection the server let
  // go meanwhile is no failure.
  bool afterPause = false;
};

const char* const kSizeChanged = "Tệp trên Google Drive đã thay đổi kích thước; lần sau sẽ tải lại từ đầu.";

// A refused media request, by status and the reasons of Google's error document.
Refusal classifyRefusal(const DriveAnswer& answer) {
  if (answer.status == 416) return {Outcome::Fatal, answerError(answer, kSizeChanged), true};
  Error err = answerError(answer);
  if (err.isRateLimit()) return {Outcome::RateLimited, err};
  if (err.isTransient()) return {Outcome::Transient, err};
  return {Outcome::Fatal, err};
}

class Download {
 public:
  Download(const SegmentedJob& job, const SegmentedHooks& hooks, Clock& clock, std::vector<ByteRange> missing,
           platform::PartFile& part, PrefixHash* hasher)
      : job_(job), hooks_(hooks), clock_(clock), plan_(std::move(missing), job.minSplit, job.piece), part_(part),
        hasher_(hasher),
        buffer_(static_cast<size_t>(std::clamp<int64_t>(job.minSplit, 4096, kMaxBuffer))) {
    done_ = job.size - plan_.missingBytes();
    lastSaveTicks_ = clock.monotonicNow().time_since_epoch().count();
  }

  const RangePlan& plan() const { return plan_; }
  int64_t done() const { return done_.load(); }
  bool failed() const { return failed_.load(); }
  Error failure() {
    MutexLock g(failMu_);
    return failure_;
  }
  bool restart() const { return restart_.load(); }
  bool noRanges() const { return noRanges_.load(); }
  int connectionsLeft() const { return left_.load(); }

  void start(int connections) {
    active_ = connections;
    left_ = connections;
  }
  // One more connection over what the others left, counted among those already started.
  void again() { active_ = 1; }

  // One connection: claims ranges until none is left or the download stops.
  void connection() {
    std::vector<char> buf(buffer_);
    int attempts = 0;
    while (!failed_) {
      RangePlan::Claim claim;
      if (!plan_.claim(claim)) break;
      Refusal r = fetch(claim, buf);
      plan_.release(claim.slot);
      if (r.outcome == Outcome::Done || failed_) continue;
      if (r.outcome == Outcome::Transient && r.afterPause) continue;
      if (r.outcome == Outcome::NoRanges) {
        noRanges_ = true;
        fail(r.error, true);
        break;
      }
      if (r.outcome == Outcome::Fatal) {
        fail(r.error, r.restart);
        break;
      }
      if (r.outcome == Outcome::RateLimited && active_.load() > 1) {
        // Fewer connections rather than a failed entry: the others take its range over.
        --left_;
        break;
      }
      if (++attempts >= job_.maxAttempts) {
        fail(r.error, false);
        break;
      }
      if (hooks_.retrying) hooks_.retrying(r.error);
      if (hooks_.backoff && !hooks_.backoff(attempts)) {
        fail(Error::cancelled(), false);
        break;
      }
    }
    --active_;
  }

  // Saves the record; the part file's bytes reach the disk before the
  // record says so. The saver leaves a record due after the download ended
  // to its end: a whole file needs none, a failed one saves its own.
  void save(bool bySaver = false) {
    RangeRecord record{job_.size, job_.modifiedTime, plan_.missing()};
    Error err = part_.sync();
    if (!err && bySaver && saverStopping()) return;
    if (!err) err = saveRangeRecord(job_.recordPath, record);
    if (err) fail(err, false);
  }

  // Saves whenever a connection asks, until stopSaver. A sync can take most
  // of a second while the disk catches up; in this thread it holds no
  // connection's stream.
  void saver() {
    for (;;) {
      {
        MutexLock g(saveMu_);
        while (!saveWanted_ && !saverStop_)
          saveCv_.waitFor(std::chrono::seconds(1),
                          [this] {
                            saveMu_.assertHeld();
                            return saveWanted_ || saverStop_;
                          });
        if (saverStop_) return;
        saveWanted_ = false;
      }
      save(true);
    }
  }
  void stopSaver() {
    MutexLock g(saveMu_);
    saverStop_ = true;
    saveCv_.notifyAll();
  }
  bool saverStopping() {
    MutexLock g(saveMu_);
    return saverStop_;
  }

 private:
  Refusal fetch(const RangePlan::Claim& claim, std::vector<char>& buf) {
    const int64_t last = claim.end - 1;
    const std::string range = "bytes=" + std::to_string(claim.first) + "-" + std::to_string(last);
    std::unique_ptr<HttpResponse> resp;
    for (bool reopened = false;; reopened = true) {
      resp.reset();
      if (Error err = hooks_.open(range, resp)) return {err.isTransient() ? Outcome::Transient : Outcome::Fatal, err};
      if (resp->status() == 206 || resp->status() == 200) break;
      DriveAnswer answer = readDriveAnswer(*resp, 4096, false);
      if (reopened || !hooks_.reopen || !hooks_.reopen(answer)) return classifyRefusal(answer);
    }
    // The whole file to a ranged request (a server or proxy that ignores
    // Range): these connections cannot share it.
    if (resp->status() == 200)
      return {Outcome::NoRanges, Error::network("Máy chủ không trả từng khoảng byte; tải lại bằng một kết nối.")};
    int64_t first = -1, answerLast = -1, total = -1;
    if (!readContentRange(resp->header("Content-Range"), first, answerLast, total))
      return {Outcome::Transient, Error::badInput("Google Drive trả về khoảng byte khác với khoảng đã yêu cầu.")};
    if (total != job_.size) return {Outcome::Fatal, Error::badInput(kSizeChanged), true};
    // Bytes of another range written here would corrupt the file; fewer
    // bytes than asked are a part of the range, and the rest is asked again.
    if (first != claim.first || answerLast < first || answerLast > last)
      return {Outcome::Transient, Error::badInput("Google Drive trả về khoảng byte khác với khoảng đã yêu cầu.")};

    int64_t pos = claim.first;
    WriteBackBehind writeBack(part_, pos);
    bool paused = false;
    for (;;) {
      if (hooks_.checkpoint) {
        bool waited = false;
        if (Error err = hooks_.checkpoint(waited)) return {Outcome::Fatal, err};
        paused = paused || waited;
      }
      if (failed_) return {Outcome::Done, {}};
      if (hasher_) hasher_->waitWhileBehind(kMaxHashLag, kHashWait);
      int64_t room = plan_.room(claim.slot);
      if (room == 0) return {Outcome::Done, {}};  // dropping the rest of the answer ends its connection
      if (pos > answerLast) return {Outcome::Done, {}};  // a short answer: the slot's rest is claimed anew
      room = std::min(room, answerLast + 1 - pos);
      Error readErr;
      size_t n = resp->read(buf.data(), static_cast<size_t>(std::min<int64_t>(room, buf.size())), readErr);
      if (n > 0) {
        if (Error err = part_.writeAt(pos, buf.data(), n)) return {Outcome::Fatal, err};
        plan_.advance(claim.slot, static_cast<int64_t>(n));
        if (hasher_) hasher_->advance(std::min(plan_.frontier(), job_.size));
        pos += static_cast<int64_t>(n);
        writeBack.wrote(pos);
        int64_t done = done_ += static_cast<int64_t>(n);
        if (hooks_.progress) hooks_.progress(done);
        askToSave();
      }
      if (readErr) return {Outcome::Transient, readErr, false, paused};
      if (n == 0) {
        if (plan_.room(claim.slot) == 0) return {Outcome::Done, {}};
        return {Outcome::Transient, Error::network("Kết nối bị ngắt trước khi nhận đủ khoảng byte."), false, paused};
      }
    }
  }

  void fail(const Error& err, bool restart) {
    MutexLock g(failMu_);
    if (failed_) return;
    failure_ = err;
    restart_ = restart;
    failed_ = true;
  }

  // Wakes the saver once saveEvery has passed since it was last woken.
  void askToSave() {
    const Clock::MonoTime::rep now = clock_.monotonicNow().time_since_epoch().count();
    Clock::MonoTime::rep last = lastSaveTicks_.load();
    if (Clock::MonoTime::duration(now - last) < job_.saveEvery) return;
    if (!lastSaveTicks_.compare_exchange_strong(last, now)) return;  // another connection woke it
    MutexLock g(saveMu_);
    saveWanted_ = true;
    saveCv_.notifyAll();
  }

  const SegmentedJob& job_;
  const SegmentedHooks& hooks_;
  Clock& clock_;
  RangePlan plan_;
  platform::PartFile& part_;
  PrefixHash* const hasher_;
  const size_t buffer_;
  std::atomic<int64_t> done_{0};
  std::atomic<int> active_{0};
  std::atomic<int> left_{0};
  std::atomic<Clock::MonoTime::rep> lastSaveTicks_{0};
  Mutex saveMu_;
  CondVar saveCv_{&saveMu_};
  bool saveWanted_ GUARDED_BY(saveMu_) = false;
  bool saverStop_ GUARDED_BY(saveMu_) = false;
  std::atomic<bool> failed_{false};
  std::atomic<bool> restart_{false};
  std::atomic<bool> noRanges_{false};
  Mutex failMu_;
  Error failure_ GUARDED_BY(failMu_);
};

}  // namespace

ResumeFrom planResume(const SegmentedJob& job, std::vector<ByteRange>& missing) {
  RangeRecord record;
  RecordState state = loadRangeRecord(job.recordPath, record);
  int64_t partSize = -1;
  bool havePart = fileSizeOf(job.partPath, partSize);
  if (state == RecordState::Valid && havePart && partSize == job.size && record.size == job.size &&
      (job.modifiedTime.empty() || record.modifiedTime == job.modifiedTime)) {
    missing = record.missing;
    return ResumeFrom::Ranges;
  }
  // A part file that was never segmented grew from its start: its size says what it holds.
  if (state == RecordState::Missing && havePart && partSize <= job.size) {
    missing = partSize < job.size ? std::vector<ByteRange>{{partSize, job.size}} : std::vector<ByteRange>{};
    return ResumeFrom::SingleStream;
  }
  discardWorkFile(job.partPath);
  discardWorkFile(job.recordPath);
  missing = {{0, job.size}};
  return ResumeFrom::Fresh;
}

Error runSegmented(const SegmentedJob& job, std::vector<ByteRange> missing, const SegmentedHooks& hooks,
                   Clock& clock, SegmentedResult& result, ContentHash* hash) {
  result = {};
  // The record comes first: a part file of full size without a record reads as complete.
  if (Error err = saveRangeRecord(job.recordPath, {job.size, job.modifiedTime, missing})) return err;
  std::unique_ptr<platform::PartFile> part;
  if (Error err = platform::openPartFile(job.partPath, job.size, 0644, part)) return err;

  // Declared after part: it stops before the part file closes.
  std::optional<PrefixHash> hasher;
  if (hash) hasher.emplace(job.partPath, *hash);
  Download d(job, hooks, clock, std::move(missing), *part, hasher ? &*hasher : nullptr);
  if (hasher) hasher->advance(std::min(d.plan().frontier(), job.size));
  if (hooks.progress) hooks.progress(d.done());
  int64_t missingBytes = d.plan().missingBytes();
  // A connection is worth opening for each minSplit bytes.
  int64_t useful = std::max<int64_t>(1, missingBytes / std::max<int64_t>(job.minSplit, 1));
  int connections = static_cast<int>(std::clamp<int64_t>(job.connections, 1, useful));
  result.connectionsStarted = connections;
  d.start(connections);
  std::thread saver([&d] { d.saver(); });
  {
    std::vector<std::thread> others;
    for (int i = 1; i < connections; ++i) others.emplace_back([&d] { d.connection(); });
    d.connection();
    for (std::thread& t : others) t.join();
  }
  // Connections that gave way to a rate limit may have left ranges behind.
  while (!d.failed() && !d.plan().finished()) {
    d.again();
    d.connection();
  }
  // A save the saver has begun goes on beside the end below.
  d.stopSaver();
  result.connectionsLeft = d.connectionsLeft();

  if (d.failed()) {
    saver.join();
    Error err = d.failure();
    result.restart = d.restart();
    result.noRanges = d.noRanges();
    if (!err.isCancelled()) d.save();
    hasher.reset();
    // The run's own failure is what the user reads; the part file is
    // checked again before it is used.
    (void)part->close();
    return err;
  }
  // Not synced here: the caller puts the whole file on the disk when it
  // gives it its name.
  Error err;
  if (hasher) {
    err = hasher->finish(job.size);
    hasher.reset();
  }
  saver.join();
  // A failed sync of the saver's may be reported to it alone.
  if (!err && d.failed()) err = d.failure();
  if (Error closeErr = part->close(); !err) err = closeErr;
  if (err) return err;
  discardWorkFile(job.recordPath);
  return {};
}

}  // namespace marovane
