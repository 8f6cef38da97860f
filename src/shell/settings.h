#pragma once
// The settings file: the program name with ".ini", an initialisation file with the sections
// "Start" (where the last run ended), "Settings" (the options) and "ZIRuvuve" (one date).
// LoadSettings and SaveSettings move the values between the file and a TSettings; the main
// window applies them (fonts, panels, timers) and gathers them at close.
//
// Encodings: integers in decimal ("0x" hexadecimal read too), booleans "1"/"0", floats and
// date-times in the user's locale format (TFormatSettings), strings as they are. Anything that
// cannot be read gives the key's default.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datetime.h"
#include "shell/commandline.h"
#include "store/identities.h"

namespace corvana {

// The user's number and date formats: how floats and date-times are written to the file and
// read back. Delphi-style patterns: "d", "dd", "M"/"m", "MM"/"mm", "yy", "yyyy" for the date;
// "h", "hh", "n"/"m", "nn"/"mm", "s", "ss" and "AMPM" for the time; '/' and ':' stand for the
// separators.
struct TFormatSettings {
  char DecimalSeparator = '.';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "M/d/yyyy";
  std::string LongTimeFormat = "h:nn:ss AMPM";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";

  // The formats of the C library's current locale (LC_NUMERIC and LC_TIME). Years are always
  // written with four digits.
  static TFormatSettings FromLocale();
};

// Floats: 15 significant digits, the locale's decimal separator, no thousands separator.
std::string FloatToStr(double value, const TFormatSettings& fs);
bool TryStrToFloat(std::string_view text, double& value, const TFormatSettings& fs);
// Date-times: the short date, then a blank and the long time unless the time is midnight.
std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs);
// A date (numbers in the order of the short date, between date separators), optionally followed
// by a time (hours, minutes, seconds, with AM/PM markers); or a time alone. Two-digit years fall
// within 50 years before and after Now.
bool TryStrToDateTime(std::string_view text, TDateTime& value, const TFormatSettings& fs,
                      TDateTime now = 0);

// Every option of the settings file, with its default.
struct TSettings {
  // "Start"
  int32_t StartIdentity = -1;    // "Identity"
  std::string StartFolderFile;   // "FolderFile"
  std::string StartMessageFile;  // "MessageFile"
  int32_t WindowLeft = 0;        // the window's normal (restored) rectangle
  int32_t WindowTop = 0;
  int32_t WindowWidth = 760;
  int32_t WindowHeight = 550;
  bool KeepWindowPosition = false;  // read: both "WindowLeft" and "WindowTop" are in the file
  int32_t WindowState = 0;          // 0 normal, 1 minimised, 2 maximised
  float TobBottomRatio = 1.0f;      // message list height / message view height
  int32_t TreeViewWidth = 200;
  // "Settings"
  std::string CurrentProfileSet;  // "ActualFolderProfileSet"
  bool UseBuiltInViewer = true;
  bool ShowMailView = false;
  bool AskBeforeOpeningWithShell = true;
  int32_t CheckOpenInterval = 3;  // seconds, 0 = off
  bool ViewFoldersDefaultProfiles = true;
  std::string LastRootPath;
  bool MinimizeToTray = false;
  bool BuildIndexWithImages = false;
  bool AutoRebuildIndex = true;
  bool FolderScanAtStartup = true;
  bool ShowZIRuvuve = true;
  bool FuzzySearch = true;
  bool SearchAllTrue = true;
  bool ShowDisplayNames = false;
  bool OrganizeInDiscussions = true;
  bool RecreateMissingMessages = true;
  uint8_t Charset = 1;  // font character set (the low byte of the stored value)
  // "ZIRuvuve"
  TDateTime LastCheck = 0;
  // Section "Columns": the grid's columns and widths as the user left them, by folder kind
  // ("Mail (In)" = "1:155,2:280,..."); the registry copy the layouts come from is read-only.
  std::map<std::string, std::string> ColumnLayouts;
  // Found by LoadSettings: the news panel's last check is older than 7 days (start its timer).
  bool NewsCheckDue = false;
};

constexpr char kDefaultProfileSet[] = "Default Profiles";

// What LoadSettings needs from the running program.
struct TSettingsLoadContext {
  int DesktopWidth = 1024;
  int DesktopHeight = 768;
  int DefaultLeft = 0;  // the window's current position: the defaults of "WindowLeft"/"WindowTop"
  int DefaultTop = 0;
  const TIdentities* Identities = nullptr;  // for "DefaultUserId" when nothing else is named
  std::vector<std::string> ProfileSets;  // the profile-set names (the sections of the ".fpr" file)
  TDateTime Now = 0;                     // 0: the current local time
  std::function<bool(const std::string&)> FileExists;  // default: an existing regular file
  TFormatSettings Format = TFormatSettings::FromLocale();
};

// Reads the file into Settings in the program's order; a missing file gives the defaults.
// Settings.CurrentProfileSet is read from the file only when it is empty on entry.
void LoadSettings(const std::string& fileName, TSettings& settings,
                  const TSettingsLoadContext& context);

// What the main window shows at close, for the "Start" section.
struct TSettingsSaveState {
  int IdentityIndex = -1;                       // the identity chooser's item index
  std::string IdentityText;                     // its text
  std::string FolderSourceFile;                 // the folder source's file name
  std::vector<std::string> MessageSourceFiles;  // open message sources, in order
  bool FolderTreeVisible = true;                // the folder-tree panel and the tree are visible
};

// Writes every key in the program's order (which fixes the key order of a new file), in one
// replacement of the file. Window values come from Settings (the caller puts the window's normal
// rectangle there). Call it only when the start-up completed and the program folder is
// writable. Raises EIniFileError when the file cannot be written or a value cannot be held (a
// line break in a path); the file is then left as it was.
void SaveSettings(const std::string& fileName, const TSettings& settings,
                  const TSettingsSaveState& state,
                  const TFormatSettings& format = TFormatSettings::FromLocale());

// The settings file of a program: its file name with the extension replaced by ".ini", in
// DataFolder ("" keeps the program's own folder).
std::string SettingsFileName(const std::string& programPath, const std::string& dataFolder = "");

// The registry file and drive mappings named on the command line ("-reg FILE",
// "-drive C=/mnt/old-disk"), falling back to the Wine registry of this user (ChooseRegistryFile).
// Raises EIdentitiesError for a malformed "-drive" value.
std::string ChooseRegistryFile(const TCommandLine& line, const TEnvLookup& env = {});
TDriveMappings DriveMappingsFromParams(const TCommandLine& line);
TIdentitySource IdentitySourceFromParams(const TCommandLine& line, const TEnvLookup& env = {});

}  // namespace corvana
