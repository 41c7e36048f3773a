// The queue report and the five queue controls: pause, resume, cancel,
// retry, clear.
#include "app/handlers.h"
#include "app/reply.h"
#include "transfer/download.h"
#include "transfer/queue.h"

namespace marovane {

void handleTransferQueue(App& app, const httplib::Request&, httplib::Response& res) {
  writeJSONBytes(res, app.queue.encodeReport());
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
  const std::string id = queryParam(req, "id");
  // Cancelling comes first because it yields the destinations whose part files are to go; the
  // reply is sent after the files have been dealt with, and reports success whatever became of
  // them.
  deletePartFiles(app, app.queue.cancel(id));
  writeJSON(res, json{{"success", true}});
}

void handleTransferRetry(App& app, const httplib::Request& req, httplib::Response& res) {
  const std::string id = queryParam(req, "id");
  app.queue.retry(id);
  writeJSON(res, json{{"success", true}});
}

void handleTransferClear(App& app, const httplib::Request&, httplib::Response& res) {
  // Only the queue is touched here; no file on disk is deleted by this handler.
  app.queue.clearFinished();
  writeJSON(res, json{{"success", true}});
}

}  // namespace marovane
