#include "shell/settings.h"
#include "platform/text.h"

#include <langinfo.h>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "platform/fsio.h"
#include "platform/inifile.h"
#include "platform/paths.h"
#include "shell/runparams.h"

namespace corvana {
namespace {

// Sections and keys of the file.
constexpr char kStart[] = "Start";
constexpr char kSettings[] = "Settings";
// LoadSettings and SaveSettings both use these section names; changing one cuts off the values
// already stored under it.
constexpr char kNews[] = "ZIRuvuve";

bool StartsWithText(std::string_view s, size_t at, std::string_view what) {
  return !what.empty() && at + what.size() <= s.size() &&
         SameTextAscii(s.substr(at, what.size()), what);
}

TDateTime CurrentTime() { return UnixToLocalDateTime(static_cast<int64_t>(std::time(nullptr))); }

// Widens with leading zeros but never cuts: Pad(5, 2) is "05", Pad(123, 2) is "123".
std::string Pad(int value, int width) {
  std::string s = std::to_string(value);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}

// The result is at least 1, so the loop in FormatPattern moves on with every field. The caller
// must pass an index inside the text.
size_t RunLength(std::string_view f, size_t i) {
  size_t n = 1;
  while (i + n < f.size() && LowerAscii(f[i + n]) == LowerAscii(f[i])) ++n;
  return n;
}

bool HasAmPm(std::string_view format) {
  for (size_t i = 0; i < format.size(); ++i)
    if (StartsWithText(format, i, "ampm") || StartsWithText(format, i, "am/pm")) return true;
  return false;
}

// One pattern (a date or a time pattern) filled with the fields of a date-time.
std::string FormatPattern(std::string_view f, const DateTimeParts& p, bool datePattern,
                          const TFormatSettings& fs) {
  std::string out;
  // One marker anywhere in the pattern switches its hour fields to the 12-hour clock, even those
  // standing before it.
  bool twelve = HasAmPm(f);
  size_t i = 0;
  while (i < f.size()) {
    char c = LowerAscii(f[i]);
    if (f[i] == '"' || f[i] == '\'') {  // quoted literal text
      size_t end = f.find(f[i], i + 1);
      // An unclosed quote takes the rest of the pattern; i then lands past the end and the loop
      // stops.
      if (end == std::string_view::npos) end = f.size();
      out.append(f.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    // The markers are tested before the single letters, because the 'm' in them would otherwise be
    // written as a month or minute.
    if (StartsWithText(f, i, "ampm")) {
      out += p.hour < 12 ? fs.TimeAMString : fs.TimePMString;
      i += 4;
      continue;
    }
    if (StartsWithText(f, i, "am/pm")) {
      out += p.hour < 12 ? "am" : "pm";
      i += 5;
      continue;
    }
    size_t n = RunLength(f, i);
    switch (c) {
      case 'd': out += Pad(p.day, n >= 2 ? 2 : 1); break;
      case 'm':
        // The letter m is a month in a date pattern and a minute in a time pattern; n is a minute
        // in both.
        if (datePattern) out += Pad(p.month, n >= 2 ? 2 : 1);
        else out += Pad(p.minute, n >= 2 ? 2 : 1);
        break;
      // Three or more letters give four digits, fewer give two: 2005 becomes "2005" for "yyyy" and
      // "05" for "yy".
      case 'y': out += n >= 3 ? Pad(p.year, 4) : Pad(p.year % 100, 2); break;
      case 'h': {
        int h = p.hour;
        // Hours 0 and 12 both show as 12, and 13 shows as 1.
        if (twelve) h = h % 12 == 0 ? 12 : h % 12;
        out += Pad(h, n >= 2 ? 2 : 1);
        break;
      }
      case 'n': out += Pad(p.minute, n >= 2 ? 2 : 1); break;
      case 's': out += Pad(p.second, n >= 2 ? 2 : 1); break;
      case 'z': out += Pad(p.msec, 3); break;
      // '/' and ':' stand for the configured separators, once for each character of the run:
      // "dd/MM" with the separator '.' gives "05.03".
      case '/': out.append(n, fs.DateSeparator); break;
      case ':': out.append(n, fs.TimeSeparator); break;
      default: out.append(f.substr(i, n)); break;
    }
    i += n;
  }
  return out;
}

// Digits at S[i] (after blanks): up to 9 of them.
bool ScanNumber(std::string_view s, size_t& i, int& value, int& digits) {
  while (i < s.size() && IsSpaceOrTab(s[i])) ++i;
  value = 0;
  digits = 0;
  // Nine digits are at most 999999999, which fits an int. A tenth digit stays unread, so the
  // caller's next step meets it where a separator or the end should be.
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && digits < 9) {
    value = value * 10 + (s[i] - '0');
    ++i;
    ++digits;
  }
  return digits > 0;
}

// Blanks are skipped even when c is not found, so i can move on failure; a caller that needs the
// old position has to save it.
bool ScanChar(std::string_view s, size_t& i, char c) {
  while (i < s.size() && IsSpaceOrTab(s[i])) ++i;
  if (i < s.size() && s[i] == c) {
    ++i;
    return true;
  }
  return false;
}

enum class TDateOrder { doMDY, doDMY, doYMD };

// The first d, m or y decides the order: "dd.MM.yyyy" gives doDMY. A pattern with none of them
// counts as month first.
TDateOrder OrderOf(std::string_view format) {
  for (char c : format) {
    c = LowerAscii(c);
    if (c == 'd') return TDateOrder::doDMY;
    if (c == 'm') return TDateOrder::doMDY;
    if (c == 'y') return TDateOrder::doYMD;
  }
  return TDateOrder::doMDY;
}

bool ScanDate(std::string_view s, size_t& i, TDateTime& date, const TFormatSettings& fs,
              TDateTime now) {
  int n[3], digits[3];
  int count = 0;
  size_t at = i;
  if (!ScanNumber(s, at, n[0], digits[0])) return false;
  count = 1;
  while (count < 3) {
    size_t save = at;
    if (!ScanChar(s, at, fs.DateSeparator)) break;
    if (!ScanNumber(s, at, n[count], digits[count])) {
      at = save;
      break;
    }
    ++count;
  }
  if (count < 2) return false;
  int year, month, day, yearDigits;
  DateTimeParts today = DecodeDateTime(now);
  TDateOrder order = OrderOf(fs.ShortDateFormat);
  if (count == 2) {  // day and month of the current year
    year = today.year;
    yearDigits = 4;
    if (order == TDateOrder::doDMY) {
      day = n[0];
      month = n[1];
    } else {
      month = n[0];
      day = n[1];
    }
  } else {
    switch (order) {
      case TDateOrder::doMDY:
        month = n[0];
        day = n[1];
        year = n[2];
        yearDigits = digits[2];
        break;
      case TDateOrder::doDMY:
        day = n[0];
        month = n[1];
        year = n[2];
        yearDigits = digits[2];
        break;
      default:
        year = n[0];
        month = n[1];
        day = n[2];
        yearDigits = digits[0];
        break;
    }
  }
  if (yearDigits <= 2) {
    int base = today.year - 50;
    year += base / 100 * 100;
    if (year < base) year += 100;
  }
  if (!TryEncodeDateTime(year, month, day, 0, 0, 0, 0, date)) return false;
  i = at;
  return true;
}

bool ScanAmPm(std::string_view s, size_t& i, const TFormatSettings& fs, int& ampm) {
  while (i < s.size() && IsSpaceOrTab(s[i])) ++i;
  for (const auto& [text, kind] : {std::pair<std::string_view, int>{fs.TimeAMString, 1},
                                   {fs.TimePMString, 2},
                                   {"AM", 1},
                                   {"PM", 2}}) {
    if (StartsWithText(s, i, text)) {
      i += text.size();
      ampm = kind;
      return true;
    }
  }
  return false;
}

bool ScanTime(std::string_view s, size_t& i, TDateTime& time, const TFormatSettings& fs) {
  int ampm = 0;
  size_t at = i;
  ScanAmPm(s, at, fs, ampm);  // "PM 10:00" is read too
  int h, m = 0, sec = 0, ms = 0, d;
  if (!ScanNumber(s, at, h, d)) return false;
  if (ScanChar(s, at, fs.TimeSeparator)) {
    if (!ScanNumber(s, at, m, d)) return false;
    if (ScanChar(s, at, fs.TimeSeparator)) {
      if (!ScanNumber(s, at, sec, d)) return false;
      if (ScanChar(s, at, fs.DecimalSeparator)) {
        if (!ScanNumber(s, at, ms, d) || d > 3) return false;
        while (d < 3) {
          ms *= 10;
          ++d;
        }
      }
    }
  } else if (ampm == 0) {
    size_t probe = at;
    if (!ScanAmPm(s, probe, fs, ampm)) return false;  // an hour alone needs AM or PM
  }
  if (ampm == 0) ScanAmPm(s, at, fs, ampm);
  if (ampm != 0) {
    if (h > 12 || h == 0) return false;
    if (ampm == 1 && h == 12) h = 0;
    if (ampm == 2 && h < 12) h += 12;
  }
  if (h > 23 || m > 59 || sec > 59) return false;
  time = (h * 3600000.0 + m * 60000.0 + sec * 1000.0 + ms) / kMSecsPerDay;
  i = at;
  return true;
}

bool AtEnd(std::string_view s, size_t i) {
  while (i < s.size() && IsSpaceOrTab(s[i])) ++i;
  return i == s.size();
}

// strftime conversions of the locale to the patterns above.
std::string PatternFromStrftime(const char* fmt, char& separator) {
  std::string out;
  separator = 0;
  for (const char* p = fmt; p && *p; ++p) {
    if (*p != '%') {
      if (!separator && *p != ' ') separator = *p;
      out += *p;
      continue;
    }
    ++p;
    if (*p == 'E' || *p == 'O') ++p;
    if (!*p) break;
    switch (*p) {
      case 'd': out += "dd"; break;
      case 'e': out += "d"; break;
      case 'm':
      case 'b':
      case 'B':
      case 'h': out += "MM"; break;
      case 'y':
      case 'Y':
      case 'G': out += "yyyy"; break;
      case 'D':
        out += "MM/dd/yyyy";
        if (!separator) separator = '/';
        break;
      case 'F':
        out += "yyyy-MM-dd";
        if (!separator) separator = '-';
        break;
      case 'H':
      case 'I': out += "hh"; break;
      case 'k':
      case 'l': out += "h"; break;
      case 'M': out += "nn"; break;
      case 'S': out += "ss"; break;
      case 'p':
      case 'P': out += "AMPM"; break;
      case 'T':
        out += "hh:nn:ss";
        if (!separator) separator = ':';
        break;
      case 'R':
        out += "hh:nn";
        if (!separator) separator = ':';
        break;
      case 'r':
        out += "hh:nn:ss AMPM";
        if (!separator) separator = ':';
        break;
      case 'a':
      case 'A': break;  // week-day names are not written
      default: break;
    }
  }
  // Separators in the pattern are the literal characters; '/' and ':' stand for them.
  std::string trimmed = out;
  while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == ',')) trimmed.pop_back();
  while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == ','))
    trimmed.erase(trimmed.begin());
  return trimmed;
}

}  // namespace

// Reads the C library's current locale, which is "C" until setlocale has been called. Whatever the
// locale does not supply in usable form keeps its default.
TFormatSettings TFormatSettings::FromLocale() {
  TFormatSettings fs;
  const char* radix = nl_langinfo(RADIXCHAR);
  // DecimalSeparator is compared with single characters, so a radix of several bytes is not taken
  // over.
  if (radix && radix[0] && !radix[1]) fs.DecimalSeparator = radix[0];
  char sep = 0;
  std::string date = PatternFromStrftime(nl_langinfo(D_FMT), sep);
  // Pattern and separator are replaced together or not at all. A locale format like "%d %b %Y" has
  // only blanks between its fields, yields no separator and leaves the defaults in place.
  if (!date.empty() && sep) {
    fs.ShortDateFormat = date;
    fs.DateSeparator = sep;
  }
  std::string time = PatternFromStrftime(nl_langinfo(T_FMT), sep);
  if (!time.empty() && sep) {
    fs.LongTimeFormat = time;
    fs.TimeSeparator = sep;
  }
  const char* am = nl_langinfo(AM_STR);
  const char* pm = nl_langinfo(PM_STR);
  // Many 24-hour locales have empty markers; the pair is taken only when both have text.
  if (am && *am && pm && *pm) {
    fs.TimeAMString = am;
    fs.TimePMString = pm;
  }
  return fs;
}

std::string FloatToStr(double value, const TFormatSettings& fs) {
  // TryStrToFloat refuses these words, so a ratio saved as one of them loads as the default 1.0.
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15G", value);
  std::string s = buf;
  // "1.5E+20" -> "1.5E20", "1E-07" -> "1E-7", as the program's own conversion writes them.
  size_t e = s.find('E');
  // Without an 'E', e is npos and the whole text is the mantissa. Only the mantissa can hold the
  // decimal point that is replaced below.
  std::string mantissa = s.substr(0, e), exponent;
  if (e != std::string::npos) {
    std::string x = s.substr(e + 1);
    bool neg = !x.empty() && x[0] == '-';
    if (!x.empty() && (x[0] == '-' || x[0] == '+')) x.erase(0, 1);
    while (x.size() > 1 && x[0] == '0') x.erase(0, 1);
    exponent = std::string("E") + (neg ? "-" : "") + x;
  }
  for (char& c : mantissa)
    if (c == '.') c = fs.DecimalSeparator;
  return mantissa + exponent;
}

bool TryStrToFloat(std::string_view text, double& value, const TFormatSettings& fs) {
  size_t b = 0, e = text.size();
  while (b < e && IsSpaceOrTab(text[b])) ++b;
  while (e > b && IsSpaceOrTab(text[e - 1])) --e;
  std::string_view t = text.substr(b, e - b);
  std::string norm, whole, fraction;
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    if (t[i] == '-') norm += '-';
    ++i;
  }
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') whole += t[i++];
  if (i < t.size() && t[i] == fs.DecimalSeparator) {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') fraction += t[i++];
  }
  if (whole.empty() && fraction.empty()) return false;
  norm += (whole.empty() ? "0" : whole) + "." + (fraction.empty() ? "0" : fraction);
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    norm += 'e';
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) norm += t[i++];
    size_t expDigits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      norm += t[i++];
      ++expDigits;
    }
    if (expDigits == 0) return false;
  }
  if (i != t.size()) return false;
  double v = 0;
  auto [ptr, ec] = std::from_chars(norm.data(), norm.data() + norm.size(), v);
  if (ec != std::errc() || ptr != norm.data() + norm.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs) {
  // The range of dates the program can show: years 1 to 9999.
  if (!std::isfinite(value) || value < -693593.0 || value >= 2958466.0) return "";
  DateTimeParts p = DecodeDateTime(value);
  std::string s = FormatPattern(fs.ShortDateFormat, p, true, fs);
  if (p.hour || p.minute || p.second || p.msec)
    s += " " + FormatPattern(fs.LongTimeFormat, p, false, fs);
  return s;
}

// Tries a date alone, then a date with a time, then a time alone, and accepts a form only if it
// uses the whole text. value is unchanged on failure. A now of 0 means the current time, which
// supplies a missing year and places short ones.
bool TryStrToDateTime(std::string_view text, TDateTime& value, const TFormatSettings& fs,
                      TDateTime now) {
  if (now == 0) now = CurrentTime();
  size_t i = 0;
  TDateTime date = 0, time = 0;
  if (ScanDate(text, i, date, fs, now)) {
    if (AtEnd(text, i)) {
      value = date;
      return true;
    }
    if (ScanTime(text, i, time, fs) && AtEnd(text, i)) {
      // In a negative date-time the fraction still counts forward from midnight, so it is
      // subtracted: day -1 at 06:00 is -1.25, not -0.75.
      value = date < 0 ? date - time : date + time;
      return true;
    }
  }
  // ScanDate may have moved i before the rest failed, so the time-only attempt starts over.
  i = 0;
  if (ScanTime(text, i, time, fs) && AtEnd(text, i)) {
    value = time;
    return true;
  }
  return false;
}

// --- Load and save ----------------------------------------------------------------------------

void LoadSettings(const std::string& fileName, TSettings& s, const TSettingsLoadContext& ctx) {
  TIniFile ini(fileName);
  auto exists =
      ctx.FileExists ? ctx.FileExists : [](const std::string& f) { return FileExists(f); };
  const TDateTime now = ctx.Now != 0 ? ctx.Now : CurrentTime();

  // 1. Where the last run ended.
  s.StartIdentity = ini.ReadInteger(kStart, "Identity", -1);
  if (s.StartIdentity == -1) {
    s.StartFolderFile = ini.ReadString(kStart, "FolderFile", "");
    s.StartMessageFile = ini.ReadString(kStart, "MessageFile", "");
    bool named = (!s.StartFolderFile.empty() && exists(s.StartFolderFile)) ||
                 (!s.StartMessageFile.empty() && exists(s.StartMessageFile));
    if (!named)
      s.StartIdentity =
          ctx.Identities ? ctx.Identities->IndexOfId(ctx.Identities->DefaultUserId()) : -1;
  }

  // The grid's column layouts, by folder kind.
  s.ColumnLayouts.clear();
  for (const std::string& kind : ini.ReadSection("Columns"))
    s.ColumnLayouts[kind] = ini.ReadString("Columns", kind, "");

  // 2. Window placement.
  int32_t left = ini.ReadInteger(kStart, "WindowLeft", ctx.DefaultLeft);
  int32_t top = ini.ReadInteger(kStart, "WindowTop", ctx.DefaultTop);
  s.WindowLeft = std::min<int32_t>(ctx.DesktopWidth - 20, std::max<int32_t>(0, left));
  s.WindowTop = std::min<int32_t>(ctx.DesktopHeight - 20, std::max<int32_t>(0, top));
  s.WindowWidth = ini.ReadInteger(kStart, "WindowWidth", 760);
  s.WindowHeight = ini.ReadInteger(kStart, "WindowHeight", 550);
  s.KeepWindowPosition =
      ini.ValueExists(kStart, "WindowLeft") && ini.ValueExists(kStart, "WindowTop");
  s.WindowState = ini.ReadInteger(kStart, "WindowState", 0);

  // 3. The profile set, checked against the sets there are.
  if (s.CurrentProfileSet.empty())
    s.CurrentProfileSet = ini.ReadString(kSettings, "ActualFolderProfileSet", kDefaultProfileSet);
  if (!ctx.ProfileSets.empty() &&
      std::none_of(ctx.ProfileSets.begin(), ctx.ProfileSets.end(),
                   [&](const std::string& n) { return SameTextAscii(n, s.CurrentProfileSet); }))
    s.CurrentProfileSet = ctx.ProfileSets.front();

  // 4. Panels.
  double ratio;
  s.TobBottomRatio = 1.0f;
  if (TryStrToFloat(ini.ReadString(kStart, "TobBottomRatio", ""), ratio, ctx.Format) &&
      std::fabs(ratio) <= std::numeric_limits<float>::max())
    s.TobBottomRatio = static_cast<float>(ratio);
  s.TreeViewWidth = ini.ReadInteger(kStart, "TreeViewWidth", 200);

  // 5. Options.
  s.UseBuiltInViewer = ini.ReadBool(kSettings, "UseBuiltInViewer", true);
  s.ShowMailView = ini.ReadBool(kSettings, "ShowMailView", false);
  s.AskBeforeOpeningWithShell = ini.ReadBool(kSettings, "AskBeforeOpeningWithShell", true);
  s.CheckOpenInterval = ini.ReadInteger(kSettings, "CheckOpenInterval", 3);
  s.ViewFoldersDefaultProfiles = ini.ReadBool(kSettings, "ViewFoldersDefaultProfiles", true);
  s.LastRootPath = ini.ReadString(kSettings, "LastRootPath", "");
  s.MinimizeToTray = ini.ReadBool(kSettings, "MinimizeToTray", false);
  s.BuildIndexWithImages = ini.ReadBool(kSettings, "BuildIndexWithImages", false);
  s.AutoRebuildIndex = ini.ReadBool(kSettings, "AutoRebuildIndex", true);
  s.FolderScanAtStartup = ini.ReadBool(kSettings, "FolderScanAtStartup", true);
  s.ShowZIRuvuve = ini.ReadBool(kSettings, "ShowZIRuvuve", true);
  s.FuzzySearch = ini.ReadBool(kSettings, "FuzzySearch", true);
  s.SearchAllTrue = ini.ReadBool(kSettings, "SearchAllTrue", true);
  s.ShowDisplayNames = ini.ReadBool(kSettings, "ShowDisplayNames", false);

  // 6. The news panel's last check, read only while the panel is on.
  s.NewsCheckDue = false;
  if (s.ShowZIRuvuve) {
    TDateTime last;
    s.LastCheck =
        TryStrToDateTime(ini.ReadString(kNews, "LastCheck", ""), last, ctx.Format, now) ? last : 0;
    s.NewsCheckDue = now - s.LastCheck > 7;
  }

  // 7. Discussions and fonts.
  s.OrganizeInDiscussions = ini.ReadBool(kSettings, "OrganizeInDiscussions", true);
  s.RecreateMissingMessages = ini.ReadBool(kSettings, "RecreateMissingMessages", true);
  s.Charset = static_cast<uint8_t>(ini.ReadInteger(kSettings, "Charset", 1) & 0xFF);
}

void SaveSettings(const std::string& fileName, const TSettings& s, const TSettingsSaveState& state,
                  const TFormatSettings& format) {
  TIniFile ini(fileName);
  ini.BeginUpdate();
  try {
    const std::string firstMessageFile =
        state.MessageSourceFiles.empty() ? "" : state.MessageSourceFiles.front();
    // 1. The identity in the chooser, else the folder list shown.
    if (state.IdentityIndex >= 0 && !state.IdentityText.empty()) {
      ini.WriteString(kStart, "FolderFile", state.FolderSourceFile);
      ini.WriteString(kStart, "MessageFile", firstMessageFile);
      ini.WriteInteger(kStart, "Identity", state.IdentityIndex);
    } else {
      ini.WriteString(kStart, "FolderFile", state.FolderTreeVisible ? state.FolderSourceFile : "");
      ini.WriteString(kStart, "MessageFile", firstMessageFile);
      ini.WriteInteger(kStart, "Identity", -1);
    }
    // 2. The last open message source wins.
    if (!state.MessageSourceFiles.empty())
      ini.WriteString(kStart, "MessageFile", state.MessageSourceFiles.back());
    // 3. Window and panels.
    ini.WriteInteger(kStart, "WindowState", s.WindowState);
    ini.WriteInteger(kStart, "WindowLeft", s.WindowLeft);
    ini.WriteInteger(kStart, "WindowTop", s.WindowTop);
    ini.WriteInteger(kStart, "WindowWidth", s.WindowWidth);
    ini.WriteInteger(kStart, "WindowHeight", s.WindowHeight);
    ini.WriteString(kStart, "TobBottomRatio", FloatToStr(s.TobBottomRatio, format));
    ini.WriteInteger(kStart, "TreeViewWidth", s.TreeViewWidth);
    // 4. Options.
    ini.WriteBool(kSettings, "UseBuiltInViewer", s.UseBuiltInViewer);
    ini.WriteString(kSettings, "ActualFolderProfileSet", s.CurrentProfileSet);
    ini.WriteBool(kSettings, "ShowMailView", s.ShowMailView);
    ini.WriteBool(kSettings, "AskBeforeOpeningWithShell", s.AskBeforeOpeningWithShell);
    ini.WriteInteger(kSettings, "CheckOpenInterval", s.CheckOpenInterval);
    ini.WriteBool(kSettings, "ViewFoldersDefaultProfiles", s.ViewFoldersDefaultProfiles);
    ini.WriteString(kSettings, "LastRootPath", s.LastRootPath);
    ini.WriteBool(kSettings, "MinimizeToTray", s.MinimizeToTray);
    ini.WriteBool(kSettings, "BuildIndexWithImages", s.BuildIndexWithImages);
    ini.WriteBool(kSettings, "AutoRebuildIndex", s.AutoRebuildIndex);
    ini.WriteBool(kSettings, "FolderScanAtStartup", s.FolderScanAtStartup);
    ini.WriteBool(kSettings, "ShowZIRuvuve", s.ShowZIRuvuve);
    // 5. The news panel's last check; a zero date is never written.
    if (s.LastCheck != 0) {
      std::string text = DateTimeToStr(s.LastCheck, format);
      if (!text.empty()) ini.WriteString(kNews, "LastCheck", text);
    }
    // 6. Filter, list and fonts.
    ini.WriteBool(kSettings, "FuzzySearch", s.FuzzySearch);
    ini.WriteBool(kSettings, "SearchAllTrue", s.SearchAllTrue);
    ini.WriteBool(kSettings, "ShowDisplayNames", s.ShowDisplayNames);
    ini.WriteBool(kSettings, "OrganizeInDiscussions", s.OrganizeInDiscussions);
    ini.WriteBool(kSettings, "RecreateMissingMessages", s.RecreateMissingMessages);
    ini.WriteInteger(kSettings, "Charset", s.Charset);
    // 7. The grid's column layouts.
    for (const auto& [kind, layout] : s.ColumnLayouts)
      if (!kind.empty() && !layout.empty()) ini.WriteString("Columns", kind, layout);
    ini.EndUpdate();
  } catch (...) {
    ini.DiscardUpdate();
    throw;
  }
}

std::string SettingsFileName(const std::string& programPath, const std::string& dataFolder) {
  std::string name = ExtractFileName(programPath);
  std::string ext = ExtractFileExt(name);
  name = name.substr(0, name.size() - ext.size()) + ".ini";
  std::string folder =
      dataFolder.empty() ? ExtractFilePath(programPath) : IncludeTrailingDelimiter(dataFolder);
  return folder + name;
}

std::string ChooseRegistryFile(const TCommandLine& line, const TEnvLookup& env) {
  return ChooseRegistryFile(line.RegistryFile, env);
}

TDriveMappings DriveMappingsFromParams(const TCommandLine& line) {
  return ParseDriveMappings(line.Drives);
}

TIdentitySource IdentitySourceFromParams(const TCommandLine& line, const TEnvLookup& env) {
  TIdentitySource source;
  source.RegistryFile = ChooseRegistryFile(line, env);
  source.Drives = DriveMappingsFromParams(line);
  source.Environment = env;
  return source;
}

}  // namespace corvana
