// The real binary under a hostile client: bodies over the limits, nested or
// bloated JSON, memory through many large bodies, trickling and idle
// connections that must not starve the page.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "support/test_support.h"

using testing_support::RunningBinary;
using testing_support::TempDir;
using Clock = std::chrono::steady_clock;

namespace {

// A loopback connection written and read by hand, closed on destruction.
class RawConnection {
 public:
  // A connect not taken within connectWait (a full accept queue drops its
  // handshake) fails.
  explicit RawConnection(int port, std::chrono::milliseconds connectWait = std::chrono::seconds(10)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const timeval wait{static_cast<time_t>(connectWait.count() / 1000),
                       static_cast<suseconds_t>(connectWait.count() % 1000 * 1000)};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  bool send(std::string_view s) {
    while (!s.empty()) {
      ssize_t n = ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      s.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  bool readable(int ms) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
  }
  // Everything until the peer closes or nothing comes for `ms`.
  std::string readAll(int ms) {
    std::string out;
    char buf[4096];
    while (readable(ms)) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  // True when the server has closed the connection (after a reply or not).
  bool closedByPeer(int ms) {
    char buf[4096];
    while (readable(ms))
      if (::recv(fd_, buf, sizeof buf, 0) <= 0) return true;
    return false;
  }

 private:
  int fd_ = -1;
};

std::string statusLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

// Resident memory of the process ("VmRSS") or its peak so far ("VmHWM"), in MiB.
long memoryMiB(int pid, const std::string& field = "VmHWM") {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1)) / 1024;
  return -1;
}
long peakRssMiB(int pid) { return memoryMiB(pid); }

// A sanitizer's own memory (shadow, quarantine) swamps the figures measured here.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryIsMeasurable = false;
#else
constexpr bool kMemoryIsMeasurable = true;
#endif

// Small objects, the shape that costs a JSON parser the most.
std::string bloatedJson(size_t bytes) {
  std::string s = "{\"dest_dir\":\"/tmp\",\"items\":[";
  while (s.size() + 16 < bytes) s += "{\"a\":1,\"b\":2},";
  s += "{}]}";
  return s;
}

class ServerLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = std::make_unique<RunningBinary>(std::vector<std::string>{}, home_.path());
    ASSERT_TRUE(bin_->started()) << bin_->log();
  }
  std::string head(const std::string& method, const std::string& path, const std::string& extra) {
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(bin_->port()) +
           "\r\nX-Marovane-Page-Key: " + testing_support::kPageKey + "\r\n" + extra + "\r\n";
  }
  // Sends a body in chunks of the chunked coding until the server answers or
  // `total` bytes are sent; returns the reply.
  std::string sendChunked(const std::string& path, size_t total) {
    RawConnection c(bin_->port());
    if (!c.ok() || !c.send(head("POST", path, "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n")))
      return "";
    const std::string piece = bloatedJson(64 * 1024);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    for (size_t sent = 0; sent < total && !c.readable(0); sent += piece.size())
      if (!c.send(std::string(size) + piece + "\r\n")) break;
    return c.readAll(2000);
  }
  TempDir home_;
  std::unique_ptr<RunningBinary> bin_;
};

TEST_F(ServerLimits, ChunkedBodyOverTheLimitIsRefusedWithoutBufferingIt) {
  const std::string reply = sendChunked("/api/transfer/download", 256u << 20);
  EXPECT_EQ(statusLine(reply), "HTTP/1.1 413 Payload Too Large");
  EXPECT_NE(reply.find("Yêu cầu quá lớn."), std::string::npos);
  if (kMemoryIsMeasurable) {
    EXPECT_LT(peakRssMiB(bin_->pid()), 64);
  }
}

TEST_F(ServerLimits, EachEndpointTakesWhatFitsItsInput) {
  httplib::Client c = testing_support::pageClient(bin_->port());
  struct Case {
    const char* name;
    const char* path;
    std::string body;
    int want;  // 0: anything but a refusal of the size
  } cases[] = {
      {"a name over its limit", "/api/drive/mkdir", "{\"name\":\"" + std::string(70000, 'a') + "\"}", 413},
      {"a name within it", "/api/drive/mkdir", "{\"name\":\"" + std::string(1000, 'a') + "\"}", 0},
      {"a list over its limit", "/api/transfer/download", bloatedJson(1100 * 1024), 413},
      {"a list within it", "/api/transfer/download", bloatedJson(200 * 1024), 0},
      {"too deep", "/api/transfer/upload", std::string(64, '[') + std::string(64, ']'), 413},
      {"over the elements budget", "/api/drive/rename", "[" + [] {
         std::string s;
         for (int i = 0; i < 2000; ++i) s += "0,";
         return s;
       }() + "0]", 413},
      {"not JSON, left to the handler", "/api/drive/rename", std::string(1000, '{'), 0},
  };
  for (const auto& tc : cases) {
    auto r = c.Post(tc.path, tc.body, "application/json");
    ASSERT_TRUE(r) << tc.name;
    if (tc.want) {
      EXPECT_EQ(r->status, tc.want) << tc.name;
      EXPECT_EQ(r->body, "Yêu cầu quá lớn.\n") << tc.name;
    } else {
      EXPECT_NE(r->status, 413) << tc.name;
      EXPECT_NE(r->status, 503) << tc.name;
    }
  }
}

TEST_F(ServerLimits, ABurstOfConnectionsIsQueuedWhileTheProgramIsBusy) {
  // The program stands still while the connections open, as on a busy
  // machine; a short accept queue would drop or reset all but a few.
  ::kill(bin_->pid(), SIGSTOP);
  std::vector<std::unique_ptr<RawConnection>> burst;
  while (burst.size() < 64) {
    burst.push_back(std::make_unique<RawConnection>(bin_->port(), std::chrono::seconds(1)));
    if (!burst.back()->ok()) break;
    burst.back()->send(head("GET", "/api/transfer/queue", "Connection: close\r\n"));
  }
  ::kill(bin_->pid(), SIGCONT);
  ASSERT_TRUE(burst.back()->ok()) << "connection " << burst.size() << " was not queued";
  for (auto& c : burst) EXPECT_EQ(statusLine(c->readAll(5000)), "HTTP/1.1 200 OK");
}

TEST_F(ServerLimits, ManyLargeBodiesAtOnceKeepMemoryLow) {
  const std::string body = bloatedJson(8 * 1024 * 1024 - 1);
  std::vector<std::future<std::string>> replies;
  for (int i = 0; i < 32; ++i)
    replies.push_back(std::async(std::launch::async, [&, i] {
      if (i % 2) return sendChunked("/api/transfer/upload", 8u << 20);
      RawConnection c(bin_->port());
      if (!c.ok()) return std::string();
      c.send(head("POST", "/api/transfer/download",
                  "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n") +
             body);
      return c.readAll(2000);
    }));
  for (auto& f : replies) {
    const std::string status = statusLine(f.get());
    EXPECT_TRUE(status == "HTTP/1.1 413 Payload Too Large" || status == "HTTP/1.1 503 Service Unavailable") << status;
  }
  if (kMemoryIsMeasurable) {
    EXPECT_LT(peakRssMiB(bin_->pid()), 64);
  }
  // The server still answers.
  httplib::Client c = testing_support::pageClient(bin_->port());
  auto r = c.Get("/api/transfer/queue");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

TEST_F(ServerLimits, LargeAcceptedBodiesGiveTheirMemoryBack) {
  if (!kMemoryIsMeasurable) GTEST_SKIP() << "memory figures under a sanitizer";
  // A selection of some ten thousand Drive items, each parsed in full.
  std::string body = "{\"dest_dir\":\"\",\"items\":[";
  for (int i = 0; body.size() < 1000 * 1024; ++i)
    body += "{\"id\":\"1AbCdEfGhIjKlMnOpQrStUvWxYz0" + std::to_string(100000 + i) +
            "\",\"name\":\"tệp số " + std::to_string(i) + ".txt\",\"size\":123456,\"is_dir\":false},";
  body.back() = ']';
  body += "}";
  const long before = memoryMiB(bin_->pid(), "VmRSS");
  std::vector<std::future<int>> statuses;
  for (int i = 0; i < 4; ++i)
    statuses.push_back(std::async(std::launch::async, [&] {
      httplib::Client c = testing_support::pageClient(bin_->port());
      auto r = c.Post("/api/transfer/download", body, "application/json");
      return r ? r->status : 0;
    }));
  for (auto& f : statuses) EXPECT_EQ(f.get(), 400);  // read in full, then refused for its empty folder
  // The memory goes back once each connection's thread has finished with its
  // request, which may be just after the client has read the reply.
  long after = memoryMiB(bin_->pid(), "VmRSS");
  for (int i = 0; i < 100 && after >= before + 8; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    after = memoryMiB(bin_->pid(), "VmRSS");
  }
  EXPECT_LT(after, before + 8);
}

TEST_F(ServerLimits, PageIsServedWhileOthersTrickleAndPoll) {
  std::atomic<bool> stop{false};
  // 40 connections that send a header byte now and then.
  std::vector<std::unique_ptr<RawConnection>> tricklers;
  for (int i = 0; i < 40; ++i) {
    tricklers.push_back(std::make_unique<RawConnection>(bin_->port()));
    tricklers.back()->send("G");
  }
  std::thread trickle([&] {
    while (!stop) {
      for (auto& t : tricklers) t->send("E");
      for (int i = 0; i < 10 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  // 64 clients polling the queue over kept-alive connections.
  std::vector<std::thread> pollers;
  std::atomic<int> polls{0};
  for (int i = 0; i < 64; ++i)
    pollers.emplace_back([&] {
      httplib::Client c = testing_support::pageClient(bin_->port());
      c.set_keep_alive(true);
      while (!stop) {
        if (auto r = c.Get("/api/transfer/queue"); r && r->status == 200) ++polls;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  for (int i = 0; i < 5; ++i) {
    httplib::Client page = testing_support::pageClient(bin_->port());
    page.set_read_timeout(5, 0);
    const auto start = Clock::now();
    auto r = page.Get("/");
    const auto took = Clock::now() - start;
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_LT(took, std::chrono::seconds(1)) << "attempt " << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  stop = true;
  trickle.join();
  for (auto& t : pollers) t.join();
  EXPECT_GT(polls.load(), 64);
}

TEST_F(ServerLimits, TricklingRequestIsCutAtItsDeadline) {
  RawConnection c(bin_->port());
  ASSERT_TRUE(c.ok());
  const auto start = Clock::now();
  const std::string request = head("GET", "/", "X-Slow: " + std::string(200, 'x') + "\r\n");
  bool closed = false;
  for (size_t i = 0; i < request.size() && !closed; ++i) {
    if (!c.send(request.substr(i, 1))) break;
    closed = c.closedByPeer(500);
  }
  // The request deadline is 10 s; a byte every half second never completes.
  EXPECT_TRUE(closed || c.closedByPeer(5000));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
}

TEST_F(ServerLimits, RefusedBodyLeavesTheReplyReadable) {
  // The client keeps sending after the refusal: it still reads the 413.
  RawConnection c(bin_->port());
  ASSERT_TRUE(c.ok());
  c.send(head("POST", "/api/drive/mkdir", "Content-Type: application/json\r\nContent-Length: 4000000\r\n"));
  for (int i = 0; i < 60; ++i) c.send(std::string(64 * 1024, ' '));
  const std::string reply = c.readAll(3000);
  EXPECT_EQ(statusLine(reply), "HTTP/1.1 413 Payload Too Large");
  EXPECT_NE(reply.find("Connection: close"), std::string::npos);
}

}  // namespace
