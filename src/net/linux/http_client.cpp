#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "base/text.h"
#include "net/http_client.h"

namespace marovane {

// What happened and what to do, in the user's words; libcurl's own text is
// kept apart as the error's detail.
std::string networkSentence(int curlCode) {
  switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "Không tìm thấy máy chủ (không phân giải được tên miền). Hãy kiểm tra kết nối Internet rồi thử lại.";
    case CURLE_COULDNT_CONNECT:
      return "Không kết nối được tới máy chủ. Hãy kiểm tra kết nối mạng rồi thử lại.";
    case CURLE_OPERATION_TIMEDOUT:
      return "Máy chủ không trả lời kịp (hết thời gian chờ). Hãy kiểm tra mạng rồi thử lại.";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return "Chứng chỉ bảo mật của máy chủ bị từ chối, nên kết nối đã dừng. Có thể mạng đang chặn hoặc can thiệp "
             "kết nối; hãy thử mạng khác.";
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return "Kết nối bị ngắt giữa chừng. Hãy kiểm tra mạng rồi thử lại.";
    default:
      return "Lỗi mạng, chưa nói chuyện được với máy chủ. Hãy kiểm tra kết nối mạng rồi thử lại.";
  }
}

namespace {

// Connections, DNS answers and TLS sessions are shared by every request.
class CurlShare {
 public:
  CurlShare() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlShare::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlShare::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~CurlShare() { curl_share_cleanup(share_); }
  CURLSH* get() { return share_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<CurlShare*>(self)->locks_[data % kLocks].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<CurlShare*>(self)->locks_[data % kLocks].unlock();
  }
  static constexpr int kLocks = CURL_LOCK_DATA_LAST;
  CURLSH* share_;
  std::mutex locks_[kLocks];
};

constexpr size_t kReceiveBuffer = 128 * 1024;

class CurlResponse : public HttpResponse {
 public:
  CurlResponse() {
    multi_ = curl_multi_init();
    easy_ = curl_easy_init();
    errbuf_[0] = 0;
  }
  ~CurlResponse() override {
    if (headerList_) curl_slist_free_all(headerList_);
    curl_multi_remove_handle(multi_, easy_);
    curl_easy_cleanup(easy_);
    curl_multi_cleanup(multi_);
  }

  // Copies what the transfer reads later (the body, its source), so the
  // response never points into the caller's request.
  // The share stays alive as long as this response uses it, whatever the
  // client's lifetime.
  Error start(const HttpRequest& req, std::shared_ptr<CurlShare> share) {
    bodySource_ = req.bodySource;
    share_ = std::move(share);
    curl_easy_setopt(easy_, CURLOPT_SHARE, share_->get());
    curl_easy_setopt(easy_, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errbuf_);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy_, CURLOPT_TCP_KEEPALIVE, 1L);
    // libcurl's own limit is 300 s, long enough to stall a renewal that
    // other requests wait for.
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, 30L);
    // Google sends some media to another host (its content host): the token
    // stays behind, the Range goes along.
    curl_easy_setopt(easy_, CURLOPT_UNRESTRICTED_AUTH, 0L);
    if (req.acceptGzip) curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "gzip");
    // Fewer, larger reads from the socket (libcurl's default is 16 KiB).
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, static_cast<long>(kReceiveBuffer));
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlResponse::onWrite);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlResponse::onHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    if (req.timeout.count() > 0) curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
    if (req.stallLimit.count() > 0) {
      curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, static_cast<long>(req.stallLimit.count()));
    }

    bool hasBody = req.body.has_value() || static_cast<bool>(req.bodySource);
    if (req.method == "GET") {
      curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    } else if (req.method == "HEAD") {
      curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    }
    if (hasBody) {
      if (req.method == "POST") {
        curl_easy_setopt(easy_, CURLOPT_POST, 1L);
      } else {
        curl_easy_setopt(easy_, CURLOPT_UPLOAD, 1L);
      }
      if (req.body) {
        sendBody_ = *req.body;
        sendData_ = std::string_view(sendBody_);
      }
      int64_t len = req.body ? static_cast<int64_t>(req.body->size()) : req.bodyLength;
      curl_easy_setopt(easy_, CURLOPT_READFUNCTION, &CurlResponse::onRead);
      curl_easy_setopt(easy_, CURLOPT_READDATA, this);
      if (req.method == "POST") {
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(len));
      } else {
        curl_easy_setopt(easy_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(len));
      }
    }
    if (req.method != "GET" && req.method != "POST" && !(req.method == "PUT" && hasBody) && req.method != "HEAD")
      curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    if (req.method == "POST" && !hasBody) {
      curl_easy_setopt(easy_, CURLOPT_POST, 1L);
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE, 0L);
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, "");
    }

    // curl adds "Expect: 100-continue" and a form Content-Type on its own;
    // the program sends only the headers it names.
    headerList_ = curl_slist_append(headerList_, "Expect:");
    bool hasContentType = false;
    for (const auto& [k, v] : req.headers) {
      if (equalsIgnoringASCIICase(k, "Content-Type")) hasContentType = true;
      std::string line = k + ": " + v;
      headerList_ = curl_slist_append(headerList_, line.c_str());
    }
    if (!hasContentType && req.method == "POST") headerList_ = curl_slist_append(headerList_, "Content-Type:");
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);

    curl_multi_add_handle(multi_, easy_);
    // Run until the body starts or the transfer ends: the final headers are in.
    while (!bodyStarted_ && !done_) {
      if (Error err = pump()) return err;
    }
    // A connection that broke after the body began still hands over the
    // headers and the bytes received; read() reports the break after them.
    if (done_ && result_ != CURLE_OK && !bodyStarted_) return transferError();
    long code = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    status_ = static_cast<int>(code);
    headers_ = std::move(pendingHeaders_);
    return {};
  }

  size_t read(char* buf, size_t len, Error& err) override {
    if (len == 0) return 0;
    if (buffer_.size() > bufferPos_) {
      size_t n = std::min(len, buffer_.size() - bufferPos_);
      std::memcpy(buf, buffer_.data() + bufferPos_, n);
      bufferPos_ += n;
      if (bufferPos_ == buffer_.size()) {
        buffer_.clear();
        bufferPos_ = 0;
      }
      return n;
    }
    // libcurl's callbacks copy straight into buf; only what does not fit
    // waits in buffer_ for the next read.
    target_ = buf;
    targetRoom_ = len;
    targetFilled_ = 0;
    while (targetFilled_ == 0 && !done_) {
      if ((err = pump())) break;
    }
    const size_t n = targetFilled_;
    target_ = nullptr;
    targetRoom_ = targetFilled_ = 0;
    if (n > 0 || err) return n;
    if (result_ != CURLE_OK) err = transferError();
    return 0;
  }

 private:
  Error pump() {
    if (paused_) {
      // The kept chunk comes through onWrite at once, into the caller's buffer.
      paused_ = false;
      CURLcode rc = curl_easy_pause(easy_, CURLPAUSE_CONT);
      if (rc != CURLE_OK) return Error::network(networkSentence(rc)).withDetail(curl_easy_strerror(rc));
    }
    int running = 0;
    CURLMcode mc = curl_multi_perform(multi_, &running);
    if (mc != CURLM_OK) return Error::network(networkSentence(-1)).withDetail(curl_multi_strerror(mc));
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
      if (msg->msg == CURLMSG_DONE) {
        done_ = true;
        result_ = msg->data.result;
      }
    }
    if (!done_ && buffer_.size() == bufferPos_ && targetFilled_ == 0) {
      mc = curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
      if (mc != CURLM_OK) return Error::network(networkSentence(-1)).withDetail(curl_multi_strerror(mc));
    }
    return {};
  }

  Error transferError() {
    if (sourceError_) return sourceError_;
    std::string text = errbuf_[0] ? std::string(errbuf_) : curl_easy_strerror(result_);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return Error::network(networkSentence(result_)).withDetail(text);
  }

  static size_t onWrite(char* data, size_t size, size_t n, void* self) {
    auto* r = static_cast<CurlResponse*>(self);
    r->bodyStarted_ = true;
    const size_t len = size * n;
    const size_t direct = std::min(len, r->targetRoom_ - r->targetFilled_);
    // A fast connection delivers many reads in one pump: past a bound the
    // transfer waits (libcurl keeps this chunk) until the caller has read.
    if (direct == 0 && r->buffer_.size() - r->bufferPos_ >= kReceiveBuffer) {
      r->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (direct > 0) {
      std::memcpy(r->target_ + r->targetFilled_, data, direct);
      r->targetFilled_ += direct;
    }
    r->buffer_.append(data + direct, len - direct);
    return len;
  }

  static size_t onHeader(char* data, size_t size, size_t n, void* self) {
    auto* r = static_cast<CurlResponse*>(self);
    std::string_view line(data, size * n);
    if (line.rfind("HTTP/", 0) == 0) {
      r->pendingHeaders_.clear();  // a new response (redirect, 100 Continue)
    } else {
      size_t colon = line.find(':');
      if (colon != std::string_view::npos)
        r->pendingHeaders_.emplace_back(trimSpace(line.substr(0, colon)), trimSpace(line.substr(colon + 1)));
    }
    return size * n;
  }

  static size_t onRead(char* buf, size_t size, size_t n, void* self) {
    auto* r = static_cast<CurlResponse*>(self);
    size_t len = size * n;
    if (r->bodySource_) {
      Error err;
      size_t got = r->bodySource_(buf, len, err);
      if (err) {
        r->sourceError_ = err;
        return CURL_READFUNC_ABORT;
      }
      return got;
    }
    size_t got = std::min(len, r->sendData_.size());
    std::memcpy(buf, r->sendData_.data(), got);
    r->sendData_.remove_prefix(got);
    return got;
  }

  std::shared_ptr<CurlShare> share_;  // released after easy_ is cleaned up
  CURLM* multi_;
  CURL* easy_;
  curl_slist* headerList_ = nullptr;
  char errbuf_[CURL_ERROR_SIZE];
  std::function<size_t(char*, size_t, Error&)> bodySource_;
  std::string sendBody_;
  std::string_view sendData_;  // what of sendBody_ is still to send
  Error sourceError_;
  HeaderList pendingHeaders_;
  std::string buffer_;
  size_t bufferPos_ = 0;
  // The caller's buffer during read(): filled first, before buffer_.
  char* target_ = nullptr;
  size_t targetRoom_ = 0;
  size_t targetFilled_ = 0;
  bool paused_ = false;  // onWrite paused the transfer
  bool bodyStarted_ = false;
  bool done_ = false;
  CURLcode result_ = CURLE_OK;
};

class CurlClient : public HttpClient {
 public:
  Error send(const HttpRequest& req, std::unique_ptr<HttpResponse>& resp) override {
    auto r = std::make_unique<CurlResponse>();
    if (Error err = r->start(req, share_)) return err;
    resp = std::move(r);
    return {};
  }

 private:
  std::shared_ptr<CurlShare> share_ = std::make_shared<CurlShare>();
};

}  // namespace

std::shared_ptr<HttpClient> makeCurlClient() { return std::make_shared<CurlClient>(); }
std::shared_ptr<HttpClient> makeHttpClient() { return makeCurlClient(); }

}  // namespace marovane
