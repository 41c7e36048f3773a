/*
 * Runs the fake Google server: it logs requests, injects faults, and holds the files and tokens
 * that the route handlers work on. A request first passes the pre-routing handler, which logs it
 * and may answer with a status fault, then its route, then the post-routing handler, which
 * compresses JSON and applies cuts and holds. Faults wait in one list, and takeMatching hands them
 * out to whichever stage asks for their kind. Three locks divide the state: mu for files, tokens
 * and uploads, faultMu_ for faults and logs, holdMu_ for held answers. start must succeed before
 * clients connect, and stop first releases held answers so that the threads can end.
 */
#include "fake/fake_google.h"

#include <sys/socket.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

namespace fake {

namespace {

// Used when the caller names no reason. Statuses not listed fall into two groups: 500 gives
// "backendError" and 409 gives "failedPrecondition".
const char* usualReason(int status) {
  switch (status) {
    case 400:
      return "badRequest";
    case 401:
      return "authError";
    case 403:
      return "forbidden";
    case 404:
      return "notFound";
    case 429:
      return "rateLimitExceeded";
    case 502:
      return "badGateway";
    default:
      return status >= 500 ? "backendError" : "failedPrecondition";
  }
}

// Fills the "status" member of the error body, which is apart from the "reason" inside "errors"
// and depends on the number alone.
const char* statusName(int status) {
  switch (status) {
    case 400:
      return "INVALID_ARGUMENT";
    case 401:
      return "UNAUTHENTICATED";
    case 403:
      return "PERMISSION_DENIED";
    case 404:
      return "NOT_FOUND";
    case 409:
      return "ABORTED";
    case 429:
      return "RESOURCE_EXHAUSTED";
    case 501:
      return "UNIMPLEMENTED";
    case 503:
      return "UNAVAILABLE";
    case 504:
      return "DEADLINE_EXCEEDED";
    default:
      return status >= 500 ? "INTERNAL" : "FAILED_PRECONDITION";
  }
}

// The message Google gives with a reason, and the reason's domain.
struct ReasonText {
  const char* reason;
  const char* domain;
  const char* message;
};
// Searched by driveErrorBody with an exact comparison. A reason that is not here keeps the
// "global" domain and, without a message from the caller, serves as its own text.
const ReasonText kReasons[] = {
    {"userRateLimitExceeded", "usageLimits", "User Rate Limit Exceeded"},
    {"rateLimitExceeded", "usageLimits", "Rate Limit Exceeded"},
    {"dailyLimitExceeded", "usageLimits", "Daily Limit Exceeded"},
    {"storageQuotaExceeded", "usageLimits", "The user's Drive storage quota has been exceeded."},
    {"downloadQuotaExceeded", "usageLimits", "The download quota for this file has been exceeded."},
    {"teamDriveFileLimitExceeded", "global", "The file limit for this shared drive has been exceeded."},
    {"insufficientFilePermissions", "global", "The user does not have sufficient permissions for this file."},
    {"cannotDownloadAbusiveFile", "global",
     "This file has been identified as malware or spam and cannot be downloaded."},
    {"invalidAbuseAcknowledgment", "global", "This file has not been flagged for abuse."},
    {"authError", "global", "Invalid Credentials"},
    {"notFound", "global", "File not found."},
    {"backendError", "global", "Backend Error"},
};

// The gzip form of data, as Google sends a JSON answer to a client that accepts it.
std::string gzipped(const std::string& data) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer in place of its own
  // wrapper.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return data;
  // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can complete
  // the stream; the string is then cut to what was written.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Status and delay faults answer before the handler runs; the other kinds
// act within it or on its answer.
bool isStatusFault(const Fault& f) {
  // A fault counts as a status fault when it has none of the other kinds' fields set. A new kind
  // of fault must be excluded here too, or the pre-routing handler would use it up before its own
  // stage asks for it.
  return f.cutAfter < 0 && f.holdAfter < 0 && !f.ignoreRange && !f.noContentRange && !f.uploadData && !f.redirect &&
         f.shiftRange == 0 && f.shortRange <= 0 && !f.corrupt;
}

}  // namespace

// The caller's message wins over the table's. (403, "", "insufficientFilePermissions") takes its
// text from kReasons, while (400, "", "") becomes "badRequest" for both reason and text, since
// that reason has no entry.
std::string driveErrorBody(int status, const std::string& message, const std::string& reason) {
  const std::string why = reason.empty() ? usualReason(status) : reason;
  std::string domain = "global", text = message;
  for (const auto& r : kReasons)
    if (why == r.reason) {
      domain = r.domain;
      if (text.empty()) text = r.message;
    }
  if (text.empty()) text = why;
  nlohmann::json detail = {{"domain", domain}, {"reason", why}, {"message", text}};
  // Drive's authentication errors also name the header at fault.
  if (why == "authError") {
    detail["location"] = "Authorization";
    detail["locationType"] = "header";
  }
  nlohmann::json j = {{"error",
                       {{"code", status},
                        {"message", text},
                        {"errors", nlohmann::json::array({detail})},
                        {"status", statusName(status)}}}};
  return j.dump();
}

bool resourceKeyGiven(const httplib::Request& req, const std::string& id, const std::string& key) {
  // "id1/key1,id2/key2"; several headers count together.
  const std::string want = id + "/" + key;
  size_t n = req.get_header_value_count("X-Goog-Drive-Resource-Keys");
  for (size_t i = 0; i < n; ++i) {
    const std::string v = req.get_header_value("X-Goog-Drive-Resource-Keys", i);
    size_t start = 0;
    // The "<=" is safe: after the last part, start is size + 1 and the loop ends. An empty value
    // gets one pass with an empty part, which cannot equal want.
    while (start <= v.size()) {
      size_t comma = v.find(',', start);
      if (comma == std::string::npos) comma = v.size();
      std::string part = v.substr(start, comma - start);
      part.erase(0, part.find_first_not_of(' '));
      part.erase(part.find_last_not_of(' ') + 1);
      if (part == want) return true;
      start = comma + 1;
    }
  }
  return false;
}

FakeGoogle::FakeGoogle() {
  // A delayed or held request keeps its worker for the whole wait, so the pool's size limits how
  // many can wait while others are still served.
  svr_.new_task_queue = [] { return new httplib::ThreadPool(16); };
  // 8 << 30 is 8 GiB. The cast comes first because the shift would overflow an int.
  svr_.set_payload_max_length(static_cast<size_t>(8) << 30);
  svr_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    {
      // Logged before any fault is taken, so requests answered by a fault appear as well.
      // requests_ holds the parsed parameters, rawRequests_ the target as it was sent.
      std::lock_guard<std::mutex> g(faultMu_);
      std::string q;
      for (const auto& [k, v] : req.params) q += (q.empty() ? "" : "&") + k + "=" + v;
      requests_.push_back(req.method + " " + req.path + (q.empty() ? "" : "?" + q));
      rawRequests_.push_back(req.method + " " + req.target);
      requestHeaders_.push_back(req.headers);
    }
    Fault f;
    // Peek: only status and delay faults are taken here; cuts are taken after
    // the real handler ran (post-routing), ignoreRange by the media handler.
    takeMatching(req, isStatusFault, &f);
    // Sleeps with no lock held, so other requests go on. A fault with a delay but no status then
    // falls through to the normal route.
    if (f.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(f.delayMs));
    if (f.status > 0) {
      // The library would cut a ranged request's error body by the range (416).
      const_cast<httplib::Request&>(req).ranges.clear();
      res.status = f.status;
      // The request body has not been read yet: the connection cannot carry
      // another request.
      res.set_header("Connection", "close");
      if (!f.retryAfter.empty()) res.set_header("Retry-After", f.retryAfter);
      // emptyBody comes first, then the fault's own body, then a standard error. That one gets a
      // message only when no reason is set; with a reason, the empty message lets driveErrorBody
      // look up the text.
      if (f.emptyBody)
        res.set_content("", f.contentType.c_str());
      else if (!f.body.empty())
        res.set_content(f.body, f.contentType.c_str());
      else
        res.set_content(driveErrorBody(f.status, f.reason.empty() ? "Lỗi giả lập" : "", f.reason),
                        f.contentType.c_str());
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Cuts wrap the body first, so that the media log counts what really went out.
  auto applyAfterFaults = [this](const httplib::Request& req, httplib::Response& res) {
    Fault f;
    // Faults on upload data are left out here because takeUploadDataFault hands them to their own
    // handler. Taking the fault uses it up even if the answer turns out to have nothing to cut.
    if (!takeMatching(req, [](const Fault& x) { return (x.cutAfter >= 0 || x.holdAfter >= 0) && !x.uploadData; }, &f))
      return;
    if (res.content_provider_) {
      // A streamed body (generated content): cut after that many bytes sent.
      if (f.cutAfter < 0) return;  // holding applies to stored bodies only
      // The count is shared because the library calls the provider many times. With cutAfter 100
      // and writes of 64 bytes, 64 go out, then 36, and the next call returns false.
      auto left = std::make_shared<int64_t>(f.cutAfter);
      auto inner = std::move(res.content_provider_);
      res.content_provider_ = [inner, left](size_t offset, size_t length, httplib::DataSink& sink) {
        if (*left <= 0) return false;  // drop the connection
        httplib::DataSink limited;
        limited.write = [&sink, left](const char* data, size_t n) {
          // The inner provider may write in several pieces during one call, so each write is cut
          // down to what is left.
          n = std::min<size_t>(n, static_cast<size_t>(std::max<int64_t>(*left, 0)));
          *left -= static_cast<int64_t>(n);
          return sink.write(data, n);
        };
        limited.is_writable = [&sink] { return sink.is_writable(); };
        limited.done = [&sink] { sink.done(); };
        return inner(offset, std::min<size_t>(length, static_cast<size_t>(*left)), limited);
      };
      return;
    }
    // An empty body has nothing to cut or hold (and a provider of length 0
    // would be written without a length, never ending).
    if (res.body.empty()) return;
    // The bytes move into shared storage because the provider reads them after this function has
    // returned.
    auto body = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    std::string type = res.get_header_value("Content-Type");
    if (type.empty()) type = "application/octet-stream";
    // The server library has already cut a ranged answer out of the body and
    // will apply the request's range to the provider again: present the
    // provider as the whole file and shift its offsets back to the slice.
    size_t shift = 0;
    // For "bytes 100-199/1000" the body holds 100 bytes and shift is 100. The provider then claims
    // 200 bytes, the library asks for offset 100, and offset - shift reads the body from 0.
    std::string range = res.get_header_value("Content-Range");
    if (!req.ranges.empty() && range.rfind("bytes ", 0) == 0) shift = std::strtoull(range.c_str() + 6, nullptr, 10);
    // Holding is tested before cutting, so it wins for a stored body when a fault asks for both.
    if (f.holdAfter >= 0) {
      auto left = std::make_shared<int64_t>(f.holdAfter);  // bytes to send before holding
      res.set_content_provider(body->size() + shift, type.c_str(),
                               [this, body, left, shift](size_t offset, size_t length, httplib::DataSink& sink) {
                                 // Once the allowance is used up, the next call waits for
                                 // releaseHeld and then sends the rest without a limit. With
                                 // holdAfter 0 it waits before the first body byte; after a
                                 // release the wait returns at once.
                                 if (*left <= 0) {
                                   std::unique_lock<std::mutex> lk(holdMu_);
                                   holdCv_.wait(lk, [this] { return released_; });
                                 } else {
                                   length = std::min<size_t>(length, static_cast<size_t>(*left));
                                   *left -= static_cast<int64_t>(length);
                                 }
                                 sink.write(body->data() + (offset - shift), length);
                                 return true;
                               });
      return;
    }
    // Counted in bytes sent, so that it also applies to ranged answers.
    auto left = std::make_shared<int64_t>(f.cutAfter);
    res.set_content_provider(body->size() + shift, type.c_str(),
                             [body, left, shift](size_t offset, size_t length, httplib::DataSink& sink) {
                               // The announced length is still the full one, so the client sees a
                               // body that ends too early: with cutAfter 10 and 25 stored bytes it
                               // gets 10 and a dropped connection.
                               if (*left <= 0) return false;  // drop the connection
                               size_t n = std::min<size_t>(length, static_cast<size_t>(*left));
                               *left -= static_cast<int64_t>(n);
                               sink.write(body->data() + (offset - shift), n);
                               return true;
                             });
  };
  svr_.set_post_routing_handler([this, applyAfterFaults](const httplib::Request& req, httplib::Response& res) {
    // Runs for any method other than GET and HEAD, whatever status the handler gave. The handler
    // has returned by then and its lock_guards are gone, so the callback may take mu.
    if (afterChange && req.method != "GET" && req.method != "HEAD") afterChange();
    // JSON answers are gzipped for a client that accepts it (media never:
    // it is not JSON).
    if (!res.body.empty() && !res.content_provider_ &&
        res.get_header_value("Content-Type").rfind("application/json", 0) == 0 &&
        req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos) {
      // Compression must come before the faults: they move the body into a provider, and their
      // byte counts then refer to the compressed bytes.
      res.body = gzipped(res.body);
      res.set_header("Content-Encoding", "gzip");
      // The server library counted the length before this handler ran.
      res.headers.erase("Content-Length");
      res.set_header("Content-Length", std::to_string(res.body.size()));
    }
    applyAfterFaults(req, res);
    trackMedia(req, res);
  });

  registerOAuthRoutes(*this, svr_);
  registerDriveMetaRoutes(*this, svr_);
  registerUploadRoutes(*this, svr_);
  registerManifestRoutes(*this, svr_);
  registerContentRoutes(*this, svr_);
  // Content and metadata share this path, so the choice is made here: alt=media sends the bytes,
  // any other value of alt or none gives the JSON.
  svr_.Get(R"(/drive/v3/files/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    std::string id = req.matches[1];
    if (req.has_param("alt") && req.get_param_value("alt") == "media") serveFileMedia(*this, id, req, res);
    else serveFileMetadata(*this, id, req, res);
  });
}

// A std::thread destroyed while joinable ends the program, and the handlers use this object, so
// the server must be stopped before the members go.
FakeGoogle::~FakeGoogle() { stop(); }

// Listening again only changes the queue's length.
void FakeGoogle::Server::deepenAcceptQueue() { ::listen(svr_sock_, SOMAXCONN); }

// Returns once the server accepts connections, or false if a port could not be had. Port 0 means
// any free port. With outages on, clients talk to the relay, which can be cut while the server
// behind it stays up.
bool FakeGoogle::start(int port) {
  // Behind the relay the server takes any port and the relay the one asked for.
  const int own = outages ? 0 : port;
  if (own == 0) {
    port_ = svr_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return false;
  } else {
    if (!svr_.bind_to_port("127.0.0.1", own)) return false;
    port_ = own;
  }
  // Needs the bound socket and comes before the serving thread starts.
  svr_.deepenAcceptQueue();
  thread_ = std::thread([this] { svr_.listen_after_bind(); });
  while (!svr_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!outages) return true;
  relay_ = std::make_unique<Relay>();
  // port_ is still the server's own port here, the one the relay forwards to; after success it
  // becomes the relay's port. On failure stop() ends the thread that is already running.
  if (!relay_->start(port, port_)) {
    stop();
    return false;
  }
  port_ = relay_->port();
  return true;
}

// Without outages there is no relay, and both this and endOutage do nothing.
void FakeGoogle::beginOutage() {
  if (relay_) relay_->cut();
}

// The port may not be free again at once, so resume is retried every 10 ms, up to 500 waits or
// about 5 seconds. Running out of tries is not reported.
void FakeGoogle::endOutage() {
  // The same port again, as a network that comes back.
  for (int i = 0; relay_ && !relay_->resume() && i < 500; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The flag is set under the lock the waiters use, so none can test it, miss the signal and sleep
// on.
void FakeGoogle::releaseHeld() {
  std::lock_guard<std::mutex> g(holdMu_);
  released_ = true;
  holdCv_.notify_all();
}

// The order matters: a worker waiting on a held answer would keep the server's thread from
// finishing, and join would hang. The joinable test allows a second call, as when the destructor
// follows an explicit stop.
void FakeGoogle::stop() {
  releaseHeld();
  relay_.reset();
  svr_.stop();
  if (thread_.joinable()) thread_.join();
}

// The handle is the fault's index, and the 0 beside it counts the matching requests seen.
// clearFaults starts the indexes over, so older handles must not be used after it.
int FakeGoogle::addFault(const Fault& f) {
  std::lock_guard<std::mutex> g(faultMu_);
  faults_.emplace_back(f, 0);
  return static_cast<int>(faults_.size()) - 1;
}

void FakeGoogle::removeFault(int handle) {
  std::lock_guard<std::mutex> g(faultMu_);
  // Spent by setting times to 0, not erased, because erasing would shift the handles of later
  // faults.
  if (handle >= 0 && handle < static_cast<int>(faults_.size())) faults_[static_cast<size_t>(handle)].first.times = 0;
}

int FakeGoogle::pendingFaults() {
  std::lock_guard<std::mutex> g(faultMu_);
  int n = 0;
  // A negative times means without limit, so such a fault stays pending until it is removed or
  // cleared.
  for (const auto& [fault, seen] : faults_)
    if (fault.times != 0) ++n;
  return n;
}

void FakeGoogle::clearFaults() {
  std::lock_guard<std::mutex> g(faultMu_);
  faults_.clear();
}

// Goes through the faults in the order they were added and takes the first that fits. An empty
// filter field fits any request. One lock covers both the search and the count, so two requests
// cannot take the same last use.
bool FakeGoogle::takeMatching(const httplib::Request& req, const std::function<bool(const Fault&)>& kind, Fault* out) {
  std::lock_guard<std::mutex> g(faultMu_);
  for (auto& [fault, seen] : faults_) {
    if (fault.times == 0 || !kind(fault)) continue;
    if (!fault.method.empty() && fault.method != req.method) continue;
    if (!fault.pathPrefix.empty() && req.path.rfind(fault.pathPrefix, 0) != 0) continue;
    if (!fault.queryContains.empty()) {
      bool found = false;
      // Each "key=value" pair is searched on its own, so the text cannot span two parameters.
      for (const auto& [k, v] : req.params)
        if ((k + "=" + v).find(fault.queryContains) != std::string::npos) found = true;
      if (!found) continue;
    }
    if (fault.fromStart) {
      const std::string range = req.get_header_value("Range");
      // Fits a request without a Range or one that begins at byte 0: "bytes=0-99" fits,
      // "bytes=100-" does not.
      if (!range.empty() && range.rfind("bytes=0-", 0) != 0) continue;
    }
    // Counts only requests that passed every filter above. With skip 1 and times 2, the first such
    // request passes, and the second and third take the fault. A skipped request may still fit a
    // later fault in the list.
    if (seen++ < fault.skip) continue;
    if (fault.times > 0) --fault.times;
    if (out) *out = fault;
    return true;
  }
  return false;
}

// On false, out is left as it was. A fault taken here is used up, so a handler should ask once per
// request.
bool FakeGoogle::takeFault(const httplib::Request& req, Fault& out) {
  return takeMatching(req, [](const Fault& f) { return f.ignoreRange || f.noContentRange; }, &out);
}

bool FakeGoogle::takeRedirectFault(const httplib::Request& req) {
  return takeMatching(req, [](const Fault& f) { return f.redirect; }, nullptr);
}

bool FakeGoogle::takeCorruptFault(const httplib::Request& req) {
  return takeMatching(req, [](const Fault& f) { return f.corrupt; }, nullptr);
}

bool FakeGoogle::takeUploadDataFault(const httplib::Request& req, Fault& out) {
  return takeMatching(req, [](const Fault& f) { return f.uploadData; }, &out);
}

// Sleeps as long as n bytes take at the set rate: 65536 bytes at 1000000 per second wait 65536
// microseconds. A rate of zero or less means no pacing, and the test also keeps zero out of the
// division.
void FakeGoogle::pace(size_t n) const {
  if (bytesPerSecond > 0)
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(n) * 1000000 / bytesPerSecond));
}

// Waits on the same flag as held answers, so one releaseHeld frees both.
void FakeGoogle::waitHeld() {
  std::unique_lock<std::mutex> lk(holdMu_);
  holdCv_.wait(lk, [this] { return released_; });
}

// Returns a copy made under the lock, because server threads may append while the caller reads.
std::vector<std::string> FakeGoogle::requests() {
  std::lock_guard<std::mutex> g(faultMu_);
  return requests_;
}

std::vector<std::string> FakeGoogle::rawRequests() {
  std::lock_guard<std::mutex> g(faultMu_);
  return rawRequests_;
}

// The three logs get one entry each per request and are cleared together, so equal indexes keep
// meaning the same request.
void FakeGoogle::clearRequests() {
  std::lock_guard<std::mutex> g(faultMu_);
  requests_.clear();
  rawRequests_.clear();
  requestHeaders_.clear();
}

std::vector<httplib::Headers> FakeGoogle::requestHeaders() {
  std::lock_guard<std::mutex> g(faultMu_);
  return requestHeaders_;
}

void FakeGoogle::revokeAccessToken() {
  std::lock_guard<std::mutex> g(mu);
  earlierAccessTokens.clear();
  // A made-up token rather than an empty one, since checkBearer lets everything through when the
  // last token is empty. The earlier tokens are cleared first, or they would still be accepted.
  lastAccessToken = "revoked-" + std::to_string(nextID++);
}

void FakeGoogle::expireUploadSessions(int status) {
  std::lock_guard<std::mutex> g(mu);
  // Sessions that already have a fileID are left alone; the others keep the status given here.
  for (auto& [id, s] : uploads)
    if (s.fileID.empty()) {
      s.expired = true;
      s.expiredStatus = status;
    }
}

// The target is not checked, so a test can make a shortcut that leads nowhere; fileJSON then
// reports the id alone.
std::string FakeGoogle::addShortcut(const std::string& name, const std::string& parent,
                                    const std::string& targetID) {
  FakeFile f;
  f.id = newID("shortcut");
  f.name = name;
  f.parents = {parent};
  f.mimeType = kShortcutMime;
  f.hasSize = false;
  f.shortcutTarget = targetID;
  std::lock_guard<std::mutex> g(mu);
  files[f.id] = f;
  return f.id;
}

// One counter serves all prefixes, so the numbers do not repeat between kinds: "file7" may be
// followed by "folder8".
std::string FakeGoogle::newID(const char* prefix) { return prefix + std::to_string(nextID++); }

std::string FakeGoogle::addFile(const std::string& name, const std::string& parent, const std::string& content,
                                const std::string& mimeType) {
  FakeFile f;
  f.id = newID("file");
  f.name = name;
  f.parents = {parent};
  f.content = content;
  f.mimeType = mimeType;
  // The same rule as in createFile: Google's own types carry no size, whatever content is stored
  // with them.
  f.hasSize = mimeType.rfind("application/vnd.google-apps.", 0) != 0;
  std::lock_guard<std::mutex> g(mu);
  files[f.id] = f;
  return f.id;
}

// The parent is not checked, unlike in createFile, so a tree can be built in any order.
std::string FakeGoogle::addFolder(const std::string& name, const std::string& parent) {
  FakeFile f;
  f.id = newID("folder");
  f.name = name;
  f.parents = {parent};
  f.mimeType = "application/vnd.google-apps.folder";
  f.hasSize = false;
  std::lock_guard<std::mutex> g(mu);
  files[f.id] = f;
  return f.id;
}

}  // namespace fake
