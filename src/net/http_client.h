// The process-wide HTTP client (libcurl on Linux, WinHTTP on Windows). Every outgoing request of the
// program goes through it: TLS always verified, proxy variables honoured,
// standard redirects followed (Authorization only by
// credentialsMayFollow; other headers such as Range always), connections
// reused, 30 s to connect, no overall time-out unless the caller asks for
// one, no retry.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace marovane {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The Vietnamese sentence for a failed transfer (a libcurl code; any other
// value gives the general one).
std::string networkSentence(int curlCode);

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  // A body held in memory; sent with its length.
  std::optional<std::string> body;
  // A streamed body, pulled until it returns 0. Setting err aborts the
  // request and send() returns that error. Called on the sending thread.
  std::function<size_t(char* buf, size_t len, Error& err)> bodySource;
  int64_t bodyLength = -1;  // with bodySource: the Content-Length to announce
  std::chrono::milliseconds timeout{0};  // 0: no overall time-out
  // A connection on which no byte moves for this long is given up as a
  // network error, so that a silently dead peer cannot hold a worker
  // forever. 0: never.
  std::chrono::seconds stallLimit{60};
  // Asks for a gzip-compressed body ("Accept-Encoding: gzip"), decoded on
  // the way in. For metadata; never for media read with a Range, whose
  // offsets count the file's own bytes.
  bool acceptGzip = false;
};

// A received response whose body is pulled by the caller. Destroying it
// closes the body (and returns the connection to the pool when possible).
class HttpResponse {
 public:
  virtual ~HttpResponse() = default;
  int status() const { return status_; }
  const HeaderList& headers() const { return headers_; }
  // First value of a header, matched without regard to case; "" when absent.
  std::string header(std::string_view name) const;

  // Reads up to len bytes of the body; returns 0 at its end. A broken
  // connection is reported as a network error.
  virtual size_t read(char* buf, size_t len, Error& err) = 0;
  // Reads the body to its end, or until limit bytes are kept.
  Error readAll(std::string& out, size_t limit = SIZE_MAX);

 protected:
  int status_ = 0;
  HeaderList headers_;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends the request and returns once the final response's status and
  // headers have arrived (after redirects). The response keeps its own copy
  // of what it still needs (the body and the body source), so the request
  // may go away at once; what a body source refers to must outlive the
  // response. Failures to get a response are
  // network errors, except an error set by bodySource, which is returned as is.
  virtual Error send(const HttpRequest& req, std::unique_ptr<HttpResponse>& resp) = 0;

  // send() followed by readAll(): for small replies only.
  Error fetch(const HttpRequest& req, int& status, std::string& body, size_t limit = SIZE_MAX);
};

// The build's system client: libcurl on Linux, WinHTTP on Windows.
std::shared_ptr<HttpClient> makeHttpClient();
#ifndef _WIN32
std::shared_ptr<HttpClient> makeCurlClient();
#endif

// Whether the Authorization sent to `from` goes on after a redirect to `to`:
// only to the same scheme, host and port (libcurl's rule, which the WinHTTP
// client follows too).
bool credentialsMayFollow(std::string_view from, std::string_view to);

// Query-component escaping: unreserved characters kept, blank as "+", every
// other byte as %XX (upper case).
std::string queryEscape(std::string_view s);
// Path-segment escaping: unreserved characters and a few sub-delims kept,
// blank as %20.
std::string pathEscape(std::string_view s);
// "k1=v1&k2=v2" in the given order, each part query-escaped.
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace marovane
