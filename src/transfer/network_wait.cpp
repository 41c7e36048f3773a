/*
 * Tells a lost network from other failures and holds the calling worker until Drive answers again.
 * The queue carries the shared state: the network-down flag, the notice on the entry and the kick
 * counter that cuts a wait short.
 */
#include "transfer/network_wait.h"

#include <algorithm>

#include "app/log.h"
#include "transfer/queue.h"

namespace marovane {
namespace {

constexpr std::chrono::milliseconds kPoll{200};
constexpr std::chrono::seconds kFirstProbe{1};
constexpr std::chrono::seconds kLongestProbe{60};
constexpr std::chrono::seconds kProbeLimit{10};
constexpr std::chrono::seconds kSleepJump{30};

// Any answer at all, even a refusal, shows the way to Google is open. The
// address asks for nothing and carries no token.
bool driveAnswers(App& app) {
  HttpRequest req;
  req.url = app.config.driveAPI + "/discovery/v1/apis/drive/v3/rest?fields=kind";
  req.timeout = kProbeLimit;
  int status = 0;
  std::string body;
  // The status is ignored: only a fetch that itself fails counts as no answer.
  return !app.http->fetch(req, status, body, 1 << 16);
}

}  // namespace

bool sleptBetween(App& app, Clock::WallTime wallBefore, Clock::MonoTime monoBefore) {
  const auto wall = app.clock->wallNow() - wallBefore;
  const auto mono = app.clock->monotonicNow() - monoBefore;
  // With 90 s on the wall clock and 5 s on the monotonic one the gap is 85 s, a sleep; 35 s
  // against 10 s leaves 25 s and is not.
  return wall - std::chrono::duration_cast<Clock::WallTime::duration>(mono) > kSleepJump;
}

NetworkWait waitOutNetwork(App& app, TransferItem& item, const Error& cause) {
  if (driveAnswers(app)) return NetworkWait::Answers;
  logLine("[Marovane] Mất mạng; các tác vụ chờ mạng trở lại.");
  app.queue.setNetworkDown(true);
  app.queue.showNetworkWait(item, cause);
  std::chrono::milliseconds delay = kFirstProbe;
  for (;;) {
    // Read before the wait, so a change during it ends the wait early.
    const uint64_t kick = app.queue.networkKick();
    const Clock::MonoTime due = app.clock->monotonicNow() + delay;
    while (app.clock->monotonicNow() < due && app.queue.networkKick() == kick) {
      if (item.stopRequested() || app.tasks.stopping()) return NetworkWait::Stopped;
      app.clock->sleepFor(kPoll);
    }
    // Catches a stop that came during the last sleep, before a probe that may take 10 s.
    if (item.stopRequested() || app.tasks.stopping()) return NetworkWait::Stopped;
    if (driveAnswers(app)) break;
    // Waits run 1, 2, 4, 8, 16, 32, then 60 s.
    delay = std::min<std::chrono::milliseconds>(delay * 2, kLongestProbe);
  }
  app.queue.setNetworkDown(false);
  app.queue.clearNotice(item);
  logLine("[Marovane] Mạng đã trở lại; các tác vụ tiếp tục.");
  return NetworkWait::CameBack;
}

}  // namespace marovane
