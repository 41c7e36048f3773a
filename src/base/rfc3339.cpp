/*
 * Converts between wall-clock times and RFC 3339 text. Formatting splits a time into whole seconds
 * and nanoseconds, shifts the seconds by the offset and writes fixed-width fields. Parsing checks
 * the fixed positions first, then the optional fraction and the required offset, and clamps the
 * result to the clock's range. Offsets are in seconds, positive east of UTC.
 */
#include "base/rfc3339.h"

namespace marovane {
namespace {

using namespace std::chrono;

// value in exactly width digits, zeros in front.
void appendDigits(std::string& out, long long value, int width) {
  // Filled from the right, so digits beyond width are dropped. value must not be negative and
  // width must fit the buffer.
  char buf[20];
  for (int i = width - 1; i >= 0; --i, value /= 10) buf[i] = static_cast<char>('0' + value % 10);
  out.append(buf, static_cast<size_t>(width));
}

// Seconds apart from the fraction, so that whole-second times reach far
// beyond what the nanosecond clock holds.
void appendTime(std::string& out, sys_seconds secs, long nanos, long offset) {
  // The shift may change the date: 20:00 UTC with offset 25200 is written as 03:00 of the next
  // day, "+07:00".
  const auto local = secs + seconds(offset);
  const auto day = floor<days>(local);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> hms{local - day};

  const int y = static_cast<int>(ymd.year());
  if (y >= 0 && y <= 9999) appendDigits(out, y, 4);
  else out += std::to_string(y);  // a file stamped far outside the usual range
  out += '-';
  appendDigits(out, static_cast<unsigned>(ymd.month()), 2);
  out += '-';
  appendDigits(out, static_cast<unsigned>(ymd.day()), 2);
  out += 'T';
  appendDigits(out, hms.hours().count(), 2);
  out += ':';
  appendDigits(out, hms.minutes().count(), 2);
  out += ':';
  appendDigits(out, hms.seconds().count(), 2);
  // Zero must stay out, since stripping its trailing zeros would never end. Width shrinks with
  // each stripped zero, which keeps the leading ones: 50,000,000 ns becomes 5 in width 2, written
  // ".05".
  if (nanos > 0) {
    int width = 9;
    while (nanos % 10 == 0) nanos /= 10, --width;
    out += '.';
    appendDigits(out, nanos, width);
  }
  if (offset == 0) {
    out += 'Z';
    return;
  }
  const long a = offset < 0 ? -offset : offset;
  out += offset < 0 ? '-' : '+';
  appendDigits(out, a / 3600, 2);
  out += ':';
  appendDigits(out, (a / 60) % 60, 2);
}

// On failure out may hold a partial number, so callers use it only after true.
bool digits(const std::string& s, size_t at, size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

void appendRFC3339(std::string& out, sys_seconds t, long offset) { appendTime(out, t, 0, offset); }

std::string formatRFC3339(WallTime t, long offset) {
  // At the very bottom of the range whole seconds would not convert back.
  if (t < WallTime::min() + seconds(1)) t = WallTime::min() + seconds(1);
  // floor rounds towards the past, so the fraction is never negative: 0.25 s before the epoch
  // gives second -1 and 750,000,000 ns.
  const auto secs = floor<seconds>(t);
  std::string out;
  appendTime(out, secs, static_cast<long>(duration_cast<nanoseconds>(t - secs).count()), offset);
  return out;
}

bool parseRFC3339(const std::string& s, WallTime& out) {
  int y, mo, d, h, mi, se;
  // The size test stands before the first direct index, which makes positions up to 18 readable.
  if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, h) || s[13] != ':' ||
      !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se))
    return false;
  year_month_day ymd{year{y} / month{static_cast<unsigned>(mo)} / day{static_cast<unsigned>(d)}};
  if (!ymd.ok() || h > 23 || mi > 59 || se > 60) return false;  // 60: a leap second

  size_t at = 19;
  long nanos = 0;
  if (at < s.size() && s[at] == '.') {
    size_t start = ++at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    size_t n = at - start;
    if (n == 0) return false;
    // Pads or cuts the fraction to nine digits: ".05" reads as 50,000,000 ns, and a tenth digit is
    // ignored.
    for (size_t i = 0; i < 9; ++i) nanos = nanos * 10 + (i < n ? s[start + i] - '0' : 0);
  }
  long offset = 0;
  if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
    ++at;
  } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    int oh, om;
    if (!digits(s, at + 1, 2, oh) || at + 3 >= s.size() || s[at + 3] != ':' || !digits(s, at + 4, 2, om) ||
        oh > 23 || om > 59)
      return false;
    // Subtracted from the local time below: 03:00 at "+07:00" is 20:00 UTC of the day before.
    offset = (oh * 3600L + om * 60L) * (s[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return false;
  }
  if (at != s.size()) return false;

  // Whole seconds since the epoch fit easily; only the nanosecond clock can
  // overflow, so clamp before converting.
  long long secs = static_cast<long long>(sys_days{ymd}.time_since_epoch().count()) * 86400LL + h * 3600LL +
                   mi * 60LL + se - offset;
  // The one-second margin at either end leaves room to add the fraction without overflow.
  const long long lo = duration_cast<seconds>(WallTime::min().time_since_epoch()).count() + 1;
  const long long hi = duration_cast<seconds>(WallTime::max().time_since_epoch()).count() - 1;
  if (secs < lo) {
    out = WallTime::min();
  } else if (secs > hi) {
    out = WallTime::max();
  } else {
    // The cast cuts the fraction to the system clock's own tick, which may be coarser than a
    // nanosecond.
    out = WallTime(duration_cast<WallTime::duration>(seconds(secs) + nanoseconds(nanos)));
  }
  return true;
}

}  // namespace marovane
