// The loopback server: guards, request limits, the routes it is given and
// the embedded page.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>

#include "app/app.h"
#include "server/request_limits.h"

namespace marovane {

class BoundedServer;

// Decodes a request, calls the domain, encodes the reply.
using Handler = void (*)(App&, const httplib::Request&, httplib::Response&);

// One route: its path, its handler, and what a request's body may bring.
struct Route {
  const char* path;
  Handler handler;
  BodyLimit limit = kSmallBodyLimit;
};

class Server {
 public:
  // Routes are registered in their order.
  Server(App& app, std::vector<Route> routes);
  ~Server();

  // Opens the listener on 127.0.0.1 at the preferred port when it is free,
  // else at one the system picks, and stores it in app.serverPort. On
  // failure returns false with the error text.
  bool listen(std::string& error, int preferredPort = 0);
  // Registers the guards, the page and the routes. False with the error
  // text when the embedded page files are missing.
  bool registerRoutes(std::string& error);
  // Serves until stop(); returns the reason serving ended.
  std::string serve();
  void stop();

 private:
  // The body limit of the route at path; the small default for any other.
  const BodyLimit& limitFor(std::string_view path) const;

  App& app_;
  const std::vector<Route> routes_;
  std::unique_ptr<BoundedServer> svr_;
};

// Loopback guard: true when the request may proceed; otherwise the 403
// reply is already written. Every API request but the OAuth callback must
// carry the page key.
bool guardRequest(int port, const std::string& pageKey, const httplib::Request& req, httplib::Response& res);

}  // namespace marovane
