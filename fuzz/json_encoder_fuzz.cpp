// The JSON encoder: whatever document goes in, the output is valid JSON,
// and parsing it and encoding again gives the same bytes. Any byte string
// as a JSON text is a valid JSON string. The hand-written encoders of hot
// replies (numbers, queue entries) give exactly the general encoder's bytes.
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/wire.h"
#include "base/json_out.h"
#include "transfer/queue.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

template <typename J>
void checkStable(const J& doc) {
  std::string once = marovane::encodeJSON(doc);
  J back = J::parse(once, nullptr, false);
  check(!back.is_discarded());                   // valid JSON
  check(marovane::encodeJSON(back) == once);     // byte-stable
}

// The first 32 bytes as the entry's numbers, the rest split at NULs into
// its texts.
void checkQueueEntry(const uint8_t* data, size_t size) {
  if (size < 32) return;
  marovane::TransferJob job;
  marovane::TransferProgress progress;
  std::memcpy(&progress.totalBytes, data, 8);
  std::memcpy(&progress.doneBytes, data + 8, 8);
  std::memcpy(&progress.progressPct, data + 16, 8);
  std::memcpy(&progress.speed, data + 24, 8);
  std::string rest(reinterpret_cast<const char*>(data) + 32, size - 32);
  std::string* texts[] = {&job.id,     &job.direction,        &job.name,
                          &job.source, &progress.destination, &progress.errorMsg};
  size_t at = 0;
  for (std::string* t : texts) {
    if (at > rest.size()) break;
    size_t cut = rest.find('\0', at);
    *t = rest.substr(at, cut == std::string::npos ? std::string::npos : cut - at);
    at = cut == std::string::npos ? rest.size() + 1 : cut + 1;
  }
  std::string fast;
  marovane::appendTransferItemJSON(fast, job, progress);
  check(fast == marovane::encodeJSON(marovane::transferItemJSON(job, progress)));
  check(!marovane::json::parse(fast, nullptr, false).is_discarded());

  std::string number;
  marovane::appendJSONNumber(number, progress.progressPct);
  check(number == marovane::encodeJSON(marovane::json(progress.progressPct)));
  number.clear();
  marovane::appendJSONNumber(number, progress.totalBytes);
  check(number == marovane::encodeJSON(marovane::json(progress.totalBytes)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);

  std::string quoted;
  marovane::appendJSONString(quoted, text);
  check(marovane::json::parse(quoted, nullptr, false).is_string());

  marovane::json doc = marovane::json::parse(text, nullptr, false);
  if (!doc.is_discarded()) checkStable(doc);
  marovane::ordered_json ordered = marovane::ordered_json::parse(text, nullptr, false);
  if (!ordered.is_discarded()) checkStable(ordered);

  checkQueueEntry(data, size);
  return 0;
}
