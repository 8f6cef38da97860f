#include "platform/registry.h"

#include <gtest/gtest.h>

#include <functional>

using namespace corvana;

namespace {

const std::string kDir = std::string(CORVANA_TESTDATA_DIR) + "/registry/";
const std::string kId1 = "{11111111-AAAA-4BBB-8CCC-000000000001}";
const std::string kId2 = "{22222222-AAAA-4BBB-8CCC-000000000002}";

// Starts from a marker, so a value that was not read shows up as "<missing>" in a failed
// comparison and is not mistaken for an empty string.
std::string Str(const TRegKey& key, const char* name) {
  std::string v = "<missing>";
  key.ReadString(name, v);
  return v;
}

// Writes the low byte first, so U+263A becomes 3A 26. The result is compared with the raw bytes
// that ReadBinary returns.
std::string Wide(std::u16string_view s) {
  std::string b;
  for (char16_t c : s) {
    b.push_back(static_cast<char>(c & 0xFF));
    b.push_back(static_cast<char>(c >> 8));
  }
  return b;
}

TEST(Registry, WineUserReg) {
  auto reg = TRegistryFile::Load(kDir + "user.reg");
  EXPECT_EQ(reg->Kind(), TRegFileKind::rfWineUserReg);
  EXPECT_EQ(reg->Root().SubKeyNames(),
            (std::vector<std::string>{"Environment", "Identities", "Volatile Environment"}));
  TRegKey ids = reg->OpenKey("\\Identities");
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids.SubKeyNames(), (std::vector<std::string>{kId1, kId2}));
  EXPECT_EQ(Str(ids, "Default User ID"), kId1);
  EXPECT_EQ(Str(ids, "last username"),
            "J\xFC"
            "rgen");  // "\xfc" escape, as ANSI
  std::string utf8;
  ASSERT_TRUE(ids.ReadStringUtf8("Last Username", utf8));
  EXPECT_EQ(utf8, "J\xC3\xBCrgen");
  uint32_t dw = 0;
  EXPECT_TRUE(ids.ReadInteger("Identity Ordinal", dw));
  EXPECT_EQ(dw, 2u);
  EXPECT_FALSE(ids.ReadInteger("Default User ID", dw));  // a string, not a DWORD
  EXPECT_FALSE(ids.ReadString("Identity Ordinal", utf8));

  TRegKey one = ids.OpenKey(kId1);
  std::string password;
  ASSERT_TRUE(one.ReadBinary("Password", password));  // continued over two lines
  ASSERT_EQ(password.size(), 40u);
  EXPECT_EQ(password[39], 39);
  EXPECT_EQ(one.ValueType("Password"), rdBinary);

  TRegKey oe = reg->OpenKey("identities\\" + kId1 + "\\SOFTWARE\\Microsoft\\Outlook Express\\5.0");
  ASSERT_TRUE(oe);
  EXPECT_EQ(oe.Name(), "5.0");
  EXPECT_EQ(oe.ValueType("Store Root"), rdExpandString);
  EXPECT_EQ(Str(oe, "Store Root"), "%UserProfile%\\Local Settings\\Application Data\\Identities\\" +
                                       kId1 + "\\Microsoft\\Outlook Express");
  TRegKey two =
      reg->OpenKey("\\Identities\\" + kId2 + "\\Software\\Microsoft\\Outlook Express\\5.0\\");
  EXPECT_EQ(two.ValueType("Store Root"), rdExpandString);  // hex(2): UTF-16LE bytes
  EXPECT_EQ(Str(two, "Store Root"), "%UserProfile%\\Mail\\J\xFCrgen");
  EXPECT_EQ(Str(reg->OpenKey("Volatile Environment"), "USERPROFILE"), "C:\\users\\me");

  EXPECT_FALSE(reg->OpenKey("Identities\\{nope}"));
  EXPECT_FALSE(reg->OpenKey("Identities\\{nope}").ValueExists("x"));
  EXPECT_TRUE(reg->OpenKey("Identities\\{nope}").SubKeyNames().empty());
}

// Every key and value of both files, as one comparable text.
std::string Dump(const TRegKey& key, const std::string& indent = "") {
  // Lists the values of a key before its subkeys, each in the order the key reports them, and
  // recurses with two more spaces of indent. Two dumps are therefore equal only if order, types
  // and bytes agree too.
  std::string out;
  for (const std::string& v : key.ValueNames()) {
    std::string data;
    // Each value is read as raw bytes whatever its type, and printed as decimal numbers, so NULs
    // and differences in encoding stay visible.
    key.ReadBinary(v, data);
    out += indent + "\"" + v + "\" type " + std::to_string(key.ValueType(v)) + " [";
    for (unsigned char c : data) out += std::to_string(c) + ",";
    out += "]\n";
  }
  for (const std::string& k : key.SubKeyNames()) {
    out += indent + "[" + k + "]\n";
    out += Dump(key.OpenKey(k), indent + "  ");
  }
  return out;
}

TEST(Registry, Regedit5ExportMatchesWine) {
  auto wine = TRegistryFile::Load(kDir + "user.reg");
  auto exported = TRegistryFile::Load(kDir + "identities.reg");
  EXPECT_EQ(exported->Kind(), TRegFileKind::rfRegedit5);
  EXPECT_EQ(Dump(exported->Root()), Dump(wine->Root()));
  // Two empty dumps would be equal as well; this makes sure that the comparison had real content.
  EXPECT_NE(Dump(wine->Root()).find("Store Root"), std::string::npos);
}

TEST(Registry, Regedit4IsAnsi) {
  std::string text =
      "REGEDIT4\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Elsewhere]\r\n\"Skipped\"=\"1\"\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Caf\xE9]\r\n"
      "\"Name\"=\"caf\xE9 \\\"q\\\" C:\\\\x\"\r\n"
      "@=\"default\"\r\n"
      "\"Exp\"=hex(2):25,54,45,4d,50,25,00\r\n"
      "\"Num\"=dword:0000002A\r\n"
      "\"Gone\"=-\r\n"
      "[-HKEY_CURRENT_USER\\Software\\Deleted]\r\n\"Lost\"=\"1\"\r\n";
  auto reg = TRegistryFile::Parse(text);
  EXPECT_EQ(reg->Kind(), TRegFileKind::rfRegedit4);
  // The hive name is not part of the path: the keys of HKEY_CURRENT_USER hang directly below the
  // root.
  EXPECT_EQ(reg->Root().SubKeyNames(), (std::vector<std::string>{"Software"}));
  TRegKey k = reg->OpenKey("software\\CAF\xE9");
  ASSERT_TRUE(k);
  EXPECT_EQ(k.Name(), "Caf\xE9");
  EXPECT_EQ(Str(k, "name"), "caf\xE9 \"q\" C:\\x");
  EXPECT_EQ(Str(k, ""), "default");
  // In a REGEDIT4 file the hex(2) bytes are single-byte text: 25 54 45 4D 50 25 is "%TEMP%", and
  // the closing 00 is not part of the string.
  EXPECT_EQ(Str(k, "Exp"), "%TEMP%");
  uint32_t n = 0;
  EXPECT_TRUE(k.ReadInteger("Num", n));
  EXPECT_EQ(n, 42u);
  // File order is kept, the "@" value goes by the empty name, and "Gone"=- leaves no value behind.
  EXPECT_EQ(k.ValueNames(), (std::vector<std::string>{"Name", "", "Exp", "Num"}));
  EXPECT_FALSE(reg->OpenKey("Software\\Deleted"));
}

TEST(Registry, WineEscapes) {
  std::string text =
      "WINE REGISTRY Version 2\n"
      "[Software\\\\A\\]B\\\\C\\x00e9d] 1\n"  // key "A]B" then "Céd" (\x00e9 before 'd')
      "\"q\\\"uote\"=\"tab\\tnl\\nnul\\0end\"\n"
      "\"hex\"=\"\\xe9t\\x263a\\x\"\n"  // é, '\x263a' (four digits), a bare \x
      "\"oct\"=\"\\101\\1010\"\n"       // 'A' then '\101' '0'
      "\"multi\"=str(7):\"one\\0two\\0\"\n"
      "@=\"dflt\"\n"
      "\"late\"=\"1\"\n"
      "\"LATE\"=\"2\"\n";
  auto reg = TRegistryFile::Parse(text);
  TRegKey k = reg->OpenKey(
      "Software\\A]B\\C\xE9"
      "d");
  ASSERT_TRUE(k);
  std::string raw;
  ASSERT_TRUE(k.ReadBinary("q\"uote", raw));
  EXPECT_EQ(raw, Wide(std::u16string(u"tab\tnl\nnul\0end\0", 15)));
  EXPECT_EQ(Str(k, "q\"uote"), "tab\tnl\nnul");  // up to the first NUL
  std::string utf8;
  ASSERT_TRUE(k.ReadStringUtf8("hex", utf8));
  EXPECT_EQ(utf8, "\xC3\xA9t\xE2\x98\xBAx");
  EXPECT_EQ(Str(k, "hex"), "\xE9t?x");  // ☺ has no ANSI form
  EXPECT_EQ(Str(k, "oct"), "AA0");
  ASSERT_TRUE(k.ReadBinary("multi", raw));
  EXPECT_EQ(raw, Wide(std::u16string(u"one\0two\0\0", 9)));
  EXPECT_EQ(k.ValueType("multi"), rdMultiString);
  EXPECT_EQ(Str(k, ""), "dflt");
  EXPECT_EQ(Str(k, "late"), "2");  // a later line wins
}

TEST(Registry, HostileFilesNeverCrash) {
  EXPECT_THROW(TRegistryFile::Parse("not a registry\n[Identities]\n"), ERegistryError);
  EXPECT_THROW(TRegistryFile::Parse(""), ERegistryError);
  EXPECT_THROW(TRegistryFile::Load(kDir + "no-such-file.reg"), ERegistryError);
  EXPECT_THROW(TRegistryFile::Load(kDir), ERegistryError);         // a folder
  EXPECT_THROW(TRegistryFile::Load("/dev/zero"), ERegistryError);  // endless
  try {
    TRegistryFile::Parse("MZ\x90", "x.exe");
  } catch (const ERegistryError& e) {
    EXPECT_STREQ(e.what(), "The file \"x.exe\" is not a registry file");
  }

  std::string deep = "WINE REGISTRY Version 2\n[";
  for (int i = 0; i < 200000; ++i) deep += "k\\\\";
  deep += "] 0\n\"v\"=\"1\"\n";
  std::string lines[] = {
      "[unterminated",
      "[Ok] 1",
      "\"no end=\"x\"",
      "\"a\"",
      "\"b\"=",
      "\"c\"=str(zz):\"x\"",
      "\"d\"=dword:123456789",
      "\"e\"=dword:xyz",
      "\"f\"=hex:0g,1",
      "\"g\"=hex(2:00",
      "\"h\"=\"\\",
      "\"i\"=\"x\\x",
      "@",
      "\"j\"=hex:01,\\",
      "",
      "\"k\"=str(2):\"ok\"",
      "\"z\"=hex:02,\\",
  };
  std::string text = "WINE REGISTRY Version 2\n";
  for (const auto& l : lines) text += l + "\n";
  auto deepReg = TRegistryFile::Parse(deep);
  EXPECT_EQ(deepReg->Root().SubKeyNames(), (std::vector<std::string>{"k"}));
  auto reg = TRegistryFile::Parse(text);
  (void)Dump(reg->Root());
  TRegKey ok = reg->OpenKey("Ok");
  ASSERT_TRUE(ok);
  std::string raw;
  // "j" continues over the blank line into the next value line, which becomes unreadable hex;
  // "z" ends the file in the middle of its continuation.
  EXPECT_EQ(ok.ValueNames(), (std::vector<std::string>{"z"}));
  EXPECT_TRUE(ok.ReadBinary("z", raw));
  EXPECT_EQ(raw, "\x02");

  // Hundreds of thousands of values in one key are read in one pass.
  std::string many = "WINE REGISTRY Version 2\n[K] 0\n";
  for (int i = 0; i < 200000; ++i) many += "\"v" + std::to_string(i % 100000) + "\"=dword:1\n";
  EXPECT_EQ(TRegistryFile::Parse(many)->OpenKey("k").ValueNames().size(), 100000u);

  // UTF-16 with an odd byte at the end, and a big-endian file.
  std::string odd =
      "\xFF\xFE" + Wide(u"REGEDIT4\r\n[HKEY_CURRENT_USER\\K]\r\n\"v\"=\"1\"\r\n") + "x";
  EXPECT_EQ(Str(TRegistryFile::Parse(odd)->OpenKey("K"), "v"), "1");
  std::string be = "\xFE\xFF";
  for (char16_t c : std::u16string(
           u"Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\K]\r\n@=\"b\"\r\n")) {
    be.push_back(static_cast<char>(c >> 8));
    be.push_back(static_cast<char>(c & 0xFF));
  }
  EXPECT_EQ(Str(TRegistryFile::Parse(be)->OpenKey("K"), ""), "b");
}

}  // namespace
