#include <winsock2.h>
#include <ws2tcpip.h>
#include <malloc.h>

#include "platform/listener.h"
#include "platform/sockets.h"
#include "platform/system.h"

namespace marovane::platform {

bool waitSocket(SocketHandle sock, bool forWrite, std::chrono::milliseconds timeout) {
  WSAPOLLFD p{static_cast<SOCKET>(sock), static_cast<SHORT>(forWrite ? POLLOUT : POLLRDNORM), 0};
  // A hang-up or error counts as ready: the next read or write reports it.
  return WSAPoll(&p, 1, static_cast<INT>(timeout.count())) > 0;
}

long receiveSome(SocketHandle sock, char* buf, size_t len) {
  const int n = ::recv(static_cast<SOCKET>(sock), buf, static_cast<int>(len > 1 << 30 ? 1 << 30 : len), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

long sendSome(SocketHandle sock, const char* buf, size_t len) {
  const int n = ::send(static_cast<SOCKET>(sock), buf, static_cast<int>(len > 1 << 30 ? 1 << 30 : len), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

void socketAddress(SocketHandle sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  int len = sizeof addr;
  const SOCKET s = static_cast<SOCKET>(sock);
  if ((peer ? ::getpeername(s, reinterpret_cast<sockaddr*>(&addr), &len)
            : ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len)) != 0)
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

void shutdownSend(SocketHandle sock) { ::shutdown(static_cast<SOCKET>(sock), SD_SEND); }

void closeSocket(SocketHandle sock) {
  ::shutdown(static_cast<SOCKET>(sock), SD_BOTH);
  ::closesocket(static_cast<SOCKET>(sock));
}

// The Windows heap gives large blocks back on its own; this compacts the rest.
void releaseFreeMemory() { _heapmin(); }

SocketHandle openListener(int port) {
  const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                WSA_FLAG_NO_HANDLE_INHERIT | WSA_FLAG_OVERLAPPED);
  if (s == INVALID_SOCKET) return kNoSocket;
  // Exclusive: SO_REUSEADDR on Windows would let another program take the
  // port from under this one.
  BOOL yes = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
  // A reply's body must not wait for the browser's delayed acknowledgement
  // of its headers.
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<u_short>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, SOMAXCONN) != 0) {
    ::closesocket(s);
    return kNoSocket;
  }
  return static_cast<SocketHandle>(s);
}

}  // namespace marovane::platform
