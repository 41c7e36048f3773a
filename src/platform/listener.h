// The options of the server's listening socket.
#pragma once

#include <cstdint>

namespace marovane::platform {

// The port is this program's alone: a second copy asking for it is refused
// (and picks another), while a restart may take it back at once. Replies
// are sent without waiting to fill a packet (TCP_NODELAY, which accepted
// connections inherit).
void setListenerOptions(std::intptr_t sock);

}  // namespace marovane::platform
