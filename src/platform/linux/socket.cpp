#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/listener.h"
#include "platform/sockets.h"
#include "platform/system.h"

namespace marovane::platform {

bool waitSocket(SocketHandle sock, bool forWrite, std::chrono::milliseconds timeout) {
  pollfd p{static_cast<int>(sock), static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
  int rc;
  do {
    rc = ::poll(&p, 1, static_cast<int>(timeout.count()));
  } while (rc < 0 && errno == EINTR);
  // A hang-up or error counts as ready: the next read or write reports it.
  return rc > 0;
}

long receiveSome(SocketHandle sock, char* buf, size_t len) {
  ssize_t n;
  do {
    n = ::recv(static_cast<int>(sock), buf, len, 0);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

long sendSome(SocketHandle sock, const char* buf, size_t len) {
  ssize_t n;
  do {
    n = ::send(static_cast<int>(sock), buf, len, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

void socketAddress(SocketHandle sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  const int fd = static_cast<int>(sock);
  if ((peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
            : ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len)) != 0)
    return;
  char text[INET6_ADDRSTRLEN] = "";
  if (addr.ss_family == AF_INET) {
    auto* a = reinterpret_cast<sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    port = ntohs(a->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    port = ntohs(a->sin6_port);
  }
  ip = text;
}

void shutdownSend(SocketHandle sock) { ::shutdown(static_cast<int>(sock), SHUT_WR); }

void closeSocket(SocketHandle sock) {
  ::shutdown(static_cast<int>(sock), SHUT_RDWR);
  ::close(static_cast<int>(sock));
}

void releaseFreeMemory() { ::malloc_trim(0); }

SocketHandle openListener(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return kNoSocket;
  // SO_REUSEADDR: a port left in TIME_WAIT by the last run is taken again;
  // unlike SO_REUSEPORT it never lets a second listener share it.
  int yes = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  // A reply's headers and body go out in two writes; without it the body
  // waits for the browser's delayed acknowledgement (about 40 ms a poll).
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, SOMAXCONN) != 0) {
    ::close(s);
    return kNoSocket;
  }
  return s;
}

}  // namespace marovane::platform
