// The loopback server's listening socket.
#pragma once

#include "platform/sockets.h"

namespace marovane::platform {

constexpr SocketHandle kNoSocket = -1;

// Listens on 127.0.0.1:port (0: any free port); kNoSocket when the port is
// taken. The port is this program's alone: a second copy asking for it is
// refused (and picks another), while a restart may take it back at once.
// Replies are sent without waiting to fill a packet (TCP_NODELAY, which
// accepted connections inherit). The accept queue holds a burst of
// connections: a full one answers with SYN cookies and resets those it
// cannot take, losing their requests.
SocketHandle openListener(int port);

}  // namespace marovane::platform
