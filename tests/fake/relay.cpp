#include "fake/relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace fake {

// One relayed connection: its two sockets, closed by the last of its two
// pumps to end.
struct Relay::Link {
  int client = -1, server = -1;
  std::atomic<int> running{2};
};

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

bool writeAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

Relay::~Relay() {
  cut();
  std::unique_lock<std::mutex> g(mu_);
  pumpsDone_.wait(g, [this] { return pumps_ == 0; });
}

bool Relay::start(int port, int target) {
  port_ = port;
  target_ = target;
  return listen();
}

bool Relay::listen() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in a = loopback(port_);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 128) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return false;
  }
  port_ = ntohs(a.sin_port);
  listener_ = fd;
  acceptor_ = std::thread([this, fd] { acceptLoop(fd); });
  return true;
}

void Relay::acceptLoop(int listener) {
  for (;;) {
    const int client = ::accept(listener, nullptr, nullptr);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // the listener was shut: an outage, or the end
    }
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(target_);
    if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      if (server >= 0) ::close(server);
      ::close(client);
      continue;
    }
    auto link = std::make_shared<Link>();
    link->client = client;
    link->server = server;
    std::lock_guard<std::mutex> g(mu_);
    open_.insert(client);
    open_.insert(server);
    pumps_ += 2;
    std::thread([this, link] { pump(link, link->client, link->server); }).detach();
    std::thread([this, link] { pump(link, link->server, link->client); }).detach();
  }
}

// One direction: what arrives on from goes out on to, until from ends
// (its end is passed on) or either breaks.
void Relay::pump(const std::shared_ptr<Link>& link, int from, int to) {
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::recv(from, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !writeAll(to, buf, static_cast<size_t>(n))) break;
  }
  // The end goes on to the other side; the other way may still carry the
  // answer, and its pump closes both sockets when it ends too.
  ::shutdown(to, SHUT_WR);
  std::lock_guard<std::mutex> g(mu_);
  if (--link->running == 0) {
    open_.erase(link->client);
    open_.erase(link->server);
    ::close(link->client);
    ::close(link->server);
  }
  --pumps_;
  pumpsDone_.notify_all();
}

void Relay::shutAll() {
  std::lock_guard<std::mutex> g(mu_);
  // Shut, not closed: the pumps close them once they have let go.
  for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
}

void Relay::cut() {
  if (listener_ >= 0) {
    ::shutdown(listener_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    ::close(listener_);
    listener_ = -1;
  }
  shutAll();
}

bool Relay::resume() {
  if (listener_ >= 0) return true;
  return listen();
}

}  // namespace fake
