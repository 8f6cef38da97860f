#include "platform/datetime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace corvana {
namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table.
int DaysInMonth(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Days from 0001-01-01 to the date (proleptic Gregorian), as in the classic EncodeDate.
int64_t DaysFromCivil(int y, int m, int d) {
  int64_t days = 0;
  for (int i = 1; i < m; ++i) days += DaysInMonth(y, i);
  int64_t yy = y - 1;
  return yy * 365 + yy / 4 - yy / 100 + yy / 400 + days + d;
}

// This is 693594, so 1970-01-01, day 719163, becomes 25569, the value of kUnixEpochDays.
const int64_t kDelta = DaysFromCivil(1899, 12, 30);

}  // namespace

bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec,
                       TDateTime& out) {
  // The month is tested before the day because DaysInMonth needs a valid one. On failure out stays
  // untouched.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59 || msec < 0 || msec > 999)
    return false;
  // For example, 1899-12-29 06:00 gives date -1 and time 0.25, stored as -1.25.
  double date = static_cast<double>(DaysFromCivil(year, month, day) - kDelta);
  double time = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / kMSecsPerDay;
  // Before 1899-12-30 the fraction counts away from zero, as the classic encoding does.
  out = date < 0 ? date - time : date + time;
  return true;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
  TDateTime dt = 0;
  TryEncodeDateTime(year, month, day, hour, minute, second, msec, dt);
  return dt;
}

DateTimeParts DecodeDateTime(TDateTime dt) {
  DateTimeParts p;
  double whole = std::trunc(dt);
  double frac = std::fabs(dt - whole);
  int64_t ms = std::llround(frac * kMSecsPerDay);
  int64_t days = static_cast<int64_t>(whole);
  if (ms >= static_cast<int64_t>(kMSecsPerDay)) {
    ms -= static_cast<int64_t>(kMSecsPerDay);
    days += dt < 0 ? -1 : 1;
  }
  int64_t n = days + kDelta;  // days since 0001-01-01, counting that day as 1
  if (n <= 0) return p;
  int64_t d = n - 1;
  int y400 = static_cast<int>(d / 146097);
  d %= 146097;
  int y100 = static_cast<int>(d / 36524);
  if (y100 == 4) y100 = 3;
  d -= y100 * 36524LL;
  int y4 = static_cast<int>(d / 1461);
  d %= 1461;
  int y1 = static_cast<int>(d / 365);
  if (y1 == 4) y1 = 3;
  d -= y1 * 365LL;
  p.year = y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1;
  p.month = 1;
  while (d >= DaysInMonth(p.year, p.month)) {
    d -= DaysInMonth(p.year, p.month);
    ++p.month;
  }
  p.day = static_cast<int>(d) + 1;
  p.dayOfWeek = static_cast<int>((n % 7 + 7) % 7);  // 0001-01-01 was a Monday: n=1 -> 1
  p.hour = static_cast<int>(ms / 3600000);
  ms %= 3600000;
  p.minute = static_cast<int>(ms / 60000);
  ms %= 60000;
  p.second = static_cast<int>(ms / 1000);
  p.msec = static_cast<int>(ms % 1000);
  return p;
}

TDateTime UnixToLocalDateTime(int64_t unixSeconds) {
  time_t t = static_cast<time_t>(unixSeconds);
  struct tm tmv {};
  // When the C library gives no local fields, the result is in UTC.
  if (!localtime_r(&t, &tmv)) return kUnixEpochDays + unixSeconds / kSecondsPerDay;
  TDateTime dt = 0;
  // A leap second (60) is lowered to 59; TryEncodeDateTime would reject it and leave dt at 0.
  TryEncodeDateTime(tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min,
                    tmv.tm_sec > 59 ? 59 : tmv.tm_sec, 0, dt);
  return dt;
}

namespace {

// The offset from UTC of local time at t (seconds since 1970), through localtime_r, which
// reads the zone only when tzset was called (mktime reads the zone file again each time).
int64_t OffsetAt(int64_t t) {
  const time_t tt = static_cast<time_t>(t);
  struct tm tmv {};
  if (!localtime_r(&tt, &tmv)) return 0;
  return static_cast<int64_t>(tmv.tm_gmtoff);
}

// A local time (naive: its fields counted as if UTC) to seconds since 1970, as mktime with
// tm_isdst -1 finds it: starting from the offset found last, then the offset of each guess
// until one agrees with itself. A time that occurs twice (the hour the clocks go back) gets the
// offset found last where it fits; a time that does not occur (the hour skipped) the offset
// from before the change.
int64_t MakeLocal(int64_t naive, int64_t& lastOffset) {
  int64_t offset = lastOffset;
  for (int i = 0; i < 4; ++i) {
    const int64_t t = naive - offset;
    const int64_t found = OffsetAt(t);
    if (found == offset) {
      lastOffset = offset;
      return t;
    }
    offset = found;
  }
  // No offset agrees with itself: the skipped hour. The earlier offset (the larger time).
  const int64_t a = OffsetAt(naive - lastOffset), b = OffsetAt(naive - a);
  return naive - std::min(a, b);
}

// The offset of local time from UTC is the same through most hours: it is looked up once per
// hour. An hour in which the offset changes is converted second by second. The zone is read
// once per zone (tzset when TZ changes), not at each conversion.
struct TLocalHourCache {
  static constexpr size_t kSlots = 64;
  std::string Zone;
  bool ZoneSet = false;
  bool Valid[kSlots] = {};
  int64_t Hour[kSlots] = {};
  int64_t Offset[kSlots] = {};
  int64_t LastOffset = 0;
};

}  // namespace

int64_t LocalDateTimeToUnix(TDateTime dt) {
  DateTimeParts p = DecodeDateTime(dt);
  thread_local TLocalHourCache cache;
  thread_local bool zoneRead = false;
  const char* zone = std::getenv("TZ");
  if (!zoneRead || cache.ZoneSet != (zone != nullptr) || (zone && cache.Zone != zone)) {
    tzset();
    zoneRead = true;
    cache = TLocalHourCache();
    cache.ZoneSet = zone != nullptr;
    if (zone) cache.Zone = zone;
  }
  const int64_t days = DaysFromCivil(p.year, p.month, p.day);
  const int64_t hour = days * 24 + p.hour;
  const int64_t naive = hour * 3600 + p.minute * 60 + p.second;
  const size_t slot = static_cast<size_t>(hour) & (TLocalHourCache::kSlots - 1);
  if (cache.Valid[slot] && cache.Hour[slot] == hour) return naive - cache.Offset[slot];
  // The local fields counted as if UTC, in seconds since 1970.
  const int64_t base = DaysFromCivil(1970, 1, 1) * 86400;
  const int64_t first = MakeLocal(hour * 3600 - base, cache.LastOffset);
  const int64_t last = MakeLocal(hour * 3600 + 3599 - base, cache.LastOffset);
  if (hour * 3600 - first == hour * 3600 + 3599 - last) {
    cache.Valid[slot] = true;
    cache.Hour[slot] = hour;
    cache.Offset[slot] = hour * 3600 - first;
    return naive - cache.Offset[slot];
  }
  return MakeLocal(naive - base, cache.LastOffset);
}

TDateTime RoundToSecond(TDateTime dt) { return std::round(dt * kSecondsPerDay) / kSecondsPerDay; }

// Milliseconds are dropped, so 12:00:00.999 prints as 12:00:00.
std::string FormatIsoDateTime(TDateTime dt) {
  DateTimeParts p = DecodeDateTime(dt);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", p.year, p.month, p.day, p.hour,
                p.minute, p.second);
  return buf;
}

}  // namespace corvana
