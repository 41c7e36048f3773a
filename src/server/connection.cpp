#include "server/connection.h"

#include <algorithm>
#include <cstring>

#include "platform/sockets.h"
#include "platform/system.h"
#include "server/request_limits.h"

namespace marovane {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Waits are cut in slices so that a stopping server is noticed.
constexpr milliseconds kSlice{100};
// After a refusal the unread rest of the request is drained this long, so
// that closing does not reset the connection before the reply is read.
constexpr milliseconds kLinger{2000};
// Large bodies buffered at once: with the per-endpoint limits, a few MiB.
constexpr int kLargeBodySlots = 4;
std::atomic<int> largeBodiesInUse{0};

class ConnectionStream;
thread_local ConnectionStream* current = nullptr;

class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(socket_t sock, const std::atomic<socket_t>& listener, const ConnectionLimits& limits)
      : sock_(sock), listener_(listener), limits_(limits) {}
  ~ConnectionStream() override { releaseLargeBody(); }

  void beginRequest() {
    releaseLargeBody();
    readDeadline_ = Clock::now() + limits_.requestRead;
    writeStarted_ = false;
    headerPhase_ = true;
    headerBytes_ = 0;
    bodyBytes_ = 0;
  }
  void headersRead() { headerPhase_ = false; }
  void closeAfterReply() { closeAfterReply_ = true; }
  // A request cut short leaves its rest on the connection.
  bool mustClose() const { return closeAfterReply_ || cut_; }
  size_t bodyBytes() const { return bodyBytes_; }
  bool reserveLargeBody() {
    if (holdsLargeBody_) return true;
    if (largeBodiesInUse.fetch_add(1) >= kLargeBodySlots) {
      largeBodiesInUse.fetch_sub(1);
      return false;
    }
    holdsLargeBody_ = true;
    return true;
  }

  bool is_readable() const override { return pos_ < end_ || waitUntil(false, readDeadline_); }
  bool is_writable() const override { return waitUntil(true, Clock::now() + limits_.replyWrite); }

  ssize_t read(char* ptr, size_t size) override {
    if (pos_ == end_) {
      if ((headerPhase_ && headerBytes_ >= limits_.headerBytes) || !waitUntil(false, readDeadline_)) {
        cut_ = true;
        return -1;
      }
      const long n = platform::receiveSome(sock_, buf_, sizeof buf_);
      if (n <= 0) return n;
      pos_ = 0;
      end_ = static_cast<size_t>(n);
      (headerPhase_ ? headerBytes_ : bodyBytes_) += end_;
    }
    const size_t n = std::min(size, end_ - pos_);
    std::memcpy(ptr, buf_ + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!writeStarted_) {
      writeStarted_ = true;
      writeDeadline_ = Clock::now() + limits_.replyWrite;
    }
    if (!waitUntil(true, writeDeadline_)) return -1;
    return platform::sendSome(sock_, ptr, size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    platform::socketAddress(sock_, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    platform::socketAddress(sock_, false, ip, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  bool waitUntil(bool forWrite, Clock::time_point deadline) const {
    for (;;) {
      if (listener_ == INVALID_SOCKET) return false;
      const auto now = Clock::now();
      if (now >= deadline) return false;
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - now) + milliseconds(1);
      if (platform::waitSocket(sock_, forWrite, std::min(left, kSlice))) return true;
    }
  }
  void releaseLargeBody() {
    if (holdsLargeBody_) largeBodiesInUse.fetch_sub(1);
    holdsLargeBody_ = false;
  }

  const socket_t sock_;
  const std::atomic<socket_t>& listener_;
  const ConnectionLimits& limits_;
  char buf_[16 * 1024];
  size_t pos_ = 0, end_ = 0;
  Clock::time_point readDeadline_{}, writeDeadline_{};
  bool writeStarted_ = false;
  bool headerPhase_ = true;
  size_t headerBytes_ = 0, bodyBytes_ = 0;
  bool closeAfterReply_ = false;
  bool cut_ = false;
  bool holdsLargeBody_ = false;
};

// Counts the connections that wait for a thread, so that idle ones can make room.
class CountingPool : public httplib::TaskQueue {
 public:
  CountingPool(size_t threads, std::shared_ptr<std::atomic<int>> waiting)
      : pool_(threads), waiting_(std::move(waiting)) {}
  void enqueue(std::function<void()> fn) override {
    waiting_->fetch_add(1);
    pool_.enqueue([waiting = waiting_, fn = std::move(fn)] {
      waiting->fetch_sub(1);
      fn();
    });
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  httplib::ThreadPool pool_;
  std::shared_ptr<std::atomic<int>> waiting_;
};

}  // namespace

BoundedServer::BoundedServer(ConnectionLimits limits)
    : limits_(limits), waiting_(std::make_shared<std::atomic<int>>(0)) {
  new_task_queue = [threads = limits_.threads, waiting = waiting_] { return new CountingPool(threads, waiting); };
  set_keep_alive_max_count(limits_.requestsPerConnection);
  set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits_.idle).count());
  set_payload_max_length(kMaxBody);
}

bool BoundedServer::waitForRequest(socket_t sock, bool first) {
  const auto deadline = Clock::now() + limits_.idle;
  for (;;) {
    if (svr_sock_ == INVALID_SOCKET) return false;
    // A kept-alive connection gives its thread to one that waits for it.
    if (!first && waiting_->load() > 0) return false;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - now) + milliseconds(1);
    if (platform::waitSocket(sock, false, std::min(left, kSlice))) return true;
  }
}

bool BoundedServer::process_and_close_socket(socket_t sock) {
  ConnectionStream stream(sock, svr_sock_, limits_);
  current = &stream;
  bool served = false;
  for (size_t n = 0; n < limits_.requestsPerConnection && waitForRequest(sock, n == 0); ++n) {
    stream.beginRequest();
    bool closed = false;
    served = process_request(stream, n + 1 == limits_.requestsPerConnection, closed, nullptr);
    const bool large = stream.bodyBytes() > kSmallBody;
    if (large) platform::releaseFreeMemory();
    if (!served || closed || stream.mustClose()) break;
  }
  current = nullptr;
  if (stream.mustClose()) {
    // Let the client read the reply before the rest of its request meets a
    // closed socket: a reset makes its system drop the unread reply. A client
    // that pauses between sends is still waited for, until it closes.
    platform::shutdownSend(sock);
    char sink[16 * 1024];
    const auto until = Clock::now() + kLinger;
    while (Clock::now() < until && svr_sock_ != INVALID_SOCKET) {
      if (platform::waitSocket(sock, false, kSlice) && platform::receiveSome(sock, sink, sizeof sink) <= 0) break;
    }
  }
  platform::closeSocket(sock);
  return served;
}

namespace connection {

void headersRead() {
  if (current) current->headersRead();
}
void closeAfterReply() {
  if (current) current->closeAfterReply();
}
bool reserveLargeBody() { return current ? current->reserveLargeBody() : true; }

}  // namespace connection
}  // namespace marovane
