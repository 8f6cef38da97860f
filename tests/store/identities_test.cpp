#include "store/identities.h"

#include "store/dbx.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>

using namespace corvana;
namespace fs = std::filesystem;

namespace {

const std::string kRegDir = std::string(CORVANA_TESTDATA_DIR) + "/registry/";
const std::string kId1 = "{11111111-AAAA-4BBB-8CCC-000000000001}";
const std::string kId2 = "{22222222-AAAA-4BBB-8CCC-000000000002}";

// The map is captured by value, so the returned lookup stays valid after the argument is gone.
// Names match by exact case, which lets a test tell whether the code under test tried the
// upper-case form. A name not in the map gives nullopt, which is distinct from a variable set to
// an empty text.
TEnvLookup EnvOf(std::map<std::string, std::string> vars) {
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// A Wine prefix in a temporary folder: <tmp>/prefix/user.reg, dosdevices/c: -> ../drive_c, and
// the real store folder copied where both identities of the registry fixtures keep their mail.
class IdentitiesTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Process id and test name together keep test processes that run at the same time out of each
    // other's folders.
    tmp_ = fs::temp_directory_path() /
           ("corvana_ids_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Leftovers of an aborted run would make create_symlink and copy_file below fail, since
    // neither replaces an existing target.
    fs::remove_all(tmp_);
    prefix_ = tmp_ / "prefix";
    driveC_ = prefix_ / "drive_c";
    fs::create_directories(prefix_ / "dosdevices");
    // A relative link target is resolved from the folder holding the link, so this leads to
    // prefix/drive_c. The link dangles until the loop below creates the store folders under
    // drive_c.
    fs::create_symlink("../drive_c", prefix_ / "dosdevices" / "c:");
    fs::copy_file(kRegDir + "user.reg", prefix_ / "user.reg");
    root1_ = driveC_ / "users/me/Local Settings/Application Data/Identities" / kId1 /
             "Microsoft/Outlook Express";
    root2_ = driveC_ / "users/me/Mail/J\xC3\xBCrgen";
    for (const fs::path& root : {root1_, root2_}) {
      fs::create_directories(root);
      // The target folder already exists, so the contents of oe-identity land directly in root and
      // not in a subfolder of that name.
      fs::copy(std::string(CORVANA_FIXTURES_DIR) + "/oe-identity", root,
               fs::copy_options::recursive);
    }
  }
  void TearDown() override { fs::remove_all(tmp_); }

  // With the default arguments no drive is mapped by hand and the environment lookup finds
  // nothing, so variables of the real process cannot influence a result.
  TIdentities Read(const std::string& regFile, TDriveMappings drives = {},
                   std::map<std::string, std::string> env = {}) {
    return TIdentities(TIdentitySource{regFile, std::move(drives), EnvOf(std::move(env))});
  }

  // The file goes next to dosdevices, which is how tests using it get drive C: without a mapping.
  // The temporary stream closes at the end of the statement, so the file is complete before Read()
  // opens it.
  void WriteReg(const std::string& name, const std::string& body) {
    std::ofstream(prefix_ / name, std::ios::binary) << "WINE REGISTRY Version 2\n" << body;
  }

  fs::path tmp_, prefix_, driveC_, root1_, root2_;
};

// A failed ASSERT here returns from this helper alone; the calling test carries on with its next
// statement.
void ExpectFixtureIdentities(const TIdentities& ids, const fs::path& root1, const fs::path& root2) {
  ASSERT_EQ(ids.Count(), 2) << ids.LoadError();
  EXPECT_EQ(ids.Ids(), (std::vector<std::string>{kId1, kId2}));
  // Names as UTF-8, as the registry holds them (UTF-16), not in the ANSI code page.
  EXPECT_EQ(ids.Usernames(), (std::vector<std::string>{"Main Identity", "J\xC3\xBCrgen"}));
  // The roots end in a slash, which the loop below relies on when it appends "Folders.dbx"
  // directly.
  EXPECT_EQ(ids.StoreRoots(),
            (std::vector<std::string>{root1.string() + "/", root2.string() + "/"}));
  // The fixture has different default and last users, so mixing up the two values would fail here.
  EXPECT_EQ(ids.DefaultUserId(), kId1);
  EXPECT_EQ(ids.LastUserId(), kId2);
  EXPECT_EQ(ids.LastUsername(), "J\xC3\xBCrgen");
  EXPECT_EQ(ids.StartAs(), kId1);
  for (const std::string& id : ids.Ids()) {
    // The folder list of each identity opens, with the 8 folders of the real store.
    std::string folders = ids.StoreRootOf(id) + "Folders.dbx";
    ASSERT_TRUE(fs::is_regular_file(folders)) << folders;
    TFolderParser parser;
    parser.Open(folders);
    int count = 0;
    // An explicit stack walks the folder tree: the top-level folders go in first, and each folder
    // taken off adds its subfolders. Nested folders are thus counted too; the visiting order does
    // not matter for a count.
    std::vector<const TCustomFolderRec*> stack;
    for (int i = 0; i < parser.Folders().Count(); ++i) stack.push_back(parser.Folders().Folder(i));
    while (!stack.empty()) {
      const TCustomFolderRec* f = stack.back();
      stack.pop_back();
      ++count;
      for (int i = 0; i < f->SubFolders().Count(); ++i) stack.push_back(f->SubFolders().Folder(i));
    }
    EXPECT_EQ(count, 8) << folders;
  }
  EXPECT_EQ(ids.LoadError(), "");
  EXPECT_TRUE(ids.Registry());
}

TEST_F(IdentitiesTest, WinePrefixAndExportAgree) {
  // Wine: the drive comes from the prefix's dosdevices link, USERPROFILE from user.reg.
  ExpectFixtureIdentities(Read((prefix_ / "user.reg").string()), root1_, root2_);
  // The registry-editor export of the same keys, with the drive mapped by hand.
  ExpectFixtureIdentities(Read(kRegDir + "identities.reg", {{'C', driveC_.string()}}), root1_,
                          root2_);
  // A mapping given by hand wins over the prefix's own drive.
  fs::path other = tmp_ / "other";
  // The folder "other" is never created, so this also shows that a mapped path is formed when
  // nothing on disk matches it. Index 1 is the identity whose mail lies under users/me/Mail.
  TIdentities ids = Read((prefix_ / "user.reg").string(), {{'C', other.string()}});
  EXPECT_EQ(ids.StoreRoots()[1], (other / "users/me/Mail/J\xC3\xBCrgen").string() + "/");
}

TEST_F(IdentitiesTest, Lookups) {
  TIdentities ids = Read((prefix_ / "user.reg").string());
  ASSERT_EQ(ids.Count(), 2);
  // Ids are found whatever the case of their hex letters; the stored id has AAAA and BBB in
  // capitals.
  EXPECT_EQ(ids.IndexOfId("{22222222-aaaa-4bbb-8ccc-000000000002}"), 1);
  EXPECT_EQ(ids.IndexOfId("{nope}"), -1);
  EXPECT_EQ(ids.IndexOfUsername("MAIN identity"), 0);
  // Case folded beyond ASCII, whatever the process locale.
  EXPECT_EQ(ids.IndexOfUsername("j\xC3\x9CRGEN"), 1);
  // A lone 0xFC byte is not valid UTF-8, so it does not match the two-byte form C3 BC in the
  // stored name.
  EXPECT_EQ(ids.IndexOfUsername("j\xFCRGEN"), -1);
  // The whole name has to match, not just its beginning.
  EXPECT_EQ(ids.IndexOfUsername("Main"), -1);
  EXPECT_EQ(ids.Id(1), kId2);
  // With two identities the valid indexes are 0 and 1, so 2 is the first one out of range.
  EXPECT_THROW(ids.Id(2), EIdentitiesError);
  EXPECT_EQ(ids.UsernameOf("{11111111-aaaa-4bbb-8ccc-000000000001}"), "Main Identity");
  // The unary plus turns each captureless lambda into a plain function pointer. Without it the two
  // lambdas have different types and the braced list cannot be deduced.
  for (auto call : {+[](const TIdentities& i) { i.StoreRootOf("{nope}"); },
                    +[](const TIdentities& i) { i.UsernameOf("{nope}"); }}) {
    try {
      call(ids);
      ADD_FAILURE() << "no error";
    } catch (const EIdentitiesError& e) {
      EXPECT_STREQ(e.what(), "UserID doesn't exist !");
    }
  }
}

TEST_F(IdentitiesTest, NoIdentities) {
  struct {
    std::string file;
    std::string body;
  } cases[] = {
      {"", ""},                                              // no registry at all
      {(tmp_ / "missing.reg").string(), ""},                 // a file that is not there
      {(prefix_ / "garbage.reg").string(), "garbage"},       // not a registry file
      {(prefix_ / "empty.reg").string(), "[Software] 1\n"},  // no \Identities key
  };
  for (const auto& c : cases) {
    if (c.body == "garbage") std::ofstream(c.file) << "MZ\x90\x00";
    else if (!c.body.empty()) WriteReg(fs::path(c.file).filename().string(), c.body);
    TIdentities ids = Read(c.file);
    EXPECT_EQ(ids.Count(), 0) << c.file;
    EXPECT_NE(ids.LoadError(), "") << c.file;
    try {
      ids.Reload();
      ADD_FAILURE() << "no error for " << c.file;
    } catch (const EIdentitiesError& e) {
      EXPECT_STREQ(e.what(), "Identities could not be read from registry !");
    }
  }
  EXPECT_EQ(TIdentities().Count(), 0);
}

TEST_F(IdentitiesTest, MissingKeysAndValues) {
  WriteReg("partial.reg",
           "[Identities] 1\n"
           "[Identities\\\\{A}] 1\n"  // no Username, no 5.0 key
           "[Identities\\\\{B}\\\\Software\\\\Microsoft\\\\Outlook Express\\\\5.0] 1\n"
           "\"Store Root\"=\"C:\\\\Mail\"\n"  // no trailing backslash
           "[Identities\\\\{C}\\\\Software\\\\Microsoft\\\\Outlook Express\\\\5.0] 1\n"
           "\"Store Root\"=dword:00000001\n");  // not a string
  TIdentities ids = Read((prefix_ / "partial.reg").string());
  ASSERT_EQ(ids.Count(), 3);
  EXPECT_EQ(ids.DefaultUserId(), "");
  EXPECT_EQ(ids.Usernames(), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(ids.StoreRoots(),
            (std::vector<std::string>{"/", (driveC_ / "Mail").string() + "/", "/"}));
}

TEST_F(IdentitiesTest, ExpansionAndMapping) {
  TIdentities ids = Read((prefix_ / "user.reg").string(), {{'D', "/mnt/d"}},
                         {{"HOME", "/home/me"}, {"PATH_ONLY_HERE", "here"}});
  struct {
    const char* in;
    const char* out;
  } expand[] = {
      {"%UserProfile%\\x", "C:\\users\\me\\x"},  // Volatile Environment, any case
      {"%temp%", "C:\\users\\me\\Temp"},         // Environment, itself expanded
      {"%HOME%", "/home/me"},                    // the process environment
      {"%path_only_here%", "here"},              // the process environment, upper case
      {"%UNKNOWN%\\%HOME%", "%UNKNOWN%\\/home/me"},
      {"100%", "100%"},
      {"%%", "%%"},
      {"a%HOME", "a%HOME"},
      {"", ""},
  };
  for (const auto& c : expand) EXPECT_EQ(ids.ExpandEnvironmentStrings(c.in), c.out) << c.in;

  std::string c = driveC_.string();
  struct {
    std::string in, out;
  } map[] = {
      {"C:\\USERS\\ME\\mail\\j\xC3\xBCrgen\\", c + "/users/me/Mail/J\xC3\xBCrgen/"},
      {"c:\\users\\me\\Mail\\", c + "/users/me/Mail/"},
      {"C:\\users\\me\\MAIL\\J\xC3\x9CRGEN\\", c + "/users/me/Mail/J\xC3\xBCrgen/"},
      {"C:\\..\\..\\..\\etc\\.\\passwd", c + "/etc/passwd"},  // never above the drive
      {"D:\\Backup\\OE", "/mnt/d/Backup/OE"},
      {"E:\\Unmapped\\", "E:/Unmapped/"},
      {"\\\\server\\share\\", "//server/share/"},
      {"\\", "/"},
  };
  for (const auto& m : map) EXPECT_EQ(ids.MapWindowsPath(m.in), m.out) << m.in;
}

TEST(FoldedText, CaseBeyondAscii) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Main Identity", "MAIN identity", true},
      {"J\xC3\xBCrgen", "J\xC3\x9CRGEN", true},  // Latin-1
      {"\xC5\x81\xC3\xB3"
       "d\xC5\xBA",
       "\xC5\x82\xC3\x93"
       "D\xC5\xB9",
       true},  // Latin Extended-A
      {"\xCE\xA3\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1", "\xCF\x83\xCE\x9F\xCE\xA6\xCE\xAF\xCE\x91",
       true},                                                                          // Greek
      {"\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0", "\xD0\xB0\xD0\x9D\xD0\x9D\xD0\x90", true},  // Cyrillic
      {"\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0", "\xD1\x91\xD0\xBB\xD0\xBA\xD0\xB0", true},  // Ё, ё
      {"\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0", "\xD0\x91\xD0\xBE\xD1\x80\xD0\xB8\xD1\x81", false},
      {"J\xC3\xBCrgen", "Jurgen", false},
      {"J\xFCrgen", "J\xDCrgen", false},  // bytes that are not UTF-8 compare as themselves
      {"J\xFCrgen", "J\xFCRGEN", true},
      {"ab", "abc", false},
      {"", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(SameTextFolded(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST_F(IdentitiesTest, UnexpandedVariablesAreNamed) {
  WriteReg("vars.reg",
           "[Identities] 1\n"
           "[Identities\\\\{A}\\\\Software\\\\Microsoft\\\\Outlook Express\\\\5.0] 1\n"
           "\"Store Root\"=\"%NOT_SET_1%\\\\x\\\\%HOME%\\\\%NOT_SET_2%\"\n"
           "[Identities\\\\{B}\\\\Software\\\\Microsoft\\\\Outlook Express\\\\5.0] 1\n"
           "\"Store Root\"=\"%HOME%\\\\Mail\"\n");
  TIdentities ids = Read((prefix_ / "vars.reg").string(), {}, {{"HOME", "/home/me"}});
  ASSERT_EQ(ids.Count(), 2);
  // Names come with their percent signs in the order they stand in the path; HOME is missing from
  // the list because it was expanded.
  EXPECT_EQ(ids.MissingVariables(0), (std::vector<std::string>{"%NOT_SET_1%", "%NOT_SET_2%"}));
  EXPECT_TRUE(ids.MissingVariables(1).empty());
  // An index out of range gives an empty list here, whereas Id() throws.
  EXPECT_TRUE(ids.MissingVariables(5).empty());
}

TEST(DriveMappings, Parse) {
  // The four entries give two mappings: the later "c=" replaces the folder of "C=" in its old
  // place, letters become capitals, one colon after the letter is accepted, and the empty entry is
  // skipped.
  TDriveMappings m = ParseDriveMappings({"C=/mnt/old disk", "d:=/media/d", "c=/mnt/other", ""});
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].Letter, 'C');
  EXPECT_EQ(m[0].Folder, "/mnt/other");
  EXPECT_EQ(m[1].Letter, 'D');
  EXPECT_EQ(m[1].Folder, "/media/d");
  // One bad entry per call, so each is shown to be refused by itself.
  for (const char* bad : {"=/x", "CC=/x", "C", "C=", "1=/x", "C;=/x", "disk"}) {
    try {
      ParseDriveMappings({bad});
      ADD_FAILURE() << bad;
    } catch (const EIdentitiesError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("Invalid drive mapping \"") + bad +
                    "\": expected a drive letter, '=' and a folder, as in C=/mnt/old-disk");
    }
  }
}

TEST_F(IdentitiesTest, ChoosingTheRegistryFile) {
  fs::path home = tmp_ / "home";
  fs::create_directories(home / ".wine");
  std::string prefixReg = (prefix_ / "user.reg").string();
  std::string homeReg = (home / ".wine" / "user.reg").string();
  EXPECT_EQ(ChooseRegistryFile("/given.reg", EnvOf({{"WINEPREFIX", prefix_.string()}})),
            "/given.reg");
  EXPECT_EQ(
      ChooseRegistryFile("", EnvOf({{"WINEPREFIX", prefix_.string()}, {"HOME", home.string()}})),
      prefixReg);
  EXPECT_EQ(ChooseRegistryFile("", EnvOf({{"HOME", home.string()}})), "");  // no ~/.wine/user.reg
  std::ofstream(homeReg) << "WINE REGISTRY Version 2\n";
  EXPECT_EQ(ChooseRegistryFile("", EnvOf({{"HOME", home.string()}})), homeReg);
  EXPECT_EQ(ChooseRegistryFile(
                "", EnvOf({{"WINEPREFIX", (tmp_ / "none").string()}, {"HOME", home.string()}})),
            homeReg);
  EXPECT_EQ(ChooseRegistryFile("", EnvOf({})), "");
}

}  // namespace
