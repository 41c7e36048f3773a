// RFC 3339 times as tokens.json stores them.
#pragma once

#include <chrono>
#include <string>

namespace marovane {

using WallTime = std::chrono::system_clock::time_point;

// "2026-01-02T10:04:05.5+07:00": the local clock's offset at that instant
// ("Z" when it is zero), fractional seconds with trailing zeros dropped.
std::string formatRFC3339(WallTime t);
// Accepts what formatRFC3339 writes and any other RFC 3339 offset; times
// beyond the clock's range are clamped to it. False on a malformed text.
bool parseRFC3339(const std::string& text, WallTime& out);

}  // namespace marovane
