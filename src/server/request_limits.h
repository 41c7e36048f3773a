// How much a request may bring: bytes, and for a JSON body its elements and
// nesting, each sized to what the endpoint takes. Checked before anything is
// buffered or parsed, so one request cannot take the process's memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <httplib.h>

namespace marovane {

struct BodyLimit {
  size_t maxBytes;
  size_t maxElements;  // values and keys of a JSON body
  size_t maxDepth;     // nested arrays and objects
};

// A body up to this size needs no reservation.
inline constexpr size_t kSmallBody = 64 * 1024;
// No endpoint takes more, whatever its limit says.
inline constexpr size_t kMaxBody = 8 * 1024 * 1024;

// What a name or a few fields take; every route but those below.
inline constexpr BodyLimit kSmallBodyLimit = {kSmallBody, 1000, 8};
// Lists of Drive items, local paths or Drive IDs: a selection of some ten
// thousand entries (an item is about 90 bytes and 9 elements).
inline constexpr BodyLimit kListBodyLimit = {1024 * 1024, 120000, 8};
// The files and folders of a drop from the computer, with their paths:
// some fifty thousand.
inline constexpr BodyLimit kDropListBodyLimit = {4 * 1024 * 1024, 400000, 8};
// A file's bytes, which may look like JSON of any size and depth.
inline constexpr BodyLimit kBytesBodyLimit = {kMaxBody, SIZE_MAX, SIZE_MAX};

// False when the body is JSON (or starts as JSON) beyond the limit's
// elements or depth; a body that is not JSON is left to its handler.
bool withinJsonBudget(std::string_view body, const BodyLimit& limit);

// Called once the request's headers are read: refuses a declared body over
// the route's limit (413) or, when every large-body slot is taken, a large
// one (503). False when the reply is written.
bool admitRequest(const httplib::Request& req, const BodyLimit& limit, httplib::Response& res);

// Reads the body of an admitted request through reader into body, within
// the route's limit. False when the reply (413, 503 or 400) is written.
bool readRequestBody(const httplib::Request& req, const BodyLimit& limit, const httplib::ContentReader& reader,
                     std::string& body, httplib::Response& res);

}  // namespace marovane
