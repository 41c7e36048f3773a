// The five queue controls: pause, resume, cancel, retry, clear.
#include <algorithm>
#include <vector>

#include "app/handlers.h"
#include "app/reply.h"
#include "transfer/download.h"
#include "transfer/queue.h"

namespace marovane {

namespace {

bool isFinal(const std::string& status) {
  return status == "completed" || status == "skipped" || status == "failed" || status == "cancelled";
}

void deletePartIfDownload(QueueState& q, const TransferItem& item) {
  if (item.Direction == "download") deletePartFileLocked(q, item.Destination);
}

}  // namespace

void handleTransferPause(App& app, const httplib::Request&, httplib::Response& res) {
  app.queue.queuePaused.store(1);
  writeJSON(res, json{{"paused", true}});
}

void handleTransferResume(App& app, const httplib::Request&, httplib::Response& res) {
  app.queue.queuePaused.store(0);
  wakeWorkers(app);
  writeJSON(res, json{{"paused", false}});
}

void handleTransferCancel(App& app, const httplib::Request& req, httplib::Response& res) {
  const std::string id = queryParam(req, "id");
  QueueState& q = app.queue;
  {
    std::lock_guard<std::mutex> g(q.queueLock);
    std::vector<TransferItemPtr> kept;
    kept.reserve(q.transferItems.size());
    for (auto& item : q.transferItems) {
      bool selected = id.empty() || item->ID == id;
      const std::string& s = item->Status;
      if (selected && (s == "waiting" || s == "held" || s == "restored")) {
        item->Status = "cancelled";
        deletePartIfDownload(q, *item);
      } else if (selected && (s == "working" || s == "paused")) {
        item->cancelled.store(1);
      } else if (selected && !id.empty() && isFinal(s)) {
        // Naming one finished entry dismisses it.
        if (s == "failed") deletePartIfDownload(q, *item);
        continue;
      }
      kept.push_back(std::move(item));
    }
    q.transferItems.swap(kept);
  }
  writeJSON(res, json{{"success", true}});
}

void handleTransferRetry(App& app, const httplib::Request& req, httplib::Response& res) {
  const std::string id = queryParam(req, "id");
  QueueState& q = app.queue;
  {
    std::lock_guard<std::mutex> g(q.queueLock);
    for (const auto& item : q.transferItems) {
      if (!id.empty() && item->ID != id) continue;
      const std::string& s = item->Status;
      if (s != "failed" && s != "restored" && s != "held") continue;
      item->Status = "waiting";
      item->ErrorMsg.clear();
      item->ErrorDetail.clear();
      item->Speed = 0;
      item->cancelled.store(0);
    }
    wakeWorkersLocked(q);
  }
  writeJSON(res, json{{"success", true}});
}

void handleTransferClear(App& app, const httplib::Request&, httplib::Response& res) {
  QueueState& q = app.queue;
  {
    std::lock_guard<std::mutex> g(q.queueLock);
    auto& items = q.transferItems;
    items.erase(std::remove_if(items.begin(), items.end(), [](const TransferItemPtr& it) { return isFinal(it->Status); }),
                items.end());
  }
  writeJSON(res, json{{"success", true}});
}

}  // namespace marovane
