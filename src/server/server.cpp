/*
 * Puts the HTTP server together on loopback. listen() opens the socket and records its port,
 * registerRoutes() installs the pre-routing check, the given routes and the static files, and
 * serve() then blocks until stop(); the first two must come before serve(). A request has to pass
 * guardRequest and admitRequest before its body is read, then goes to its route's handler or to
 * serveStatic. The port stored in app_.serverPort ties the steps together, as guardRequest
 * compares Host and Origin with it.
 */
#include "server/server.h"

#include "base/text.h"
#include "platform/listener.h"
#include "server/connection.h"
#include "server/reply.h"
#include "server/ui_files.h"

namespace marovane {
namespace {

constexpr const char* kPageKeyHeader = "X-Marovane-Page-Key";
constexpr const char* kNoPageKey =
    "Trang này không được mở từ Marovane nên không điều khiển được chương trình. Hãy mở Marovane; nếu cửa sổ không "
    "tự mở, hãy dán vào trình duyệt địa chỉ có dạng http://127.0.0.1:…/#k=… in trong cửa sổ dòng lệnh của Marovane.";

std::string contentTypeFor(std::string_view name) {
  auto ends = [&](std::string_view ext) {
    // The size test comes first because substr throws when the subtraction wraps around for a name
    // shorter than the extension.
    return name.size() >= ext.size() && name.substr(name.size() - ext.size()) == ext;
  };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".png")) return "image/png";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".ico")) return "image/x-icon";
  if (ends(".json")) return "application/json";
  return "application/octet-stream";
}

void serveStatic(const httplib::Request& req, httplib::Response& res) {
  if (req.path == "/index.html") {
    res.status = 301;
    res.set_header("Location", "./");
    return;
  }
  // Names are compared with the embedded list, not opened as paths on disk; "/donate-qr.png" looks
  // up "donate-qr.png".
  std::string_view name = req.path == "/" ? "index.html" : std::string_view(req.path).substr(1);
  for (const UiFile& f : uiFiles()) {
    if (f.name == name) {
      res.status = 200;
      res.set_header("X-Frame-Options", "DENY");
      res.set_content(std::string(f.data), contentTypeFor(name));
      return;
    }
  }
  writeError(res, 404, "404 page not found");
}

// Methods with a body read it through readRequestBody(), within the
// endpoint's limits, before the handler sees the request.
void onEveryMethod(httplib::Server& s, const std::string& path, const BodyLimit& limit,
                   const httplib::Server::Handler& h) {
  s.Get(path, h);
  s.Options(path, h);
  httplib::Server::HandlerWithContentReader withBody = [h, limit](const httplib::Request& req,
                                                                  httplib::Response& res,
                                                                  const httplib::ContentReader& reader) {
    // With a content reader the library leaves req.body empty, and req is const, so the handler
    // gets a copy that carries the body.
    httplib::Request full = req;
    if (readRequestBody(req, limit, reader, full.body, res)) h(full, res);
  };
  s.Post(path, withBody);
  s.Put(path, withBody);
  s.Patch(path, withBody);
  s.Delete(path, withBody);
}

}  // namespace

// The Host check covers every path, the rest only /api/, since the page must load before it can
// send its key. On port 8080, "localhost:8080" passes while a missing Host or another name gets
// 403.
bool guardRequest(int port, const std::string& pageKey, const httplib::Request& req, httplib::Response& res) {
  const std::string p = std::to_string(port);
  const std::string host = req.get_header_value("Host");
  if (host != "127.0.0.1:" + p && host != "localhost:" + p) {
    writeError(res, 403, "Yêu cầu bị từ chối.");
    return false;
  }
  // The OAuth callback is Google's redirect, protected by its state.
  if (req.path.rfind("/api/", 0) != 0 || req.path == "/api/oauth/callback") return true;
  // A missing Origin is accepted, as browsers leave it out of many same-origin GETs; the key is
  // still required below.
  if (req.has_header("Origin")) {
    const std::string origin = req.get_header_value("Origin");
    if (origin != "http://127.0.0.1:" + p && origin != "http://localhost:" + p) {
      writeError(res, 403, "Yêu cầu bị từ chối.");
      return false;
    }
  }
  if (req.has_header("Sec-Fetch-Site")) {
    const std::string site = req.get_header_value("Sec-Fetch-Site");
    if (site != "same-origin" && site != "none") {
      writeError(res, 403, "Yêu cầu bị từ chối.");
      return false;
    }
  }
  // Any local program can set the headers above; only the page opened by
  // this launch knows the key.
  if (!secretsEqual(req.get_header_value(kPageKeyHeader), pageKey)) {
    writeError(res, 403, kNoPageKey);
    res.set_header("X-Error-Kind", "page-key");
    return false;
  }
  return true;
}

Server::Server(App& app, std::vector<Route> routes)
    : app_(app), routes_(std::move(routes)), svr_(std::make_unique<BoundedServer>()) {}

// Exact comparison, first match wins. The reference points into routes_, which is const and lives
// as long as the Server, or to a constant.
const BodyLimit& Server::limitFor(std::string_view path) const {
  for (const Route& r : routes_)
    if (path == r.path) return r.limit;
  return kSmallBodyLimit;
}
Server::~Server() { stop(); }

bool Server::listen(std::string& error, int preferredPort) {
  platform::SocketHandle sock = preferredPort > 0 ? platform::openListener(preferredPort) : platform::kNoSocket;
  if (sock == platform::kNoSocket) sock = platform::openListener(0);
  if (sock == platform::kNoSocket) {
    error = "listen tcp 127.0.0.1:0: không mở được cổng";
    return false;
  }
  std::string ip;
  int port = 0;
  // Reads the port back from the socket, because asking for port 0 leaves the choice to the
  // system.
  platform::socketAddress(sock, false, ip, port);
  svr_->adoptListener(sock);
  app_.serverPort.store(port);
  return true;
}

bool Server::registerRoutes(std::string& error) {
  if (uiFiles().empty()) {
    error = "thư mục ui trống";
    return false;
  }
  // Runs before routing and before any body is read; Handled means the reply is already in res and
  // no route is tried.
  svr_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // The page is local: compressing only costs time (Brotli's slowest
    // setting took a second for a large queue reply). The request object is
    // the server's own, not const; only the handler's view of it is.
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    if (!guardRequest(static_cast<int>(app_.serverPort.load()), app_.config.pageKey, req, res)) {
      connection::closeAfterReply();  // its body, if any, is never read
      return httplib::Server::HandlerResponse::Handled;
    }
    return admitRequest(req, limitFor(req.path), res) ? httplib::Server::HandlerResponse::Unhandled
                                  : httplib::Server::HandlerResponse::Handled;
  });
  for (const Route& r : routes_) {
    Handler h = r.handler;
    httplib::Server::Handler wrapped = [this, h](const httplib::Request& req, httplib::Response& res) {
      try {
        h(app_, req, res);
      } catch (const std::exception& e) {
        writeError(res, 500, std::string("Lỗi nội bộ: ") + e.what());
      }
    };
    onEveryMethod(*svr_, r.path, r.limit, wrapped);
  }
  // Must stay last: the library tries patterns in the order they were registered, and ".*" would
  // hide every route added after it. Unknown API paths therefore end in serveStatic's 404.
  onEveryMethod(*svr_, ".*", kSmallBodyLimit, serveStatic);
  return true;
}

std::string Server::serve() {
  if (!svr_->listen_after_bind()) return "máy chủ đã dừng";
  return "máy chủ đã đóng";
}

void Server::stop() {
  // The destructor calls this too; once serving has ended, the test makes that call do nothing.
  if (svr_->is_running()) svr_->stop();
}

}  // namespace marovane
