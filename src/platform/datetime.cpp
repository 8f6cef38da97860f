#include "platform/datetime.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace corvana {
namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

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

const int64_t kDelta = DaysFromCivil(1899, 12, 30);

}  // namespace

bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec,
                       TDateTime& out) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59 || msec < 0 || msec > 999)
    return false;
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
  if (!localtime_r(&t, &tmv)) return kUnixEpochDays + unixSeconds / kSecondsPerDay;
  TDateTime dt = 0;
  TryEncodeDateTime(tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min,
                    tmv.tm_sec > 59 ? 59 : tmv.tm_sec, 0, dt);
  return dt;
}

namespace {

int64_t MakeLocal(int year, int month, int day, int hour, int minute, int second) {
  struct tm tmv {};
  tmv.tm_year = year - 1900;
  tmv.tm_mon = month - 1;
  tmv.tm_mday = day;
  tmv.tm_hour = hour;
  tmv.tm_min = minute;
  tmv.tm_sec = second;
  tmv.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&tmv));
}

// The offset of local time from UTC is the same through most hours: it is looked up once per
// hour (the C library reads the zone file again at each conversion otherwise). An hour in which
// the offset changes is converted second by second.
struct TLocalHourCache {
  static constexpr size_t kSlots = 64;
  std::string Zone;
  bool ZoneSet = false;
  bool Valid[kSlots] = {};
  int64_t Hour[kSlots] = {};
  int64_t Offset[kSlots] = {};
};

}  // namespace

int64_t LocalDateTimeToUnix(TDateTime dt) {
  DateTimeParts p = DecodeDateTime(dt);
  thread_local TLocalHourCache cache;
  const char* zone = std::getenv("TZ");
  if (cache.ZoneSet != (zone != nullptr) || (zone && cache.Zone != zone)) {
    cache = TLocalHourCache();
    cache.ZoneSet = zone != nullptr;
    if (zone) cache.Zone = zone;
  }
  const int64_t days = DaysFromCivil(p.year, p.month, p.day);
  const int64_t hour = days * 24 + p.hour;
  const int64_t naive = hour * 3600 + p.minute * 60 + p.second;
  const size_t slot = static_cast<size_t>(hour) & (TLocalHourCache::kSlots - 1);
  if (cache.Valid[slot] && cache.Hour[slot] == hour) return naive - cache.Offset[slot];
  const int64_t first = MakeLocal(p.year, p.month, p.day, p.hour, 0, 0);
  const int64_t last = MakeLocal(p.year, p.month, p.day, p.hour, 59, 59);
  if (first != -1 && last != -1 && hour * 3600 - first == hour * 3600 + 3599 - last) {
    cache.Valid[slot] = true;
    cache.Hour[slot] = hour;
    cache.Offset[slot] = hour * 3600 - first;
    return naive - cache.Offset[slot];
  }
  return MakeLocal(p.year, p.month, p.day, p.hour, p.minute, p.second);
}

TDateTime RoundToSecond(TDateTime dt) { return std::round(dt * kSecondsPerDay) / kSecondsPerDay; }

std::string FormatIsoDateTime(TDateTime dt) {
  DateTimeParts p = DecodeDateTime(dt);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", p.year, p.month, p.day, p.hour,
                p.minute, p.second);
  return buf;
}

}  // namespace corvana
