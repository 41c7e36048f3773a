#include <sstream>
#include <streambuf>

#include "account/access_token.h"
#include "drive/drive.h"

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

std::string trimSpace(std::string_view s) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  size_t b = 0, e = s.size();
  while (b < e && space(s[b])) ++b;
  while (e > b && space(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// Google's error document: {"error": {"code", "message", "errors": [{"reason", ...}]}}.
struct ErrorDoc {
  std::string message, reason;
};

ErrorDoc readErrorDoc(const json& doc) {
  ErrorDoc out;
  if (!doc.is_object()) return out;
  auto it = doc.find("error");
  if (it == doc.end() || !it->is_object()) return out;
  out.message = jsonText(*it, "message");
  auto list = it->find("errors");
  if (list != it->end() && list->is_array() && !list->empty()) out.reason = jsonText(list->front(), "reason");
  return out;
}

}  // namespace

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
    if (buf.error()) return Error::network("Lỗi mạng: " + buf.error().message());
    if (buf.bytesRead() == 0) return Error::badInput("Không đọc được phản hồi của Google Drive: phản hồi trống");
    return Error::badInput(std::string("Không đọc được phản hồi của Google Drive: ") + e.what());
  }
}

Error driveCall(App& app, const std::string& method, const std::string& url, const json* body, json* out) {
  std::string token;
  if (Error err = getValidAccessToken(app, token)) return err;

  HttpRequest req;
  req.method = method;
  req.url = url;
  req.headers.emplace_back("Authorization", "Bearer " + token);
  if (body) {
    req.body = encodeJSON(*body);
    req.headers.emplace_back("Content-Type", "application/json; charset=UTF-8");
  }
  std::unique_ptr<HttpResponse> resp;  // closes the body on every way out
  if (Error err = app.http->send(req, resp)) return Error::network("Lỗi mạng: " + err.message());

  const int status = resp->status();
  if (status < 300) {
    if (!out) return {};
    return decodeJSONReply(*resp, *out);
  }
  std::string text;
  resp->readAll(text);  // a body cut short still says what it can
  ErrorDoc doc = readErrorDoc(json::parse(text, nullptr, false));
  if (doc.message.empty()) doc.message = trimSpace(text);
  return Error::http(status, doc.reason, "Google Drive báo lỗi " + std::to_string(status) + ": " + doc.message);
}

Error driveStatusError(HttpResponse& resp, const std::string& lead) {
  std::string head;
  resp.readAll(head, 2048);
  ErrorDoc doc;
  try {
    json value;
    std::istringstream in(head);
    in >> value;
    doc = readErrorDoc(value);
  } catch (const json::exception&) {
  }
  return Error::http(resp.status(), doc.reason, lead + doc.message);
}

}  // namespace marovane
