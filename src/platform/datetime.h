#pragma once
// Local date-times as the program holds them: days since 30 December 1899 (the fraction is the
// time of day). Conversions to and from the system clock go through the C library's local time,
// so TZ is honoured.
#include <cstdint>
#include <ctime>
#include <string>

namespace corvana {

using TDateTime = double;

constexpr double kSecondsPerDay = 86400.0;
constexpr double kMSecsPerDay = 86400000.0;
// Days between 30 December 1899 and 1 January 1970.
constexpr double kUnixEpochDays = 25569.0;

struct DateTimeParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, msec = 0;
  int dayOfWeek = 0;  // 0 = Sunday
};

// Whole calendar fields to a date-time; false when a field is out of range.
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec,
                       TDateTime& out);
TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                         int msec = 0);
DateTimeParts DecodeDateTime(TDateTime dt);

// Seconds since 1970 (UTC) to a local date-time, through localtime_r.
TDateTime UnixToLocalDateTime(int64_t unixSeconds);
// A local date-time to seconds since 1970 (UTC), through mktime; whole seconds (msec dropped).
int64_t LocalDateTimeToUnix(TDateTime dt);

// Rounds a date-time to the nearest second.
TDateTime RoundToSecond(TDateTime dt);

// "YYYY-MM-DDTHH:MM:SS" of a local date-time (for tools and logs).
std::string FormatIsoDateTime(TDateTime dt);

}  // namespace corvana
