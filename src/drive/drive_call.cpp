/*
 * Sends Drive API requests with a bearer token, decodes the JSON replies and repeats what failed
 * for a passing reason. driveCall gets a token, then loops over sendOnce, which adds the resource
 * keys of the items named in the URL and returns either a decoded object or an error with its
 * DriveAnswer. The loop uses that answer to choose between renewing the token, waiting and trying
 * again, or giving up.
 */
#include <algorithm>
#include <cctype>
#include <streambuf>

#include "account/access_token.h"
#include "app/log.h"
#include "drive/drive.h"
#include "drive/drive_answer.h"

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
  // A read of 0 bytes means the end or a failure, and the parser sees end of input for both; err_
  // tells them apart afterwards. Once either has happened, the response is not read again.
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

Error decodeJSONReply(HttpResponse& resp, json& out) {
  ResponseStreamBuf buf(resp);
  std::istream in(&buf);
  try {
    // operator>> stops after the first value, as a stream decoder does.
    json value;
    in >> value;
    // A bare null counts as an empty object, so callers can use find on the reply without testing
    // its type.
    if (value.is_null()) value = json::object();
    if (!value.is_object())
      return Error::badInput("Không đọc được phản hồi của Google Drive: không phải đối tượng JSON");
    out = std::move(value);
    return {};
  } catch (const json::exception& e) {
    // A broken connection also surfaces as a parse error, so the read error is looked at first;
    // otherwise a network failure would be reported as bad JSON.
    if (buf.error()) return Error::network("Lỗi mạng: " + buf.error().message()).withDetail(buf.error().detail());
    if (buf.bytesRead() == 0) return Error::badInput("Không đọc được phản hồi của Google Drive: phản hồi trống");
    return Error::badInput(std::string("Không đọc được phản hồi của Google Drive: ") + e.what());
  }
}

namespace {

std::string percentDecoded(std::string_view s, bool plusIsSpace) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A % without two hex digits after it is copied as it stands, so stoi below gets only valid
    // input and cannot throw.
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += plusIsSpace && s[i] == '+' ? ' ' : s[i];
    }
  }
  return out;
}

}  // namespace

// Collects the ids of the items a request names, from its path and from its q parameter:
// /drive/v3/files/F1/permissions gives F1, and q=%27F2%27+in+parents gives F2.
std::vector<std::string> driveIDsInURL(const std::string& url) {
  std::vector<std::string> ids;
  const std::string_view u(url);
  const size_t query = u.find('?');
  const std::string_view path = u.substr(0, query);
  constexpr std::string_view files = "/drive/v3/files/";
  if (size_t at = path.find(files); at != std::string_view::npos) {
    std::string_view rest = path.substr(at + files.size());
    ids.push_back(percentDecoded(rest.substr(0, rest.find('/')), false));
  }
  if (query == std::string_view::npos) return ids;
  std::string_view params = u.substr(query + 1);
  while (!params.empty()) {
    std::string_view param = params.substr(0, params.find('&'));
    // Drops the & after the parameter as well; min covers the last one, which has none.
    params.remove_prefix(std::min(params.size(), param.size() + 1));
    if (param.rfind("q=", 0) != 0) continue;
    // Here + must become a blank, or the search for "' in parents" would miss it.
    const std::string q = percentDecoded(param.substr(2), true);
    const size_t open = q.find('\''), close = q.find("' in parents");
    if (open != std::string::npos && close != std::string::npos && close > open)
      ids.push_back(q.substr(open + 1, close - open - 1));
  }
  return ids;
}

namespace {

// One request with the given token. A failed answer is described in answer
// (status 0 when none came).
Error sendOnce(App& app, const std::string& method, const std::string& url, const json* body, json* out,
               const std::string& token, DriveAnswer& answer) {
  HttpRequest req;
  req.method = method;
  req.url = url;
  req.acceptGzip = true;
  req.headers.emplace_back("Authorization", "Bearer " + token);
  if (std::string keys = app.resourceKeys.header(driveIDsInURL(url)); !keys.empty())
    req.headers.emplace_back("X-Goog-Drive-Resource-Keys", keys);
  if (body) {
    req.body = encodeJSON(*body);
    req.headers.emplace_back("Content-Type", "application/json; charset=UTF-8");
  }
  std::unique_ptr<HttpResponse> resp;  // closes the body on every way out
  if (Error err = app.http->send(req, resp)) {
    if (!err.detail().empty()) logLine("Lỗi mạng khi gọi Google Drive: " + err.detail());
    return Error::network("Lỗi mạng: " + err.message()).withDetail(err.detail());
  }

  const int status = resp->status();
  // With no out the body is left unread, so a successful reply without content is no error.
  if (status < 300) {
    if (!out) return {};
    return decodeJSONReply(*resp, *out);
  }
  answer = readDriveAnswer(*resp, SIZE_MAX, true);
  return answerError(answer);
}

}  // namespace

// body is sent again on each attempt and must stay unchanged until the return. out is written only
// on success.
Error driveCall(App& app, const std::string& method, const std::string& url, const json* body, json* out,
                const RepeatCheck& beforeRepeat) {
  std::string token;
  if (Error err = getValidAccessToken(app, token)) return err;

  bool renewed = false, repeated = false;
  for (int attempt = 1;; ++attempt) {
    DriveAnswer answer;
    Error err = sendOnce(app, method, url, body, out, token, answer);
    if (!err) return {};
    if (answer.status == 401 && !renewed) {
      // Revoked, or the local clock misjudged its expiry: one renewal, one repeat.
      renewed = true;
      if (Error renewErr = renewRejectedToken(app, token, token)) return renewErr;
      // Cancels the loop's ++attempt, so the renewal does not use up a try. The renewed flag keeps
      // a second 401 from coming back here.
      --attempt;
      continue;
    }
    // A delete whose earlier attempt reached Drive finds nothing left.
    if (repeated && method == "DELETE" && err.isNotFound()) return {};
    if (!err.isTransient() || attempt >= kDriveCallAttempts) return err;
    app.clock->sleepFor(repeatDelay(attempt, answer.retryAfter, randomJitterMs()));
    // Set only after a transient failure: a DELETE answered with not found on its first try is
    // still an error.
    repeated = true;
    if (beforeRepeat) {
      json found;
      // The earlier attempt may have taken effect although its reply was lost. When the check
      // finds the result, that stands in for the reply and nothing is sent again.
      if (beforeRepeat(found)) {
        if (out) *out = std::move(found);
        return {};
      }
    }
  }
}

// Reads at most 2048 bytes. When the body is no Drive error document, the message is lead alone.
Error driveStatusError(HttpResponse& resp, const std::string& lead) {
  DriveAnswer answer = readDriveAnswer(resp, 2048, false);
  return answerError(answer, lead + answer.message);
}

}  // namespace marovane
