// RFC 3339 times, as tokens.json (local offset) and transfers.json (UTC)
// store them.
#pragma once

#include <chrono>
#include <string>

namespace marovane {

using WallTime = std::chrono::system_clock::time_point;

// "2026-01-02T10:04:05.5+07:00" at the given offset from UTC ("Z" when it
// is zero), fractional seconds with trailing zeros dropped.
std::string formatRFC3339(WallTime t, long utcOffsetSeconds);
// Whole seconds, for times far outside the clock's range as well (a file
// stamped in the year 10000).
void appendRFC3339(std::string& out, std::chrono::sys_seconds t, long utcOffsetSeconds);
// Reads any RFC 3339 time (any offset, any number of fraction digits, "t"
// and "z" as well). Times beyond the clock's range are clamped to
// WallTime::min() or WallTime::max(). False on a malformed text.
bool parseRFC3339(const std::string& text, WallTime& out);

}  // namespace marovane
