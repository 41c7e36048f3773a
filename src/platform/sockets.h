// The loopback server's accepted connections.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace marovane::platform {

// --- connections of the loopback server -------------------------------------
// An accepted socket of the server library (its socket_t), as an integer.
using SocketHandle = std::intptr_t;
// Waits at most timeout until the socket can be read (bytes, or the peer's
// end) or, with forWrite, written. False on time-out or failure.
bool waitSocket(SocketHandle sock, bool forWrite, std::chrono::milliseconds timeout);
// Bytes received (0: the peer ended its side; -1: failure). Never blocks
// when waitSocket() said it can be read.
long receiveSome(SocketHandle sock, char* buf, size_t len);
// Bytes sent, or -1; a closed peer never raises a signal.
long sendSome(SocketHandle sock, const char* buf, size_t len);
// Address and port of the peer (or of this end).
void socketAddress(SocketHandle sock, bool peer, std::string& ip, int& port);
// Ends the sending side: the peer reads the end of the stream.
void shutdownSend(SocketHandle sock);
// Shuts both sides and closes.
void closeSocket(SocketHandle sock);

}  // namespace marovane::platform
