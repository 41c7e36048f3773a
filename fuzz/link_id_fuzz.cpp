// parseDriveID on any pasted text: no crash, and an ID found is made of the
// ID alphabet and appears in the text.
#include <cstdlib>
#include <string>

#include "transfer/link_id.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string id = marovane::parseDriveID(text);
  if (id.empty()) return 0;
  if (id.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") != std::string::npos)
    std::abort();
  if (text.find(id) == std::string::npos) std::abort();
  return 0;
}
