#include "platform/datetime.h"

#include <cmath>
#include <cstdio>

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

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int msec) {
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
  int y400 = static_cast<int>(d / 146097); d %= 146097;
  int y100 = static_cast<int>(d / 36524); if (y100 == 4) y100 = 3; d -= y100 * 36524LL;
  int y4 = static_cast<int>(d / 1461); d %= 1461;
  int y1 = static_cast<int>(d / 365); if (y1 == 4) y1 = 3; d -= y1 * 365LL;
  p.year = y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1;
  p.month = 1;
  while (d >= DaysInMonth(p.year, p.month)) { d -= DaysInMonth(p.year, p.month); ++p.month; }
  p.day = static_cast<int>(d) + 1;
  p.dayOfWeek = static_cast<int>((n % 7 + 7) % 7);  // 0001-01-01 was a Monday: n=1 -> 1
  p.hour = static_cast<int>(ms / 3600000); ms %= 3600000;
  p.minute = static_cast<int>(ms / 60000); ms %= 60000;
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

int64_t LocalDateTimeToUnix(TDateTime dt) {
  DateTimeParts p = DecodeDateTime(dt);
  struct tm tmv {};
  tmv.tm_year = p.year - 1900;
  tmv.tm_mon = p.month - 1;
  tmv.tm_mday = p.day;
  tmv.tm_hour = p.hour;
  tmv.tm_min = p.minute;
  tmv.tm_sec = p.second;
  tmv.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&tmv));
}

TDateTime RoundToSecond(TDateTime dt) {
  return std::round(dt * kSecondsPerDay) / kSecondsPerDay;
}

std::string FormatIsoDateTime(TDateTime dt) {
  DateTimeParts p = DecodeDateTime(dt);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", p.year, p.month, p.day, p.hour,
                p.minute, p.second);
  return buf;
}

}  // namespace corvana
