// Reply conventions shared by every handler.
#pragma once

#include <string>

#include <httplib.h>

#include "base/error.h"
#include "base/json_out.h"

namespace marovane {

// Status 200, "application/json", one compact document and a newline.
void writeJSON(httplib::Response& res, const json& value);
void writeJSON(httplib::Response& res, const ordered_json& value);
// Pre-encoded JSON (encoded elsewhere, e.g. outside a lock).
void writeJSONBytes(httplib::Response& res, std::string encoded);
// The plain-text error reply: status, text/plain, nosniff, message + "\n".
void writeError(httplib::Response& res, int status, const std::string& message);
// The same with the error's sentence; an ended sign-in is also named in the
// X-Error-Kind header ("signed-out"), which the page acts on.
void writeError(httplib::Response& res, int status, const Error& err);

// First value of a query key; "" when absent.
std::string queryParam(const httplib::Request& req, const char* key);

}  // namespace marovane
