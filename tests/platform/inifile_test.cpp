/*
 * Checks TIniFile against real files on disk, comparing raw bytes as well as the values it reads.
 * A test usually lays down an exact text with Put, lets TIniFile read or edit it through path_,
 * and uses Get to see what the edit did to line ends, order and foreign lines. Both helpers go
 * around TIniFile, so a mistake in its parser cannot hide one in its writer. The cases run from
 * plain reading through edits, duplicates, refused names and malformed input to two objects
 * working on one file.
 */
#include "platform/inifile.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace corvana;
namespace fs = std::filesystem;

namespace {

class IniFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps parallel runs apart and the test name keeps the tests of one run apart,
    // so no test sees another's file.
    dir_ = fs::temp_directory_path() /
           ("corvana_ini_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed never reached TearDown, and process ids come round again; leftovers
    // would upset the tests that expect no file or count the files.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Only the name is set here. The file does not exist until Put or a first write makes it,
    // which NewFileOrderAndPlacement relies on.
    path_ = (dir_ / "Corvana.ini").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Replaces the whole file. Binary mode keeps CR, LF and control bytes as given, and the unnamed
  // stream closes at the end of the statement, so the text is on disk before a TIniFile reads it.
  void Put(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string Get() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path dir_;
  std::string path_;
};

// A file as the Windows program leaves it: CR LF lines, no blank lines between new sections.
const char kWindowsSample[] =
    "[Start]\r\n"
    "FolderFile=C:\\Documents and Settings\\Al\\Local Settings\\Application Data\\Identities\\"
    "{1A2B}\\Microsoft\\Outlook Express\\Folders.dbx\r\n"
    "MessageFile=\r\n"
    "Identity=0\r\n"
    "WindowState=2\r\n"
    "WindowLeft=-4\r\n"
    "TobBottomRatio=0,75\r\n"
    "[Settings]\r\n"
    "UseBuiltInViewer=1\r\n"
    "ActualFolderProfileSet=Yearly & Monthly\r\n"
    "CheckOpenInterval=0x10\r\n"
    "[ZIRuvuve]\r\n"
    "LastCheck=03/04/2005 10:11:12\r\n";

TEST_F(IniFileTest, ReadsWindowsWrittenFile) {
  Put(kWindowsSample);
  TIniFile ini(path_);
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Start", "Settings", "ZIRuvuve"}));
  // Section and key names match without regard to case, but the listing gives the keys in file
  // order and in the file's own spelling.
  EXPECT_EQ(ini.ReadSection("start"),
            (std::vector<std::string>{"FolderFile", "MessageFile", "Identity", "WindowState",
                                      "WindowLeft", "TobBottomRatio"}));
  EXPECT_EQ(ini.ReadString("START", "folderfile", "?"),
            "C:\\Documents and Settings\\Al\\Local Settings\\Application Data\\Identities\\"
            "{1A2B}\\Microsoft\\Outlook Express\\Folders.dbx");
  EXPECT_EQ(ini.ReadString("Start", "MessageFile", "?"), "");  // present and empty
  EXPECT_TRUE(ini.ValueExists("Start", "MessageFile"));
  EXPECT_EQ(ini.ReadInteger("Start", "WindowLeft", 7), -4);
  EXPECT_EQ(ini.ReadInteger("Settings", "CheckOpenInterval", 3), 16);
  EXPECT_EQ(ini.ReadString("Settings", "ActualFolderProfileSet", ""), "Yearly & Monthly");
  EXPECT_EQ(ini.ReadString("ZIRuvuve", "LastCheck", ""), "03/04/2005 10:11:12");
  EXPECT_EQ(ini.ReadString("Nowhere", "LastCheck", "dflt"), "dflt");
  EXPECT_FALSE(ini.ValueExists("Start", "WindowTop"));
  EXPECT_FALSE(ini.SectionExists("Nowhere"));
  // Rewriting an unchanged value leaves the file byte for byte as it was.
  ini.WriteString("settings", "useBUILTinviewer", "1");
  EXPECT_EQ(Get(), kWindowsSample);
}

// Blanks around a key or value go first, then one pair of matching quotes. Blanks inside the
// quotes therefore survive: DQ gives "quoted " with its last space. Mixed has two different quotes
// and Lone a single one, so neither forms a pair and both stay. The key asked for is trimmed too,
// as the last row shows.
TEST_F(IniFileTest, ValueTrimmingAndQuotes) {
  Put("[S]\n"
      "  Spaced   =   a value with  inner  spaces  \t\n"
      "DQ=\"quoted \"\n"
      "SQ='single'\n"
      "Mixed=\"not stripped'\n"
      "Lone=\"\n"
      "Inner=a \"b\" c\n"
      "Empty=\n"
      "CtrlZ=v\x1A\n");
  TIniFile ini(path_);
  struct {
    const char* key;
    const char* want;
  } cases[] = {
      {"spaced", "a value with  inner  spaces"},
      {"DQ", "quoted "},
      {"SQ", "single"},
      {"Mixed", "\"not stripped'"},
      {"Lone", "\""},
      {"Inner", "a \"b\" c"},
      {"Empty", ""},
      {"CtrlZ", "v"},
      {"  Spaced  ", "a value with  inner  spaces"},
  };
  for (const auto& c : cases) EXPECT_EQ(ini.ReadString("s", c.key, "?"), c.want) << c.key;
}

// ReadInteger wants the whole text to be a number that fits, or gives the default 99.
// ReadProfileInt takes the leading digits and keeps the low 32 bits: "12abc" gives 12, 2147483648
// wraps to the lowest int32, and 0x123456789 leaves 0x23456789. With no digit at the start it
// gives the default as well, but "0x" starts with a zero and gives 0.
TEST_F(IniFileTest, IntegerReads) {
  struct {
    const char* text;
    int32_t integer;
    int32_t profileInt;
  } cases[] = {
      {"42", 42, 42},
      {"-17", -17, -17},
      {"+5", 5, 5},
      {"0x1F", 31, 31},
      {"0X1f", 31, 31},
      {"0xFFFFFFFF", -1, -1},
      {"$10", 16, 99},
      {"0x", 99, 0},
      {"12abc", 99, 12},
      {"abc", 99, 99},
      {"", 99, 99},
      {"2147483647", 2147483647, 2147483647},
      {"2147483648", 99, -2147483647 - 1},
      {"-2147483648", -2147483647 - 1, -2147483647 - 1},
      {"0x123456789", 99, 0x23456789},
      {"0x000000001", 1, 1},
      {"1.5", 99, 1},
      {"1 2", 99, 1},
  };
  std::string text = "[N]\r\n";
  // The row number makes the key, so row 0 is K0. The ReadBool checks below depend on this order:
  // K0 is "42" and K9 is "abc", and a row inserted above them changes what they test.
  for (size_t i = 0; i < std::size(cases); ++i)
    text += "K" + std::to_string(i) + "=" + cases[i].text + "\r\n";
  Put(text);
  TIniFile ini(path_);
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string key = "K" + std::to_string(i);
    EXPECT_EQ(ini.ReadInteger("N", key, 99), cases[i].integer) << cases[i].text;
    EXPECT_EQ(ini.ReadProfileInt("N", key, 99), cases[i].profileInt) << cases[i].text;
  }
  EXPECT_TRUE(ini.ReadBool("N", "K0", false));
  EXPECT_TRUE(ini.ReadBool("N", "K9", true));  // unreadable: the default
  EXPECT_FALSE(ini.ReadBool("N", "missing", false));
}

// A new key goes to the end of its own section, so MessageFile lands above [Settings] although it
// was written later; a new section goes to the end of the file.
TEST_F(IniFileTest, NewFileOrderAndPlacement) {
  TIniFile ini(path_);
  ini.WriteString("Start", "FolderFile", "a");
  ini.WriteInteger("Start", "Identity", -1);
  ini.WriteBool("Settings", "UseBuiltInViewer", true);
  ini.WriteString("Start", "MessageFile", "   leading blanks dropped");
  ini.WriteString("START", "folderfile", "b");  // replaced in place, first spelling kept
  ini.WriteString("Settings", "Charset", "1");
  EXPECT_EQ(Get(),
            "[Start]\r\nFolderFile=b\r\nIdentity=-1\r\nMessageFile=leading blanks dropped\r\n"
            "[Settings]\r\nUseBuiltInViewer=1\r\nCharset=1\r\n");
}

TEST_F(IniFileTest, EditsKeepForeignLinesAndBlankSeparators) {
  Put("; written by hand\n"
      "[A]\n"
      "x=1\n"
      "; note inside A\n"
      "junk line without equals\n"
      "\n"
      "[B]\n"
      "y=2\n");
  TIniFile ini(path_);
  // The new key goes after the last line of [A] that is not blank, so the blank line still
  // separates it from [B]. The input has bare LF ends; the edit writes the whole file back with CR
  // LF.
  ini.WriteString("a", "z", "3");
  ini.WriteString("C", "w", "4");
  EXPECT_EQ(Get(),
            "; written by hand\r\n[A]\r\nx=1\r\n; note inside A\r\njunk line without equals\r\n"
            "z=3\r\n\r\n[B]\r\ny=2\r\n[C]\r\nw=4\r\n");
  ini.DeleteKey("A", "X");
  // The blank line above [B] counts as part of [A], so it stays when [B] goes.
  ini.EraseSection("b");
  EXPECT_EQ(Get(),
            "; written by hand\r\n[A]\r\n; note inside A\r\njunk line without equals\r\n"
            "z=3\r\n\r\n[C]\r\nw=4\r\n");
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(ini.ReadSection("A"), (std::vector<std::string>{"z"}));
  // Deleting what is not there must pass quietly; an exception here would fail the test.
  ini.DeleteKey("A", "missing");
  ini.EraseSection("missing");
  ini.DeleteKey("missing", "z");
}

TEST_F(IniFileTest, DuplicatesFirstOneCounts) {
  Put("[S]\nk=first\nk=second\n[s]\nk=third\nonly=later\n");
  TIniFile ini(path_);
  EXPECT_EQ(ini.ReadString("S", "k", ""), "first");
  // Only the first [S] is read. The key "only" stands in the second one, so the default comes
  // back.
  EXPECT_EQ(ini.ReadString("S", "only", "none"), "none");
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"S"}));
  ini.DeleteKey("S", "k");  // every copy in the section that counts
  // The later [s] still holds k=third, but the emptied first section remains the one that counts
  // and hides it.
  EXPECT_FALSE(ini.ValueExists("S", "k"));
  ini.EraseSection("S");  // every section of that name
  EXPECT_TRUE(ini.ReadSections().empty());
}

// Each row would read back as something else if it were written. The last value, for example,
// would end its line early and add a section [Other] of its own.
TEST_F(IniFileTest, RefusesWhatTheFormatCannotHold) {
  Put("[S]\nkeep=1\n");
  TIniFile ini(path_);
  struct {
    const char* section;
    const char* key;
    const char* value;
  } bad[] = {
      {"S", "a=b", "v"}, {"S", "[x", "v"},      {"S", "", "v"},
      {"S", "   ", "v"}, {"S", "a\nb", "v"},    {"S]", "k", "v"},
      {"", "k", "v"},    {"S\r\n[T", "k", "v"}, {"S", "k", "v\r\n[Other]\r\nkeep=2"},
  };
  for (const auto& b : bad)
    EXPECT_THROW(ini.WriteString(b.section, b.key, b.value), EIniFileError) << b.key;
  try {
    ini.WriteString("Local", "Local Folders - a=b", "3");
  } catch (const EIniFileError& e) {
    EXPECT_STREQ(e.what(),
                 "Invalid key name \"Local Folders - a=b\": a key cannot hold '=' or a line "
                 "break, nor begin with '['");
  }
  // The bare LF ends show that the file was not even rewritten, since an edit would have turned
  // them into CR LF.
  EXPECT_EQ(Get(), "[S]\nkeep=1\n");  // nothing written, nothing lost
}

TEST_F(IniFileTest, HostileContentIsSkipped) {
  std::string text = "[unclosed\r\n=no key\r\n[]\r\n]\r\n\r\r\n\n[S]\r\n";
  // The length is given because the zero byte would otherwise end the string after "bin"; the
  // eleven bytes include CR and LF.
  text += std::string("bin\0ary=1\r\n", 11);
  text += "k=" + std::string(100000, 'x') + "\r\n";
  // A line of opening brackets with no closing one starts no section, so the key after it still
  // belongs to [S].
  for (int i = 0; i < 2000; ++i) text += "[";
  text += "\r\nafter=ok";  // no line end at the end of the file
  Put(text);
  TIniFile ini(path_);
  EXPECT_EQ(ini.ReadString("S", "k", "").size(), 100000u);
  EXPECT_EQ(ini.ReadString("S", "after", ""), "ok");
  ini.WriteString("S", "new", "v");
  EXPECT_EQ(ini.ReadString("S", "new", ""), "v");
  EXPECT_EQ(ini.ReadString("S", "after", ""), "ok");
  // The last line had no line end and must get one before the new key, or the two would run
  // together. The tail is 10 bytes for "after=ok" and 7 for "new=v", line ends included.
  EXPECT_EQ(Get().substr(Get().size() - 17), "after=ok\r\nnew=v\r\n");
}

TEST_F(IniFileTest, ByteOrderMarkAndManySections) {
  // The three mark bytes stand before the first bracket; unless they are passed over, [Start] is
  // not seen as a heading. The write below must keep them.
  Put("\xEF\xBB\xBF[Start]\r\nIdentity=3\r\n");
  TIniFile ini(path_);
  EXPECT_EQ(ini.ReadInteger("Start", "Identity", -1), 3);
  ini.WriteInteger("Start", "Identity", 4);
  EXPECT_EQ(Get(), "\xEF\xBB\xBF[Start]\r\nIdentity=4\r\n");
  // Hundreds of thousands of sections are listed in one pass.
  std::string text;
  // The remainder makes each name appear twice, so 200000 headings give 100000 sections, and a
  // search through all earlier names for each heading would be very slow.
  for (int i = 0; i < 200000; ++i) text += "[S" + std::to_string(i % 100000) + "]\n";
  Put(text);
  EXPECT_EQ(TIniFile(path_).ReadSections().size(), 100000u);
}

TEST_F(IniFileTest, OtherWritersAndUpdates) {
  // The two objects have only the file in common, so what one sees of the other's work must have
  // passed through the disk.
  TIniFile a(path_), b(path_);
  a.WriteString("S", "k", "1");
  EXPECT_EQ(b.ReadString("S", "k", ""), "1");  // written at once, seen by another reader
  b.BeginUpdate();
  b.WriteString("S", "k", "2");
  b.WriteString("S", "j", "3");
  EXPECT_EQ(a.ReadString("S", "k", ""), "1");  // gathered, not yet on disk
  b.EndUpdate();
  EXPECT_EQ(a.ReadString("S", "k", ""), "2");
  EXPECT_EQ(a.ReadString("S", "j", ""), "3");
  b.BeginUpdate();
  b.WriteString("S", "k", "lost");
  // Drops the gathered write, so b itself goes back to the value on disk, not only other readers.
  b.DiscardUpdate();
  EXPECT_EQ(b.ReadString("S", "k", ""), "2");
  // No temporary files stay behind.
  int files = 0;
  for (auto& e : fs::directory_iterator(dir_)) {
    (void)e;
    ++files;
  }
  // SetUp made the folder empty, so the one entry is the ini file itself.
  EXPECT_EQ(files, 1);
}

// A missing file reads as an empty one, so defaults come back without an error. A write cannot
// pass so quietly: the folders above the file are not there, and the caller gets an exception.
TEST_F(IniFileTest, MissingFileAndUnwritableFolder) {
  TIniFile missing((dir_ / "none.ini").string());
  EXPECT_EQ(missing.ReadString("S", "k", "d"), "d");
  EXPECT_TRUE(missing.ReadSections().empty());
  TIniFile nowhere((dir_ / "no" / "such" / "folder.ini").string());
  EXPECT_THROW(nowhere.WriteString("S", "k", "v"), EIniFileError);
}

}  // namespace
