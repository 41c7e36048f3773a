#include "fake/fake_google.h"

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

namespace fake {

std::string driveErrorBody(int status, const std::string& message) {
  nlohmann::json j = {{"error", {{"code", status}, {"message", message}}}};
  return j.dump();
}

FakeGoogle::FakeGoogle() {
  svr_.new_task_queue = [] { return new httplib::ThreadPool(16); };
  svr_.set_payload_max_length(static_cast<size_t>(8) << 30);
  svr_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard<std::mutex> g(faultMu_);
      std::string q;
      for (const auto& [k, v] : req.params) q += (q.empty() ? "" : "&") + k + "=" + v;
      requests_.push_back(req.method + " " + req.path + (q.empty() ? "" : "?" + q));
      rawRequests_.push_back(req.method + " " + req.target);
    }
    Fault f;
    // Peek: only status and delay faults are taken here; cuts are taken after
    // the real handler ran (post-routing), ignoreRange by the media handler.
    {
      std::lock_guard<std::mutex> g(faultMu_);
      for (auto& [fault, seen] : faults_) {
        if (fault.times == 0 || fault.cutAfter >= 0 || fault.holdAfter >= 0 || fault.ignoreRange ||
            fault.uploadData || fault.shiftRange != 0)
          continue;
        if (!fault.method.empty() && fault.method != req.method) continue;
        if (!fault.pathPrefix.empty() && req.path.rfind(fault.pathPrefix, 0) != 0) continue;
        if (!fault.queryContains.empty()) {
          bool found = false;
          for (const auto& [k, v] : req.params)
            if ((k + "=" + v).find(fault.queryContains) != std::string::npos) found = true;
          if (!found) continue;
        }
        if (seen++ < fault.skip) continue;
        if (fault.times > 0) --fault.times;
        f = fault;
        break;
      }
    }
    if (f.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(f.delayMs));
    if (f.status > 0) {
      // The library would cut a ranged request's error body by the range (416).
      const_cast<httplib::Request&>(req).ranges.clear();
      res.status = f.status;
      // The request body has not been read yet: the connection cannot carry
      // another request.
      res.set_header("Connection", "close");
      if (f.emptyBody) res.set_content("", f.contentType.c_str());
      else res.set_content(f.body.empty() ? driveErrorBody(f.status, "Lỗi giả lập") : f.body, f.contentType.c_str());
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Cuts wrap the body first, so that the media log counts what really went out.
  auto applyAfterFaults = [this](const httplib::Request& req, httplib::Response& res) {
    Fault f;
    bool cut = false;
    {
      std::lock_guard<std::mutex> g(faultMu_);
      for (auto& [fault, seen] : faults_) {
        if (fault.times == 0 || (fault.cutAfter < 0 && fault.holdAfter < 0) || fault.uploadData) continue;
        if (!fault.method.empty() && fault.method != req.method) continue;
        if (!fault.pathPrefix.empty() && req.path.rfind(fault.pathPrefix, 0) != 0) continue;
        if (!fault.queryContains.empty()) {
          bool found = false;
          for (const auto& [k, v] : req.params)
            if ((k + "=" + v).find(fault.queryContains) != std::string::npos) found = true;
          if (!found) continue;
        }
        if (seen++ < fault.skip) continue;
        if (fault.times > 0) --fault.times;
        f = fault;
        cut = true;
        break;
      }
    }
    if (!cut) return;
    if (res.content_provider_) {
      // A streamed body (generated content): cut after that many bytes sent.
      if (f.cutAfter < 0) return;  // holding applies to stored bodies only
      auto left = std::make_shared<int64_t>(f.cutAfter);
      auto inner = std::move(res.content_provider_);
      res.content_provider_ = [inner, left](size_t offset, size_t length, httplib::DataSink& sink) {
        if (*left <= 0) return false;  // drop the connection
        httplib::DataSink limited;
        limited.write = [&sink, left](const char* data, size_t n) {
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
    auto body = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    std::string type = res.get_header_value("Content-Type");
    if (type.empty()) type = "application/octet-stream";
    // The server library has already cut a ranged answer out of the body and
    // will apply the request's range to the provider again: present the
    // provider as the whole file and shift its offsets back to the slice.
    size_t shift = 0;
    std::string range = res.get_header_value("Content-Range");
    if (!req.ranges.empty() && range.rfind("bytes ", 0) == 0) shift = std::strtoull(range.c_str() + 6, nullptr, 10);
    if (f.holdAfter >= 0) {
      auto left = std::make_shared<int64_t>(f.holdAfter);  // bytes to send before holding
      res.set_content_provider(body->size() + shift, type.c_str(),
                               [this, body, left, shift](size_t offset, size_t length, httplib::DataSink& sink) {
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
                               if (*left <= 0) return false;  // drop the connection
                               size_t n = std::min<size_t>(length, static_cast<size_t>(*left));
                               *left -= static_cast<int64_t>(n);
                               sink.write(body->data() + (offset - shift), n);
                               return true;
                             });
  };
  svr_.set_post_routing_handler([this, applyAfterFaults](const httplib::Request& req, httplib::Response& res) {
    if (afterChange && req.method != "GET" && req.method != "HEAD") afterChange();
    applyAfterFaults(req, res);
    trackMedia(req, res);
  });

  registerOAuthRoutes(*this, svr_);
  registerDriveMetaRoutes(*this, svr_);
  registerUploadRoutes(*this, svr_);
  registerManifestRoutes(*this, svr_);
  svr_.Get(R"(/drive/v3/files/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    std::string id = req.matches[1];
    if (req.has_param("alt") && req.get_param_value("alt") == "media") serveFileMedia(*this, id, req, res);
    else serveFileMetadata(*this, id, req, res);
  });
}

FakeGoogle::~FakeGoogle() { stop(); }

bool FakeGoogle::start(int port) {
  if (port == 0) {
    port_ = svr_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return false;
  } else {
    if (!svr_.bind_to_port("127.0.0.1", port)) return false;
    port_ = port;
  }
  thread_ = std::thread([this] { svr_.listen_after_bind(); });
  while (!svr_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void FakeGoogle::releaseHeld() {
  std::lock_guard<std::mutex> g(holdMu_);
  released_ = true;
  holdCv_.notify_all();
}

void FakeGoogle::stop() {
  releaseHeld();
  svr_.stop();
  if (thread_.joinable()) thread_.join();
}

void FakeGoogle::addFault(const Fault& f) {
  std::lock_guard<std::mutex> g(faultMu_);
  faults_.emplace_back(f, 0);
}

int FakeGoogle::pendingFaults() {
  std::lock_guard<std::mutex> g(faultMu_);
  int n = 0;
  for (const auto& [fault, seen] : faults_)
    if (fault.times != 0) ++n;
  return n;
}

void FakeGoogle::clearFaults() {
  std::lock_guard<std::mutex> g(faultMu_);
  faults_.clear();
}

bool FakeGoogle::takeFault(const httplib::Request& req, Fault& out) {
  std::lock_guard<std::mutex> g(faultMu_);
  for (auto& [fault, seen] : faults_) {
    if (fault.times == 0 || !fault.ignoreRange) continue;
    if (!fault.method.empty() && fault.method != req.method) continue;
    if (!fault.pathPrefix.empty() && req.path.rfind(fault.pathPrefix, 0) != 0) continue;
    if (seen++ < fault.skip) continue;
    if (fault.times > 0) --fault.times;
    out = fault;
    return true;
  }
  return false;
}

bool FakeGoogle::takeUploadDataFault(const httplib::Request& req, Fault& out) {
  std::lock_guard<std::mutex> g(faultMu_);
  for (auto& [fault, seen] : faults_) {
    if (fault.times == 0 || !fault.uploadData) continue;
    if (!fault.method.empty() && fault.method != req.method) continue;
    if (!fault.pathPrefix.empty() && req.path.rfind(fault.pathPrefix, 0) != 0) continue;
    if (seen++ < fault.skip) continue;
    if (fault.times > 0) --fault.times;
    out = fault;
    return true;
  }
  return false;
}

void FakeGoogle::pace(size_t n) const {
  if (bytesPerSecond > 0)
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(n) * 1000000 / bytesPerSecond));
}

void FakeGoogle::waitHeld() {
  std::unique_lock<std::mutex> lk(holdMu_);
  holdCv_.wait(lk, [this] { return released_; });
}

std::vector<std::string> FakeGoogle::requests() {
  std::lock_guard<std::mutex> g(faultMu_);
  return requests_;
}

std::vector<std::string> FakeGoogle::rawRequests() {
  std::lock_guard<std::mutex> g(faultMu_);
  return rawRequests_;
}

void FakeGoogle::clearRequests() {
  std::lock_guard<std::mutex> g(faultMu_);
  requests_.clear();
  rawRequests_.clear();
}

std::string FakeGoogle::newID(const char* prefix) { return prefix + std::to_string(nextID++); }

std::string FakeGoogle::addFile(const std::string& name, const std::string& parent, const std::string& content,
                                const std::string& mimeType) {
  FakeFile f;
  f.id = newID("file");
  f.name = name;
  f.parents = {parent};
  f.content = content;
  f.mimeType = mimeType;
  f.hasSize = mimeType.rfind("application/vnd.google-apps.", 0) != 0;
  std::lock_guard<std::mutex> g(mu);
  files[f.id] = f;
  return f.id;
}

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
