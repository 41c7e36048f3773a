// "/api/transfer/...": starting downloads and uploads, the link download,
// the queue report, the queue controls and the answer about entries of
// another account.
#include <charconv>

#include "api/handlers.h"
#include "api/wire.h"
#include "server/reply.h"
#include "transfer/cancel.h"
#include "transfer/download_plan.h"
#include "transfer/link.h"
#include "transfer/queue.h"
#include "transfer/upload_plan.h"

namespace marovane {
namespace {

// Starting a transfer fails for want of a folder (400) or of a sign-in (401).
int startStatus(const Error& err) { return err.kind() == ErrorKind::BadInput ? 400 : 401; }

// A refusal is kept apart from bad input as 403. The remaining kinds answer 502, as failures of
// the service behind this one and not of the request.
int linkStatus(const Error& err) {
  switch (err.kind()) {
    case ErrorKind::BadInput:
      return 400;
    case ErrorKind::Refused:
      return 403;
    default:
      return 502;
  }
}

}  // namespace

void handleStartDownload(App& app, const httplib::Request& req, httplib::Response& res) {
  std::vector<DriveRef> items;
  std::string destDir;
  // The decoder returns true for a missing list, and also for a list with a malformed item, which
  // it empties. The items.empty() test turns both into a 400.
  if (!decodeDownloadRequest(req.body, items, destDir) || items.empty()) {
    writeError(res, 400, "Chưa chọn mục nào để tải về");
    return;
  }
  // Counted before the move, since the vector's size can't be relied on once startDownloads has
  // been given its contents. The reply therefore counts the items of the request.
  const size_t n = items.size();
  if (Error err = startDownloads(app, std::move(items), destDir)) {
    writeError(res, startStatus(err), err);
    return;
  }
  writeJSON(res, json{{"accepted", n}});
}

void handleStartUpload(App& app, const httplib::Request& req, httplib::Response& res) {
  std::vector<std::string> paths;
  std::string folderID, folderPath;
  if (!decodeUploadRequest(req.body, paths, folderID, folderPath) || paths.empty()) {
    writeError(res, 400, "Chưa chọn mục nào để tải lên");
    return;
  }
  // Taken before the move below, for the same reason as in handleStartDownload.
  const size_t n = paths.size();
  if (Error err = startUploads(app, std::move(paths), folderID, folderPath)) {
    writeError(res, startStatus(err), err);
    return;
  }
  writeJSON(res, json{{"accepted", n}});
}

void handleDownloadLink(App& app, const httplib::Request& req, httplib::Response& res) {
  LinkDownload started;
  // Decoding reports no failure of its own: an unreadable body arrives here as empty members, and
  // it is left to startLinkDownload to judge them.
  if (Error err = startLinkDownload(app, decodeLinkRequest(req.body), started)) {
    writeError(res, linkStatus(err), err);
    return;
  }
  writeJSON(res, json{{"dest_dir", started.destDir},
                      {"is_dir", started.isDir},
                      {"name", started.name},
                      {"size", started.size}});
}

void handleTransferQueue(App& app, const httplib::Request& req, httplib::Response& res) {
  // A version that does not read as one asks for the full list.
  const std::string since = queryParam(req, "since");
  // The whole text must be one unsigned number. "17" gives version 17, while "17x", "-1", an empty
  // text and a number beyond 64 bits all count as not valid.
  uint64_t version = 0;
  const auto [end, ec] = std::from_chars(since.data(), since.data() + since.size(), version);
  const bool valid = !since.empty() && ec == std::errc() && end == since.data() + since.size();
  // Passing nullopt instead of 0 matters: it says that the client has no version at all, where 0
  // would be taken as a version to compare with.
  writeJSONBytes(res, encodeQueueReply(app.queue, valid ? std::optional<uint64_t>(version) : std::nullopt));
}

void handleTransferPause(App& app, const httplib::Request&, httplib::Response& res) {
  app.queue.pause();
  writeJSON(res, json{{"paused", true}});
}

void handleTransferResume(App& app, const httplib::Request&, httplib::Response& res) {
  app.queue.resume();
  writeJSON(res, json{{"paused", false}});
}

void handleTransferCancel(App& app, const httplib::Request& req, httplib::Response& res) {
  // The id goes on unexamined and no result comes back, so the reply can't tell whether anything
  // was cancelled.
  cancelTransfers(app, queryParam(req, "id"));
  writeJSON(res, json{{"success", true}});
}

void handleTransferRetry(App& app, const httplib::Request& req, httplib::Response& res) {
  // status=failed wins over an id: when both are sent, the id is ignored and retryFailed runs.
  if (queryParam(req, "status") == "failed") app.queue.retryFailed();
  else app.queue.retry(queryParam(req, "id"));
  writeJSON(res, json{{"success", true}});
}

void handleTransferHold(App& app, const httplib::Request& req, httplib::Response& res) {
  // Unlike cancel and retry, holding reports whether it found its entry, so an unknown id becomes
  // a 404 here.
  if (!app.queue.holdOne(queryParam(req, "id"))) {
    writeError(res, 404, "Không có tác vụ này để tạm dừng.");
    return;
  }
  writeJSON(res, json{{"success", true}});
}

void handleTransferFront(App& app, const httplib::Request& req, httplib::Response& res) {
  // A false result also covers an entry that is no longer waiting, as the message says, so a 404
  // here doesn't prove that the id is unknown.
  if (!app.queue.moveToFront(queryParam(req, "id"))) {
    writeError(res, 404, "Không có tác vụ đang chờ này để đưa lên đầu.");
    return;
  }
  writeJSON(res, json{{"success", true}});
}

void handleTransferAccount(App& app, const httplib::Request& req, httplib::Response& res) {
  const std::string action = queryParam(req, "action");
  if (action == "keep") {
    app.queue.keepOtherAccounts();
  } else if (action == "discard") {
    discardOtherAccountEntries(app);
  } else {
    writeError(res, 400, "Không rõ cần làm gì với các mục của tài khoản khác.");
    return;
  }
  writeJSON(res, json{{"success", true}});
}

void handlePing(App&, const httplib::Request&, httplib::Response& res) { writeJSON(res, json{{"ok", true}}); }

void handleTransferClear(App& app, const httplib::Request&, httplib::Response& res) {
  clearFinishedTransfers(app);
  writeJSON(res, json{{"success", true}});
}

}  // namespace marovane
