// The media log (which bytes each answer really carried) and the
// per-connection cap of media answers.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "fake/fake_google.h"

namespace fake {

namespace {

bool isMedia(const httplib::Request& req) {
  return req.path.rfind("/drive/v3/files/", 0) == 0 && req.has_param("alt") && req.get_param_value("alt") == "media";
}

// Makes a stored body a provider, so that every answer is counted and paced
// the same way. The library has already cut a ranged answer out of the body
// and applies the request's range to a provider again: the provider stands
// for the whole file and shifts its offsets back to the slice.
void bodyToProvider(const httplib::Request& req, httplib::Response& res) {
  auto body = std::make_shared<std::string>(std::move(res.body));
  res.body.clear();
  std::string type = res.get_header_value("Content-Type");
  if (type.empty()) type = "application/octet-stream";
  size_t shift = 0;
  std::string range = res.get_header_value("Content-Range");
  if (!req.ranges.empty() && range.rfind("bytes ", 0) == 0) shift = std::strtoull(range.c_str() + 6, nullptr, 10);
  res.set_content_provider(body->size() + shift, type.c_str(),
                           [body, shift](size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(body->data() + (offset - shift), length);
                           });
}

}  // namespace

bool FakeGoogle::takeShiftFault(const httplib::Request& req, Fault& out) {
  return takeMatching(req, [](const Fault& f) { return f.shiftRange != 0 || f.shortRange > 0; }, &out);
}

void FakeGoogle::trackMedia(const httplib::Request& req, httplib::Response& res) {
  if (!isMedia(req)) return;
  // An error document goes out whole, as Google sends it, not cut by the range.
  if (res.status >= 300 && res.status != 416) const_cast<httplib::Request&>(req).ranges.clear();
  if (res.status != 200 && res.status != 206) return;
  if (!res.content_provider_) {
    if (res.body.empty()) return;
    bodyToProvider(req, res);
  }
  auto entry = std::make_shared<ServedMedia>();
  entry->fileID = req.path.substr(std::string("/drive/v3/files/").size());
  entry->range = req.get_header_value("Range");
  entry->status = res.status;
  std::string range = res.get_header_value("Content-Range");
  if (range.rfind("bytes ", 0) == 0) entry->first = std::strtoll(range.c_str() + 6, nullptr, 10);
  else if (res.status == 206 && req.ranges.size() == 1 && req.ranges[0].first >= 0)
    entry->first = req.ranges[0].first;  // the library writes Content-Range for providers later
  {
    std::lock_guard<std::mutex> g(servedMu_);
    served_.push_back(entry);
  }
  struct Pace {
    std::chrono::steady_clock::time_point start;
    bool started = false;
  };
  auto pace = std::make_shared<Pace>();
  const int64_t cap = mediaConnectionCap;
  auto inner = std::move(res.content_provider_);
  res.content_provider_ = [this, inner, entry, pace, cap](size_t offset, size_t length, httplib::DataSink& sink) {
    httplib::DataSink counted;
    counted.write = [this, &sink, entry, pace, cap](const char* data, size_t n) {
      if (cap > 0) {
        // Paced against the answer's start, so the cap holds over time
        // whatever each write costs.
        auto now = std::chrono::steady_clock::now();
        if (!pace->started) {
          pace->start = now;
          pace->started = true;
        }
        int64_t sent;
        {
          std::lock_guard<std::mutex> g(servedMu_);
          sent = entry->sent;
        }
        auto due = pace->start + std::chrono::microseconds((sent + static_cast<int64_t>(n)) * 1000000 / cap);
        if (due > now) std::this_thread::sleep_until(due);
      }
      if (!sink.write(data, n)) return false;
      std::lock_guard<std::mutex> g(servedMu_);
      entry->sent += static_cast<int64_t>(n);
      return true;
    };
    counted.is_writable = [&sink] { return sink.is_writable(); };
    counted.done = [&sink] { sink.done(); };
    return inner(offset, length, counted);
  };
}

std::vector<ServedMedia> FakeGoogle::servedMedia() {
  std::lock_guard<std::mutex> g(servedMu_);
  std::vector<ServedMedia> out;
  for (const auto& e : served_) out.push_back(*e);
  return out;
}

void FakeGoogle::clearServedMedia() {
  std::lock_guard<std::mutex> g(servedMu_);
  served_.clear();
}

}  // namespace fake
