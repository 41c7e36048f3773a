// Start-up sequence of the program.
#include <thread>

#include "account/token_store.h"
#include "api/handlers.h"
#include "app/app.h"
#include "app/log.h"
#include "persist/persist.h"
#include "server/server.h"
#include "transfer/drop.h"
#include "transfer/workers.h"

int main() {
  using namespace marovane;
  platform::initProcess();

  auto app = makeApp(Config::fromEnvironment());
  logLine(platformLogPrefix() + "Khởi động phiên bản v" + appVersion + "...\n");
  loadSavedTokens(*app);

  Server server(*app, apiRoutes());
  std::string error;
  // The port is opened before the queue is restored and the workers start, so a failure here ends
  // the program with no transfer begun.
  if (!server.listen(error, loadServerState(*app))) {
    logLine("Không thể mở cổng TCP cục bộ: " + error);
    return 1;
  }
  saveServerState(*app);
  const std::string url = app->pageURL();
  logLine(platformLogPrefix() + "Server hoạt động tại: " + url + "\n");
  if (!server.registerRoutes(error)) {
    logLine("Lỗi đọc UI nhúng: " + error);
    return 1;
  }

  loadSettings(*app);
  // Comes before the saver and the workers, so that they start with the restored queue in place.
  restoreQueue(*app);
  startDropSweep(*app);
  startQueueSaver(*app);
  startTransferWorkers(*app, 3);
  if (!app->config.noWindow) {
    // serve() below blocks this thread, so the window is opened from another one, after a short
    // delay that lets serving begin. launcher and url are captured by value because the thread is
    // detached.
    std::thread([launcher = app->launcher, url] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      launcher->openAppWindow(url);
    }).detach();
  }

  logLine("Server dừng: " + server.serve() + "\n");
  // Workers never end by themselves; the process ends here with them.
  std::_Exit(0);
}
