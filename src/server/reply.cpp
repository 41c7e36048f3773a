/*
 * Fills in httplib responses in the shapes the handlers share: JSON replies all end in
 * writeJSONBytes, and errors all end in the message form of writeError.
 */
#include "server/reply.h"

namespace marovane {

void writeJSONBytes(httplib::Response& res, std::string encoded) {
  encoded += '\n';
  res.status = 200;
  // Moved, not copied: a large folder listing is several megabytes.
  res.body = std::move(encoded);
  res.set_header("Content-Type", "application/json");
}

void writeJSON(httplib::Response& res, const json& value) { writeJSONBytes(res, encodeJSON(value)); }
void writeJSON(httplib::Response& res, const ordered_json& value) { writeJSONBytes(res, encodeJSON(value)); }

void writeError(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(message + "\n", "text/plain; charset=utf-8");
}

// The text reply is written first and the header added after it, so the page can tell an ended
// sign-in from other errors without parsing the message.
void writeError(httplib::Response& res, int status, const Error& err) {
  writeError(res, status, err.message());
  if (err.isSignedOut()) res.set_header("X-Error-Kind", "signed-out");
}

std::string queryParam(const httplib::Request& req, const char* key) {
  return req.has_param(key) ? req.get_param_value(key) : std::string();
}

}  // namespace marovane
