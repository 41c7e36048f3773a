// The JSON encoder: whatever document goes in, the output is valid JSON,
// and parsing it and encoding again gives the same bytes. Any byte string
// as a JSON text is a valid JSON string.
#include <cstdlib>
#include <string>

#include "base/json_out.h"

namespace {

template <typename J>
void checkStable(const J& doc) {
  std::string once = marovane::encodeJSON(doc);
  J back = J::parse(once, nullptr, false);
  if (back.is_discarded()) std::abort();  // not valid JSON
  if (marovane::encodeJSON(back) != once) std::abort();  // not byte-stable
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);

  std::string quoted;
  marovane::appendJSONString(quoted, text);
  marovane::json asString = marovane::json::parse(quoted, nullptr, false);
  if (!asString.is_string()) std::abort();

  marovane::json doc = marovane::json::parse(text, nullptr, false);
  if (!doc.is_discarded()) checkStable(doc);
  marovane::ordered_json ordered = marovane::ordered_json::parse(text, nullptr, false);
  if (!ordered.is_discarded()) checkStable(ordered);
  return 0;
}
