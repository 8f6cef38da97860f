#include "shell/settings.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/inifile.h"
#include "shell/runparams.h"

using namespace corvana;
namespace fs = std::filesystem;

namespace {

const std::string kRegDir = std::string(CORVANA_TESTDATA_DIR) + "/registry/";

TFormatSettings Us() { return TFormatSettings{}; }  // "M/d/yyyy", "h:nn:ss AMPM", '.'

// Differs from Us() in both kinds of stored text: 0.75 becomes 0,75, and 3/4/2005 10:11:12 PM
// becomes 04.03.2005 22:11:12.
TFormatSettings German() {
  TFormatSettings f;
  f.DecimalSeparator = ',';
  f.DateSeparator = '.';
  f.ShortDateFormat = "dd.MM.yyyy";
  f.LongTimeFormat = "hh:nn:ss";
  return f;
}

// Keeps the decimal point but puts the year first, so date parsing has to follow the field order
// in ShortDateFormat.
TFormatSettings Iso() {
  TFormatSettings f;
  f.DateSeparator = '-';
  f.ShortDateFormat = "yyyy-MM-dd";
  f.LongTimeFormat = "hh:nn:ss";
  return f;
}

class SettingsTest : public ::testing::Test {
protected:
  // The process id and the test name keep parallel runs apart. Clearing the folder first removes
  // leftovers of an earlier run with the same id, so a test starts without an ini file.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("corvana_settings_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    file_ = (dir_ / "Corvana.ini").string();
    ctx_.DesktopWidth = 1280;
    ctx_.DesktopHeight = 1024;
    // These centre the default 760 by 550 window on the desktop: (1280 - 760) / 2 = 260 and (1024
    // - 550) / 2 = 237.
    ctx_.DefaultLeft = 260;
    ctx_.DefaultTop = 237;
    ctx_.ProfileSets = {"Default Profiles", "Yearly"};
    ctx_.Now = EncodeDateTime(2026, 12, 15, 8, 0, 0);
    ctx_.Format = Us();
    // Looks in existing_ at the time of the call, so a test can add paths after SetUp and no real
    // file is needed.
    ctx_.FileExists = [this](const std::string& f) { return existing_.count(f) > 0; };
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Binary mode keeps \r\n exactly as given. The stream is a temporary, closed at the end of the
  // statement, so the text is complete before the next load.
  void Put(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
  std::string Get() const {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Starts from a fresh TSettings, so nothing carries over from an earlier load. A test that needs
  // a value set beforehand calls LoadSettings itself.
  TSettings Load() {
    TSettings s;
    LoadSettings(file_, s, ctx_);
    return s;
  }

  fs::path dir_;
  std::string file_;
  TSettingsLoadContext ctx_;
  std::set<std::string> existing_;
};

TEST_F(SettingsTest, FirstStartWithoutFile) {
  TIdentities ids(TIdentitySource{
      kRegDir + "user.reg", {}, [](const std::string&) { return std::optional<std::string>(); }});
  ASSERT_EQ(ids.Count(), 2);
  ctx_.Identities = &ids;
  TSettings s = Load();
  TSettings d;                    // the defaults of the table
  EXPECT_EQ(s.StartIdentity, 0);  // the identity named by "Default User ID"
  EXPECT_EQ(s.WindowLeft, 260);
  EXPECT_EQ(s.WindowTop, 237);
  EXPECT_FALSE(s.KeepWindowPosition);  // centred
  EXPECT_EQ(s.WindowWidth, 760);
  EXPECT_EQ(s.WindowHeight, 550);
  EXPECT_EQ(s.CurrentProfileSet, "Default Profiles");
  EXPECT_EQ(s.TobBottomRatio, 1.0f);
  EXPECT_EQ(s.TreeViewWidth, 200);
  EXPECT_EQ(s.CheckOpenInterval, 3);
  EXPECT_EQ(s.Charset, 1);
  EXPECT_EQ(s.LastCheck, 0);
  EXPECT_TRUE(s.NewsCheckDue);  // never checked
  EXPECT_EQ(std::tie(s.UseBuiltInViewer, s.ShowMailView, s.AskBeforeOpeningWithShell,
                     s.ViewFoldersDefaultProfiles, s.MinimizeToTray, s.BuildIndexWithImages,
                     s.AutoRebuildIndex, s.FolderScanAtStartup, s.ShowZIRuvuve, s.FuzzySearch,
                     s.SearchAllTrue, s.ShowDisplayNames, s.OrganizeInDiscussions,
                     s.RecreateMissingMessages),
            std::tie(d.UseBuiltInViewer, d.ShowMailView, d.AskBeforeOpeningWithShell,
                     d.ViewFoldersDefaultProfiles, d.MinimizeToTray, d.BuildIndexWithImages,
                     d.AutoRebuildIndex, d.FolderScanAtStartup, d.ShowZIRuvuve, d.FuzzySearch,
                     d.SearchAllTrue, d.ShowDisplayNames, d.OrganizeInDiscussions,
                     d.RecreateMissingMessages));
  EXPECT_TRUE(d.UseBuiltInViewer && !d.ShowMailView && d.AskBeforeOpeningWithShell &&
              d.ViewFoldersDefaultProfiles && !d.MinimizeToTray && !d.BuildIndexWithImages &&
              d.AutoRebuildIndex && d.FolderScanAtStartup && d.ShowZIRuvuve && d.FuzzySearch &&
              d.SearchAllTrue && !d.ShowDisplayNames && d.OrganizeInDiscussions &&
              d.RecreateMissingMessages);
  // Without identities nothing is chosen.
  ctx_.Identities = nullptr;
  EXPECT_EQ(Load().StartIdentity, -1);
}

// Every option set away from its default.
TSettings Changed() {
  TSettings s;
  // 11 and 22 lie inside the 1280 by 1024 desktop, so loading does not move them and the round
  // trip can compare them directly.
  s.WindowLeft = 11;
  s.WindowTop = 22;
  s.WindowWidth = 1001;
  s.WindowHeight = 702;
  s.WindowState = 2;  // maximised: the restored rectangle above is what is kept
  // Exact in binary, so the text is short and reads back equal; the float 0.7 would format as
  // 0.699999988079071.
  s.TobBottomRatio = 0.75f;
  s.TreeViewWidth = 321;
  s.CurrentProfileSet = "Yearly";
  s.UseBuiltInViewer = false;
  s.ShowMailView = true;
  s.AskBeforeOpeningWithShell = false;
  s.CheckOpenInterval = 0;
  s.ViewFoldersDefaultProfiles = false;
  s.LastRootPath = "/home/me/Mail Archive";
  s.MinimizeToTray = true;
  s.BuildIndexWithImages = true;
  s.AutoRebuildIndex = false;
  s.FolderScanAtStartup = false;
  // Has to be on: LastCheck is read only with this option set, so false would bring it back as 0
  // and break the round trip.
  s.ShowZIRuvuve = true;
  s.FuzzySearch = false;
  s.SearchAllTrue = false;
  s.ShowDisplayNames = true;
  s.OrganizeInDiscussions = false;
  s.RecreateMissingMessages = false;
  s.Charset = 204;
  // Whole seconds, because the stored text has no fraction, and five days before ctx_.Now, so no
  // news check is due.
  s.LastCheck = EncodeDateTime(2026, 12, 10, 17, 5, 9);
  return s;
}

TEST_F(SettingsTest, NewFileHoldsEveryKeyInOrder) {
  TSettingsSaveState state;
  state.IdentityIndex = 1;
  state.IdentityText = " Main Identity";
  state.FolderSourceFile = "/ids/one/Folders.dbx";
  // With two stores the last one goes into MessageFile, here Sent Items.dbx.
  state.MessageSourceFiles = {"/ids/one/Inbox.dbx", "/ids/one/Sent Items.dbx"};
  SaveSettings(file_, Changed(), state, Us());
  // Compares the whole text, so key order, \r\n line ends and the absence of blank lines between
  // sections all count. The date follows the format passed in: 17:05:09 is written as 5:05:09 PM.
  EXPECT_EQ(Get(),
            "[Start]\r\n"
            "FolderFile=/ids/one/Folders.dbx\r\n"
            "MessageFile=/ids/one/Sent Items.dbx\r\n"
            "Identity=1\r\n"
            "WindowState=2\r\n"
            "WindowLeft=11\r\n"
            "WindowTop=22\r\n"
            "WindowWidth=1001\r\n"
            "WindowHeight=702\r\n"
            "TobBottomRatio=0.75\r\n"
            "TreeViewWidth=321\r\n"
            "[Settings]\r\n"
            "UseBuiltInViewer=0\r\n"
            "ActualFolderProfileSet=Yearly\r\n"
            "ShowMailView=1\r\n"
            "AskBeforeOpeningWithShell=0\r\n"
            "CheckOpenInterval=0\r\n"
            "ViewFoldersDefaultProfiles=0\r\n"
            "LastRootPath=/home/me/Mail Archive\r\n"
            "MinimizeToTray=1\r\n"
            "BuildIndexWithImages=1\r\n"
            "AutoRebuildIndex=0\r\n"
            "FolderScanAtStartup=0\r\n"
            "ShowZIRuvuve=1\r\n"
            "FuzzySearch=0\r\n"
            "SearchAllTrue=0\r\n"
            "ShowDisplayNames=1\r\n"
            "OrganizeInDiscussions=0\r\n"
            "RecreateMissingMessages=0\r\n"
            "Charset=204\r\n"
            "[ZIRuvuve]\r\n"
            "LastCheck=12/10/2026 5:05:09 PM\r\n");
}

TEST_F(SettingsTest, RoundTripOfEveryKey) {
  for (const TFormatSettings& format : {Us(), German(), Iso()}) {
    ctx_.Format = format;
    TSettings saved = Changed();
    SaveSettings(file_, saved, {1, "x", "/f/Folders.dbx", {}}, format);
    TSettings s = Load();
    EXPECT_EQ(s.StartIdentity, 1);
    EXPECT_TRUE(s.KeepWindowPosition);
    EXPECT_EQ(std::tie(s.WindowLeft, s.WindowTop, s.WindowWidth, s.WindowHeight, s.WindowState,
                       s.TobBottomRatio, s.TreeViewWidth, s.CurrentProfileSet, s.UseBuiltInViewer,
                       s.ShowMailView, s.AskBeforeOpeningWithShell, s.CheckOpenInterval,
                       s.ViewFoldersDefaultProfiles, s.LastRootPath, s.MinimizeToTray,
                       s.BuildIndexWithImages, s.AutoRebuildIndex, s.FolderScanAtStartup,
                       s.ShowZIRuvuve, s.FuzzySearch, s.SearchAllTrue, s.ShowDisplayNames,
                       s.OrganizeInDiscussions, s.RecreateMissingMessages, s.Charset, s.LastCheck),
              std::tie(saved.WindowLeft, saved.WindowTop, saved.WindowWidth, saved.WindowHeight,
                       saved.WindowState, saved.TobBottomRatio, saved.TreeViewWidth,
                       saved.CurrentProfileSet, saved.UseBuiltInViewer, saved.ShowMailView,
                       saved.AskBeforeOpeningWithShell, saved.CheckOpenInterval,
                       saved.ViewFoldersDefaultProfiles, saved.LastRootPath, saved.MinimizeToTray,
                       saved.BuildIndexWithImages, saved.AutoRebuildIndex,
                       saved.FolderScanAtStartup, saved.ShowZIRuvuve, saved.FuzzySearch,
                       saved.SearchAllTrue, saved.ShowDisplayNames, saved.OrganizeInDiscussions,
                       saved.RecreateMissingMessages, saved.Charset, saved.LastCheck))
        << format.ShortDateFormat;
    EXPECT_FALSE(s.NewsCheckDue);  // checked 5 days ago
    // Every default written and read back is the default again.
    TSettings d;
    d.CurrentProfileSet = kDefaultProfileSet;
    SaveSettings(file_, d, {}, format);
    TSettings back = Load();
    EXPECT_EQ(std::tie(back.TobBottomRatio, back.Charset, back.CheckOpenInterval, back.WindowWidth),
              std::tie(d.TobBottomRatio, d.Charset, d.CheckOpenInterval, d.WindowWidth));
    // A zero date is not written: the file keeps the earlier check.
    EXPECT_EQ(back.LastCheck, saved.LastCheck);
  }
  fs::remove(file_);
  SaveSettings(file_, TSettings{}, {}, Us());
  EXPECT_EQ(Get().find("ZIRuvuve]"), std::string::npos);
}

TEST_F(SettingsTest, StartEntries) {
  struct Case {
    TSettingsSaveState state;
    const char* folder;
    const char* message;
    int identity;
  } cases[] = {
      // An identity in the chooser: its folder list and the first (then last) message store.
      {{0, " Main", "/a/Folders.dbx", {"/a/Inbox.dbx"}}, "/a/Folders.dbx", "/a/Inbox.dbx", 0},
      {{0, " Main", "/a/Folders.dbx", {}}, "/a/Folders.dbx", "", 0},
      // No identity (or an empty chooser text): the folder list only while the tree shows.
      {{0, "", "/b/Folders.dbx", {}}, "/b/Folders.dbx", "", -1},
      {{-1, "", "/b/Folders.dbx", {"/b/x.dbx"}, false}, "", "/b/x.dbx", -1},
  };
  // In the third row the empty text outweighs index 0, so -1 is stored. In the last row false
  // hides the tree, which empties FolderFile while MessageFile is still written.
  for (const Case& c : cases) {
    // Removing the file keeps entries of the previous case from passing for new ones. The
    // fallbacks "?" and 99 match no expected value, so a key that was not written fails the check.
    fs::remove(file_);
    SaveSettings(file_, TSettings{}, c.state, Us());
    TIniFile ini(file_);
    EXPECT_EQ(ini.ReadString("Start", "FolderFile", "?"), c.folder);
    EXPECT_EQ(ini.ReadString("Start", "MessageFile", "?"), c.message);
    EXPECT_EQ(ini.ReadInteger("Start", "Identity", 99), c.identity);
  }
  // Reading: -1 opens the stored folder list when it exists, else the message store, else the
  // default identity; a stored index is taken as it is (2 of only two identities opens nothing).
  Put("[Start]\r\nIdentity=-1\r\nFolderFile=/f/Folders.dbx\r\nMessageFile=/m/Inbox.dbx\r\n");
  TIdentities ids(TIdentitySource{kRegDir + "identities.reg", {}, {}});
  ctx_.Identities = &ids;
  // existing_ is still empty, so neither stored path is found and the default identity, 0, is
  // taken.
  EXPECT_EQ(Load().StartIdentity, 0);
  // One existing file is enough to keep -1. Both stored paths are then returned, even the folder
  // list that does not exist.
  existing_ = {"/m/Inbox.dbx"};
  TSettings s = Load();
  EXPECT_EQ(s.StartIdentity, -1);
  EXPECT_EQ(s.StartFolderFile, "/f/Folders.dbx");
  EXPECT_EQ(s.StartMessageFile, "/m/Inbox.dbx");
  Put("[Start]\r\nIdentity=2\r\nFolderFile=/f/Folders.dbx\r\n");
  s = Load();
  EXPECT_EQ(s.StartIdentity, 2);
  EXPECT_EQ(s.StartFolderFile, "");  // not read when an identity is stored
}

TEST_F(SettingsTest, WindowPlacementAndProfileSet) {
  struct {
    const char* text;
    int left, top;
    bool keep;
  } cases[] = {
      {"WindowLeft=-300\r\nWindowTop=-1\r\n", 0, 0, true},
      {"WindowLeft=5000\r\nWindowTop=5000\r\n", 1260, 1004, true},
      {"WindowLeft=100\r\n", 100, 237, false},  // only one of the two: centred
      {"WindowLeft=abc\r\nWindowTop=0x10\r\n", 260, 16, true},
  };
  for (const auto& c : cases) {
    Put(std::string("[Start]\r\n") + c.text);
    TSettings s = Load();
    EXPECT_EQ(s.WindowLeft, c.left) << c.text;
    EXPECT_EQ(s.WindowTop, c.top) << c.text;
    EXPECT_EQ(s.KeepWindowPosition, c.keep) << c.text;
  }
  struct {
    const char* stored;
    const char* preset;
    const char* current;
  } sets[] = {
      {"Yearly", "", "Yearly"},
      {"yEARLY", "", "yEARLY"},                            // found without regard to case
      {"Deleted Set", "", "Default Profiles"},             // gone: the first set
      {"Yearly", "Default Profiles", "Default Profiles"},  // already chosen (command line)
  };
  for (const auto& c : sets) {
    Put(std::string("[Settings]\r\nActualFolderProfileSet=") + c.stored + "\r\n");
    TSettings s;
    s.CurrentProfileSet = c.preset;
    LoadSettings(file_, s, ctx_);
    EXPECT_EQ(s.CurrentProfileSet, c.current) << c.stored;
  }
}

TEST_F(SettingsTest, UnreadableValuesAndOtherLocales) {
  // One unreadable value does not spoil the others: 0,75 is no US number, "wide" and "yes" are no
  // integers and 14 is no month, so these fall back, while 2 and 0x1CC are still used.
  Put("[Start]\r\nTobBottomRatio=0,75\r\nTreeViewWidth=wide\r\n"
      "[Settings]\r\nCheckOpenInterval=3s\r\nUseBuiltInViewer=yes\r\nShowMailView=2\r\n"
      "Charset=0x1CC\r\n"
      "[ZIRuvuve]\r\nLastCheck=14.12.2026 10:11:12\r\n");
  TSettings s = Load();  // a US locale
  EXPECT_EQ(s.TobBottomRatio, 1.0f);
  EXPECT_EQ(s.TreeViewWidth, 200);
  EXPECT_EQ(s.CheckOpenInterval, 3);
  EXPECT_TRUE(s.UseBuiltInViewer);
  EXPECT_TRUE(s.ShowMailView);  // any non-zero number
  // 0x1CC is 460, and 460 - 256 = 204, which is 0xCC.
  EXPECT_EQ(s.Charset, 0xCC);   // the low byte
  EXPECT_EQ(s.LastCheck, 0);
  EXPECT_TRUE(s.NewsCheckDue);
  // The file is untouched; with only the format changed, the same text now gives 0.75 and 14
  // December.
  ctx_.Format = German();  // the locale the file was written under
  s = Load();
  EXPECT_EQ(s.TobBottomRatio, 0.75f);
  EXPECT_EQ(s.LastCheck, EncodeDateTime(2026, 12, 14, 10, 11, 12));
  EXPECT_FALSE(s.NewsCheckDue);
  // The last check is read only while the news panel is on.
  Put("[Settings]\r\nShowZIRuvuve=0\r\n[ZIRuvuve]\r\nLastCheck=14.12.2026\r\n");
  // The date would parse under the German format still in ctx_, so the 0 comes from the option
  // being off. With the panel off no check is due either, unlike the 0 of a first start.
  s = Load();
  EXPECT_EQ(s.LastCheck, 0);
  EXPECT_FALSE(s.NewsCheckDue);
  // Eight days old: due.
  Put("[ZIRuvuve]\r\nLastCheck=07.12.2026 07:59:59\r\n");
  // Eight days and one second before ctx_.Now. The new text has no ShowZIRuvuve key, so the option
  // is back at its default, on, and the date is read.
  EXPECT_TRUE(Load().NewsCheckDue);
}

TEST_F(SettingsTest, WriteFailuresLeaveTheFileAlone) {
  Put("[Start]\r\nIdentity=0\r\n");
  TSettings s;
  s.LastRootPath = "/a\nb";  // a line break cannot be held
  EXPECT_THROW(SaveSettings(file_, s, {}, Us()), EIniFileError);
  // [Start] comes before LastRootPath in the file, so a save that wrote key by key would already
  // have changed it when the bad value turned up.
  EXPECT_EQ(Get(), "[Start]\r\nIdentity=0\r\n");
  // A target folder that does not exist gives the same exception type, so one handler covers both
  // failures.
  EXPECT_THROW(SaveSettings((dir_ / "missing" / "x.ini").string(), TSettings{}, {}, Us()),
               EIniFileError);
}

TEST(SettingsFormats, Floats) {
  struct {
    double value;
    const char* us;
    const char* german;
  } cases[] = {
      {1.0, "1", "1"},        {0.75, "0.75", "0,75"},
      {-2.5, "-2.5", "-2,5"}, {static_cast<double>(0.7f), "0.699999988079071", "0,699999988079071"},
      {1e20, "1E20", "1E20"}, {1.5e-7, "1.5E-7", "1,5E-7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FloatToStr(c.value, Us()), c.us);
    EXPECT_EQ(FloatToStr(c.value, German()), c.german);
    double v = 0;
    EXPECT_TRUE(TryStrToFloat(c.us, v, Us())) << c.us;
    EXPECT_EQ(static_cast<float>(v), static_cast<float>(c.value)) << c.us;
    EXPECT_TRUE(TryStrToFloat(c.german, v, German())) << c.german;
    EXPECT_EQ(static_cast<float>(v), static_cast<float>(c.value)) << c.german;
  }
  double v = 0;
  for (const char* bad :
       {"", " ", "1,5", "1.5.", "abc", "1e", ".", "-", "1.5x", "1e999", "NAN", "1 000"})
    EXPECT_FALSE(TryStrToFloat(bad, v, Us())) << bad;
  for (const char* good : {" 2.5 ", "+3", ".5", "5.", "1e3", "-1E-2"})
    EXPECT_TRUE(TryStrToFloat(good, v, Us())) << good;
  EXPECT_FALSE(TryStrToFloat("0.75", v, German()));
}

TEST(SettingsFormats, DateTimes) {
  const TDateTime now = EncodeDateTime(2026, 12, 15, 8, 0, 0);
  const TDateTime t = EncodeDateTime(2005, 3, 4, 22, 11, 12);
  EXPECT_EQ(DateTimeToStr(t, Us()), "3/4/2005 10:11:12 PM");
  EXPECT_EQ(DateTimeToStr(t, German()), "04.03.2005 22:11:12");
  EXPECT_EQ(DateTimeToStr(t, Iso()), "2005-03-04 22:11:12");
  EXPECT_EQ(DateTimeToStr(EncodeDateTime(2005, 3, 4), German()), "04.03.2005");  // midnight
  EXPECT_EQ(DateTimeToStr(EncodeDateTime(2005, 3, 4, 0, 30), Us()), "3/4/2005 12:30:00 AM");
  EXPECT_EQ(DateTimeToStr(1e300, Us()), "");

  struct {
    const char* text;
    const TFormatSettings fs;
    TDateTime want;
  } good[] = {
      {"3/4/2005 10:11:12 PM", Us(), t},
      {"03/04/2005 22:11:12", Us(), t},
      {"3/4/05 10:11:12 pm", Us(), t},
      {"3/4/2005", Us(), EncodeDateTime(2005, 3, 4)},
      {"04.03.2005 22:11:12", German(), t},
      {"4.3.2005", German(), EncodeDateTime(2005, 3, 4)},
      {"2005-03-04 22:11:12", Iso(), t},
      {"4.3.99", German(), EncodeDateTime(1999, 3, 4)},  // two-digit years: within 50 years
      {"4.3.60", German(), EncodeDateTime(2060, 3, 4)},
      {"4.3", German(), EncodeDateTime(2026, 3, 4)},  // this year
      {"22:11", German(), EncodeDateTime(1899, 12, 30, 22, 11)},
      {"12:00:00 AM", Us(), 0},
      {"10:11:12.5", Us(), EncodeDateTime(1899, 12, 30, 10, 11, 12, 500)},
  };
  for (const auto& c : good) {
    TDateTime v = -1;
    EXPECT_TRUE(TryStrToDateTime(c.text, v, c.fs, now)) << c.text;
    EXPECT_NEAR(v, c.want, 1e-9) << c.text;
  }
  struct {
    const char* text;
    const TFormatSettings fs;
  } bad[] = {
      {"04.03.2005 22:11:12", Us()},
      {"3/4/2005 22:11:12", German()},
      {"2/30/2005", Us()},
      {"3/4/2005 25:00", Us()},
      {"3/4/2005 10:61", Us()},
      {"13:00 PM", Us()},
      {"3/4/2005 x", Us()},
      {"", Us()},
      {"10", Us()},
      {"99999999999/1/1", Us()},
  };
  for (const auto& c : bad) {
    TDateTime v = 0;
    EXPECT_FALSE(TryStrToDateTime(c.text, v, c.fs, now)) << c.text;
  }
}

TEST(SettingsFormats, FromLocaleIsTheCLocaleHere) {
  // The tests run with LC_ALL=C: C library formats, four-digit years.
  TFormatSettings f = TFormatSettings::FromLocale();
  EXPECT_EQ(f.DecimalSeparator, '.');
  // The C locale itself has a two-digit year; with yyyy a stored date keeps its century. LC_ALL
  // must be set from outside, as the test does not set it.
  EXPECT_EQ(f.ShortDateFormat, "MM/dd/yyyy");
  EXPECT_EQ(f.LongTimeFormat, "hh:nn:ss");
  EXPECT_EQ(DateTimeToStr(EncodeDateTime(2005, 3, 4, 22, 11, 12), f), "03/04/2005 22:11:12");
}

TEST(SettingsFiles, NamesAndCommandLine) {
  // The ini file takes the program's base name, case included. A second argument replaces the
  // folder but not the name.
  EXPECT_EQ(SettingsFileName("/opt/corvana/Corvana.exe"), "/opt/corvana/Corvana.ini");
  EXPECT_EQ(SettingsFileName("/opt/corvana/corvana", "/home/me/.local/share/corvana"),
            "/home/me/.local/share/corvana/corvana.ini");

  // Both spellings of a drive are accepted, with and without the colon, and the letter is turned
  // into upper case.
  TRunParams params({"-reg", "/backup/user.reg", "-drive", "C=/mnt/old-disk", "d:=/mnt/d"},
                    "/opt/corvana/corvana");
  TIdentitySource src = IdentitySourceFromParams(params);
  EXPECT_EQ(src.RegistryFile, "/backup/user.reg");
  ASSERT_EQ(src.Drives.size(), 2u);
  EXPECT_EQ(src.Drives[0].Letter, 'C');
  EXPECT_EQ(src.Drives[0].Folder, "/mnt/old-disk");
  EXPECT_EQ(src.Drives[1].Letter, 'D');
  auto noEnv = [](const std::string&) { return std::optional<std::string>(); };
  // No -reg and a lookup that finds nothing give an empty name, not an exception.
  EXPECT_EQ(ChooseRegistryFile(TRunParams({}, "/opt/corvana/corvana"), noEnv), "");
  // A path with an unquoted space arrives as two words. The second, "disk", has no equals sign, so
  // it is refused and C is not silently mapped to /mnt/my.
  EXPECT_THROW(DriveMappingsFromParams(TRunParams({"-drive", "C=/mnt/my", "disk"}, "/x")),
               EIdentitiesError);
}

}  // namespace
