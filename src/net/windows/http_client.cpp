// The HTTP client on WinHTTP: the system's TLS with its certificate store
// (checks always on), the user's proxy settings, pooled connections.
// Redirects are followed here rather than by WinHTTP, which would carry
// every header (Authorization too) to whatever host the redirect names.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "base/text.h"
#include "net/http_client.h"

namespace marovane {
namespace {

// The counter in send() starts at 0, so up to eleven exchanges run; the response to the eleventh
// is handed over even if it is one more redirect.
constexpr int kMaxRedirects = 10;

// UTF-8 to the UTF-16 that WinHTTP takes. The first call only measures, the second fills; with an
// explicit length no terminator is counted, so size() is the exact text. Empty input returns early
// because the conversion call treats a zero length as an error. A failed measurement yields an
// empty string.
std::wstring widen(std::string_view s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(std::max(n, 0)), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(std::max(n, 0)), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// The reason a request failed, in the user's language.
Error networkError(DWORD code) {
  std::string why;
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT: why = "hết thời gian chờ máy chủ trả lời"; break;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: why = "không tìm thấy máy chủ"; break;
    case ERROR_WINHTTP_CANNOT_CONNECT: why = "không kết nối được tới máy chủ"; break;
    case ERROR_WINHTTP_CONNECTION_ERROR: why = "kết nối bị ngắt"; break;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED: why = "chứng chỉ bảo mật của máy chủ không hợp lệ"; break;
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: why = "địa chỉ không hợp lệ"; break;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: why = "máy chủ trả lời sai giao thức"; break;
    default: why = "lỗi WinHTTP " + std::to_string(code); break;
  }
  return Error::network("Lỗi mạng: " + why);
}

// Call it straight after the failed WinHTTP call: another API call in between can overwrite the
// thread's last-error value.
Error lastNetworkError() { return networkError(GetLastError()); }

// Sole owner of a WinHTTP handle, closed on destruction. Null marks a failed open, so callers test
// the object right after creating it. It moves but can't be copied, since two owners would close
// the same handle twice.
class Internet {
 public:
  explicit Internet(HINTERNET h = nullptr) : h_(h) {}
  ~Internet() {
    if (h_) WinHttpCloseHandle(h_);
  }
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
  Internet(Internet&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  Internet& operator=(Internet&& o) noexcept {
    std::swap(h_, o.h_);
    return *this;
  }
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HINTERNET h_;
};

struct Url {
  bool secure = false;
  std::string host;  // lower case
  INTERNET_PORT port = 0;
  std::string pathAndQuery;  // "/" at least
  std::string text;
};

bool parseUrl(const std::string& text, Url& out) {
  std::wstring w = widen(text);
  URL_COMPONENTS uc{};
  uc.dwStructSize = sizeof uc;
  // A length of -1 with a null pointer asks for pointers into w instead of copies, so w has to
  // live until the parts are narrowed below.
  uc.dwSchemeLength = uc.dwHostNameLength = uc.dwUrlPathLength = uc.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (w.empty() || !WinHttpCrackUrl(w.c_str(), static_cast<DWORD>(w.size()), 0, &uc)) return false;
  if (uc.nScheme != INTERNET_SCHEME_HTTP && uc.nScheme != INTERNET_SCHEME_HTTPS) return false;
  out.secure = uc.nScheme == INTERNET_SCHEME_HTTPS;
  out.host = lowerASCII(narrow(std::wstring_view(uc.lpszHostName, uc.dwHostNameLength)));
  out.port = uc.nPort;
  out.pathAndQuery = narrow(std::wstring_view(uc.lpszUrlPath, uc.dwUrlPathLength)) +
                     narrow(std::wstring_view(uc.lpszExtraInfo, uc.dwExtraInfoLength));
  if (out.pathAndQuery.empty() || out.pathAndQuery[0] != '/') out.pathAndQuery.insert(0, "/");
  out.text = text;
  return !out.host.empty();
}

// A Location value made absolute against the address it came from.
std::string resolveLocation(const Url& base, const std::string& location) {
  std::string scheme = base.secure ? "https:" : "http:";
  std::string origin = scheme;
  origin.append("//").append(base.host);
  if ((base.secure && base.port != 443) || (!base.secure && base.port != 80))
    origin.append(":").append(std::to_string(base.port));
  if (location.find("://") != std::string::npos) return location;
  if (location.rfind("//", 0) == 0) return scheme + location;
  if (!location.empty() && location[0] == '/') return origin + location;
  // The query is cut off first, as a slash inside it would be taken for the end of the directory.
  // With base /a/b?x=1/2 and location c, path is /a/b, the last slash keeps /a/, and the result
  // ends in /a/c.
  std::string path = base.pathAndQuery.substr(0, base.pathAndQuery.find('?'));
  return origin + path.substr(0, path.rfind('/') + 1) + location;
}

// The body of a response whose headers are already in. read() hands out pending_ first, then turns
// to readFromWinHttp, which renews the time-outs and counts the bytes against expected_. Once
// done_ is set and pending_ is used up, further reads return 0 without an error, so a failed
// WinHTTP read is reported once.
class WinHttpResponse : public HttpResponse {
 public:
  WinHttpResponse(Internet connection, Internet request, int status, HeaderList headers,
                  std::chrono::steady_clock::time_point deadline, std::chrono::seconds stall, bool noBody)
      : connection_(std::move(connection)), request_(std::move(request)), deadline_(deadline), stall_(stall) {
    status_ = status;
    headers_ = std::move(headers);
    // headers_ must be filled before this, as header() searches it. With chunked coding the length
    // isn't known in advance: expected_ stays -1, which switches off the check for a short
    // transfer.
    std::string length = header("Content-Length");
    if (!length.empty() && !equalsIgnoringASCIICase(header("Transfer-Encoding"), "chunked")) expected_ = std::strtoll(length.c_str(), nullptr, 10);
    // A reply to HEAD may announce the length of a body that never comes; 0 keeps read() from
    // waiting for it or reporting a short transfer.
    if (noBody) expected_ = 0;
  }

  size_t read(char* buf, size_t len, Error& err) override {
    // Leftovers go out first, or bytes would reach the caller out of order. A full 256 KiB chunk
    // taken in 32 KiB pieces costs one WinHTTP call and seven copies from here.
    if (pending_.size() > pendingAt_) {
      size_t n = std::min(len, pending_.size() - pendingAt_);
      std::memcpy(buf, pending_.data() + pendingAt_, n);
      pendingAt_ += n;
      return n;
    }
    if (done_ || len == 0) return 0;
    // Small reads are served from one large one: every call into WinHTTP
    // has a fixed cost, which dominates at the caller's 32 KiB.
    if (len < kReadChunk) {
      pending_.resize(kReadChunk);
      pendingAt_ = 0;
      size_t got = readFromWinHttp(pending_.data(), kReadChunk, err);
      pending_.resize(got);
      size_t n = std::min(len, got);
      std::memcpy(buf, pending_.data(), n);
      pendingAt_ = n;
      return n;
    }
    return readFromWinHttp(buf, len, err);
  }

 private:
  static constexpr size_t kReadChunk = 256 * 1024;

  size_t readFromWinHttp(char* buf, size_t len, Error& err) {
    if (expected_ == 0) {
      done_ = true;
      return 0;
    }
    if (Error e = applyTimeouts()) {
      err = e;
      return 0;
    }
    // One call for the whole buffer: asking first what has arrived costs a
    // round through WinHTTP per small piece, many times slower. A stall may
    // then hold back the last partial buffer; the retry fetches it again.
    DWORD got = 0;
    if (!WinHttpReadData(request_.get(), buf, static_cast<DWORD>(std::min<size_t>(len, 1u << 30)), &got)) {
      err = lastNetworkError();
      done_ = true;
      return 0;
    }
    received_ += got;
    if (got == 0) {
      done_ = true;
      // A peer that closes before the announced length is a broken transfer.
      if (expected_ > 0 && received_ < expected_)
        err = Error::network("Lỗi mạng: kết nối bị đóng khi mới nhận " + std::to_string(received_) + "/" +
                             std::to_string(expected_) + " byte");
    }
    return got;
  }

  // Run before each WinHTTP read because the time left shrinks: with a stall limit of 60 s and 5 s
  // to the deadline, ms is 5000. WinHttpSetTimeouts takes 0 as no limit, which is why a deadline
  // that has passed returns an error instead of handing on 0.
  Error applyTimeouts() {
    int ms = stall_.count() > 0 ? static_cast<int>(stall_.count() * 1000) : 0;
    if (deadline_ != std::chrono::steady_clock::time_point::max()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
      if (left.count() <= 0) return networkError(ERROR_WINHTTP_TIMEOUT);
      ms = ms == 0 ? static_cast<int>(left.count()) : std::min(ms, static_cast<int>(left.count()));
    }
    WinHttpSetTimeouts(request_.get(), ms, ms, ms, ms);
    return {};
  }

  // Declared before request_ so that it is destroyed after it: the request handle closes first,
  // then the connection it was opened on.
  Internet connection_;
  Internet request_;
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::seconds stall_;
  int64_t expected_ = -1;
  int64_t received_ = 0;
  bool done_ = false;
  std::string pending_;  // received, not yet handed over
  size_t pendingAt_ = 0;
};

// One session handle serves every request. send() loops over exchange(), which makes one round
// trip and leaves its handles and headers in the caller's variables. The last pair of handles
// moves into the WinHttpResponse, while those of a followed redirect close at the end of their
// turn.
class WinHttpClient : public HttpClient {
 public:
  WinHttpClient() {
    // The system's automatic proxy (the user's settings, a script or
    // detection, with its own cache) where it exists (Windows 8.1 and
    // later); else the user's settings read here.
    session_ = Internet(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session_) {
      session_ = Internet(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                      WINHTTP_NO_PROXY_BYPASS, 0));
      // Runs only on this fallback path. With the automatic proxy the fields it fills stay empty,
      // and applyProxy() changes nothing.
      readProxySettings();
    }
    if (session_) {
      DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
      if (!WinHttpSetOption(session_.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
        protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;  // systems without TLS 1.3
        WinHttpSetOption(session_.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
      }
    }
  }

  Error send(const HttpRequest& req, std::unique_ptr<HttpResponse>& resp) override {
    if (!session_) return lastNetworkError();
    // Fixed once, so all redirects and the later body reads draw on the same time; max() stands
    // for no deadline.
    auto deadline = req.timeout.count() > 0 ? std::chrono::steady_clock::now() + req.timeout
                                            : std::chrono::steady_clock::time_point::max();
    Url url;
    if (!parseUrl(req.url, url)) return networkError(ERROR_WINHTTP_INVALID_URL);
    std::string method = req.method;
    bool withBody = req.body.has_value() || static_cast<bool>(req.bodySource);
    for (int redirects = 0;; ++redirects) {
      Internet connection, request;
      int status = 0;
      HeaderList headers;
      // Compared with the first address, not the previous hop: a chain that leaves the origin
      // loses Authorization there and has it again if it comes back.
      const bool sendAuth = credentialsMayFollow(req.url, url.text);
      if (Error err = exchange(req, url, method, withBody, sendAuth, deadline, connection, request, status, headers))
        return err;
      std::string location;
      for (const auto& [k, v] : headers)
        if (equalsIgnoringASCIICase(k, "Location")) location = v;
      bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
      // What is not followed ends here as a normal result, such as a 302 without Location or the
      // redirect that reaches the limit; the caller sees its status.
      if (!redirect || location.empty() || redirects == kMaxRedirects) {
        bool noBody = method == "HEAD" || status == 204 || status == 304;
        resp = std::make_unique<WinHttpResponse>(std::move(connection), std::move(request), status,
                                                 std::move(headers), deadline, req.stallLimit, noBody);
        return {};
      }
      Url next;
      if (!parseUrl(resolveLocation(url, location), next)) return networkError(ERROR_WINHTTP_INVALID_URL);
      // As browsers do: a 303, or a POST answered with 301/302, goes on as a
      // GET without its body; 307/308 repeat the request as it was.
      if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
        method = "GET";
        withBody = false;
      } else if (withBody && req.bodySource) {
        // bodySource has no way to rewind, and the exchange above has already pulled from it. A
        // body in memory can simply be sent again.
        return Error::network("Lỗi mạng: máy chủ chuyển hướng một yêu cầu có nội dung không gửi lại được");
      }
      url = std::move(next);
    }
  }

 private:
  // One request and its response headers, without following redirects.
  Error exchange(const HttpRequest& req, const Url& url, const std::string& method, bool withBody, bool sendAuth,
                 std::chrono::steady_clock::time_point deadline, Internet& connection, Internet& request, int& status,
                 HeaderList& headers) {
    connection = Internet(WinHttpConnect(session_.get(), widen(url.host).c_str(), url.port, 0));
    if (!connection) return lastNetworkError();
    request = Internet(WinHttpOpenRequest(connection.get(), widen(method).c_str(), widen(url.pathAndQuery).c_str(),
                                          nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                          url.secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request) return lastNetworkError();
    // Redirects go back to send(), which decides on Authorization for each hop. Automatic
    // authentication is off too, so a 401 comes back as a plain status.
    DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
    applyProxy(request.get(), url);

    int stallMs = req.stallLimit.count() > 0 ? static_cast<int>(req.stallLimit.count() * 1000) : 0;
    // Becomes the shorter of the stall limit and the time left: 60 s with 90 s left gives 60000.
    // It stays 0 only when neither is set.
    int ms = stallMs;
    if (deadline != std::chrono::steady_clock::time_point::max()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return networkError(ERROR_WINHTTP_TIMEOUT);
      ms = ms == 0 ? static_cast<int>(left.count()) : std::min(ms, static_cast<int>(left.count()));
    }
    WinHttpSetTimeouts(request.get(), ms, ms, ms, ms);
    // The wait for the response headers has an option of its own; no limit is written as INFINITE
    // here, where the call above takes 0.
    DWORD waitMs = static_cast<DWORD>(ms == 0 ? INFINITE : ms);
    WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &waitMs, sizeof waitMs);

    std::string lines;
    bool chunked = false;
    // withBody is false after a redirect has turned the request into a GET; the old Content-Type
    // would then describe a body that isn't sent.
    for (const auto& [k, v] : req.headers) {
      if (!sendAuth && equalsIgnoringASCIICase(k, "Authorization")) continue;
      // WinHTTP announces the length it is given; a second one would clash.
      if (equalsIgnoringASCIICase(k, "Content-Length") || (!withBody && equalsIgnoringASCIICase(k, "Content-Type"))) continue;
      lines += k + ": " + v + "\r\n";
    }
    int64_t length = 0;
    if (withBody) {
      length = req.body ? static_cast<int64_t>(req.body->size()) : req.bodyLength;
      if (length < 0) {
        chunked = true;
        lines += "Transfer-Encoding: chunked\r\n";
      }
    }
    if (!lines.empty()) {
      std::wstring w = widen(lines);
      if (!WinHttpAddRequestHeaders(request.get(), w.c_str(), static_cast<DWORD>(w.size()),
                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
        return lastNetworkError();
    }

    if (withBody && req.body && static_cast<uint64_t>(length) <= 0xFFFFFFFFull) {
      // A body in memory goes with the request in one call.
      if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                              const_cast<char*>(req.body->data()), static_cast<DWORD>(length),
                              static_cast<DWORD>(length), 0))
        return lastNetworkError();
    } else {
      // Reached without a body (total 0), with a source, or with a body in memory whose length
      // doesn't fit a DWORD. 5 GiB is 5368709120, above 4294967295, so the total is ignored and
      // the Content-Length header added below carries the number.
      DWORD total = chunked || length > 0xFFFFFFFFll ? WINHTTP_IGNORE_REQUEST_TOTAL_LENGTH : static_cast<DWORD>(length);
      if (length > 0xFFFFFFFFll) {
        std::wstring w = widen("Content-Length: " + std::to_string(length) + "\r\n");
        WinHttpAddRequestHeaders(request.get(), w.c_str(), static_cast<DWORD>(w.size()), WINHTTP_ADDREQ_FLAG_ADD);
      }
      if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, total, 0))
        return lastNetworkError();
      if (withBody) {
        if (Error err = sendBody(req, request.get(), chunked)) return err;
      }
    }
    // Comes only after the whole body is written: this call ends the request and waits for the
    // status and headers.
    if (!WinHttpReceiveResponse(request.get(), nullptr)) return lastNetworkError();

    DWORD code = 0, size = sizeof code;
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX))
      return lastNetworkError();
    status = static_cast<int>(code);
    // Called without a buffer, the query fails as expected and leaves the needed size in bytes,
    // hence the division by sizeof(wchar_t).
    size = 0;
    WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                        WINHTTP_NO_HEADER_INDEX);
    std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
    if (WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(),
                            &size, WINHTTP_NO_HEADER_INDEX)) {
      raw.resize(size / sizeof(wchar_t));
      parseHeaders(narrow(raw), headers);
    }
    return {};
  }

  // Writes the body after WinHttpSendRequest has gone out. Chunked framing is made here: a read of
  // 5 bytes goes out as 5, CRLF, the bytes, CRLF, and the final read of 0 as 0, CRLF, CRLF, which
  // ends the body. Without chunking the source has to deliver exactly bodyLength bytes, since that
  // length is already announced.
  static Error sendBody(const HttpRequest& req, HINTERNET request, bool chunked) {
    auto put = [&](const char* data, size_t n) -> Error {
      while (n > 0) {
        DWORD wrote = 0;
        if (!WinHttpWriteData(request, data, static_cast<DWORD>(std::min<size_t>(n, 1u << 30)), &wrote))
          return lastNetworkError();
        data += wrote;
        n -= wrote;
      }
      return {};
    };
    if (req.body) return put(req.body->data(), req.body->size());
    std::string buf(256 * 1024, '\0');
    for (;;) {
      Error err;
      size_t n = req.bodySource(buf.data(), buf.size(), err);
      // Returned unchanged, so the caller sees its own error rather than a network one; the
      // unfinished request closes with its handle.
      if (err) return err;
      if (chunked) {
        char head[32];
        // Chunk sizes are hexadecimal: a full buffer of 262144 bytes is announced as 40000.
        std::snprintf(head, sizeof head, "%zx\r\n", n);
        if (Error e = put(head, std::strlen(head))) return e;
      }
      if (n > 0)
        if (Error e = put(buf.data(), n)) return e;
      if (chunked)
        if (Error e = put("\r\n", 2)) return e;
      if (n == 0) return {};
    }
  }

  // pos sits on the line break before the next line. For "HTTP/1.1 200 OK\r\nA: 1\r\n\r\n", 25
  // characters long, it goes 15, 21, 23 and then stops, because 23 + 2 is no longer below 25.
  static void parseHeaders(const std::string& raw, HeaderList& out) {
    size_t pos = raw.find("\r\n");  // past the status line
    while (pos != std::string::npos && pos + 2 < raw.size()) {
      size_t start = pos + 2;
      pos = raw.find("\r\n", start);
      std::string line = raw.substr(start, pos == std::string::npos ? std::string::npos : pos - start);
      size_t colon = line.find(':');
      // Skips the blank line at the end. pos has already moved on, so continue can't loop on the
      // same line.
      if (colon == std::string::npos) continue;
      const std::string_view text(line);
      out.emplace_back(trimSpace(text.substr(0, colon)), trimSpace(text.substr(colon + 1)));
    }
  }

  // The user's proxy settings, read once: automatic detection or a script
  // when configured, else a named proxy with its bypass list.
  void readProxySettings() {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ie{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&ie)) return;
    autoDetect_ = ie.fAutoDetect != 0;
    if (ie.lpszAutoConfigUrl) autoConfigUrl_ = ie.lpszAutoConfigUrl;
    if (ie.lpszProxy) proxy_ = ie.lpszProxy;
    if (ie.lpszProxyBypass) bypass_ = ie.lpszProxyBypass;
    for (LPWSTR s : {ie.lpszAutoConfigUrl, ie.lpszProxy, ie.lpszProxyBypass})
      if (s) GlobalFree(s);
  }

  void applyProxy(HINTERNET request, const Url& url) {
    // The loopback never goes through a proxy.
    if (url.host == "127.0.0.1" || url.host == "localhost" || url.host == "[::1]") return;
    // A script address wins over detection, and both come before a named proxy, which is used when
    // the lookup fails.
    if ((autoDetect_ && !detectionFailed_) || !autoConfigUrl_.empty()) {
      WINHTTP_AUTOPROXY_OPTIONS options{};
      if (!autoConfigUrl_.empty()) {
        options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = autoConfigUrl_.c_str();
      } else {
        options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
      }
      options.fAutoLogonIfChallenged = TRUE;
      WINHTTP_PROXY_INFO info{};
      if (WinHttpGetProxyForUrl(session_.get(), widen(url.text).c_str(), &options, &info)) {
        // The lookup allocated these strings for the caller: the option is set while they still
        // exist, and only then are they freed.
        WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof info);
        if (info.lpszProxy) GlobalFree(info.lpszProxy);
        if (info.lpszProxyBypass) GlobalFree(info.lpszProxyBypass);
        // An answer of no proxy counts as well; the named proxy below is then not tried.
        return;
      }
      // Most networks publish no proxy: after one failed search, requests
      // stop paying for another.
      if (GetLastError() == ERROR_WINHTTP_AUTODETECTION_FAILED && autoConfigUrl_.empty()) detectionFailed_ = true;
    }
    if (!proxy_.empty()) {
      WINHTTP_PROXY_INFO info{};
      info.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
      info.lpszProxy = proxy_.data();
      info.lpszProxyBypass = bypass_.empty() ? nullptr : bypass_.data();
      WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof info);
    }
  }

  Internet session_;
  // Set once in the constructor, read by every sending thread.
  bool autoDetect_ = false;
  std::wstring autoConfigUrl_, proxy_, bypass_;
  // Written after construction, possibly by several sending threads at once, hence atomic. It
  // never goes back to false, so detection stays off for the client's lifetime.
  std::atomic<bool> detectionFailed_{false};
};

}  // namespace

// Each call opens a session of its own, and connections are pooled per session, so reuse depends
// on callers sharing one client.
std::shared_ptr<HttpClient> makeHttpClient() { return std::make_shared<WinHttpClient>(); }

}  // namespace marovane
