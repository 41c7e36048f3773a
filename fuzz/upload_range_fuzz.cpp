// The 308 answer's Range header: the resume offset is never negative and
// never beyond the file's length.
#include <cstdlib>
#include <cstring>
#include <string>

#include "transfer/upload_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(int64_t)) return 0;
  int64_t total;
  std::memcpy(&total, data, sizeof total);
  if (total < 0) total = -(total + 1);
  std::string range(reinterpret_cast<const char*>(data) + sizeof total, size - sizeof total);
  int64_t offset = marovane::resumeOffset(range, total);
  if (offset < 0 || offset > total) std::abort();
  return 0;
}
