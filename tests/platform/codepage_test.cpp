/*
 * Pins the code page, date and path helpers to fixed expected values, mostly by converting one way
 * and back. The first date tests and the path tests need no set-up, but the local time tests
 * depend on the process-wide TZ variable. The zone test changes that variable, so it must put it
 * back before it ends.
 */
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <string>

using namespace corvana;

TEST(CodePage, AnsiToUtf8AndBack) {
  EXPECT_EQ(AnsiToUtf8("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(Utf8ToAnsi("caf\xC3\xA9 \xE2\x82\xAC"), "caf\xE9 \x80");
  // U+4E2D has no code in the ANSI page, so it becomes a single '?', while U+00E9 fits and becomes
  // E9.
  EXPECT_EQ(Utf16ToAnsi(u"A\u00E9\u4E2D"), "A\xE9?");
  EXPECT_EQ(CodePageToUtf8("\xC0", 1251), "\xD0\x90");
  // Undefined bytes keep their value, so nothing is lost on the way to a file name.
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8("\x81\x8D")), "\x81\x8D");
}

TEST(DateTime, EncodeDecodeRoundTrip) {
  TDateTime dt = EncodeDateTime(2001, 2, 28, 23, 59, 58, 120);
  DateTimeParts p = DecodeDateTime(dt);
  EXPECT_EQ(p.year, 2001);
  EXPECT_EQ(p.month, 2);
  EXPECT_EQ(p.day, 28);
  EXPECT_EQ(p.hour, 23);
  EXPECT_EQ(p.minute, 59);
  EXPECT_EQ(p.second, 58);
  EXPECT_EQ(p.msec, 120);
  EXPECT_EQ(p.dayOfWeek, 3);  // Wednesday
  // Day 0 is 30 December 1899; dates are counted in days from there, with the time as the
  // fraction.
  EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 30), 0.0);
  EXPECT_DOUBLE_EQ(EncodeDateTime(1970, 1, 1), kUnixEpochDays);
  TDateTime bad = 7;
  EXPECT_FALSE(TryEncodeDateTime(2001, 2, 29, 0, 0, 0, 0, bad));
}

TEST(DateTime, LocalTimeFollowsTZ) {
  // The tests run with TZ=UTC.
  EXPECT_DOUBLE_EQ(UnixToLocalDateTime(86400), kUnixEpochDays + 1);
  EXPECT_EQ(LocalDateTimeToUnix(kUnixEpochDays + 1), 86400);
  EXPECT_EQ(FormatIsoDateTime(EncodeDateTime(2004, 5, 6, 7, 8, 9)), "2004-05-06T07:08:09");
}

TEST(Paths, Delimiters) {
  EXPECT_EQ(ToNativePath("a\\b\\c.eml"), "a/b/c.eml");
  EXPECT_EQ(ExtractFileName("C:\\x\\y.dbx"), "y.dbx");
  EXPECT_EQ(ExtractFilePath("C:\\x\\y.dbx"), "C:\\x\\");
  // The dot belongs to the folder "a.b", so the file name "c" has no extension.
  EXPECT_EQ(ExtractFileExt("a.b\\c"), "");
  EXPECT_EQ(ExtractFileExt("a\\c.EML"), ".EML");
  EXPECT_EQ(IncludeTrailingDelimiter("C:\\x"), "C:\\x\\");
  EXPECT_EQ(IncludeTrailingDelimiter("/x"), "/x/");
}

TEST(DateTime, LocalToUnixAgreesWithTheCLibraryAcrossZoneChanges) {
  // Conversions are looked up once per local hour; every minute of the years around zone
  // changes (hourly, half-hourly and at odd minutes) must give what mktime gives.
  const char* saved = std::getenv("TZ");
  // Copied because setenv may invalidate the text getenv points to; afterwards saved only tells
  // whether TZ was set.
  const std::string old = saved ? saved : "";
  for (const char* zone : {"Europe/Berlin", "Australia/Lord_Howe", "America/St_Johns", "UTC"}) {
    struct stat st {};
    if (std::string(zone) != "UTC" &&
        ::stat(("/usr/share/zoneinfo/" + std::string(zone)).c_str(), &st) != 0)
      continue;
    setenv("TZ", zone, 1);
    tzset();
    // A step of 433 seconds shares no factor with 3600, so the samples drift across the whole hour
    // instead of hitting the same minutes.
    for (int64_t t = 1230768000; t < 1293840000; t += 7 * 60 + 13) {  // 2009 and 2010
      TDateTime local = UnixToLocalDateTime(t);
      DateTimeParts p = DecodeDateTime(local);
      struct tm tmv {};
      tmv.tm_year = p.year - 1900;
      tmv.tm_mon = p.month - 1;
      tmv.tm_mday = p.day;
      tmv.tm_hour = p.hour;
      tmv.tm_min = p.minute;
      tmv.tm_sec = p.second;
      tmv.tm_isdst = -1;
      // The comparison is with mktime rather than t, because a local hour repeated when clocks go
      // back stands for two instants.
      ASSERT_EQ(LocalDateTimeToUnix(local), static_cast<int64_t>(mktime(&tmv)))
          << zone << " " << FormatIsoDateTime(local);
    }
  }
  if (saved) setenv("TZ", old.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  // An offset remembered from the last zone would show up here.
  EXPECT_EQ(LocalDateTimeToUnix(kUnixEpochDays + 1), 86400);
}
