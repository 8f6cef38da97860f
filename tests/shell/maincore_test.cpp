#include "shell/maincore.h"
#include "ownerqueue.h"
#include "recordingsink.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "dbxwriter.h"
#include "folderlist.h"
#include "platform/paths.h"
#include "shell/datafolder.h"

using namespace corvana;
namespace fs = std::filesystem;

namespace {

// Answers questions from a queue (none left: nobody can be asked) and records what it was told.
using TestHost = test::TRecordingSink;

// The close sequence empties the program's temporary folder: this process gets one of its own,
// so that tests running beside it keep their files.
class PrivateTemporaryFolder : public ::testing::Environment {
public:
  void SetUp() override {
    char pattern[] = "/tmp/maincore-runtime-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder = pattern;
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(folder); }
  std::string folder;
};
[[maybe_unused]] auto* const kPrivateTemp =
    ::testing::AddGlobalTestEnvironment(new PrivateTemporaryFolder);

gen::Message Mail(const std::string& subject, int day) {
  gen::Message m;
  m.text = "From: a@example.com\r\nSubject: " + subject + "\r\n\r\nBody of " + subject + "\r\n";
  m.subject = subject;
  m.sortSubject = subject;
  m.flags = 1;
  m.receivedTime = gen::FileTimeFromUtc(2004, 3, day, 12);
  m.sentTime = m.receivedTime;
  return m;
}

void WriteStore(const fs::path& path, int count, uint32_t inUse = 0,
                std::optional<uint8_t> kindByte = std::nullopt) {
  std::vector<gen::Message> messages;
  for (int i = 0; i < count; ++i) messages.push_back(Mail("Subject " + std::to_string(i), i + 1));
  gen::StoreOptions options;
  options.inUse = inUse;
  options.kindByte = kindByte;
  gen::WriteFileBytes(path.string(), gen::BuildMessageStore(messages, options));
}

// A folder list: "Local Folders" holding Inbox (2 messages), Projects (3) and Empty (0).
void WriteStoreFolder(const fs::path& folder) {
  fs::create_directories(folder);
  test::WriteFolderList((folder / "Folders.dbx").string(), {{1, 0, "Local Folders", nullptr, 0},
                                                            {2, 1, "Inbox", "Inbox.dbx", 2},
                                                            {3, 1, "Projects", "Projects.dbx", 3},
                                                            {4, 1, "Empty", "Empty.dbx", 0}});
  WriteStore(folder / "Inbox.dbx", 2);
  WriteStore(folder / "Projects.dbx", 3);
  WriteStore(folder / "Empty.dbx", 0);
}

class MainCoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/maincore-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    data = dir / "data";
    fs::create_directories(data);
    WriteStoreFolder(dir / "drive" / "ident1");
    WriteStoreFolder(dir / "drive" / "ident2");
    WriteStoreFolder(dir / "loose");
    std::ofstream reg(dir / "user.reg");
    reg << "WINE REGISTRY Version 2\n\n"
           "[Identities] 1\n\"Default User ID\"=\"{A}\"\n\n"
           "[Identities\\\\{A}] 1\n\"Username\"=\"Home User\"\n\n"
           "[Identities\\\\{A}\\\\Software\\\\Microsoft\\\\Outlook Express\\\\5.0] 1\n"
           "\"Store Root\"=\"C:\\\\ident1\"\n\n"
           "[Identities\\\\{B}] 1\n\"Username\"=\"Work\"\n\n"
           "[Identities\\\\{B}\\\\Software\\\\Microsoft\\\\Outlook Express\\\\5.0] 1\n"
           "\"Store Root\"=\"C:\\\\ident2\"\n";
  }
  void TearDown() override {
    core.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  TMainCore& Make(std::vector<std::string> args) {
    core.reset();
    params = TRunParams(args, (dir / "corvana").string());
    TMainCoreConfig config;
    config.ProgramPath = (dir / "corvana").string();
    config.DataFolder = data.string();
    config.Identities.RegistryFile = (dir / "user.reg").string();
    config.Identities.Drives = {{'C', (dir / "drive").string()}};
    core = std::make_unique<TMainCore>(host, params, config);
    return *core;
  }
  TMainCore& Start(std::vector<std::string> args) {
    TMainCore& c = Make(std::move(args));
    c.Start();
    return c;
  }
  std::string Path(const std::string& rel) const { return (dir / rel).string(); }
  std::vector<std::string> OpenFiles() const {
    std::vector<std::string> files;
    for (int i = 0; i < core->Sources().Count(); ++i)
      files.push_back(fs::path(core->Sources().Source(i)->FileName()).filename().string());
    return files;
  }

  fs::path dir, data;
  TestHost host;
  TRunParams params;
  std::unique_ptr<TMainCore> core;
};

TEST_F(MainCoreTest, CommandLineErrorsStopTheStartAndSaveNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string text;
  };
  const std::string list = Path("loose/Folders.dbx");
  const Case cases[] = {
      {{"-i", "Nobody"}, "Identity \"Nobody\" has not been found !"},
      // Only the first word of an unquoted name is looked up.
      {{"-i", "Home", "User"}, "Identity \"Home\" has not been found !"},
      {{"-fps", "Missing set"}, "Profile set \"Missing set\" has not been found !"},
      {{"-ff", "/no/such/Folders.dbx"},
       "Folder file \"/no/such/Folders.dbx\" has not been found !"},
      {{"-mf", "/no/such/Inbox.dbx"}, "Message file \"/no/such/Inbox.dbx\" has not been found !"},
      {{"-ff", list, "-mf", "Nowhere"}, "Message file \"Nowhere\" has not been found !"},
      {{"-a", "-p", "Nope"}, "Profile \"Nope\" has not been found !"},
      {{"-ax", "-p", "corvana profiles"},
       "Profile \"corvana profiles\" is a non archiving profile !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    host.Notices.clear();
    TMainCore& m = Make(c.args);
    EXPECT_THROW(m.Start(), ECommandLineError);
    ASSERT_FALSE(host.Notices.empty());
    EXPECT_EQ(host.Notices.back(), c.text);
    EXPECT_FALSE(m.Started());
    m.Close();
    EXPECT_FALSE(fs::exists(data / "corvana.ini"));
    EXPECT_FALSE(fs::exists(data / "profiles.qvp"));
    EXPECT_FALSE(fs::exists(data / "AddressBook.adb"));
  }
}

TEST_F(MainCoreTest, ArchiveKeysWithoutLookupErrors) {
  // "-dp" never looks the profile up; "-p" without "-a" is not read at all.
  EXPECT_TRUE(Start({"-a", "-dp", "-p", "Nope"}).Started());
  EXPECT_EQ(core->CurrentProfile(), nullptr);
  EXPECT_TRUE(Start({"-p", "Nope"}).Started());
  EXPECT_FALSE(core->ArchiveOnStartRequested());
  TMainCore& m = Start({"-ax", "-p", "web PAGES", "-asf"});
  ASSERT_NE(m.CurrentProfile(), nullptr);
  EXPECT_EQ(m.CurrentProfile()->Name(), "Web pages");
  EXPECT_TRUE(m.ArchiveOnStartRequested());
  EXPECT_TRUE(m.ExitWhenDone());
}

TEST_F(MainCoreTest, IdentityThenFolderByName) {
  // "-ff" is ignored beside "-i"; "-mf" then searches the identity's tree (case ignored, by name
  // or by store file name).
  TMainCore& m = Start({"-i", "work", "-ff", Path("loose/Folders.dbx"), "-mf", "PROJECTS"});
  EXPECT_EQ(m.IdentityIndex(), 1);
  EXPECT_EQ(m.LastIdentityIndex(), 1);
  EXPECT_TRUE(m.TreeVisible());
  EXPECT_EQ(fs::path(m.FolderSource().FileName()).parent_path().filename(), "ident2");
  ASSERT_NE(m.Tree().Selected(), nullptr);
  EXPECT_EQ(m.Tree().Selected()->Text(), "Projects");
  EXPECT_EQ(OpenFiles(), std::vector<std::string>{"Projects.dbx"});
  EXPECT_EQ(m.FileStatus().Text, "Projects.dbx - 3 messages");
  EXPECT_TRUE(m.ArchiveEnabled());

  TMainCore& byFile = Start({"-ff", Path("loose/Folders.dbx"), "-mf", "inbox.DBX"});
  EXPECT_EQ(byFile.IdentityIndex(), -1);
  EXPECT_EQ(OpenFiles(), std::vector<std::string>{"Inbox.dbx"});
}

TEST_F(MainCoreTest, OpenStoreRouting) {
  TMainCore& m = Start({});
  // No key: the identity named by the registry's default user opens.
  EXPECT_EQ(m.IdentityIndex(), 0);

  // A folder list lying in the second identity's store folder selects that identity.
  m.OpenStoreFile(Path("drive/ident2/Folders.dbx"));
  EXPECT_EQ(m.IdentityIndex(), 1);
  EXPECT_TRUE(m.TreeVisible());

  // Any other folder list: its tree, no identity.
  m.OpenStoreFile(Path("loose/Folders.dbx"));
  EXPECT_EQ(m.IdentityIndex(), -1);
  EXPECT_TRUE(m.TreeVisible());
  EXPECT_EQ(m.FolderSource().FileName(), Path("loose/Folders.dbx"));

  // A message store: alone, without tree.
  m.OpenStoreFile(Path("loose/Projects.dbx"));
  EXPECT_FALSE(m.TreeVisible());
  EXPECT_EQ(OpenFiles(), std::vector<std::string>{"Projects.dbx"});

  // POP3 UIDL stores are refused, directly and through the confirmation path.
  WriteStore(dir / "pop3uidl.dbx", 0, 0, 0xC7);
  ASSERT_EQ(GetDBXFileType(Path("pop3uidl.dbx")), dftPop3Uidl);
  try {
    m.OpenStoreFile(Path("pop3uidl.dbx"));
    FAIL();
  } catch (const EDBXCannotOpen& e) {
    EXPECT_EQ(std::string(e.what()),
              "This file cannot be open !\r\n\r\n" + Path("pop3uidl.dbx") +
                  " is a POP3uidl \".dbx\" file that cannot be open by this program.");
  }
  try {
    m.OpenFileWithConfirmation(Path("pop3uidl.dbx"));
    FAIL();
  } catch (const EOpenFileError& e) {
    EXPECT_EQ(std::string(e.what()), "Could not open " + Path("pop3uidl.dbx") +
                                         "\r\n\r\nReported error:  \"" +
                                         Pop3UidlRefusal(Path("pop3uidl.dbx")) + "\"");
  }
  EXPECT_FALSE(m.OpenFileWithConfirmation(Path("missing.dbx")));
  EXPECT_THROW(m.OpenMessageFile(Path("missing.dbx")), Exception);
}

TEST_F(MainCoreTest, FolderListBesideTheOpenedFile) {
  TMainCore& m = Start({"-mf", Path("loose/Inbox.dbx")});
  host.Answers = {mbNo};
  EXPECT_TRUE(m.OpenFileWithConfirmation(Path("loose/Projects.dbx")));
  ASSERT_EQ(host.Asked.size(), 1u);
  EXPECT_EQ(host.Asked[0], FolderListQuestion(Path("loose/Projects.dbx")));
  EXPECT_FALSE(m.TreeVisible());
  EXPECT_EQ(OpenFiles(), std::vector<std::string>{"Projects.dbx"});

  host.Answers = {mbYes};
  EXPECT_TRUE(m.OpenFileWithConfirmation(Path("loose/Projects.dbx")));
  EXPECT_TRUE(m.TreeVisible());
  EXPECT_EQ(m.FolderSource().FileName(), Path("loose/Folders.dbx"));

  // The folder list itself is opened without a question.
  host.Asked.clear();
  EXPECT_TRUE(m.OpenFileWithConfirmation(Path("loose/Folders.dbx")));
  EXPECT_TRUE(host.Asked.empty());
}

TEST_F(MainCoreTest, BarePathOpensTheFileBesidePortKeys) {
  host.Answers = {mbNo};
  TMainCore& m = Start({"-data", data.string(), Path("loose/Projects.dbx")});
  EXPECT_EQ(OpenFiles(), std::vector<std::string>{"Projects.dbx"});
  EXPECT_EQ(m.StartFolderFile(), "none");
  EXPECT_EQ(m.StartMessageFile(), Path("loose/Projects.dbx"));

  // Two words that only together name a file open nothing from the command line.
  fs::copy_file(dir / "loose/Inbox.dbx", dir / "with space.dbx");
  TMainCore& two = Start({(dir / "with").string(), "space.dbx"});
  EXPECT_EQ(two.StartMessageFile(), "");
}

TEST_F(MainCoreTest, FileStatusTexts) {
  TMainCore& m = Start({"-ff", Path("loose/Folders.dbx")});
  // The root node has no store: nothing is open.
  EXPECT_EQ(m.FileStatus().Text, "-");
  EXPECT_FALSE(m.ArchiveEnabled());

  auto node = [&](const std::string& name) {
    for (TFolderNode* n : m.Tree().Nodes())
      if (n->Text() == name) return n;
    return static_cast<TFolderNode*>(nullptr);
  };
  m.SelectFolder(node("Empty"));
  EXPECT_EQ(m.FileStatus().Text, "Empty.dbx - no message");
  m.SelectFolder(node("Inbox"));
  m.SelectFolder(node("Projects"), true);
  m.SelectFolder(node("Empty"), true);
  EXPECT_EQ(m.FileStatus().Text, "3 Folders Open - 5 messages");
  EXPECT_FALSE(m.FileStatus().InUse);

  WriteStore(dir / "busy.dbx", 1, 1);
  m.OpenMessageFile(Path("busy.dbx"));
  EXPECT_EQ(m.UpdateFileStatus().Text, "busy.dbx (in use) - 1 message");
  EXPECT_TRUE(m.FileStatus().InUse);
  EXPECT_TRUE(m.IsStoreInUse());
}

TEST_F(MainCoreTest, FirstStartProfilesAndRootOverride) {
  const std::string root = Path("archive");
  TMainCore& m = Start({"-root", root});
  TQVProfileList& list = m.RootGroup()->SubProfiles();
  ASSERT_EQ(list.Count(), 6);
  struct Expect {
    const char* name;
    uint8_t type;
    const char* pattern;
  };
  const Expect expect[] = {
      {"Mail files", 2, "%Folder path\\%Received - %Subject"},
      {"Web pages", 7, "%Folder path\\%Received - %Subject"},
      {"Attachments only", 9, "%Folder path\\%Extension\\%Subject"},
      {"Store copies", 13, "Store copies\\"},
      {"Mailbox files (mbox)", 15, ""},
      {"Maildir folders", 16, ""},
  };
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(list[i]->Name(), expect[i].name);
    EXPECT_EQ(list[i]->SaveType(), expect[i].type);
    EXPECT_EQ(list[i]->SavingPattern(), expect[i].pattern);
    EXPECT_EQ(list[i]->RootPath(), root + "/");
    EXPECT_GT(list[i]->ID(), 0);
  }
  m.Close();

  // Saved with their own roots; a second start loads them and adds nothing.
  TQVProfileList saved;
  LoadProfiles(saved, (data / "profiles.qvp").string());
  ASSERT_EQ(saved.Count(), 6);
  EXPECT_EQ(saved[0]->RootPath(), DefaultRootPathFor(data.string()));
  TMainCore& again = Start({});
  EXPECT_EQ(again.RootGroup()->SubProfiles().Count(), 6);
  EXPECT_EQ(again.RootGroup()->SubProfiles()[3]->RootPath(), DefaultRootPathFor(data.string()));
}

// "-root" is a path of this file system: kept as typed ('\\' is part of a name, non-ASCII
// letters stay UTF-8), made absolute against the current directory, ending with '/'.
TEST_F(MainCoreTest, RootOverrideKeepsTheTypedPath) {
  const std::string cwd = fs::current_path().string();
  const struct {
    std::string typed, root;
  } cases[] = {
      {Path("archiv\xC3\xA9 \xD0\x90"), Path("archiv\xC3\xA9 \xD0\x90") + "/"},
      {Path("a\\..\\..\\OUT"), Path("a\\..\\..\\OUT") + "/"},
      {"rel\\x/", cwd + "/rel\\x/"},
  };
  for (const auto& c : cases) {
    TMainCore& m = Start({"-root", c.typed});
    for (int i = 0; i < m.RootGroup()->SubProfiles().Count(); ++i)
      EXPECT_EQ(m.RootGroup()->SubProfiles()[i]->RootPath(), c.root) << c.typed;
  }
}

// Keys of the command line that the program does not know, and keys given without the word
// they take, are refused before anything starts.
TEST(CommandLine, UnknownKeysAndMissingValues) {
  const struct {
    std::vector<std::string> args;
    std::string problem;
  } cases[] = {
      {{"-ff", "F.dbx", "-asf", "-a", "-p", "Mail files", "-root", "/x", "-headless"}, ""},
      {{"X.dbx", "-a", "-dp", "-fps", "Set", "-rm", "-data", "d", "-reg", "r", "-drive", "C=/c"},
       ""},
      {{"-A", "-I", "Name", "-MF", "Inbox"}, ""},
      // The nearest known key is suggested when one is near.
      {{"-afs"}, "Unknown key -afs (did you mean -asf?)"},
      {{"-a", "-zz", "v"}, "Unknown key -zz"},
      {{"-a", "-hedless"}, "Unknown key -hedless (did you mean -headless?)"},
      {{"-exportcontact", "f"}, "Unknown key -exportcontact (did you mean -exportcontacts?)"},
      {{"-x"}, "Unknown key -x"},
      {{"--versio"}, "Unknown key --versio (did you mean --version?)"},
      {{"--hlep"}, "Unknown key --hlep (did you mean --help?)"},
      {{"-V", "-q"}, ""},
      {{"-root"}, "The key -root needs a value (DIR)"},
      {{"-a", "-data", "-p", "x"}, "The key -data needs a value (DIR)"},
      {{"-reg"}, "The key -reg needs a value (FILE)"},
      {{"-drive"}, "The key -drive needs a value (C=/path)"},
      {{"-i"}, "The key -i needs a value (NAME)"},
      {{"-a", "-p"}, "The key -p needs a value (PROFILE)"},
  };
  for (const auto& c : cases) {
    TRunParams params(c.args, "/opt/corvana/corvana");
    EXPECT_EQ(CommandLineProblem(params), c.problem) << c.args[0];
  }
  // Every key of the table is known, and only those take a word.
  for (const TCommandKey& k : CommandKeys()) {
    TRunParams params({std::string("-") + k.Name, "word"}, "/opt/corvana/corvana");
    EXPECT_EQ(CommandLineProblem(params), "") << k.Name;
  }
}

TEST_F(MainCoreTest, BarePathBesideArchiveKeysIsTheStoreArchived) {
  // A run that ended with the folder list open: the next start would open it again.
  Start({"-ff", Path("loose/Folders.dbx"), "-mf", "Inbox"}).Close();
  const std::string root = Path("out");
  // The path is the store opened and archived, whether it comes before or after the keys.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {Path("drive/ident2/Projects.dbx"), "-a", "-p", "Mail files", "-root", root},
           {"-a", Path("drive/ident2/Projects.dbx"), "-p", "Mail files", "-root", root},
           {"-headless", "-ax", "-p", "Mail files", Path("drive/ident2/Projects.dbx")}}) {
    host.Answers = {mbNo};  // a folder list lies beside the store: it is not opened instead
    TMainCore& m = Start(args);
    EXPECT_FALSE(m.TreeVisible());
    EXPECT_EQ(OpenFiles(), std::vector<std::string>{"Projects.dbx"});
    EXPECT_EQ(m.StartMessageFile(), Path("drive/ident2/Projects.dbx"));
  }
  TArchiveResult result = core->ArchiveOnStart();
  EXPECT_TRUE(result.Started);
  EXPECT_EQ(result.MessagesDone, 3);
  // A path that names no file, with an archive key: the run must not archive another store.
  host.Notices.clear();
  EXPECT_THROW(Start({Path("missing.dbx"), "-a", "-p", "Mail files"}), ECommandLineError);
  EXPECT_EQ(host.Notices.back(),
            "Message file \"" + Path("missing.dbx") + "\" has not been found !");
  // "-mf" keeps its meaning: the path beside it is not opened.
  Start({"-ff", Path("loose/Folders.dbx"), "-mf", "Projects", Path("drive/ident2/Inbox.dbx")});
  EXPECT_EQ(core->FolderSource().FileName(), Path("loose/Folders.dbx"));
  EXPECT_EQ(OpenFiles(), std::vector<std::string>{"Projects.dbx"});
}

TEST_F(MainCoreTest, ArchiveWithNothingSelectedRunsNothing) {
  const std::string root = Path("out");
  TMainCore& m = Start({"-ff", Path("loose/Folders.dbx"), "-a", "-p", "Mail files", "-root", root});
  m.Settings().LastRootPath = "/remembered/root/";
  TArchiveResult result = m.ArchiveOnStart();
  EXPECT_FALSE(result.Started);
  EXPECT_NE(result.Message.find("Nothing was selected to archive"), std::string::npos);
  EXPECT_NE(result.Message.find("-asf"), std::string::npos);
  EXPECT_NE(result.Message.find("-mf NAME"), std::string::npos);
  EXPECT_EQ(m.RunRoot(), "");
  EXPECT_FALSE(fs::exists(root));

  // With -asf the run archives under this run's root, whatever was remembered.
  TMainCore& all =
      Start({"-ff", Path("loose/Folders.dbx"), "-asf", "-a", "-p", "Mail files", "-root", root});
  all.Settings().LastRootPath = "/remembered/root/";
  result = all.ArchiveOnStart();
  EXPECT_TRUE(result.Started);
  EXPECT_EQ(result.MessagesDone, 5);
  EXPECT_EQ(all.RunRoot(), root + "/");
}

// The archive on start begun and ended by the caller (the windows cannot wait), then what the
// View menu shows of it.
TEST_F(MainCoreTest, ArchiveOnStartInStepsAndTheViewMenu) {
  struct Observer : ICoreObserver {
    std::vector<std::string> Pages;
    void ShowPage(const std::string& fileName) override { Pages.push_back(fileName); }
  } observer;
  const std::string root = Path("out");
  TMainCore& m =
      Start({"-ff", Path("loose/Folders.dbx"), "-asf", "-a", "-p", "Mail files", "-root", root});
  m.SetObserver(&observer);
  m.Settings().LastRootPath = "/remembered/root/";
  EXPECT_FALSE(m.HasLastErrors());
  EXPECT_EQ(m.ShowLastErrors(), "");
  // A page of the user's own where the index wants one: left alone, and reported.
  fs::create_directories(root);
  { std::ofstream(Path("out/Inbox.html")) << "mine"; }

  TArchiveResult notStarted;
  ASSERT_TRUE(m.BeginArchiveOnStart(notStarted));
  EXPECT_TRUE(m.ArchiveOnStartRunning());
  m.WaitForJob();
  TArchiveResult result = m.EndArchiveOnStart();
  EXPECT_FALSE(m.ArchiveOnStartRunning());
  EXPECT_TRUE(result.Started);
  EXPECT_EQ(result.MessagesDone, 5);
  EXPECT_EQ(m.RunRoot(), root + "/");

  // "View Archive": the button shows the last root's index, the menu the current profile's.
  EXPECT_EQ(m.ArchivePage(false), root + "/archiveindex.html");
  EXPECT_EQ(m.ArchivePage(true), root + "/archiveindex.html");
  m.Settings().LastRootPath = Path("nowhere") + "/";
  EXPECT_EQ(m.ArchivePage(false), "");

  // "View Archive Folder": existing roots as the run reads them, sorted, each once.
  TQVProfileList& list = m.RootGroup()->SubProfiles();
  list[1]->SetRootPath(Path("missing"));
  list[2]->SetRootPath(Path("drive"));
  fs::create_directories(Path("ou"));
  list[3]->SetRootPath(Path("ou") + "\\");  // a closing backslash, as older profiles files hold it
  EXPECT_EQ(m.ArchiveFolderRoots(),
            (std::vector<std::string>{Path("drive") + "/", Path("ou") + "/", root + "/"}));

  // "View Last Errors": the report written anew, its heading once.
  ASSERT_TRUE(m.HasLastErrors());
  const std::string report = m.ShowLastErrors();
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(observer.Pages.back(), report);
  std::ifstream in(report);
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t heading = page.find("<h3>Errors were reported</h3>");
  ASSERT_NE(heading, std::string::npos);
  EXPECT_EQ(page.find("<h3>Errors were reported</h3>", heading + 1), std::string::npos);
  EXPECT_NE(page.find("Inbox.html"), std::string::npos);
  EXPECT_NE(m.ShowLastErrors(), report);  // a new page each time
}

TEST_F(MainCoreTest, IdentityFolderPage) {
  host.Answers = {mbNo};  // a store file opened on its own, not the folder list beside it
  TMainCore& none = Start({Path("drive/ident2/Projects.dbx")});
  EXPECT_EQ(none.IdentityFolder(), "");
  EXPECT_EQ(none.WriteIdentityFolderPage(), "");

  fs::create_directories(dir / "loose" / "Sub <&>");
  { std::ofstream(dir / "loose" / "bad\xFF name.txt") << "12345"; }
  TMainCore& m = Start({"-ff", Path("loose/Folders.dbx")});
  EXPECT_EQ(m.IdentityFolder(), Path("loose") + "/");
  const std::string file = m.WriteIdentityFolderPage();
  std::ifstream in(file);
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(page.find("<a href=\"file://" + Path("loose") + "/\">Open in the file manager</a>"),
            std::string::npos);
  const size_t sub = page.find(">Sub &lt;&amp;&gt;/<");
  const size_t bad = page.find(">bad\xEF\xBF\xBD name.txt<");
  const size_t folders = page.find(">Folders.dbx<");
  ASSERT_NE(sub, std::string::npos);
  ASSERT_NE(bad, std::string::npos);
  ASSERT_NE(folders, std::string::npos);
  EXPECT_LT(sub, folders);  // folders first
  EXPECT_LT(folders, bad);  // then by name
  EXPECT_NE(page.find("<td align=right>5</td>", bad), std::string::npos);

  fs::remove_all(dir / "loose");
  try {
    m.WriteIdentityFolderPage();
    FAIL() << "no error for a folder that is gone";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "The directory does not exist !");
  }
}

// The core as the windows drive it: jobs on a worker, their calls and completions posted to the
// owner thread. Selecting a folder reads its store in a job (the grid shows what is known
// meanwhile); "Archive" asked for during that open runs when it is done; while the run goes on
// the core is busy, the tree is locked and a second job is refused; the observer hears of it.
TEST_F(MainCoreTest, JobsOfTheWindowsAndWhatTheObserverHears) {
  struct Observer : ICoreObserver {
    int Busy = 0, Lists = 0, Finished = 0, Trees = 0;
    void BusyChanged() override { ++Busy; }
    void MessageListChanged() override { ++Lists; }
    void JobFinished() override { ++Finished; }
    void TreeChanged() override { ++Trees; }
  } observer;
  test::TOwnerQueue owner;
  params = TRunParams({"-ff", Path("loose/Folders.dbx"), "-root", Path("out")},
                      (dir / "corvana").string());
  TMainCoreConfig config;
  config.ProgramPath = (dir / "corvana").string();
  config.DataFolder = data.string();
  config.PostToOwner = owner.Post();
  core = std::make_unique<TMainCore>(host, params, config);
  TMainCore& m = *core;
  m.Start();
  m.SetObserver(&observer);
  TFolderNode* inbox = nullptr;
  for (TFolderNode* n : m.Tree().Nodes())
    if (n->Text() == "Inbox") inbox = n;
  ASSERT_NE(inbox, nullptr);

  ASSERT_TRUE(m.SelectFolder(inbox));
  EXPECT_TRUE(m.Opening());
  EXPECT_EQ(m.Sources().MessageCount(), 0);  // not read yet
  host.Choose = [&](const TChooseProfileRequest& r) {
    TChooseProfileResult result;
    result.OK = true;
    result.NoQuestions = true;
    for (const auto& item : r.Profiles)
      if (item.Name == "Mail files") result.ProfileID = item.ID;
    // The run goes on on the worker: the core is busy and refuses what would change its input.
    EXPECT_TRUE(m.Busy());
    EXPECT_TRUE(m.TreeLocked());
    EXPECT_FALSE(m.SelectFolder(inbox));
    EXPECT_FALSE(m.StartRebuildIndex());
    return result;
  };
  EXPECT_TRUE(m.StartArchive(false, 0));  // waits for the open
  owner.RunUntil([&] { return observer.Finished == 2; });

  EXPECT_FALSE(m.Opening());
  EXPECT_EQ(m.Sources().MessageCount(), 2);
  EXPECT_EQ(host.Captions(), std::vector<std::string>{"Archiving profile for Inbox"});
  EXPECT_TRUE(m.LastArchiveResult().Started);
  EXPECT_EQ(m.LastArchiveResult().FilesWritten, 2);
  EXPECT_EQ(m.LastSavedFiles().size(), 2u);
  EXPECT_EQ(m.ArchiveMenuState().DeleteLastSavedCaption, "Delete Last Saved (2 Files)");
  EXPECT_NE(m.CurrentProfile(), nullptr);
  EXPECT_FALSE(m.Busy());
  EXPECT_FALSE(m.TreeLocked());
  EXPECT_EQ(observer.Busy, 2);  // on and off
  EXPECT_GT(observer.Lists, 0);
  EXPECT_GT(observer.Trees, 0);

  // "Delete Last saved" as a job: asked on the owner thread, the list handed back empty.
  host.Answers = {mbYes};
  ASSERT_TRUE(m.StartDeleteLastSaved());
  owner.RunUntil([&] { return observer.Finished == 3; });
  EXPECT_TRUE(m.LastSavedFiles().empty());
  EXPECT_EQ(host.Questions.back().Kind, TQuestionKind::qkDeleteLastSaved);
  EXPECT_FALSE(fs::exists(Path("out/Inbox")));
}

TEST_F(MainCoreTest, CloseSavesOnlyAfterACompleteWritableStart) {
  TMainCore& m = Start({"-ff", Path("loose/Folders.dbx"), "-mf", "Inbox"});
  m.Close();
  EXPECT_TRUE(fs::exists(data / "corvana.ini"));
  EXPECT_TRUE(fs::exists(data / "profiles.qvp"));
  EXPECT_TRUE(fs::exists(data / "AddressBook.adb"));
  EXPECT_FALSE(fs::exists(data / kReadOnlyTestFile));
  // The next start without keys opens the folder list and store where the last one ended.
  TMainCore& next = Start({});
  EXPECT_EQ(next.FolderSource().FileName(), Path("loose/Folders.dbx"));
  EXPECT_EQ(next.StartMessageFile(), Path("loose/Inbox.dbx"));
}

TEST_F(MainCoreTest, ReadOnlyDataFolder) {
  // A data folder that cannot be written (a regular file stands where its parent should be):
  // one warning, and the close tries to save nothing.
  std::ofstream(dir / "plainfile") << "x";
  data = dir / "plainfile" / "data";
  TMainCore& m = Start({"-ff", Path("loose/Folders.dbx")});
  EXPECT_TRUE(m.ReadOnlyMode());
  EXPECT_TRUE(m.Started());
  EXPECT_EQ(host.Notices, std::vector<std::string>{kReadOnlyWarning});
  m.Close();
  EXPECT_TRUE(m.CloseErrors().empty());
  data = dir / "data";
}

// Profile-set changes the ".fpr" file cannot take reach the user once, as a notice; with a
// read-only data folder the start's warning says it all.
TEST_F(MainCoreTest, ProfileSetsThatCannotBeSavedAreToldOnce) {
  TMainCore& m = Start({"-ff", Path("loose/Folders.dbx")});
  ASSERT_TRUE(host.Notices.empty());
  const fs::path fpr = data / "corvana.fpr";
  fs::remove_all(fpr);
  fs::create_directory(fpr);  // nothing can be written at the name
  TQVProfile* mail = m.RootGroup()->SubProfiles()[0];
  int assigned = 0;
  for (TFolderNode* node : m.Tree().Nodes())
    if (node->Level() >= 2 && node->Folder()) {
      m.ProfileSets().AssignProfile(*node->Folder(), mail);
      ++assigned;
    }
  ASSERT_GE(assigned, 2);
  ASSERT_EQ(host.Notices.size(), 1u);
  EXPECT_EQ(host.Notices[0].rfind("Warning: the profile sets could not be saved (", 0), 0u)
      << host.Notices[0];
  EXPECT_NE(host.Notices[0].find(fpr.string()), std::string::npos) << host.Notices[0];
  m.Close();

  std::ofstream(dir / "plainfile") << "x";
  data = dir / "plainfile" / "data";
  host.Notices.clear();
  TMainCore& readOnly = Start({"-ff", Path("loose/Folders.dbx")});
  ASSERT_TRUE(readOnly.ReadOnlyMode());
  for (TFolderNode* node : readOnly.Tree().Nodes())
    if (node->Level() >= 2 && node->Folder())
      readOnly.ProfileSets().AssignProfile(*node->Folder(), nullptr);
  EXPECT_EQ(host.Notices, std::vector<std::string>{kReadOnlyWarning});
  data = dir / "data";
}

TEST_F(MainCoreTest, DamagedAddressBook) {
  const std::string file = (data / "AddressBook.adb").string();
  const std::string damaged = std::string("\x01\x00\x00\x00\xff\xff\xff\x7f garbage", 16);
  std::ofstream(file, std::ios::binary) << damaged;
  // No: the start fails. The question names the file.
  host.Answers = {mbNo};
  EXPECT_THROW(Start({}), Exception);
  EXPECT_EQ(host.Asked, std::vector<std::string>{CorruptedContactsQuestion(file)});
  EXPECT_EQ(host.Asked[0].rfind(kCorruptedContactsQuestion, 0), 0u);
  EXPECT_NE(host.Asked[0].find(file), std::string::npos);
  EXPECT_TRUE(fs::exists(file));
  // Yes: the file is deleted and the start goes on.
  host.Answers = {mbYes};
  EXPECT_TRUE(Start({}).Started());
  EXPECT_FALSE(fs::exists(file));
}

// Nobody to ask: the damaged file is kept aside (never written over, a second one gets a
// number), the contacts read before the damage stay, and the start goes on.
TEST_F(MainCoreTest, DamagedAddressBookKeptAsideWithoutQuestions) {
  const std::string file = (data / "AddressBook.adb").string();
  TAddressBook good;
  good.AddAddress("Ann Lee", "ann@x.com", 0, 0);
  good.SaveToFile(file);
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bytes += std::string("\x07\x00\x00\x00junk", 8);
  for (const std::string& aside : {file + ".damaged", file + ".damaged.2"}) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    host.Notices.clear();
    TMainCore& m = Start({});
    EXPECT_TRUE(m.Started());
    EXPECT_EQ(m.AddressBook().Count(), 1);
    ASSERT_EQ(host.Notices.size(), 1u);
    EXPECT_NE(host.Notices[0].find("\"" + file + "\""), std::string::npos) << host.Notices[0];
    EXPECT_NE(host.Notices[0].find("\"" + aside + "\""), std::string::npos) << host.Notices[0];
    EXPECT_NE(host.Notices[0].find("1 contact read"), std::string::npos) << host.Notices[0];
    m.Close();
    std::ifstream in(aside, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              bytes);
    TAddressBook saved;
    saved.LoadFromFile(file);
    EXPECT_EQ(saved.Count(), 1);
  }
  EXPECT_TRUE(fs::exists(file + ".damaged"));
}

// A damaged profiles file is kept aside; with no backup either, the program starts with the
// first-start profiles, and the close writes them without touching the damaged file.
TEST_F(MainCoreTest, DamagedProfilesFileKeptAside) {
  const std::string file = (data / "profiles.qvp").string();
  std::ofstream(file, std::ios::binary)
      << std::string("\x01\x00\x00\x00\x05\x00\x00\x00\xff\xff", 10);
  TMainCore& m = Start({});
  EXPECT_EQ(m.RootGroup()->SubProfiles().Count(), 6);
  ASSERT_EQ(host.Notices.size(), 1u);
  EXPECT_NE(host.Notices[0].find(file), std::string::npos);
  EXPECT_NE(host.Notices[0].find(file + ".damaged"), std::string::npos);
  m.Close();
  EXPECT_EQ(fs::file_size(file + ".damaged"), 10u);
  TQVProfileList saved;
  LoadProfiles(saved, file);
  EXPECT_EQ(saved.Count(), 6);
}

TEST_F(MainCoreTest, IdentityNamesBeyondAscii) {
  // Names come from the registry as UTF-16 (here: \x escapes of the export format).
  std::ofstream reg(dir / "user.reg");
  reg << "WINE REGISTRY Version 2\n\n"
         "[Identities] 1\n\"Default User ID\"=\"{A}\"\n\n"
         "[Identities\\\\{A}] 1\n\"Username\"=\"J\\x00fcrgen\"\n\n"
         "[Identities\\\\{A}\\\\Software\\\\Microsoft\\\\Outlook Express\\\\5.0] 1\n"
         "\"Store Root\"=\"C:\\\\J\\x00dcRGEN\"\n\n"
         "[Identities\\\\{B}] 1\n\"Username\"=\"\\x0410\\x043d\\x043d\\x0430\"\n\n"
         "[Identities\\\\{B}\\\\Software\\\\Microsoft\\\\Outlook Express\\\\5.0] 1\n"
         "\"Store Root\"=\"C:\\\\IDENT2\"\n\n"
         "[Identities\\\\{C}] 1\n\"Username\"=\"\\x0411\\x043e\\x0440\\x0438\\x0441\"\n\n"
         "[Identities\\\\{C}\\\\Software\\\\Microsoft\\\\Outlook Express\\\\5.0] 1\n"
         "\"Store Root\"=\"%NOT_SET_ANYWHERE%\\\\Mail\"\n";
  reg.close();
  WriteStoreFolder(dir / "drive" / "j\xC3\xBCrgen");
  TMainCore& m = Start({"-i", "J\xC3\x9CRGEN"});
  EXPECT_EQ(m.IdentityItems(),
            (std::vector<std::string>{" J\xC3\xBCrgen", " \xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0",
                                      " \xD0\x91\xD0\xBE\xD1\x80\xD0\xB8\xD1\x81"}));
  EXPECT_EQ(m.IdentityIndex(), 0);
  EXPECT_EQ(fs::path(m.FolderSource().FileName()).parent_path().filename(), "j\xC3\xBCrgen");
  // Cyrillic, typed in other case; its store folder is found without regard to case.
  TMainCore& anna = Start({"-i", "\xD0\xB0\xD0\x9D\xD0\x9D\xD0\x90"});
  EXPECT_EQ(anna.IdentityIndex(), 1);
  EXPECT_EQ(fs::path(anna.FolderSource().FileName()).parent_path().filename(), "ident2");
  // A store path whose variable cannot be expanded names it.
  try {
    Start({"-i", "\xD0\x91\xD0\xBE\xD1\x80\xD0\xB8\xD1\x81"});
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("%NOT_SET_ANYWHERE%"), std::string::npos) << e.what();
  }
}

TEST(DataFolder, ChoiceAndWritableTest) {
  char pattern[] = "/tmp/datafolder-test-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  fs::create_directories(dir / "bin");
  auto env = [&](const std::string& name) -> std::optional<std::string> {
    if (name == "XDG_CONFIG_HOME") return (dir / "config").string();
    if (name == "HOME") return (dir / "home").string();
    return std::nullopt;
  };
  const std::string program = (dir / "bin" / "corvana").string();
  // "-data" wins and is made; then the folder of a portable copy when writable.
  std::ofstream((dir / "bin" / kPortableMarkerFile).string()) << "";
  EXPECT_EQ(ChooseDataFolder(program, (dir / "d" / "e").string(), env),
            (dir / "d" / "e").string() + "/");
  EXPECT_TRUE(fs::is_directory(dir / "d" / "e"));
  EXPECT_EQ(ChooseDataFolder(program, "", env), (dir / "bin").string() + "/");
  EXPECT_TRUE(CheckFolderWritable((dir / "bin").string()));
  EXPECT_FALSE(fs::exists(dir / "bin" / kReadOnlyTestFile));
  EXPECT_FALSE(CheckFolderWritable((dir / "none").string()));
  if (::geteuid() != 0) {
    fs::permissions(dir / "bin", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(ChooseDataFolder(program, "", env), (dir / "config" / "corvana").string() + "/");
    EXPECT_EQ(fs::status(dir / "config" / "corvana").permissions() & fs::perms::all,
              fs::perms::owner_all);
    fs::permissions(dir / "bin", fs::perms::owner_all);
  }
  fs::remove_all(dir);
}

}  // namespace
