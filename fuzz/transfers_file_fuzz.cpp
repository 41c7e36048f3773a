// transfers.json: any bytes decode or are refused; what decodes, written
// again and read back, gives the same document.
#include <cstdlib>
#include <string>
#include <vector>

#include "persist/saved_transfer.h"

namespace {

std::string encodeAll(const std::vector<marovane::SavedTransfer>& list) {
  marovane::ordered_json doc = marovane::ordered_json::array();
  for (const auto& t : list) doc.push_back(marovane::savedTransferJSON(t));
  return marovane::encodeJSON(doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<marovane::SavedTransfer> list;
  std::string reason;
  if (!marovane::decodeSavedTransfers(text, list, reason)) return 0;
  std::string once = encodeAll(list);
  std::vector<marovane::SavedTransfer> again;
  if (!marovane::decodeSavedTransfers(once, again, reason)) std::abort();
  if (encodeAll(again) != once) std::abort();
  return 0;
}
