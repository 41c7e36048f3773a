// "/api/transfer/drop/...": files dropped on the page from the computer,
// announced, sent in chunks, then queued; or cancelled.
#include <charconv>

#include "api/handlers.h"
#include "api/wire.h"
#include "server/reply.h"
#include "transfer/drop.h"

namespace marovane {
namespace {

// Only three kinds have a status of their own; the others answer 500, so a new ErrorKind reads as
// a server fault until it gets a case here.
int dropStatus(const Error& err) {
  switch (err.kind()) {
    case ErrorKind::BadInput:
      return 400;
    case ErrorKind::SignedOut:
      return 401;
    case ErrorKind::NotFound:
      return 404;
    default:
      return 500;
  }
}

// A whole non-negative decimal number, or nothing.
template <typename T>
bool numberParam(const httplib::Request& req, const char* key, T& out) {
  const std::string text = queryParam(req, key);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // from_chars stops at the first character it can't use: "12x" parses as 12 but leaves end short
  // of the text's end, and is refused. A value too large for T sets ec. "-5" parses cleanly into
  // an int64_t, and only the last test refuses it.
  return !text.empty() && ec == std::errc() && end == text.data() + text.size() && out >= 0;
}

}  // namespace

void handleDropStart(App& app, const httplib::Request& req, httplib::Response& res) {
  DropPlan plan;
  if (!decodeDropRequest(req.body, plan.folderID, plan.files, plan.folders)) {
    writeError(res, 400, "Không đọc được danh sách file thả vào.");
    return;
  }
  std::string id;
  std::vector<size_t> skipped;
  // An Error that tests true is a failure, so id and skipped reach the reply only once beginDrop
  // has succeeded.
  if (Error err = beginDrop(app, plan, id, skipped)) {
    writeError(res, dropStatus(err), err);
    return;
  }
  writeJSON(res, json{{"id", id}, {"skipped", skipped}});
}

void handleDropChunk(App& app, const httplib::Request& req, httplib::Response& res) {
  size_t index = 0;
  int64_t offset = 0;
  // Both numbers are checked before receiveDropChunk runs, so a malformed position answers 400
  // without handing over a byte of the body.
  if (!numberParam(req, "file", index) || !numberParam(req, "offset", offset)) {
    writeError(res, 400, "Phần dữ liệu không ghi rõ file hoặc vị trí.");
    return;
  }
  int64_t received = 0;
  if (Error err = receiveDropChunk(app, queryParam(req, "id"), index, offset, req.body, received)) {
    writeError(res, dropStatus(err), err);
    return;
  }
  writeJSON(res, json{{"received", received}});
}

void handleDropFinish(App& app, const httplib::Request& req, httplib::Response& res) {
  size_t entries = 0;
  if (Error err = finishDrop(app, queryParam(req, "id"), entries)) {
    writeError(res, dropStatus(err), err);
    return;
  }
  writeJSON(res, json{{"accepted", entries}});
}

void handleDropCancel(App& app, const httplib::Request& req, httplib::Response& res) {
  // No outcome is read from cancelDrop, so the reply is the same whatever id was sent.
  cancelDrop(app, queryParam(req, "id"));
  writeJSON(res, json{{"success", true}});
}

}  // namespace marovane
