#include <ctime>

#include "platform/system.h"

namespace marovane::platform {

LocalTime localTime(int64_t unixSeconds) {
  __time64_t t = unixSeconds;
  std::tm tm{};
  LocalTime out;
  if (_localtime64_s(&tm, &t) != 0) return out;
  out.year = tm.tm_year + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  // The wall clock read as if it were UTC, less the instant: the offset.
  std::tm wall = tm;
  __time64_t asUtc = _mkgmtime64(&wall);
  if (asUtc != -1) out.utcOffsetSeconds = static_cast<int>(asUtc - t);
  return out;
}

int64_t nowUnixSeconds() { return static_cast<int64_t>(_time64(nullptr)); }

}  // namespace marovane::platform
