// Binary registry hives: built here from the documented layout (hivebuilder.h), read through
// the same key tree as the text files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "hivebuilder.h"
#include "platform/registry.h"

using namespace corvana;
namespace fs = std::filesystem;

namespace {

const std::string kId1 = "{11111111-AAAA-4BBB-8CCC-000000000001}";
const std::string kId2 = "{22222222-AAAA-4BBB-8CCC-000000000002}";
const std::string kBoris = "\xD0\x91\xD0\xBE\xD1\x80\xD0\xB8\xD1\x81";  // Борис

// Two identities, one with a Cyrillic name, as a hive and as the registry editor's export.
std::vector<hivetest::TKey> IdentityKeys() {
  using namespace hivetest;
  const std::string oe = "\\Software\\Microsoft\\Outlook Express\\5.0";
  return {
      {"Identities",
       {Sz("Default User ID", kId1), Sz("Last User ID", kId2), Sz("Last Username", kBoris),
        Sz("Start As", kId1), Dword("Identity Ordinal", 3)}},
      {"Identities\\" + kId1, {Sz("Username", "Main Identity"), Sz("", "default text")}},
      {"Identities\\" + kId1 + oe, {ExpandSz("Store Root", "%USERPROFILE%\\Mail\\Main")}},
      {"Identities\\" + kId2, {Sz("Username", kBoris)}},
      {"Identities\\" + kId2 + oe, {ExpandSz("Store Root", "C:\\Mail\\" + kBoris)}},
      {"Environment", {ExpandSz("TEMP", "%USERPROFILE%\\Temp")}},
  };
}

const char kExportText[] =
    "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
    "[HKEY_CURRENT_USER\\Identities]\r\n"
    "\"Default User ID\"=\"{11111111-AAAA-4BBB-8CCC-000000000001}\"\r\n"
    "\"Last User ID\"=\"{22222222-AAAA-4BBB-8CCC-000000000002}\"\r\n"
    "\"Last Username\"=\"\xD0\x91\xD0\xBE\xD1\x80\xD0\xB8\xD1\x81\"\r\n"
    "\"Start As\"=\"{11111111-AAAA-4BBB-8CCC-000000000001}\"\r\n"
    "\"Identity Ordinal\"=dword:00000003\r\n\r\n"
    "[HKEY_CURRENT_USER\\Identities\\{11111111-AAAA-4BBB-8CCC-000000000001}]\r\n"
    "\"Username\"=\"Main Identity\"\r\n"
    "@=\"default text\"\r\n\r\n"
    "[HKEY_CURRENT_USER\\Identities\\{11111111-AAAA-4BBB-8CCC-000000000001}\\Software\\Microsoft"
    "\\Outlook Express\\5.0]\r\n"
    "\"Store Root\"=hex(2):25,00,55,00,53,00,45,00,52,00,50,00,52,00,4f,00,46,00,49,00,4c,00,45,"
    "00,25,00,5c,00,4d,00,61,00,69,00,6c,00,5c,00,4d,00,61,00,69,00,6e,00,00,00\r\n\r\n"
    "[HKEY_CURRENT_USER\\Identities\\{22222222-AAAA-4BBB-8CCC-000000000002}]\r\n"
    "\"Username\"=\"\xD0\x91\xD0\xBE\xD1\x80\xD0\xB8\xD1\x81\"\r\n\r\n"
    "[HKEY_CURRENT_USER\\Identities\\{22222222-AAAA-4BBB-8CCC-000000000002}\\Software\\Microsoft"
    "\\Outlook Express\\5.0]\r\n"
    "\"Store Root\"=hex(2):43,00,3a,00,5c,00,4d,00,61,00,69,00,6c,00,5c,00,11,04,3e,04,40,04,38,"
    "04,41,04,00,00\r\n\r\n"
    "[HKEY_CURRENT_USER\\Environment]\r\n"
    "\"TEMP\"=hex(2):25,00,55,00,53,00,45,00,52,00,50,00,52,00,4f,00,46,00,49,00,4c,00,45,00,25,"
    "00,5c,00,54,00,65,00,6d,00,70,00,00,00\r\n";

class RegistryHiveTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("corvana_hive_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    hive_ = (dir_ / "NTUSER.DAT").string();
    hivetest::WriteHive(hive_, IdentityKeys());
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Bytes() const {
    std::ifstream in(hive_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
  std::string hive_;
};

// Every key, value name, type and datum of two key trees are the same.
void ExpectSameTree(const TRegKey& a, const TRegKey& b, const std::string& path) {
  ASSERT_EQ(a.SubKeyNames(), b.SubKeyNames()) << path;
  std::vector<std::string> va = a.ValueNames(), vb = b.ValueNames();
  std::sort(va.begin(), va.end());
  std::sort(vb.begin(), vb.end());
  ASSERT_EQ(va, vb) << path;
  for (const std::string& v : va) {
    EXPECT_EQ(a.ValueType(v), b.ValueType(v)) << path << " " << v;
    std::string da, db;
    EXPECT_TRUE(a.ReadBinary(v, da) && b.ReadBinary(v, db));
    EXPECT_EQ(da, db) << path << " " << v;
  }
  for (const std::string& k : a.SubKeyNames())
    ExpectSameTree(a.OpenKey(k), b.OpenKey(k), path + "\\" + k);
}

TEST_F(RegistryHiveTest, SameLookupsAsTheExport) {
  auto hive = TRegistryFile::Load(hive_);
  EXPECT_EQ(hive->Kind(), TRegFileKind::rfHive);
  EXPECT_EQ(hive->FileName(), hive_);
  auto text = TRegistryFile::Parse(kExportText, "identities.reg");
  ASSERT_EQ(text->Kind(), TRegFileKind::rfRegedit5);
  ExpectSameTree(hive->Root(), text->Root(), "");

  // The lookups the identities make: case ignored, UTF-8 beyond the code page, integers.
  TRegKey ids = hive->OpenKey("\\IDENTITIES");
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids.SubKeyNames(), (std::vector<std::string>{kId1, kId2}));
  std::string value;
  EXPECT_TRUE(ids.ReadStringUtf8("last username", value));
  EXPECT_EQ(value, kBoris);
  uint32_t ordinal = 0;
  EXPECT_TRUE(ids.ReadInteger("Identity Ordinal", ordinal));
  EXPECT_EQ(ordinal, 3u);
  EXPECT_FALSE(ids.ReadInteger("Last User ID", ordinal));
  TRegKey main = hive->OpenKey("Identities\\{11111111-aaaa-4bbb-8ccc-000000000001}");
  EXPECT_TRUE(main.ReadString("", value));
  EXPECT_EQ(value, "default text");
  EXPECT_TRUE(
      main.OpenKey("software\\MICROSOFT\\Outlook Express\\5.0").ReadString("Store Root", value));
  EXPECT_EQ(value, "%USERPROFILE%\\Mail\\Main");
  EXPECT_EQ(main.OpenKey("Software\\Microsoft\\Outlook Express\\5.0").ValueType("Store Root"),
            rdExpandString);
  EXPECT_FALSE(hive->OpenKey("Identities\\{nope}"));

  // The bytes of a hive parse the same as its file, and the messages name the given file.
  auto parsed = TRegistryFile::Parse(Bytes(), "backup/NTUSER.DAT");
  EXPECT_EQ(parsed->FileName(), "backup/NTUSER.DAT");
  ExpectSameTree(parsed->Root(), hive->Root(), "");
}

TEST_F(RegistryHiveTest, DamagedHivesAreErrorsNamingTheFile) {
  const std::string good = Bytes();
  ASSERT_GT(good.size(), 0x1000u);
  auto withChecksum = [](std::string b) {
    hivetest::Put32(b, 0x1FC, hivetest::HeaderChecksum(b));
    return b;
  };
  struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"the signature alone", "regf"},
      {"the base block alone", good.substr(0, 0x1000)},
      {"cut in the middle of a bin", good.substr(0, 0x1000 + 0x800)},
      {"a wrong checksum",
       [&] {
         std::string b = good;
         b[0x30] ^= 0x55;
         return b;
       }()},
      {"the root cell outside the bins",
       [&] {
         std::string b = good;
         hivetest::Put32(b, 0x24, 0x7FFFFFF0);
         return withChecksum(b);
       }()},
      {"the root cell not a key",
       [&] {
         std::string b = good;
         hivetest::Put32(b, 0x24, 0x04);
         return withChecksum(b);
       }()},
      {"the bin signature overwritten",
       [&] {
         std::string b = good;
         b.replace(0x1000, 4, "xxxx");
         return b;
       }()},
  };
  for (const auto& c : cases) {
    const std::string file = (dir_ / "damaged.dat").string();
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
    for (int fromBytes = 0; fromBytes < 2; ++fromBytes) {
      try {
        if (fromBytes) TRegistryFile::Parse(c.bytes, file);
        else TRegistryFile::Load(file);
        ADD_FAILURE() << c.what << ": no error";
      } catch (const ERegistryError& e) {
        EXPECT_NE(std::string(e.what()).find("\"" + file + "\""), std::string::npos)
            << c.what << ": " << e.what();
      }
    }
  }
  // A key's value list damaged: every cell offset after the root key is made to point at the
  // base of the bins, where no cell begins.
  std::string b = good;
  size_t at = b.find("vk", 0x1000);
  ASSERT_NE(at, std::string::npos);
  b.replace(at, 2, "zz");
  const std::string file = (dir_ / "badvalue.dat").string();
  std::ofstream(file, std::ios::binary | std::ios::trunc) << b;
  try {
    TRegistryFile::Load(file);
    ADD_FAILURE() << "a damaged value: no error";
  } catch (const ERegistryError& e) {
    EXPECT_NE(std::string(e.what()).find("is damaged"), std::string::npos) << e.what();
  }
}

// A key no path can reach (an empty name, or one holding '\\') is left out: opening it by its
// name would give its parent again, and a walk of the tree would never end.
TEST_F(RegistryHiveTest, KeysNoPathReachesAreLeftOut) {
  std::ofstream(hive_, std::ios::binary | std::ios::trunc) << hivetest::MinimalHive();
  hive_h* h = hivex_open(hive_.c_str(), HIVEX_OPEN_WRITE);
  ASSERT_NE(h, nullptr);
  const hive_node_h root = hivex_root(h);
  const bool empty = hivex_node_add_child(h, root, "") != 0;
  const bool slash = hivex_node_add_child(h, root, "a\\b") != 0;
  ASSERT_NE(hivex_node_add_child(h, root, "Kept"), 0u);
  ASSERT_EQ(hivex_commit(h, nullptr, 0), 0);
  hivex_close(h);
  if (!empty && !slash) GTEST_SKIP() << "libhivex writes no such names";
  auto file = TRegistryFile::Load(hive_);
  EXPECT_EQ(file->Root().SubKeyNames(), std::vector<std::string>{"Kept"});
}

}  // namespace
