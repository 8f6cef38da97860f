// Identities read straight from a Windows user's NTUSER.DAT (a binary hive made here).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "hivebuilder.h"
#include "store/identities.h"

using namespace corvana;
namespace fs = std::filesystem;

namespace {

TEST(IdentitiesHive, TwoIdentitiesOneCyrillic) {
  const fs::path dir = fs::temp_directory_path() / ("corvana_idhive_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  // A backup of drive C: with the user's profile folder, as Windows Vista and later lay it out.
  const fs::path driveC = dir / "backup";
  const fs::path profile = driveC / "Users" / "anna";
  const std::string boris = "\xD0\x91\xD0\xBE\xD1\x80\xD0\xB8\xD1\x81";
  fs::create_directories(profile / "Mail" / "Main");
  fs::create_directories(driveC / "mail" / boris);
  using namespace hivetest;
  const std::string id1 = "{11111111-AAAA-4BBB-8CCC-000000000001}";
  const std::string id2 = "{22222222-AAAA-4BBB-8CCC-000000000002}";
  const std::string oe = "\\Software\\Microsoft\\Outlook Express\\5.0";
  const std::string hive = (profile / "NTUSER.DAT").string();
  WriteHive(hive,
            {
                {"Identities",
                 {Sz("Default User ID", id1), Sz("Last User ID", id2), Sz("Last Username", boris),
                  Sz("Start As", id2)}},
                {"Identities\\" + id1, {Sz("Username", "Main Identity")}},
                {"Identities\\" + id1 + oe, {ExpandSz("Store Root", "%UserProfile%\\Mail\\Main")}},
                {"Identities\\" + id2, {Sz("Username", boris)}},
                {"Identities\\" + id2 + oe, {ExpandSz("Store Root", "C:\\MAIL\\" + boris)}},
            });
  TIdentities ids(TIdentitySource{hive, {{'C', driveC.string()}}, {}});
  ASSERT_EQ(ids.Count(), 2) << ids.LoadError();
  EXPECT_EQ(ids.Ids(), (std::vector<std::string>{id1, id2}));
  EXPECT_EQ(ids.Usernames(), (std::vector<std::string>{"Main Identity", boris}));
  // %UserProfile% is the folder the hive lies in, on the mapped drive; names found without
  // regard to case.
  EXPECT_EQ(ids.StoreRoots(), (std::vector<std::string>{(profile / "Mail" / "Main").string() + "/",
                                                        (driveC / "mail" / boris).string() + "/"}));
  EXPECT_EQ(ids.LastUsername(), boris);
  EXPECT_EQ(ids.StartAs(), id2);
  EXPECT_EQ(ids.IndexOfUsername("\xD0\xB1\xD0\x9E\xD0\xA0\xD0\x98\xD0\xA1"), 1);  // бОРИС
  EXPECT_EQ(ids.IndexOfUsername("main identity"), 0);

  // A damaged hive: no identities, and the reason names the file.
  { std::ofstream(hive, std::ios::binary | std::ios::trunc) << MinimalHive().substr(0, 0x1100); }
  TIdentities damaged(TIdentitySource{hive, {}, {}});
  EXPECT_EQ(damaged.Count(), 0);
  EXPECT_NE(damaged.LoadError().find(hive), std::string::npos) << damaged.LoadError();
  fs::remove_all(dir);
}

}  // namespace
