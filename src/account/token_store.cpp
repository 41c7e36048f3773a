/*
 * Keeps the sign-in in memory, where callers read it, and in tokens.json as protected JSON, which
 * is read back by loadSavedTokens. Writes and removals of the file run inside withStoreHeld,
 * together with the matching change in memory. The renewal variants also compare the record in
 * force under that lock, so check and change are one step.
 */
#include "account/token_store.h"

#include "app/log.h"
#include "base/json_read.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace marovane {
namespace {

// Reads a string member; a null or absent one leaves out unchanged.
bool readString(const ordered_json& obj, const char* key, std::string& out) {
  const ordered_json* v = memberCI(obj, key);
  if (!v || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

// Puts record in force and writes it; run under AccountState::withStoreHeld.
Error storeLocked(App& app, const std::string& path, std::shared_ptr<const TokenData> record,
                  const std::string& document) {
  // Memory comes first, so the record is in force even if protecting or writing fails. When
  // protectData fails, the file has not been touched.
  app.account.putInForce(std::move(record));
  std::string blob;
  if (Error err = platform::protectData(document, blob)) return err;
  return platform::writeFileAtomic(path, blob, 0600);
}

// Run under AccountState::withStoreHeld.
void clearLocked(App& app) {
  if (Error err = platform::removeFile(tokensPath(app)))
    logLine("[Marovane] Không xoá được tệp phiên đăng nhập: " + err.message());
  app.account.putInForce(nullptr);
}

}  // namespace

std::string localRFC3339(WallTime t) {
  // floor rounds down where a cast would round towards zero: half a second before the epoch gives
  // -1, not 0, the second that really contains t.
  const auto secs = std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
  return formatRFC3339(t, platform::localTime(static_cast<int64_t>(secs)).utcOffsetSeconds);
}

std::string encodeTokenDocument(const TokenData& t) {
  std::string out = "{\n  \"access_token\": ";
  appendJSONString(out, t.accessToken);
  out += ",\n  \"refresh_token\": ";
  appendJSONString(out, t.refreshToken);
  out += ",\n  \"expires_at\": ";
  appendJSONString(out, localRFC3339(t.expiresAt));
  out += ",\n  \"client_id\": ";
  appendJSONString(out, t.clientID);
  out += "\n}";
  return out;
}

bool decodeTokenDocument(const std::string& text, TokenData& out) {
  // With exceptions off, malformed text gives a discarded value instead of throwing.
  ordered_json doc = ordered_json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return false;
  TokenData t;
  // Preset for a missing or null "expires_at", so that such a record counts as long expired.
  t.expiresAt = WallTime::min();
  if (!readString(doc, "access_token", t.accessToken) || !readString(doc, "refresh_token", t.refreshToken) ||
      !readString(doc, "client_id", t.clientID))
    return false;
  std::string expires;
  if (!readString(doc, "expires_at", expires)) return false;
  // readString succeeds for an absent, null or text value alike, so the key is looked up again:
  // only a text is parsed, and a malformed one refuses the document.
  if (memberCI(doc, "expires_at") && !memberCI(doc, "expires_at")->is_null() &&
      !parseRFC3339(expires, t.expiresAt))
    return false;
  out = std::move(t);
  return true;
}

std::string tokensPath(App& app) { return platform::nativepath::join(app.configDir(), "tokens.json"); }

std::shared_ptr<const TokenData> currentTokens(App& app) { return app.account.tokens(); }

void loadSavedTokens(App& app) {
  std::string path = tokensPath(app);
  std::string content;
  // A file that cannot be read, as on a first start, simply means no saved sign-in.
  if (!platform::readFile(path, content)) return;
  size_t first = content.find_first_not_of(" \t\r\n");
  // A JSON document starts with '{' after any blanks; all other content is taken as protected. If
  // unprotectData fails, the load ends with the file left as it is.
  bool plain = first != std::string::npos && content[first] == '{';
  std::string text;
  if (plain) {
    text = std::move(content);
  } else if (platform::unprotectData(content, text)) {
    return;
  }
  TokenData record;
  if (!decodeTokenDocument(text, record)) return;

  if (plain) {
    // A file left in the clear by an earlier version is protected at once
    // rather than at the next renewal. A failure keeps the old file.
    if (Error err = app.account.withStoreHeld([&] {
          // The record is copied, not moved: the order in which arguments are evaluated is
          // unspecified, so a move could empty it before encodeTokenDocument reads it.
          return storeLocked(app, path, std::make_shared<const TokenData>(record), encodeTokenDocument(record));
        }))
      logLine("[Marovane] Chưa bảo vệ được tệp phiên đăng nhập: " + err.message());
  } else {
    app.account.putInForce(std::make_shared<const TokenData>(std::move(record)));
  }
  logLine("[Marovane] Đã khôi phục phiên đăng nhập Google Drive.\n");
}

Error saveTokens(App& app, TokenData record) {
  std::string path = tokensPath(app);
  // Encoded before the lock is taken, and before the lambda moves the record away.
  std::string document = encodeTokenDocument(record);
  return app.account.withStoreHeld(
      [&] { return storeLocked(app, path, std::make_shared<const TokenData>(std::move(record)), document); });
}

void clearTokens(App& app) {
  app.account.withStoreHeld([&] { clearLocked(app); });
}

bool replaceTokensIf(App& app, const std::shared_ptr<const TokenData>& expected, TokenData record) {
  std::string path = tokensPath(app);
  std::string document = encodeTokenDocument(record);
  return app.account.withStoreHeld([&] {
    // Compares pointers, not contents, so a new record with equal tokens still counts as a change.
    // The caller's hold on expected keeps its address from being reused by a later record.
    if (app.account.tokens() != expected) return false;
    // The renewed token is in force for this run even when the file cannot
    // be written.
    if (Error err = storeLocked(app, path, std::make_shared<const TokenData>(std::move(record)), document))
      logLine("[Marovane] Không lưu được phiên đăng nhập đã gia hạn: " + err.message());
    // Tells only that the record was put in force; a failed write has been logged and does not
    // make it false.
    return true;
  });
}

bool clearTokensIf(App& app, const std::shared_ptr<const TokenData>& expected) {
  return app.account.withStoreHeld([&] {
    // Leaves a newer sign-in and its file alone when a renewal of the old one was refused.
    if (app.account.tokens() != expected) return false;
    clearLocked(app);
    return true;
  });
}

}  // namespace marovane
