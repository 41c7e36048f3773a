#include "transfer/queue.h"

#include "app/handlers.h"
#include "app/reply.h"

namespace marovane {

std::string nextTransferID(App& app) { return "t" + std::to_string(++app.queue.transferSeq); }

void enqueue(App& app, TransferItemPtr item) {
  QueueState& q = app.queue;
  std::lock_guard<std::mutex> g(q.queueLock);
  q.itemsExist = true;
  q.transferItems.push_back(std::move(item));
  wakeWorkersLocked(q);
}

void updateItem(App& app, TransferItem& item, const std::function<void(TransferItem&)>& change) {
  std::lock_guard<std::mutex> g(app.queue.queueLock);
  change(item);
}

void markDestinationBusyLocked(QueueState& q, const std::string& destination) {
  ++q.busyDestinations[destination];
}

bool destinationBusyLocked(const QueueState& q, const std::string& destination) {
  return q.busyDestinations.count(destination) > 0;
}

TransferItemPtr nextWaiting(App& app) {
  QueueState& q = app.queue;
  if (q.queuePaused.load() == 1) return nullptr;
  std::lock_guard<std::mutex> g(q.queueLock);
  for (const auto& item : q.transferItems) {
    if (item->Status != "waiting") continue;
    bool download = item->Direction == "download";
    if (download && destinationBusyLocked(q, item->Destination)) continue;
    item->Status = "working";
    if (download) markDestinationBusyLocked(q, item->Destination);
    return item;
  }
  return nullptr;
}

namespace {

void unmarkLocked(QueueState& q, const std::string& destination) {
  auto it = q.busyDestinations.find(destination);
  if (it == q.busyDestinations.end()) return;
  if (--it->second <= 0) q.busyDestinations.erase(it);
}

}  // namespace

void releaseDestinations(App& app, TransferItem& item, const std::string& claimedDestination) {
  QueueState& q = app.queue;
  std::lock_guard<std::mutex> g(q.queueLock);
  unmarkLocked(q, claimedDestination);
  if (item.Destination != claimedDestination) unmarkLocked(q, item.Destination);
  wakeWorkersLocked(q);
}

void wakeWorkersLocked(QueueState& q) {
  ++q.workSignal;
  q.workAvailable.notify_all();
}

void wakeWorkers(App& app) {
  std::lock_guard<std::mutex> g(app.queue.queueLock);
  wakeWorkersLocked(app.queue);
}

ordered_json transferItemJSON(const TransferItem& item) {
  ordered_json j;
  j["id"] = item.ID;
  j["direction"] = item.Direction;
  j["name"] = item.Name;
  j["source"] = item.Source;
  j["destination"] = item.Destination;
  j["total_bytes"] = item.TotalBytes;
  j["done_bytes"] = item.DoneBytes;
  j["progress_pct"] = item.ProgressPct;
  j["speed"] = item.Speed;
  j["status"] = item.Status;
  if (!item.ErrorMsg.empty()) j["error_msg"] = item.ErrorMsg;
  if (!item.ErrorDetail.empty()) j["error_detail"] = item.ErrorDetail;
  return j;
}

void appendTransferItemJSON(std::string& out, const TransferItem& item) {
  out += "{\"id\":";
  appendJSONString(out, item.ID);
  out += ",\"direction\":";
  appendJSONString(out, item.Direction);
  out += ",\"name\":";
  appendJSONString(out, item.Name);
  out += ",\"source\":";
  appendJSONString(out, item.Source);
  out += ",\"destination\":";
  appendJSONString(out, item.Destination);
  out += ",\"total_bytes\":";
  appendJSONNumber(out, item.TotalBytes);
  out += ",\"done_bytes\":";
  appendJSONNumber(out, item.DoneBytes);
  out += ",\"progress_pct\":";
  appendJSONNumber(out, item.ProgressPct);
  out += ",\"speed\":";
  appendJSONNumber(out, item.Speed);
  out += ",\"status\":";
  appendJSONString(out, item.Status);
  if (!item.ErrorMsg.empty()) {
    out += ",\"error_msg\":";
    appendJSONString(out, item.ErrorMsg);
  }
  if (!item.ErrorDetail.empty()) {
    out += ",\"error_detail\":";
    appendJSONString(out, item.ErrorDetail);
  }
  out += '}';
}

void appendQueueReportLocked(const QueueState& q, std::string& out) {
  if (q.itemsExist) {
    out += "{\"items\":[";
    bool first = true;
    for (const auto& item : q.transferItems) {
      if (!first) out += ',';
      first = false;
      appendTransferItemJSON(out, *item);
    }
    out += ']';
  } else {
    out += "{\"items\":null";
  }
  out += q.queuePaused.load() == 1 ? ",\"paused\":true}" : ",\"paused\":false}";
}

std::string encodeQueueReport(App& app) {
  QueueState& q = app.queue;
  std::lock_guard<std::mutex> r(q.reportLock);
  std::string& out = q.reportScratch;
  out.clear();  // keeps its capacity, so its pages stay mapped
  {
    // One consistent snapshot, encoded straight from the entries under the
    // lock (no intermediate document) into memory already touched.
    std::lock_guard<std::mutex> g(q.queueLock);
    appendQueueReportLocked(q, out);
  }
  // A long queue's buffer is kept for the next poll; one that a burst grew
  // far beyond the usual is let go of once the queue shrinks again.
  std::string reply;
  reply.reserve(out.size() + 1);  // room for the reply's closing newline
  reply.append(out);
  if (out.capacity() > 4 * reply.size() + (1 << 20)) std::string().swap(out);
  return reply;
}

void handleTransferQueue(App& app, const httplib::Request&, httplib::Response& res) {
  writeJSONBytes(res, encodeQueueReport(app));
}

}  // namespace marovane
