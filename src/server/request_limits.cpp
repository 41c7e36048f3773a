/*
 * Bounds what a request can make the server hold, in stages. Once the headers are in, admitRequest
 * judges the declared length and reserves a large-body slot; readRequestBody then counts the bytes
 * that really arrive, since a chunked body declares no length. The finished body runs through a
 * SAX counter before a handler sees it. A refusal that leaves bytes unread also ends the
 * connection.
 */
#include "server/request_limits.h"

#include <charconv>

#include "base/json_out.h"
#include "server/connection.h"
#include "server/reply.h"

namespace marovane {
namespace {

const char kTooLarge[] = "Yêu cầu quá lớn.";
const char kBusy[] = "Máy đang bận, vui lòng thử lại sau giây lát.";

// Counts without building anything; stops at the first value over budget.
class BudgetCounter : public nlohmann::json_sax<json> {
 public:
  explicit BudgetCounter(const BodyLimit& limit) : limit_(limit) {}
  bool over() const { return over_; }

  bool null() override { return count(); }
  bool boolean(bool) override { return count(); }
  bool number_integer(number_integer_t) override { return count(); }
  bool number_unsigned(number_unsigned_t) override { return count(); }
  bool number_float(number_float_t, const string_t&) override { return count(); }
  bool string(string_t&) override { return count(); }
  bool binary(binary_t&) override { return count(); }
  bool key(string_t&) override { return count(); }
  bool start_object(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  // Malformed text ends the parse without setting over_, so withinJsonBudget still lets it through
  // to the handler.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool count() {
    if (++elements_ > limit_.maxElements) over_ = true;
    return !over_;
  }
  // A container counts as an element as well as a level: {"a":[1,2]} costs five elements (object,
  // key, array, two numbers) and depth 2. With maxDepth 8 the ninth nested container stops the
  // parse.
  bool open() {
    if (++depth_ > limit_.maxDepth) over_ = true;
    return count();
  }
  bool close() {
    --depth_;
    return true;
  }

  const BodyLimit& limit_;
  size_t elements_ = 0;
  size_t depth_ = 0;
  bool over_ = false;
};

bool hasBody(const httplib::Request& req) {
  return req.has_header("Transfer-Encoding") ||
         (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0");
}

bool expectsBody(const httplib::Request& req) {
  return req.method == "POST" || req.method == "PUT" || req.method == "PATCH" || req.method == "DELETE";
}

void refuse(httplib::Response& res, int status, const char* message) {
  // Bytes of the request are left unread: the connection cannot carry another.
  connection::closeAfterReply();
  res.set_header("Connection", "close");
  writeError(res, status, message);
}

}  // namespace

bool withinJsonBudget(std::string_view body, const BodyLimit& limit) {
  BudgetCounter counter(limit);
  json::sax_parse(body.begin(), body.end(), &counter);
  return !counter.over();
}

bool admitRequest(const httplib::Request& req, const BodyLimit& limit, httplib::Response& res) {
  connection::headersRead();
  if (!hasBody(req)) return true;
  if (!expectsBody(req)) {
    // The server library reads no body for these; its bytes would be taken
    // for the next request.
    connection::closeAfterReply();
    return true;
  }
  if (!req.has_header("Content-Length")) return true;  // chunked: counted while read
  const std::string text = req.get_header_value("Content-Length");
  size_t length = 0;
  // The whole value must be digits: "12x" leaves end short of the text, and a number too big for
  // size_t sets ec, so both get 413.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (ec != std::errc() || end != text.data() + text.size() || length > limit.maxBytes || length > kMaxBody) {
    refuse(res, 413, kTooLarge);
    return false;
  }
  if (length > kSmallBody && !connection::reserveLargeBody()) {
    refuse(res, 503, kBusy);
    return false;
  }
  return true;
}

bool readRequestBody(const httplib::Request& req, const BodyLimit& limit, const httplib::ContentReader& reader,
                     std::string& body, httplib::Response& res) {
  // Without a length or the chunked coding a request has no body (RFC 9112
  // 6.3); the server library would read until the connection ends.
  if (!hasBody(req)) return true;
  int refusal = 0;
  // A false return also makes reader report failure, so refusal is checked before read; the other
  // order would turn a 413 or 503 into a 400.
  const bool read = reader([&](const char* data, size_t len) {
    const size_t size = body.size() + len;
    if (size > limit.maxBytes || size > kMaxBody) {
      refusal = 413;
      return false;
    }
    // Reserves once, on crossing the line: 60000 bytes held plus 10000 new ones passes 65536. If
    // admitRequest already took the slot, the call simply returns true.
    if (body.size() <= kSmallBody && size > kSmallBody && !connection::reserveLargeBody()) {
      refusal = 503;
      return false;
    }
    body.append(data, len);
    return true;
  });
  if (refusal) {
    body = std::string();
    refuse(res, refusal, refusal == 413 ? kTooLarge : kBusy);
    return false;
  }
  if (!read) {
    body = std::string();
    refuse(res, 400, "Không đọc được yêu cầu.");
    return false;
  }
  // The body has been read to its end here, so plain writeError is enough and the connection can
  // serve another request.
  if (!withinJsonBudget(body, limit)) {
    body = std::string();
    writeError(res, 413, kTooLarge);
    return false;
  }
  return true;
}

}  // namespace marovane
