// A damaged profiles file (or backup) at start-up: kept aside under a name that says so, never
// written over, and the list comes from whatever file is still sound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "archive/qvprofiles.h"

using namespace corvana;
namespace fs = std::filesystem;

namespace {

class DamagedProfilesFile : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("corvana-qvp-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    main = (dir / "profiles.qvp").string();
    backup = BackupFileName(main);
  }
  void TearDown() override { fs::remove_all(dir); }

  static std::string Good(const char* name) {
    TQVProfileList list;
    list.AddNew()->SetName(name);
    return SaveProfilesToBytes(list);
  }
  static void Write(const std::string& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  }
  static std::string Read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path dir;
  std::string main, backup;
};

TEST_F(DamagedProfilesFile, KeptAsideAndNeverWrittenOver) {
  const std::string truncated = Good("Main").substr(0, 20);
  const std::string junk = "PK\x03\x04 not a profiles file";
  const struct Case {
    const char* what;
    std::string main, backup;        // "" = no such file
    bool oldDamagedCopy;             // a "profiles.qvp.damaged" is there already
    std::string loaded;              // the name of the profile loaded, "" none
    std::vector<std::string> aside;  // the files kept aside, with their contents
    std::vector<std::string> asideBytes;
  } cases[] = {
      {"truncated, no backup", truncated, "", false, "", {main + ".damaged"}, {truncated}},
      {"another format, no backup", junk, "", false, "", {main + ".damaged"}, {junk}},
      {"a damaged copy exists already",
       truncated,
       "",
       true,
       "",
       {main + ".damaged.2"},
       {truncated}},
      {"damaged, sound backup",
       truncated,
       Good("Backup"),
       false,
       "Backup",
       {main + ".damaged"},
       {truncated}},
      {"both damaged",
       truncated,
       junk,
       false,
       "",
       {main + ".damaged", backup + ".damaged"},
       {truncated, junk}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (!c.main.empty()) Write(main, c.main);
    if (!c.backup.empty()) Write(backup, c.backup);
    if (c.oldDamagedCopy) Write(main + ".damaged", "older");
    TQVProfileList list;
    const std::vector<std::string> errors = LoadProfilesWithBackup(list, main, true);
    if (c.loaded.empty()) {
      EXPECT_TRUE(list.Empty());
    } else {
      ASSERT_EQ(list.Count(), 1);
      EXPECT_EQ(list[0]->Name(), c.loaded);
    }
    ASSERT_EQ(errors.size(), c.aside.size());
    for (size_t i = 0; i < c.aside.size(); ++i) {
      EXPECT_EQ(Read(c.aside[i]), c.asideBytes[i]);
      // The warning names the damaged file and where it is kept.
      const std::string original = c.aside[i].substr(0, c.aside[i].find(".damaged"));
      EXPECT_NE(errors[i].find("\"" + original + "\" is damaged"), std::string::npos) << errors[i];
      EXPECT_NE(errors[i].find("\"" + c.aside[i] + "\""), std::string::npos) << errors[i];
    }
    if (c.oldDamagedCopy) {
      EXPECT_EQ(Read(main + ".damaged"), "older");
    }
    // Nothing is left under the names the close writes, except a sound backup.
    EXPECT_FALSE(fs::exists(main));
    EXPECT_EQ(fs::exists(backup), !c.loaded.empty());
  }
}

TEST_F(DamagedProfilesFile, SoundFilesStayWhereTheyAre) {
  // An empty list of this format, and an empty file, are no damage.
  TQVProfileList empty;
  for (const std::string& bytes : {SaveProfilesToBytes(empty), std::string()}) {
    Write(main, bytes);
    TQVProfileList list;
    EXPECT_TRUE(LoadProfilesWithBackup(list, main, true).empty());
    EXPECT_EQ(Read(main), bytes);
    EXPECT_FALSE(fs::exists(main + ".damaged"));
  }
  // A folder that cannot be written: the damage is reported, the file left in place.
  Write(main, "junk");
  TQVProfileList list;
  const std::vector<std::string> errors = LoadProfilesWithBackup(list, main, false);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("\"" + main + "\" is damaged"), std::string::npos);
  EXPECT_EQ(Read(main), "junk");
}

}  // namespace
