/*
 * Builds the shared App and resolves its configuration folder.
 */
#include "app/app.h"
#include "platform/files.h"

namespace marovane {

std::string App::configDir() const {
  if (configDirOverride.empty()) return platform::configDir();
  platform::makeDirs(configDirOverride, 0755);
  return configDirOverride;
}

std::unique_ptr<App> makeApp(Config config) {
  auto app = std::make_unique<App>();
  // Must come before config is moved on the next line, or the launcher choice would be read from a
  // moved-from string.
  app->launcher = platform::makeLauncher(config.launcher);
  app->config = std::move(config);
  app->http = makeHttpClient();
  return app;
}

}  // namespace marovane
