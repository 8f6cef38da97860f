/*
 * Exercises the per-user registration of a program for the DBX file type against real files in a
 * temporary folder: desktop entry, MIME package, icon and default application. The fixture stands
 * in for the user's environment with a map and passes the code under test two callbacks, one
 * reading that map and one recording tool command lines without running them. Tests change the map
 * or the files, call Register or Check, then compare the returned status, the recorded commands
 * and the text on disk. The tests outside the fixture cover the shipped data files, the quoting of
 * Exec arguments and the real start of a tool.
 */
#include "shell/association.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using namespace corvana;

namespace {

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary, so the file is closed and its content written out by the end of the
// statement; a program started right afterwards sees it whole.
void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The permissions replace the mode the file was created with. Without the execute bit the file
// could not be run as a program.
void MakeProgram(const fs::path& path, const std::string& script = "#!/bin/sh\nexit 0\n") {
  WriteText(path, script);
  fs::permissions(path, fs::perms::owner_all);
}

// The value of one key of a desktop entry, as written.
std::string EntryValue(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  std::string line;
  // Searching backwards from position 0 can match at the start of the line alone, so "Exec" is not
  // found inside "TryExec=x". The first matching line wins, whatever group it stands in.
  while (std::getline(in, line))
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  // A marker that differs from the empty string, so a missing key is not mistaken for a key with
  // an empty value.
  return "<none>";
}

class Association : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/association-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    // The space in the folder name makes quoting necessary, so the fixture's own program exercises
    // the quoted form of Exec.
    program = (dir / "build dir" / "corvana").string();
    MakeProgram(program);
    // Every path lies below the temporary folder, which keeps the user's real files out of reach.
    // The folders named for PATH and XDG_DATA_DIRS do not exist yet, so neither a program nor an
    // installed entry of the machine can influence a result.
    env = {{"HOME", (dir / "home").string()},
           {"XDG_DATA_HOME", (dir / "data").string()},
           {"XDG_CONFIG_HOME", (dir / "config").string()},
           {"PATH", (dir / "bin").string()},
           {"XDG_DATA_DIRS", (dir / "no-system-entry").string()}};
  }
  void TearDown() override { fs::remove_all(dir); }

  // The lookup captures the fixture and reads the map at each call, so a change a test makes to
  // env counts from the next lookup on.
  TEnvLookup Env() {
    return [this](const std::string& name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
  }
  // The check made at a start: depending on what it finds, it reports an offer, refreshes the
  // registration, retires it or leaves it alone. The record is cleared first, so runs describes
  // this call and no earlier one.
  TAssociationResult Check(const std::string& programPath) {
    runs.clear();
    return CheckDbxAssociation(
        programPath, Env(), [this](const std::vector<std::string>& argv) { runs.push_back(argv); });
  }
  // Registers without asking, where Check may answer with an offer and write nothing. The record
  // is cleared here too, so an empty runs afterwards means that this call started no tool.
  TAssociationResult Register(const std::string& programPath) {
    runs.clear();
    return RegisterDbxAssociation(
        programPath,
        [this](const std::string& name) -> std::optional<std::string> {
          auto it = env.find(name);
          if (it == env.end()) return std::nullopt;
          return it->second;
        },
        [this](const std::vector<std::string>& argv) { runs.push_back(argv); });
  }
  fs::path Entry() const { return dir / "data" / "applications" / "corvana.desktop"; }
  fs::path Package() const { return dir / "data" / "mime" / "packages" / "corvana-dbx.xml"; }
  fs::path MimeApps() const { return dir / "config" / "mimeapps.list"; }

  fs::path dir;
  std::string program;
  std::map<std::string, std::string> env;
  // One argument list per tool, in the order they were requested, with the tool's name as the
  // first element.
  std::vector<std::vector<std::string>> runs;
};

TEST_F(Association, WrittenWhenMissingThenLeftAsItIs) {
  TAssociationResult r = Register(program);
  ASSERT_EQ(r.Status, asWritten) << r.Error;
  EXPECT_TRUE(r.MimePackageWritten);
  EXPECT_TRUE(r.DefaultSet);

  std::string entry = ReadText(Entry());
  EXPECT_EQ(EntryValue(entry, "Exec"), "\"" + program + "\" %f");
  EXPECT_EQ(EntryValue(entry, "Name"), "Corvana");
  EXPECT_EQ(EntryValue(entry, "Type"), "Application");
  EXPECT_EQ(EntryValue(entry, "Terminal"), "false");
  EXPECT_EQ(EntryValue(entry, "Categories"), "Office;Email;");
  EXPECT_EQ(EntryValue(entry, "MimeType"), std::string(kDbxMimeType) + ";");
  // The icon by its theme name, the drawing in the user's hicolor theme.
  EXPECT_EQ(EntryValue(entry, "Icon"), kAppId);
  EXPECT_EQ(ReadText(dir / "data/icons/hicolor/scalable/apps/org.corvana.Corvana.svg"),
            ProgramIconSvg());

  // The comparison fixes the order as well as the arguments: the MIME database comes before the
  // desktop database, and each folder carries a trailing slash.
  const std::vector<std::vector<std::string>> expected = {
      {"update-mime-database", (dir / "data" / "mime").string() + "/"},
      {"update-desktop-database", (dir / "data" / "applications").string() + "/"}};
  EXPECT_EQ(runs, expected);
  EXPECT_EQ(ReadText(MimeApps()),
            "[Default Applications]\n" + std::string(kDbxMimeType) + "=corvana.desktop;\n");

  // The next start finds everything in place and runs nothing.
  r = Register(program);
  EXPECT_EQ(r.Status, asPresent) << r.Error;
  EXPECT_FALSE(r.MimePackageWritten);
  EXPECT_FALSE(r.DefaultSet);
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(ReadText(Entry()), entry);
}

TEST_F(Association, AnotherCopyKeepsTheEntryWhileItExists) {
  const std::string installed = (dir / "opt" / "corvana").string();
  MakeProgram(installed);
  ASSERT_EQ(Register(installed).Status, asWritten);
  const std::string theirs = ReadText(Entry());

  // A build copy started beside the installed one leaves the entry alone.
  TAssociationResult r = Register(program);
  EXPECT_EQ(r.Status, asOtherProgram) << r.Error;
  EXPECT_EQ(ReadText(Entry()), theirs);
  EXPECT_TRUE(runs.empty());

  // Once the installed copy is gone, the entry is this program's.
  fs::remove(installed);
  r = Register(program);
  EXPECT_EQ(r.Status, asWritten) << r.Error;
  EXPECT_EQ(ExecProgram(EntryValue(ReadText(Entry()), "Exec")), program);
  // The MIME package from the first registration is still current, so the entry is all that
  // changed and one tool is enough.
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0][0], "update-desktop-database");

  // An entry naming a bare program name is looked up in PATH.
  WriteText(Entry(), "[Desktop Entry]\nExec=corvana-other %f\n");
  // The bin folder is still missing, so the named program is not found and its entry counts as
  // abandoned. This call replaces the entry, which is why the next line has to write it again
  // before the program is created.
  EXPECT_EQ(Register(program).Status, asWritten);
  WriteText(Entry(), "[Desktop Entry]\nExec=corvana-other %f\n");
  MakeProgram(dir / "bin" / "corvana-other");
  EXPECT_EQ(Register(program).Status, asOtherProgram);
}

TEST_F(Association, AnOutdatedOrDamagedPackageIsWrittenAgain) {
  ASSERT_EQ(Register(program).Status, asWritten);
  WriteText(Package(), "<mime-info/>");
  TAssociationResult r = Register(program);
  // The status speaks for the desktop entry, which was intact; the rewritten package is reported
  // through its own flag, and only its database is updated.
  EXPECT_EQ(r.Status, asPresent);
  EXPECT_TRUE(r.MimePackageWritten);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0][0], "update-mime-database");
  EXPECT_EQ(ReadText(Package()), MimePackageText());
}

TEST_F(Association, MimePackageNamesTheGlobAndTheStoreSignature) {
  ASSERT_EQ(Register(program).Status, asWritten);
  const std::string xml = ReadText(Package());
  EXPECT_NE(xml.find("<mime-type type=\"" + std::string(kDbxMimeType) + "\">"), std::string::npos);
  // No case-sensitive flag: "*.dbx" also matches "Inbox.DBX".
  EXPECT_NE(xml.find("<glob pattern=\"*.dbx\"/>"), std::string::npos);
  EXPECT_EQ(xml.find("case-sensitive"), std::string::npos);
  // A big-endian 32-bit value has its bytes in the file in reading order, so this one stands for
  // CF AD 12 FE, the same four bytes looked for in the generated magic file below.
  EXPECT_NE(xml.find("type=\"big32\" offset=\"0\" value=\"0xcfad12fe\""), std::string::npos);
  for (const char* kind : {"0xc5", "0xc6", "0xc7", "0x30", "0x00"})
    EXPECT_NE(xml.find("offset=\"4\" value=\"" + std::string(kind) + "\""), std::string::npos)
        << kind;

  // The desktop's own tool accepts the package and recognises a store by its content.
  if (!fs::exists("/usr/bin/update-mime-database")) GTEST_SKIP() << "no update-mime-database";
  // From here the real tool runs, so the test's own PATH has to give way to the system's. The
  // checks above need no tool and have already been made when the test is skipped.
  env["PATH"] = "/usr/bin:/bin";
  RunToolQuietly({"update-mime-database", (dir / "data" / "mime").string()},
                 [this](const std::string& n) -> std::optional<std::string> {
                   if (env.count(n)) return env[n];
                   return std::nullopt;
                 });
  // The tool generates magic and globs2 from the packages folder, so finding the type, its bytes
  // and its glob there shows that the package was understood and not merely stored.
  const std::string magic = ReadText(dir / "data" / "mime" / "magic");
  EXPECT_NE(magic.find(kDbxMimeType), std::string::npos);
  EXPECT_NE(magic.find("\xCF\xAD\x12\xFE"), std::string::npos);
  EXPECT_NE(ReadText(dir / "data" / "mime" / "globs2").find("*.dbx"), std::string::npos);
}

TEST_F(Association, DefaultApplicationIsAddedOnlyWhenNoneIsSet) {
  // The default group stands between two others. The new line has to land at the end of that
  // group, before the blank line, with the comment and the other groups kept byte for byte.
  const std::string others =
      "# mine\n[Added Associations]\ntext/plain=gedit.desktop;\n\n"
      "[Default Applications]\ntext/html=firefox.desktop;\n\n[Removed Associations]\nx/y=z;\n";
  WriteText(MimeApps(), others);
  ASSERT_EQ(Register(program).Status, asWritten);
  EXPECT_EQ(ReadText(MimeApps()),
            "# mine\n[Added Associations]\ntext/plain=gedit.desktop;\n\n"
            "[Default Applications]\ntext/html=firefox.desktop;\n" +
                std::string(kDbxMimeType) +
                "=corvana.desktop;\n\n[Removed Associations]\nx/y=z;\n");

  // The spaces around the equals sign are deliberate: a choice written this way must still be
  // recognised, or a second line for the same type would be added.
  const std::string chosen =
      "[Default Applications]\n" + std::string(kDbxMimeType) + " = other.desktop;\n";
  WriteText(MimeApps(), chosen);
  // With the entry gone the next call has to write it again, which shows that even a fresh
  // registration respects an existing choice of default.
  fs::remove(Entry());
  TAssociationResult r = Register(program);
  EXPECT_EQ(r.Status, asWritten);
  EXPECT_FALSE(r.DefaultSet);
  EXPECT_EQ(ReadText(MimeApps()), chosen);

  // No group yet, and a last line without its end.
  WriteText(MimeApps(), "[Added Associations]\na/b=c;");
  Register(program);
  // The unfinished last line gets its line end before the blank line and the new group follow. The
  // desktop entry is already in place here, so the default is added independently of writing the
  // entry.
  EXPECT_EQ(ReadText(MimeApps()), "[Added Associations]\na/b=c;\n\n[Default Applications]\n" +
                                      std::string(kDbxMimeType) + "=corvana.desktop;\n");
}

TEST_F(Association, DataFoldersDefaultToHomeAndNothingIsThrown) {
  env.erase("XDG_DATA_HOME");
  // A relative path is not accepted for this variable, so the folder falls back to .config below
  // HOME, just as the erased data variable falls back to .local/share.
  env["XDG_CONFIG_HOME"] = "relative/ignored";
  ASSERT_EQ(Register(program).Status, asWritten);
  EXPECT_TRUE(fs::exists(dir / "home" / ".local" / "share" / "applications" / "corvana.desktop"));
  EXPECT_TRUE(fs::exists(dir / "home" / ".config" / "mimeapps.list"));

  // Without HOME there is no fallback left. The failure has to come back as a status with a
  // message, since an exception would end the test.
  env.clear();
  TAssociationResult r = Register(program);
  EXPECT_EQ(r.Status, asFailed);
  EXPECT_FALSE(r.Error.empty());

  // A file where the applications folder should be.
  env = {{"XDG_DATA_HOME", (dir / "data2").string()}, {"HOME", (dir / "home").string()}};
  // A regular file takes the name of the needed folder, so creating the folder fails, and the
  // message has to name the path concerned.
  WriteText(dir / "data2" / "applications", "not a folder");
  r = Register(program);
  EXPECT_EQ(r.Status, asFailed);
  EXPECT_NE(r.Error.find("applications"), std::string::npos) << r.Error;
}

// Every file below a folder, with its content.
std::map<std::string, std::string> FilesBelow(const fs::path& folder) {
  // The map is ordered by path, so two snapshots compare equal whatever order the folder was
  // walked in. A missing folder gives an empty map, where the iterator would throw.
  std::map<std::string, std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files[e.path().string()] = ReadText(e.path());
  return files;
}

TEST_F(Association, AnInstalledEntryRetiresOnlyWhatThisProgramWrote) {
  // What an earlier version left: its entry with an icon path, the package, the old icon and
  // the default, among the user's own lines.
  const fs::path apps = dir / "data" / "applications";
  const fs::path icons = dir / "data/icons/hicolor/scalable/apps";
  WriteText(Entry(), DesktopEntryText(program, (icons / "corvana.svg").string()));
  WriteText(Package(), MimePackageText());
  WriteText(icons / "corvana.svg", FormerProgramIconSvg());
  WriteText(MimeApps(), "[Default Applications]\ntext/html=firefox.desktop;\n" +
                            std::string(kDbxMimeType) +
                            "=corvana.desktop;\n\n[Added Associations]\n" +
                            std::string(kDbxMimeType) + "=corvana.desktop;\n");
  WriteText(apps / "other.desktop", "[Desktop Entry]\nName=Other\n");
  // Without an installed entry, the registration stays and is kept up to date.
  TAssociationResult r = Check(program);
  // The entry names the right program, but its Icon line holds a path instead of the theme name,
  // so it is rewritten and counts as written, not as present.
  EXPECT_EQ(r.Status, asWritten) << r.Error;
  EXPECT_EQ(EntryValue(ReadText(Entry()), "Icon"), kAppId);
  // Puts the former icon in place again, so that the retirement below has both the old and the new
  // icon to remove.
  WriteText(icons / "corvana.svg", FormerProgramIconSvg());

  // The installed entry, in a folder of XDG_DATA_DIRS.
  env["XDG_DATA_DIRS"] = (dir / "nothing").string() + ":" + (dir / "usr" / "share").string();
  WriteText(dir / "usr/share/applications/org.corvana.Corvana.desktop", "[Desktop Entry]\n");
  r = Check(program);
  EXPECT_EQ(r.Status, asSystemEntry);
  EXPECT_EQ(r.SystemEntry, (dir / "usr/share/applications/org.corvana.Corvana.desktop").string());
  EXPECT_FALSE(fs::exists(Entry()));
  EXPECT_FALSE(fs::exists(Package()));
  EXPECT_FALSE(fs::exists(icons / "corvana.svg"));
  EXPECT_FALSE(fs::exists(icons / "org.corvana.Corvana.svg"));
  // Five items: the entry, the package, the two icons and the default line in mimeapps.list.
  EXPECT_EQ(r.Retired.size(), 5u);
  // Only the default line it wrote goes; the same text elsewhere, and the user's lines, stay.
  EXPECT_EQ(ReadText(MimeApps()),
            "[Default Applications]\ntext/html=firefox.desktop;\n\n"
            "[Added Associations]\n" +
                std::string(kDbxMimeType) + "=corvana.desktop;\n");
  EXPECT_EQ(ReadText(apps / "other.desktop"), "[Desktop Entry]\nName=Other\n");
  const std::vector<std::vector<std::string>> tools = {
      {"update-mime-database", (dir / "data" / "mime").string() + "/"},
      {"update-desktop-database", apps.string() + "/"}};
  EXPECT_EQ(runs, tools);

  // The next start finds nothing to do and writes nothing under XDG_DATA_HOME.
  const auto before = FilesBelow(dir / "data");
  r = Check(program);
  EXPECT_EQ(r.Status, asSystemEntry);
  EXPECT_TRUE(r.Retired.empty());
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(FilesBelow(dir / "data"), before);

  // Files the user changed, or of another program, are not this program's to take away.
  const std::string mine = DesktopEntryText(program, kAppId) + "NoDisplay=true\n";
  std::string edited = DesktopEntryText(program, kAppId);
  // Inserts words after the key and keeps the original ones: "Comment=X" becomes "Comment=My own
  // words X". A changed value makes the entry the user's, unlike the added key tried further down.
  edited.replace(edited.find("Comment="), 8, "Comment=My own words ");
  WriteText(Entry(), edited);
  WriteText(Package(), MimePackageText() + "<!-- mine -->\n");
  WriteText(icons / "corvana.svg", "<svg/>");
  r = Check(program);
  EXPECT_TRUE(r.Retired.empty());
  EXPECT_EQ(ReadText(Entry()), edited);
  WriteText(Entry(), mine);  // an added key, the program's own words: still this program's
  // The altered package and icon are still on disk at this point; the list holding the entry alone
  // shows that they were passed over again.
  EXPECT_EQ(Check(program).Retired, std::vector<std::string>{Entry().string()});
}

TEST_F(Association, AnInstalledEntryInTheProgramsOwnPrefix) {
  const fs::path prefix = dir / "prefix";
  const std::string installed = (prefix / "bin" / "corvana").string();
  MakeProgram(installed);
  // No listed folder holds an entry, so a hit can come only from the share folder beside the
  // program's own bin folder.
  env["XDG_DATA_DIRS"] = (dir / "nothing").string();
  EXPECT_EQ(FindSystemDesktopEntry(installed, Env()), "");
  WriteText(prefix / "share/applications/org.corvana.Corvana.desktop", "[Desktop Entry]\n");
  EXPECT_EQ(FindSystemDesktopEntry(installed, Env()),
            (prefix / "share/applications/org.corvana.Corvana.desktop").string());
  EXPECT_EQ(Check(installed).Status, asSystemEntry);
  EXPECT_EQ(FindSystemDesktopEntry(program, Env()), "");  // a build elsewhere has none
}

TEST_F(Association, ABuildCopyIsOfferedOnceAndCanTakeItBack) {
  env["XDG_STATE_HOME"] = (dir / "state").string();
  env["XDG_DATA_DIRS"] = (dir / "nothing").string();
  TAssociationResult r = Check(program);
  EXPECT_EQ(r.Status, asOffer);
  EXPECT_FALSE(fs::exists(dir / "data"));  // asking writes nothing
  EXPECT_FALSE(AssociationOffered(Env()));
  RememberAssociationOffered(Env());
  EXPECT_TRUE(AssociationOffered(Env()));
  EXPECT_TRUE(fs::exists(dir / "state" / "corvana"));
  // The status has changed from an offer to not wanted merely because the offer was remembered;
  // nothing has been registered in between.
  EXPECT_EQ(Check(program).Status, asNotWanted);

  // Yes (now or from the settings item): registered, and kept at later starts.
  ASSERT_EQ(Register(program).Status, asWritten);
  EXPECT_TRUE(RegisteredForUser(program, Env()));
  // An existing registration outweighs the remembered offer. Were the offer looked at first, a
  // user who had accepted would be reported as not wanting it.
  EXPECT_EQ(Check(program).Status, asPresent);
  // Taken back: everything it wrote goes, and it is not offered again.
  EXPECT_EQ(RetireUserAssociation(Env(), [](const std::vector<std::string>&) {}).size(), 4u);
  EXPECT_FALSE(RegisteredForUser(program, Env()));
  EXPECT_EQ(Check(program).Status, asNotWanted);
  // Only regular files are counted, so empty folders may remain.
  EXPECT_TRUE(FilesBelow(dir / "data").empty());
}

TEST(AssociationFiles, TheInstalledPackageAndIconAreTheOnesWrittenForTheUser) {
  const std::string source = std::string(CORVANA_TESTDATA_DIR) + "/../../data/";
  EXPECT_EQ(ReadText(source + "org.corvana.Corvana.xml"), MimePackageText());
  EXPECT_EQ(ReadText(source + "icons/org.corvana.Corvana.svg"), ProgramIconSvg());
  const std::string entry = ReadText(source + "org.corvana.Corvana.desktop");
  EXPECT_EQ(EntryValue(entry, "MimeType"), std::string(kDbxMimeType) + ";");
  EXPECT_EQ(EntryValue(entry, "Icon"), kAppId);
  // The installed entry relies on PATH to find the program, while the entry written for a user
  // holds the full path of the copy that registered itself.
  EXPECT_EQ(EntryValue(entry, "Exec"), "corvana %f");
}

TEST(ExecQuoting, ReservedCharactersAreQuotedAndReadBack) {
  struct TCase {
    const char* Path;
    const char* Written;
  };
  // The C++ escapes hide what is written: a dollar sign gets two backslashes in the file and a
  // backslash becomes four, because the argument quoting is escaped once more as a desktop entry
  // string. A percent sign is doubled without needing quotes, and an apostrophe forces quotes but
  // is not itself escaped.
  const TCase cases[] = {
      {"/usr/bin/corvana", "/usr/bin/corvana"},
      {"/opt/my apps/corvana", "\"/opt/my apps/corvana\""},
      {"/opt/a$b/c", "\"/opt/a\\\\$b/c\""},
      {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
      {"/opt/say \"hi\"", "\"/opt/say \\\\\"hi\\\\\"\""},
      {"/opt/100%/corvana", "/opt/100%%/corvana"},
      {"/opt/it's/(x)`y`", "\"/opt/it's/(x)\\\\`y\\\\`\""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(QuoteExecArgument(c.Path), c.Written);
    // The appended field code shows that reading stops at the end of the first argument, even when
    // the path itself contains spaces or quotes.
    EXPECT_EQ(ExecProgram(QuoteExecArgument(c.Path) + " %f"), c.Path);
  }
  // Entries written by hand: single escapes and a program without arguments.
  EXPECT_EQ(ExecProgram("\"/opt/a\\$b\" %f"), "/opt/a$b");
  EXPECT_EQ(ExecProgram("  corvana"), "corvana");
  EXPECT_EQ(ExecProgram(""), "");
}

TEST(RunTool, StartsTheProgramFromPathWithItsArguments) {
  char pattern[] = "/tmp/runtool-test-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  const fs::path out = dir / "args.txt";
  // printf repeats its format for each argument, so the bars in the output file show where one
  // argument ends and the next begins.
  MakeProgram(
      dir / "bin" / "fake-tool",
      "#!/bin/sh\necho noise\necho noise >&2\nprintf '%s|' \"$@\" > '" + out.string() + "'\n");
  auto env = [&](const std::string& name) -> std::optional<std::string> {
    if (name == "PATH") return "/nonexistent:" + (dir / "bin").string();
    return std::nullopt;
  };
  // The dollar sign and the semicolon must arrive unchanged, which they would not if the command
  // line passed through a shell. Reading the output on the next line relies on the call returning
  // after the tool has finished.
  RunToolQuietly({"fake-tool", "a b", "$HOME;x"}, env);
  EXPECT_EQ(ReadText(out), "a b|$HOME;x|");
  RunToolQuietly({"no-such-tool"}, env);  // ignored
  fs::remove_all(dir);
}

}  // namespace
