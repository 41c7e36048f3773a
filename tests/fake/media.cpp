// alt=media downloads: whole files (200) or the rest from a Range start (206).
#include <cstdlib>

#include "fake/fake_google.h"

namespace fake {

namespace {

void driveError(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(driveErrorBody(status, message), "application/json; charset=UTF-8");
}

// "bytes=N-" or "bytes=N-M"; false when the header is absent or not of that form.
bool parseRange(const std::string& header, int64_t& first, int64_t& last) {
  if (header.rfind("bytes=", 0) != 0) return false;
  std::string spec = header.substr(6);
  size_t dash = spec.find('-');
  if (dash == std::string::npos || dash == 0) return false;
  char* end = nullptr;
  first = std::strtoll(spec.c_str(), &end, 10);
  if (end != spec.c_str() + dash) return false;
  last = -1;
  if (dash + 1 < spec.size()) last = std::strtoll(spec.c_str() + dash + 1, nullptr, 10);
  return true;
}

}  // namespace

void serveFileMedia(FakeGoogle& g, const std::string& id, const httplib::Request& req, httplib::Response& res) {
  if (!checkBearer(g, req, res)) return;
  std::string content;
  {
    std::lock_guard<std::mutex> lock(g.mu);
    g.mediaRanges.push_back(req.get_header_value("Range"));
    auto it = g.files.find(id);
    if (it == g.files.end() || it->second.trashed) {
      driveError(res, 404, "File not found: " + id + ".");
      return;
    }
    const FakeFile& f = it->second;
    if (f.mimeType.rfind("application/vnd.google-apps.", 0) == 0) {
      driveError(res, 403, "Only files with binary content can be downloaded. Use Export with Docs Editors files.");
      return;
    }
    if (!f.canDownload) {
      driveError(res, 403, "The user does not have sufficient permissions to download this file.");
      return;
    }
    content = f.content;
  }

  const int64_t size = static_cast<int64_t>(content.size());
  int64_t first = 0, last = -1;
  Fault ignore;  // ignoreRange stays false unless a fault is taken
  bool ranged = parseRange(req.get_header_value("Range"), first, last) && !g.takeFault(req, ignore);
  if (!ranged && ignore.ignoreRange) {
    // The server library slices any body of a request with a Range header;
    // a chunked body is left whole.
    auto body = std::make_shared<std::string>(std::move(content));
    res.status = 200;
    res.set_chunked_content_provider("application/octet-stream", [body](size_t offset, httplib::DataSink& sink) {
      if (offset >= body->size()) {
        sink.done();
        return true;
      }
      sink.write(body->data() + offset, std::min<size_t>(64 * 1024, body->size() - offset));
      return true;
    });
    return;
  }
  if (ranged && first >= size) {
    res.status = 416;
    res.set_header("Content-Range", "bytes */" + std::to_string(size));
    return;
  }
  // With a Range, the whole body with 206: the server library cuts out the
  // range and writes Content-Range (from a provider too).
  res.status = ranged ? 206 : 200;
  if (g.bytesPerSecond > 0 && size > 0) {
    auto body = std::make_shared<std::string>(std::move(content));
    res.set_content_provider(body->size(), "application/octet-stream",
                             [&g, body](size_t offset, size_t length, httplib::DataSink& sink) {
                               size_t n = std::min<size_t>(length, 64 * 1024);
                               g.pace(n);
                               sink.write(body->data() + offset, n);
                               return true;
                             });
    return;
  }
  res.set_content(std::move(content), "application/octet-stream");
}

}  // namespace fake
