/*
 * Converts Unix seconds to local calendar fields and reads the current time.
 */
#include <ctime>

#include "platform/system.h"

namespace marovane::platform {

LocalTime localTime(int64_t unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  LocalTime out;
  // A failed conversion returns the default LocalTime.
  if (!localtime_r(&t, &tm)) return out;
  // tm counts years from 1900 and months from 0: 124 and 0 mean January 2024.
  out.year = tm.tm_year + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  out.utcOffsetSeconds = static_cast<int>(tm.tm_gmtoff);
  return out;
}

int64_t nowUnixSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace marovane::platform
