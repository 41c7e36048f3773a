// The loopback server: guards, the route table and the embedded page.
#pragma once

#include <memory>
#include <string>

#include <httplib.h>

#include "app/app.h"

namespace marovane {

class Server {
 public:
  explicit Server(App& app);
  ~Server();

  // Opens the listener on 127.0.0.1 at a port the system picks and stores
  // it in app.serverPort. On failure returns false with the error text.
  bool listen(std::string& error);
  // Registers the guards, the page and the API routes. False with the error
  // text when the embedded page files are missing.
  bool registerRoutes(std::string& error);
  // Serves until stop(); returns the reason serving ended.
  std::string serve();
  void stop();

 private:
  App& app_;
  std::unique_ptr<httplib::Server> svr_;
};

// Loopback guard: true when the request may proceed; otherwise the 403
// reply is already written. Every API request but the OAuth callback must
// carry the page key.
bool guardRequest(int port, const std::string& pageKey, const httplib::Request& req, httplib::Response& res);

}  // namespace marovane
