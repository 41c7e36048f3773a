// Resumable uploads: a POST opens a session (Location), PUTs with
// "Content-Range: bytes a-b/N" add bytes, a PUT with "bytes */N" asks how
// much the session holds (308 with Range) or finds it complete (200).
#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include "fake/fake_google.h"

namespace fake {

struct UploadSession::Hash {
  using Ctx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
  Ctx sha{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
  Ctx md5{nullptr, &EVP_MD_CTX_free};  // only while checksums are answered
  explicit Hash(bool withMd5) {
    if (withMd5) md5.reset(EVP_MD_CTX_new());
  }
  void reset() {
    EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr);
    if (md5) EVP_DigestInit_ex(md5.get(), EVP_md5(), nullptr);
  }
  void update(const char* data, size_t n) {
    EVP_DigestUpdate(sha.get(), data, n);
    if (md5) EVP_DigestUpdate(md5.get(), data, n);
  }
  static std::string finish(Ctx& ctx) {
    if (!ctx) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &n);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < n; ++i) out += {hex[digest[i] >> 4], hex[digest[i] & 15]};
    return out;
  }
};

namespace {

using json = nlohmann::json;
const char* kJSON = "application/json; charset=UTF-8";
const char* kPath = "/upload/drive/v3/files";

void fail(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(driveErrorBody(status, message), kJSON);
}

std::string fileJSON(const FakeFile& f) {
  return json{{"kind", "drive#file"}, {"id", f.id}, {"name", f.name}, {"mimeType", f.mimeType}}.dump();
}

// "bytes a-b/N" gives a, b, N; "bytes */N" gives a = -1; absent gives a = 0, N = -1.
bool parseContentRange(const std::string& h, int64_t& first, int64_t& last, int64_t& total) {
  first = 0, last = -1, total = -1;
  if (h.empty()) return true;
  if (h.rfind("bytes ", 0) != 0) return false;
  std::string rest = h.substr(6);
  size_t slash = rest.find('/');
  if (slash == std::string::npos) return false;
  try {
    total = std::stoll(rest.substr(slash + 1));
    std::string span = rest.substr(0, slash);
    if (span == "*") {
      first = -1;
      return true;
    }
    size_t dash = span.find('-');
    if (dash == std::string::npos) return false;
    first = std::stoll(span.substr(0, dash));
    last = std::stoll(span.substr(dash + 1));
  } catch (...) {
    return false;
  }
  return first >= 0 && last >= first - 1;
}

// Bytes the session holds.
int64_t heldBytes(const UploadSession& s) { return s.hash ? s.received : static_cast<int64_t>(s.data.size()); }

// Keeps the first `first` bytes; a hash-only session can only start over
// (0) or go on (first == received), which the caller has checked.
void truncateTo(UploadSession& s, int64_t first) {
  if (!s.hash) {
    s.data.resize(static_cast<size_t>(first));
  } else if (first == 0) {
    s.hash->reset();
    s.received = 0;
  }
}

void append(UploadSession& s, const char* data, size_t n) {
  if (!s.hash) {
    s.data.append(data, n);
    return;
  }
  s.hash->update(data, n);
  s.received += static_cast<int64_t>(n);
}

// files.create (no id) or files.update (the id of the file whose content
// the upload replaces; its metadata may be empty).
void openSession(FakeGoogle& g, const httplib::Request& req, httplib::Response& res, const std::string& updates) {
  if (req.get_param_value("uploadType") != "resumable") return fail(res, 400, "Only resumable uploads");
  if (!checkBearer(g, req, res)) return;
  json meta = req.body.empty() && !updates.empty() ? json::object() : json::parse(req.body, nullptr, false);
  UploadSession s;
  if (!updates.empty()) {
    std::lock_guard<std::mutex> hold(g.mu);
    auto it = g.files.find(updates);
    if (it == g.files.end() || it->second.trashed || it->second.mimeType == "application/vnd.google-apps.folder") {
      res.status = 404;
      res.set_content(R"({"error":{"code":404,"message":"File not found: )" + updates +
                          R"(.","errors":[{"reason":"notFound"}]}})",
                      kJSON);
      return;
    }
    if (meta.is_object() && !meta.contains("name")) meta["name"] = it->second.name;
    s.updates = updates;
  }
  if (!meta.is_object() || !meta.contains("name") || !meta["name"].is_string())
    return fail(res, 400, "Invalid metadata");
  s.id = g.newID("upload");
  s.name = meta["name"].get<std::string>();
  s.parent = "root";
  if (meta.contains("parents") && meta["parents"].is_array() && !meta["parents"].empty() &&
      meta["parents"][0].is_string())
    s.parent = meta["parents"][0].get<std::string>();
  s.mimeType = meta.value("mimeType", std::string("application/octet-stream"));
  if (meta.contains("modifiedTime") && meta["modifiedTime"].is_string())
    s.modifiedTime = meta["modifiedTime"].get<std::string>();
  const std::string length = req.get_header_value("X-Upload-Content-Length");
  if (!length.empty()) s.total = std::stoll(length);
  {
    std::lock_guard<std::mutex> hold(g.mu);
    UploadSession& kept = g.uploads[s.id] = s;
    if (g.hashUploads) {
      kept.hash = std::make_shared<UploadSession::Hash>(g.answerChecksums);
      kept.hash->reset();
    } else if (kept.total > 0) {
      kept.data.reserve(static_cast<size_t>(kept.total));  // large uploads grow in place
    }
  }
  res.status = 200;
  res.set_header("Location", g.url() + kPath + "?uploadType=resumable&upload_id=" + s.id);
}

// Makes the Drive file once the session holds every byte (g.mu held). A
// session let go of while its last bytes were still arriving never becomes
// a file: its client is told 404 and starts over.
void completeLocked(FakeGoogle& g, UploadSession& s) {
  if (s.expired || !s.fileID.empty() || s.total < 0 || heldBytes(s) != s.total) return;
  FakeFile f;
  if (auto old = g.files.find(s.updates); !s.updates.empty() && old != g.files.end()) {
    // A new revision of the same file: id, name and place kept.
    f = std::move(old->second);
    f.revisions.push_back(std::move(f.content));
    f.content.clear();
    f.modifiedTime = "2026-06-01T00:00:00.000Z";
    f.sha256.clear();
    f.hashedSize = -1;
    f.generatedSize = -1;
  } else {
    f.id = g.newID("file");
    f.name = s.name;
    f.parents = {s.parent};
  }
  f.mimeType = s.mimeType;
  if (!s.modifiedTime.empty()) f.modifiedTime = s.modifiedTime;
  f.content = std::move(s.data);  // the session answers from the file from now on
  s.data.clear();
  if (s.hash) {
    f.sha256 = UploadSession::Hash::finish(s.hash->sha);
    f.md5 = UploadSession::Hash::finish(s.hash->md5);
    f.hashedSize = s.received;
  }
  s.fileID = f.id;
  if (g.onUploadComplete) g.onUploadComplete(f);
  g.files[f.id] = std::move(f);
}

// Answers what the session holds: 200 with the file, or 308 with its Range.
void answerState(FakeGoogle& g, UploadSession& s, httplib::Response& res) {
  if (!s.fileID.empty()) {
    res.status = 200;
    res.set_content(fileJSON(g.files[s.fileID]), kJSON);
    return;
  }
  res.status = 308;
  if (heldBytes(s) > 0) res.set_header("Range", "bytes=0-" + std::to_string(heldBytes(s) - 1));
}

void dropConnection(httplib::Response& res) {
  res.status = 503;
  res.set_content_provider(1, "text/plain", [](size_t, size_t, httplib::DataSink&) { return false; });
}

void putData(FakeGoogle& g, const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
  const std::string id = req.get_param_value("upload_id");
  const std::string range = req.get_header_value("Content-Range");
  auto drain = [&] { return read([](const char*, size_t) { return true; }); };
  int64_t first, last, total;
  std::unique_lock<std::mutex> lk(g.mu);
  auto it = g.uploads.find(id);
  if (it == g.uploads.end()) {
    lk.unlock();
    drain();
    return fail(res, 404, "Upload session not found");
  }
  it->second.contentRanges.push_back(range);
  const int generation = ++it->second.generation;
  if (it->second.expired) {
    int status = it->second.expiredStatus;
    lk.unlock();
    drain();
    return fail(res, status, "Upload session expired");
  }
  if (!parseContentRange(range, first, last, total) ||
      (total >= 0 && it->second.total >= 0 && total != it->second.total)) {
    lk.unlock();
    drain();
    return fail(res, 400, "Invalid Content-Range");
  }
  if (first < 0 || !it->second.fileID.empty()) {  // a status query, or a session already complete
    lk.unlock();
    drain();
    lk.lock();
    answerState(g, it->second, res);
    return;
  }
  if (first > heldBytes(it->second) || (it->second.hash && first != 0 && first != it->second.received)) {
    lk.unlock();
    drain();
    return fail(res, 400, "Content-Range starts past the bytes received");
  }
  lk.unlock();

  Fault fault;
  const bool faulty = g.takeUploadDataFault(req, fault);
  if (faulty && fault.action) {
    std::string name;
    {
      std::lock_guard<std::mutex> hold(g.mu);
      name = g.uploads[id].name;
    }
    fault.action(name);
  }
  if (faulty && fault.status > 0) {
    drain();
    res.status = fault.status;
    if (!fault.retryAfter.empty()) res.set_header("Retry-After", fault.retryAfter);
    res.set_content(
        fault.body.empty()
            ? driveErrorBody(fault.status, fault.reason.empty() ? "Lỗi giả lập" : "", fault.reason)
            : fault.body,
        kJSON);
    return;
  }
  const int64_t keep = faulty && fault.cutRequestAfter >= 0 ? fault.cutRequestAfter : INT64_MAX;
  int64_t got = 0;
  {
    std::lock_guard<std::mutex> hold(g.mu);
    truncateTo(g.uploads[id], first);
  }
  // Bytes are kept as they arrive, as a session that survives its client.
  bool whole = read([&](const char* data, size_t len) {
    size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(len), keep - got));
    {
      std::lock_guard<std::mutex> hold(g.mu);
      UploadSession& s = g.uploads[id];
      if (s.generation != generation) return false;  // superseded: the rest is not kept
      append(s, data, n);
    }
    got += static_cast<int64_t>(n);
    g.pace(n);
    return got < keep;
  });
  if (!whole || got >= keep) {
    {
      // Every byte may have arrived although the answer is lost.
      std::lock_guard<std::mutex> hold(g.mu);
      completeLocked(g, g.uploads[id]);
    }
    if (faulty && fault.holdCut) g.waitHeld();
    return dropConnection(res);
  }
  std::lock_guard<std::mutex> hold(g.mu);
  UploadSession& s = g.uploads[id];
  completeLocked(g, s);
  answerState(g, s, res);
}

}  // namespace

void registerUploadRoutes(FakeGoogle& g, httplib::Server& s) {
  s.Post(kPath, [&g](const httplib::Request& req, httplib::Response& res) { openSession(g, req, res, ""); });
  s.Patch(std::string(kPath) + "/([^/]+)", [&g](const httplib::Request& req, httplib::Response& res) {
    openSession(g, req, res, req.matches[1]);
  });
  s.Put(kPath, [&g](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
    putData(g, req, res, read);
  });
}

}  // namespace fake
