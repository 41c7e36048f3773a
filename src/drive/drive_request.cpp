/*
 * Builds requests to the Drive API, sends them with a bearer token and turns each reply into JSON
 * or an Error. The builders all end in driveRequest, which carries the item ids along so that
 * openDrive can look up their resource keys when it sends. openDrive renews a rejected token,
 * callOnce adds reading the reply, and driveCall wraps callOnce in the loop of waits and repeats.
 * A reply is parsed while it arrives, through a stream buffer laid over the response.
 */
#include <streambuf>

#include "account/access_token.h"
#include "app/log.h"
#include "drive/drive_answer.h"
#include "drive/drive_request.h"

namespace marovane {
namespace {

// Feeds the parser straight from the response, so a large listing page is
// never held as text.
class ResponseStreamBuf : public std::streambuf {
 public:
  explicit ResponseStreamBuf(HttpResponse& resp) : resp_(resp) {}
  const Error& error() const { return err_; }
  size_t bytesRead() const { return total_; }

 protected:
  // The istream sees a failed read only as end of input, so decodeJSONReply has to ask error()
  // afterwards. Bytes that arrive together with an error are still handed out; the following call
  // then returns eof without reading again.
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (err_ || end_) return traits_type::eof();
    size_t n = resp_.read(buf_, sizeof buf_, err_);
    if (n == 0) {
      end_ = true;
      return traits_type::eof();
    }
    total_ += n;
    setg(buf_, buf_, buf_ + n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  HttpResponse& resp_;
  char buf_[64 * 1024];
  Error err_;
  bool end_ = false;
  size_t total_ = 0;
};

}  // namespace

// out is assigned only once a whole object has been parsed, so a failure leaves the caller's value
// as it was.
Error decodeJSONReply(HttpResponse& resp, json& out) {
  ResponseStreamBuf buf(resp);
  std::istream in(&buf);
  try {
    // operator>> stops after the first value, as a stream decoder does.
    json value;
    in >> value;
    if (value.is_null()) value = json::object();
    if (!value.is_object())
      return Error::badInput("Không đọc được phản hồi của Google Drive: không phải đối tượng JSON");
    out = std::move(value);
    return {};
  } catch (const json::exception& e) {
    // A body cut by the network also surfaces as a parse exception, so the read error is tested
    // first; otherwise a lost connection would be reported as bad JSON and driveCall could not
    // recognise it as worth repeating.
    if (buf.error()) return buf.error();
    if (buf.bytesRead() == 0) return Error::badInput("Không đọc được phản hồi của Google Drive: phản hồi trống");
    return Error::badInput(std::string("Không đọc được phản hồi của Google Drive: ") + e.what());
  }
}

namespace {

// One request with the given token. A failed answer is described in answer
// (status 0 when none came).
Error callOnce(App& app, const DriveRequest& req, json* out, DriveAnswer& answer) {
  std::unique_ptr<HttpResponse> resp;  // closes the body on every way out
  // On this way out answer keeps its defaults, so driveCall computes its wait without a value from
  // Google.
  if (Error err = openDrive(app, req, resp)) return err;
  if (resp->status() < 300) {
    // Without out the body is left unread; the status alone decides success.
    if (!out) return {};
    return decodeJSONReply(*resp, *out);
  }
  answer = readDriveAnswer(*resp, SIZE_MAX, true);
  return answerError(answer);
}

}  // namespace

std::string driveURL(const App& app, const std::string& path, const DriveQuery& query) {
  std::string url = app.config.driveAPI + path;
  if (!query.empty()) url += "?" + formEncode({query.begin(), query.end()});
  return url;
}

DriveRequest driveRequest(const App& app, std::string method, const std::string& path, const DriveQuery& query,
                          std::vector<std::string> items) {
  DriveRequest req;
  req.method = std::move(method);
  req.url = driveURL(app, path, query);
  req.items = std::move(items);
  return req;
}

namespace {

// Only the id is escaped; tail is appended as it stands, such as "/export", and must already be in
// URL form.
std::string filePath(const std::string& fileID, const std::string& tail) {
  return "/drive/v3/files/" + pathEscape(fileID) + tail;
}

}  // namespace

DriveRequest fileRequest(const App& app, std::string method, const std::string& fileID, DriveQuery query,
                         const std::string& tail) {
  // Overwrites a value the caller may have set for this key; query is a copy, so the caller's map
  // does not change.
  query["supportsAllDrives"] = "true";
  return driveRequest(app, std::move(method), filePath(fileID, tail), query, {fileID});
}

DriveRequest exportRequest(const App& app, const std::string& fileID, const std::string& mimeType) {
  return driveRequest(app, "GET", filePath(fileID, "/export"), {{"mimeType", mimeType}}, {fileID});
}

// For example, the text a'b\c becomes 'a\'b\\c', so a quote inside a name cannot end the value
// early.
std::string driveQueryText(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string inFolderQuery(const std::string& folderID) {
  return driveQueryText(folderID) + " in parents and trashed = false";
}

Error openDrive(App& app, const DriveRequest& req, std::unique_ptr<HttpResponse>& resp) {
  std::string token;
  if (Error err = getValidAccessToken(app, token)) return err;
  HttpRequest http;
  http.method = req.method;
  http.url = req.url;
  http.headers = req.headers;
  http.body = req.body;
  http.acceptGzip = req.acceptGzip;
  // Reserves the slot and remembers its index, not a reference: the next emplace_back may
  // reallocate the list.
  http.headers.emplace_back("Authorization", "");
  const size_t bearer = http.headers.size() - 1;
  if (std::string keys = app.resourceKeys.header(req.items); !keys.empty())
    http.headers.emplace_back("X-Goog-Drive-Resource-Keys", keys);
  // Two passes at the most: a 401 in the first renews the token, and in the second renewed is
  // true, so even another 401 goes back to the caller as an ordinary response.
  for (bool renewed = false;; renewed = true) {
    http.headers[bearer].second = "Bearer " + token;
    resp.reset();
    if (Error err = app.http->send(http, resp)) {
      if (!err.detail().empty()) logLine("Lỗi mạng khi gọi Google Drive: " + err.detail());
      return err;
    }
    if (resp->status() != 401 || renewed) return {};
    // Revoked, or the local clock misjudged its expiry: one renewal, one repeat.
    resp.reset();
    if (Error err = renewRejectedToken(app, token, token)) return err;
  }
}

// req is taken by value, so the gzip flag, body and header set here stay out of the caller's copy,
// and each attempt sends the same request.
Error driveCall(App& app, DriveRequest req, const json* body, json* out, const RepeatCheck& beforeRepeat) {
  req.acceptGzip = true;
  if (body) {
    req.body = encodeJSON(*body);
    req.headers.emplace_back("Content-Type", "application/json; charset=UTF-8");
  }
  // Stays false during the first attempt, so a DELETE that finds nothing straight away is still
  // reported as not found.
  bool repeated = false;
  for (int attempt = 1;; ++attempt) {
    // Fresh for each attempt, so a Retry-After from an earlier answer does not stretch a later
    // wait.
    DriveAnswer answer;
    Error err = callOnce(app, req, out, answer);
    if (!err) return {};
    // A delete whose earlier attempt reached Drive finds nothing left.
    if (repeated && req.method == "DELETE" && err.isNotFound()) return {};
    // With five attempts, failures 1 to 4 lead to a wait and the fifth is returned at once.
    if (!err.isTransient() || attempt >= kDriveCallAttempts) return err;
    app.clock->sleepFor(repeatDelay(attempt, answer.retryAfter, randomJitterMs()));
    repeated = true;
    // Asked after the wait, which gives a change made by the failed attempt time to show up; when
    // it returns false, found is dropped and the request goes out again.
    if (beforeRepeat) {
      json found;
      if (beforeRepeat(found)) {
        if (out) *out = std::move(found);
        return {};
      }
    }
  }
}

Error driveStatusError(HttpResponse& resp, const std::string& lead) {
  DriveAnswer answer = readDriveAnswer(resp, 2048, false);
  return answerError(answer, lead + answer.message);
}

}  // namespace marovane
