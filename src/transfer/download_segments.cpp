#include "transfer/download_segments.h"

#include <algorithm>
#include <atomic>

#include "platform/files.h"
#include "transfer/attempts.h"
#include "transfer/download_names.h"
#include "transfer/download_run.h"
#include "transfer/network_wait.h"
#include "transfer/progress.h"
#include "transfer/queue.h"
#include "transfer/range_record.h"
#include "transfer/segmented_download.h"

namespace marovane {

namespace {

// Each of the three workers holds one connection of its own.
constexpr int kWorkerConnections = 3;

}  // namespace

bool segmentable(const AppSettings& settings, int64_t totalBytes) {
  return settings.downloadConnections > 1 && totalBytes > 0 && totalBytes >= settings.segmentedMinBytes;
}

SegmentedEnd downloadInSegments(App& app, const TransferItemPtr& itemPtr, const std::string& destination,
                                ContentHash* hash, bool oneStreamSlow) {
  TransferItem& item = *itemPtr;
  const AppSettings settings = app.settings.get();
  const TransferProgress progress = app.queue.snapshot(item);
  if (!segmentable(settings, progress.totalBytes)) return SegmentedEnd::NotUsed;
  const bool split = oneStreamSlow || settings.fastStreamBytes == 0;

  SegmentedJob job;
  job.partPath = partPathFor(destination);
  job.recordPath = rangeRecordPathFor(destination);
  job.size = progress.totalBytes;
  job.modifiedTime = progress.driveModified;
  // Split points in proportion to the file: a 1 GiB file in 4 MiB steps.
  job.minSplit = std::clamp<int64_t>(progress.totalBytes / 256, 256 * 1024, 4 << 20);
  // Pieces handed out in order keep the hash close behind the connections;
  // each costs a request, so a 1 GiB file goes in 32 MiB pieces.
  job.piece = std::clamp<int64_t>(progress.totalBytes / 32, 4 * job.minSplit, 32 << 20);
  std::vector<ByteRange> missing;
  const ResumeFrom from = planResume(job, missing);
  if (from != ResumeFrom::Ranges && !split) return SegmentedEnd::NotUsed;
  if (from == ResumeFrom::SingleStream) {
    if (missing.empty()) return SegmentedEnd::NotUsed;  // whole: one connection checks it
    // The record about to claim the bytes one connection wrote must not
    // claim any the disk lacks.
    if (Error err = platform::syncFile(job.partPath)) {
      endRun(app, item, err);
      return SegmentedEnd::Ended;
    }
  }

  int extra = app.extraConnections.take(settings.downloadConnections - 1,
                                        settings.totalConnections - kWorkerConnections);
  job.connections = 1 + extra;

  std::atomic<bool> acknowledgeAbuse{false};
  ProgressMeter meter(app, itemPtr, 0);
  std::atomic<bool> retryShown{false};
  SegmentedHooks hooks;
  hooks.open = [&](const std::string& range, std::unique_ptr<HttpResponse>& resp) -> Error {
    DriveRequest req = mediaRequest(app, item.job.fileID, acknowledgeAbuse.load(), 0);
    req.headers.emplace_back("Range", range);
    return openDrive(app, req, resp);
  };
  hooks.reopen = [&](const DriveAnswer& refused) {
    return acknowledgeAbuseAfter(item.job.fileID, refused, acknowledgeAbuse);
  };
  hooks.checkpoint = [&](bool& waited) {
    waited = app.queue.paused();
    return waitWhilePaused(app, item);
  };
  hooks.progress = [&](int64_t done) {
    if (retryShown.exchange(false)) app.queue.clearNotice(item);
    meter.record(done);
  };
  hooks.retrying = [&](const Error& failure) {
    retryShown = true;
    app.queue.showRetryNotice(item, failure);
  };
  hooks.backoff = [&](int attempt) { return backoff(app, item, attempt); };

  app.queue.clearNotice(item);
  SegmentedResult result;
  Error err = runSegmented(job, std::move(missing), hooks, *app.clock, result, hash);
  app.extraConnections.give(extra);
  if (!err) return SegmentedEnd::Whole;
  // Work files of a Drive file that changed are of no use.
  if (result.restart) discardWorkFiles(destination);
  const bool stopped = err.isCancelled() || item.stopRequested();
  if (!stopped && (result.noRanges || result.restart)) {
    app.queue.clearNotice(item);
    return result.noRanges ? SegmentedEnd::OneStream : SegmentedEnd::Changed;
  }
  // The ranges' own attempts ran out in a lost network: once it is back,
  // the record says where to go on.
  if (!stopped && err.isNetwork() && !app.tasks.stopping() &&
      waitOutNetwork(app, item, err) == NetworkWait::CameBack)
    return SegmentedEnd::Again;
  // A held entry keeps its part file and its record, to go on later.
  if (err.isCancelled() || item.stopRequested()) endStopped(app, item, [&] { discardWorkFiles(destination); });
  else endRun(app, item, err);
  return SegmentedEnd::Ended;
}

}  // namespace marovane
