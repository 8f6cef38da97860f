/*
 * Checks how shared MIME folders are read into registry entries, how those entries are merged with
 * the program's own pairs into a sorted list with a state on each pair, and how the new pairs are
 * written to a file. The fixture writes a user and a system folder to disk and Read() turns them
 * into entries. Most tests pass these to BuildMimeTypeList and inspect the result through Find and
 * SubTypeLine. The environment test changes variables of the whole process and puts them back
 * before it ends.
 */
#include "content/mimetypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "content/mimedecl.h"
#include "platform/text.h"

using namespace corvana;
namespace fs = std::filesystem;

namespace {

// An output stream does not create folders, so the parents are made first. The temporary stream
// closes at the end of its statement, so the text is in the file when this returns.
void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened also reads as "", so a test that expects an empty file must check
  // separately that it exists.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The German comment stands before the one without a language, so a reader that simply took the
// first would give "Deutsch". The comment text is pasted in as it is, so callers must escape it
// for XML.
std::string TypeXml(const std::string& type, const std::string& comment) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<mime-type xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\" type=\"" +
         type + "\">\n  <comment xml:lang=\"de\">Deutsch</comment>\n  <comment>" + comment +
         "</comment>\n  <glob pattern=\"*.x\"/>\n</mime-type>\n";
}

// Two data folders as XDG lays them out: a user folder that overrides and a system folder.
class MimeTypesTest : public ::testing::Test {
protected:
  void SetUp() override {
    FRoot =
        fs::temp_directory_path() /
        ("corvana-mimetypes-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run may have left under the same name; a missing folder is no
    // error here.
    fs::remove_all(FRoot);
    FUser = (FRoot / "user").string();
    FSystem = (FRoot / "system").string();
    WriteText(FRoot / "user/mime/globs2",
              "# generated\n"
              "50:image/x-png:*.xpng\n"
              "50:application/x-user-pdf:*.pdf\n");
    // Besides plain patterns, these lines hold a second spelling of .png, two types for .txt, a
    // type without '/', patterns that are not "*.ext", and a line without fields.
    WriteText(FRoot / "system/mime/globs2",
              "# This file was automatically generated\n"
              "80:image/png:*.png\n"
              "50:image/png:*.PNG:cs\n"
              "50:application/pdf:*.pdf\n"
              "50:x-epoc/x-sisx-app:*.sisx\n"
              "50:text/x-readme:README*\n"
              "50:text/x-makefile:[Mm]akefile\n"
              "50:application/x-backup:*.[bB][aA][kK]\n"
              "50:text/plain:*.txt\n"
              "40:text/x-log:*.txt\n"
              "50:nonsense-without-slash:*.nsl\n"
              "broken line\n");
    WriteText(FRoot / "system/mime/image/png.xml", TypeXml("image/png", "PNG image"));
    WriteText(FRoot / "user/mime/image/x-png.xml", TypeXml("image/x-png", "Old &amp; odd PNG"));
    // The same type is described in both folders, so the expected "Old & odd PNG" shows that the
    // user's description wins.
    WriteText(FRoot / "system/mime/image/x-png.xml",
              TypeXml("image/x-png", "hidden by the user's"));
  }
  void TearDown() override { fs::remove_all(FRoot); }

  // The order of the folders is their precedence: with the user folder first, .pdf becomes
  // application/x-user-pdf and not application/pdf.
  std::vector<TMimeRegistryEntry> Read() { return ReadSharedMimeInfo({FUser, FSystem}); }

  fs::path FRoot;
  std::string FUser, FSystem;
};

// The result points into the list, so the list must outlive it; do not pass a temporary. Both
// names are compared exactly, since a pair filed under "image" may keep another spelling, such as
// IMAGE/PNG.
const TTypeDesc* Find(const TMimeTypeList& list, const std::string& type, const std::string& sub) {
  auto it = list.SubTypes.find(type);
  if (it == list.SubTypes.end()) return nullptr;
  for (const TTypeDesc& d : it->second)
    if (d.Type == type && d.SubType == sub) return &d;
  return nullptr;
}

}  // namespace

TEST_F(MimeTypesTest, ReadsSimpleExtensionGlobsFirstDeclarationWins) {
  const std::vector<TMimeRegistryEntry> entries = Read();
  // Joining the fields lets one comparison check order, number and content of the entries.
  std::vector<std::string> got;
  for (const auto& e : entries)
    got.push_back(e.Extension + "=" + e.ContentType + "=" + e.Description);
  // Sorted by extension; ".PNG" is the same extension as ".png" and comes later; the user folder
  // wins ".pdf"; patterns other than "*.ext" and lines without a type give nothing.
  const std::vector<std::string> expected = {
      ".nsl=nonsense-without-slash=",
      ".pdf=application/x-user-pdf=",
      ".png=image/png=PNG image",
      ".sisx=x-epoc/x-sisx-app=",
      ".txt=text/plain=",
      ".xpng=image/x-png=Old & odd PNG",
  };
  EXPECT_EQ(got, expected);
}

TEST_F(MimeTypesTest, MissingFoldersAndDataDirsFromTheEnvironment) {
  EXPECT_TRUE(ReadSharedMimeInfo({(FRoot / "absent").string()}).empty());

  const char* savedHome = std::getenv("XDG_DATA_HOME");
  const char* savedDirs = std::getenv("XDG_DATA_DIRS");
  const char* savedUser = std::getenv("HOME");
  // The values are copied because setenv may invalidate what getenv returned. Afterwards the old
  // pointers only tell whether a variable was set at all.
  const std::string keepHome = savedHome ? savedHome : "", keepDirs = savedDirs ? savedDirs : "";
  const std::string keepUser = savedUser ? savedUser : "";
  setenv("XDG_DATA_HOME", FUser.c_str(), 1);
  // This splits into the system folder with a trailing slash, an empty item and /opt/share; the
  // slash and the empty item must both vanish.
  setenv("XDG_DATA_DIRS", (FSystem + "/::/opt/share").c_str(), 1);
  EXPECT_EQ(MimeDataDirs(), (std::vector<std::string>{FUser, FSystem, "/opt/share"}));
  unsetenv("XDG_DATA_DIRS");
  // An empty XDG_DATA_HOME counts as unset, so the path is built from HOME.
  setenv("XDG_DATA_HOME", "", 1);
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(MimeDataDirs(), (std::vector<std::string>{"/home/someone/.local/share",
                                                      "/usr/local/share", "/usr/share"}));
  // The checks above are EXPECT, not ASSERT, so a failure still reaches these lines and later
  // tests see the old environment.
  savedHome ? setenv("XDG_DATA_HOME", keepHome.c_str(), 1) : unsetenv("XDG_DATA_HOME");
  savedDirs ? setenv("XDG_DATA_DIRS", keepDirs.c_str(), 1) : unsetenv("XDG_DATA_DIRS");
  savedUser ? setenv("HOME", keepUser.c_str(), 1) : unsetenv("HOME");
}

TEST_F(MimeTypesTest, PairsAreColouredByWhereTheyAreKnown) {
  const TMimeTypeList list = BuildMimeTypeList(Read());

  const TTypeDesc* xpng = Find(list, "image", "x-png");
  ASSERT_NE(xpng, nullptr);
  EXPECT_EQ(xpng->State, tsNew);
  EXPECT_EQ(SubTypeLine(*xpng), "image/x-png (.xpng \"Old & odd PNG\")");

  const TTypeDesc* png = Find(list, "image", "png");
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(png->State, tsRegistered);
  EXPECT_EQ(SubTypeLine(*png), "image/png (.png \"PNG image\")");

  // No fixture folder declares tiff, so this pair comes from the program alone and has neither
  // extension nor description.
  const TTypeDesc* tiff = Find(list, "image", "tiff");
  ASSERT_NE(tiff, nullptr);
  EXPECT_EQ(tiff->State, tsUnregistered);
  EXPECT_EQ(SubTypeLine(*tiff), "image/tiff ( \"\")");

  // "plain" is allowed for text; application/pdf is hidden by the user's declaration of .pdf, so
  // the program's pair stays unregistered; a subtype of a known type the program lacks is new.
  EXPECT_EQ(Find(list, "text", "plain")->State, tsRegistered);
  EXPECT_EQ(Find(list, "application", "pdf")->State, tsUnregistered);
  EXPECT_EQ(Find(list, "application", "x-user-pdf")->State, tsNew);
  // Each pair appears once: a declared pair does not come back as unregistered.
  const auto& image = list.SubTypes.at("image");
  EXPECT_EQ(std::count_if(image.begin(), image.end(),
                          [](const TTypeDesc& d) { return d.SubType == "png"; }),
            1);
}

TEST_F(MimeTypesTest, TypesIncludeSentinelsAndNewTypesSorted) {
  const TMimeTypeList list = BuildMimeTypeList(Read());
  EXPECT_TRUE(std::is_sorted(list.Types.begin(), list.Types.end()));
  EXPECT_EQ(list.Types.front(), "application");
  for (std::string_view name : MimeTypeNames())
    EXPECT_NE(std::find(list.Types.begin(), list.Types.end(), name), list.Types.end()) << name;
  // A new type name is added once, with its pair as new; a content type without '/' adds nothing.
  ASSERT_NE(std::find(list.Types.begin(), list.Types.end(), "x-epoc"), list.Types.end());
  // The 20 names present without a registry, plus x-epoc; application, image and text join names
  // already there.
  EXPECT_EQ(list.Types.size(), 21u);
  ASSERT_EQ(list.SubTypes.at("x-epoc").size(), 1u);
  EXPECT_EQ(SubTypeLine(list.SubTypes.at("x-epoc")[0]), "x-epoc/x-sisx-app (.sisx \"\")");
  EXPECT_EQ(list.SubTypes.at("x-epoc")[0].State, tsNew);
  // Subtype lines are sorted ignoring case.
  for (const auto& [type, descs] : list.SubTypes)
    EXPECT_TRUE(std::is_sorted(descs.begin(), descs.end(),
                               [](const TTypeDesc& a, const TTypeDesc& b) {
                                 return CompareTextAscii(SubTypeLine(a), SubTypeLine(b)) < 0;
                               }))
        << type;
  // Without a registry every pair of the program is unregistered.
  const TMimeTypeList bare = BuildMimeTypeList({});
  EXPECT_EQ(bare.Types.size(), 20u);
  EXPECT_EQ(bare.SubTypes.at("application").size(), AllowedSubTypes(mtApplication).size());
  // A type without pairs still has its key, so at() finds an empty list and does not throw.
  EXPECT_EQ(bare.SubTypes.at("unknown MIME type").size(), 0u);
  EXPECT_EQ(SubTypeLine(bare.SubTypes.at("unspecified MIME type").at(0)),
            "unspecified MIME type/unspecified MIME subtype ( \"\")");
}

TEST_F(MimeTypesTest, TypeCaseFoldsIntoTheProgramsEntry) {
  // The type is matched ignoring case, so IMAGE adds no 21st name and the pair counts as
  // registered.
  const TMimeTypeList list = BuildMimeTypeList({{".ipng", "IMAGE/PNG", "upper"}});
  EXPECT_EQ(list.Types.size(), 20u);
  const auto& image = list.SubTypes.at("image");
  const auto it = std::find_if(image.begin(), image.end(),
                               [](const TTypeDesc& d) { return d.Extension == ".ipng"; });
  ASSERT_NE(it, image.end());
  EXPECT_EQ(it->State, tsRegistered);
  EXPECT_EQ(Find(list, "image", "png"), nullptr);  // the declared pair replaces the program's
}

TEST(MimeTypes, ProgramTypes) {
  for (const char* name : {"application", "TEXT", "x-world", "xlg"})
    EXPECT_TRUE(IsProgramType(name)) << name;
  // The two sentinel names appear in the type list but are not program types; x-epoc gets there
  // only through a registry.
  for (const char* name : {"unknown MIME type", "unspecified MIME type", "x-epoc", "font", ""})
    EXPECT_FALSE(IsProgramType(name)) << name;
}

TEST_F(MimeTypesTest, NewPairsFileIsReplacedWhole) {
  const std::string file = (FRoot / "NewMimeTypesSubTypes.txt").string();
  WriteText(file, "stale content that must go\nmore\nlines\n");
  ASSERT_EQ(WriteNewMimeTypes(BuildMimeTypeList(Read()), file), 0);
  // Only pairs in state tsNew are written, one per line: image/png is registered and
  // application/pdf unregistered, so both stay out.
  EXPECT_EQ(ReadText(file), "application/x-user-pdf\nimage/x-png\nx-epoc/x-sisx-app\n");

  // With nothing new the file is still emptied, so the three earlier lines must not survive.
  ASSERT_EQ(WriteNewMimeTypes(BuildMimeTypeList({}), file), 0);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(ReadText(file), "");

  // A missing parent folder is reported as a non-zero result.
  EXPECT_NE(WriteNewMimeTypes(BuildMimeTypeList({}), (FRoot / "no/such/folder/x.txt").string()), 0);
}
