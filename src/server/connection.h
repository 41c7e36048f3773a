// The server's connections: every request is read within a deadline, idle
// keep-alive connections give way, and a refused request ends its connection
// without a reset that would swallow the reply.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include <httplib.h>

namespace marovane {

struct ConnectionLimits {
  // Headers and body of one request, from its first byte.
  std::chrono::milliseconds requestRead{10000};
  // Header bytes of one request.
  size_t headerBytes = 64 * 1024;
  // A reply, from its first byte.
  std::chrono::milliseconds replyWrite{60000};
  // Between requests on a kept-alive connection.
  std::chrono::milliseconds idle{3000};
  size_t requestsPerConnection = 1000;
  // Threads serving connections: the page's own and its polls, with room
  // for 64 others open or trickling.
  size_t threads = 160;
};

// An httplib::Server whose connections follow ConnectionLimits.
class BoundedServer : public httplib::Server {
 public:
  explicit BoundedServer(ConnectionLimits limits = {});
  // Serves on a socket already listening, in place of bind_to_port().
  void adoptListener(std::intptr_t sock) { svr_sock_ = static_cast<socket_t>(sock); }

 private:
  bool process_and_close_socket(socket_t sock) override;
  // Waits for the next request's first byte; false when the connection
  // should end (idle too long, others waiting for a thread, stopping).
  bool waitForRequest(socket_t sock, bool first);

  const ConnectionLimits limits_;
  // Connections accepted and not yet given a thread.
  std::shared_ptr<std::atomic<int>> waiting_;
};

// For the thread serving a request, from the server's hooks.
namespace connection {
// The header byte limit no longer applies.
void headersRead();
// Bytes of the request stay unread: the connection ends after the reply.
void closeAfterReply();
// One of the few slots for a body beyond kSmallBody, held until the request
// ends; false when all are taken.
bool reserveLargeBody();
}  // namespace connection

}  // namespace marovane
