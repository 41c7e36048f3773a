// A TCP relay on 127.0.0.1 in front of the fake service, so that a test can
// take the network away: cut() refuses new connections and breaks every
// connection through it, as a lost network does; resume() listens on the
// same port again. The server library hands out none of its connections,
// hence a relay of our own.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace fake {

class Relay {
 public:
  ~Relay();
  // Listens on port (0: any) and passes every connection on to target.
  bool start(int port, int target);
  int port() const { return port_; }
  void cut();
  bool resume();

 private:
  struct Link;
  bool listen();
  void acceptLoop(int listener);
  void pump(const std::shared_ptr<Link>& link, int from, int to);
  void shutAll();

  int port_ = 0, target_ = 0;
  int listener_ = -1;
  std::thread acceptor_;
  std::mutex mu_;
  std::set<int> open_;  // both ends of every relayed connection
  int pumps_ = 0;       // running, one per direction of each connection
  std::condition_variable pumpsDone_;
};

}  // namespace fake
