/*
 * Writes one LocalItem as a JSON object at the end of a string the caller owns, so a list can be
 * built in one buffer.
 */
#include "local/local_item.h"

#include "base/json_out.h"

namespace marovane {

void appendLocalItemJSON(std::string& out, const LocalItem& item) {
  out += "{\"name\":";
  appendJSONString(out, item.name);
  out += ",\"path\":";
  appendJSONString(out, item.path);
  out += item.isDir ? ",\"is_dir\":true" : ",\"is_dir\":false";
  out += ",\"size\":" + std::to_string(item.isDir ? 0 : item.size);
  out += ",\"mod_time\":";
  appendJSONString(out, item.modTime);
  if (!item.kind.empty()) {
    out += ",\"kind\":";
    appendJSONString(out, item.kind);
  }
  // Zero is left out, so a missing field can mean either none or not known.
  if (item.free != 0) out += ",\"free\":" + std::to_string(item.free);
  if (item.total != 0) out += ",\"total\":" + std::to_string(item.total);
  out += '}';
}

}  // namespace marovane
