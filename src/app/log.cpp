/*
 * Writes time-stamped lines to standard error, one whole line at a time across threads.
 */
#include "app/log.h"

#include <cstdio>
#include <mutex>

#include "platform/system.h"

namespace marovane {

std::string logStamp(const platform::LocalTime& t) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return stamp;
}

void logLine(const std::string& text) {
  static std::mutex lock;
  std::string line = logStamp(platform::localTime(platform::nowUnixSeconds())) + text;
  // The stamp in front keeps line non-empty, so back() is valid even for an empty text.
  if (line.back() != '\n') line += '\n';
  // Taken only once the line is complete, so formatting never holds up other threads.
  std::lock_guard<std::mutex> g(lock);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::string platformLogPrefix() { return "[Marovane for " + platform::platformName() + "] "; }

}  // namespace marovane
