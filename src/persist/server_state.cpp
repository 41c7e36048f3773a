// server.json: the port and page key of the last run, so that a restart
// comes back at the same address and an open tab goes on by itself.
#include "app/log.h"
#include "base/json_out.h"
#include "persist/persist.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace marovane {
namespace {

// Owner only: the key lets whoever holds it drive the program.
constexpr int kServerFileMode = 0600;

std::string serverFile(App& app) { return platform::nativepath::join(app.configDir(), "server.json"); }

bool validKey(const std::string& key) {
  if (key.size() < 32 || key.size() > 128) return false;
  for (char c : key)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

}  // namespace

int loadServerState(App& app) {
  std::string text;
  if (!platform::readFile(serverFile(app), text)) return 0;
  json doc = json::parse(text, nullptr, false);
  if (!doc.is_object()) return 0;
  auto key = doc.find("page_key");
  if (!app.config.pageKeyFromEnv && key != doc.end() && key->is_string() && validKey(key->get<std::string>()))
    app.config.pageKey = key->get<std::string>();
  auto port = doc.find("port");
  if (port == doc.end() || !port->is_number_integer()) return 0;
  const int64_t p = port->get<int64_t>();
  return p >= 1024 && p <= 65535 ? static_cast<int>(p) : 0;
}

void saveServerState(App& app) {
  json doc = {{"port", app.serverPort.load()}};
  // A key given by the environment stays there.
  if (!app.config.pageKeyFromEnv) doc["page_key"] = app.config.pageKey;
  if (Error err = platform::writeFileAtomic(serverFile(app), encodeJSON(doc), kServerFileMode))
    logLine("[Marovane] Không lưu được cổng của chương trình: " + err.message());
}

}  // namespace marovane
