#include "app/log.h"

#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/platform.h"

namespace marovane {

void logLine(const std::string& text) {
  static std::mutex lock;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line = stamp + text;
  if (line.empty() || line.back() != '\n') line += '\n';
  std::lock_guard<std::mutex> g(lock);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::string platformLogPrefix() { return "[Marovane for " + platform::platformName() + "] "; }

}  // namespace marovane
