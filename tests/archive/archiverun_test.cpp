#include "archive/archiverun.h"
#include "archive/archivemanifest.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/archivedelete.h"
#include "archive/profilesets.h"
#include "archive/qvprofiles.h"
#include "dbxwriter.h"
#include "folderlist.h"
#include "platform/fsio.h"
#include "readback.h"
#include "recordingsink.h"
#include "store/foldertree.h"
#include "store/sources.h"

using namespace corvana;
using corvana::test::TRecordingSink;
namespace fs = std::filesystem;
using corvana::test::FilesBelow;
using corvana::test::ReadAll;

namespace {

// A dialog answer: the given profile, optionally for all folders and as their default.
std::function<TChooseProfileResult(const TChooseProfileRequest&)> Pick(int32_t id,
                                                                       bool applyToAll = true,
                                                                       bool setAsDefault = false) {
  return [=](const TChooseProfileRequest&) {
    TChooseProfileResult r;
    r.OK = true;
    r.ProfileID = id;
    r.NoQuestions = applyToAll;
    r.SetAsDefault = setAsDefault;
    return r;
  };
}

std::string MailText(const std::string& subject, const std::string& body = "Body\r\n") {
  return "From: Ann <ann@example.com>\r\nTo: Bob <bob@example.com>\r\nSubject: " + subject +
         "\r\nDate: Mon, 5 Jan 2004 12:00:00 +0000\r\nContent-Type: text/plain\r\n\r\n" + body;
}

gen::Message Mail(const std::string& subject, bool stored = true) {
  gen::Message m = gen::MessageFromRaw(MailText(subject));
  m.flags = (stored ? 1u : 0u) | gen::kMsgFlagRead;
  return m;
}

// Drops the index files and the marker of store copies so that tests compare archived mail only.
std::vector<std::string> MailFiles(const fs::path& root) {
  std::vector<std::string> r;
  for (auto& f : FilesBelow(root))
    if (f.find(".html") == std::string::npos && f != "folder.gif" && f.rfind("pngs/", 0) != 0 &&
        f.find(kStoreCopySourceMarker) == std::string::npos && f != kArchiveManifestName)
      r.push_back(f);
  return r;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = 0; (p = text.find(what, p)) != std::string::npos; p += what.size()) ++n;
  return n;
}

// A store folder: "Local Folders" (level 1) holding Inbox (3 messages), Work (2) with its
// subfolder Projects (1), and Empty (0); a root group with the profiles the tests use.
class ArchiveRunTest : public ::testing::Test {
protected:
  fs::path dir, store, archive;
  TQVProfileList profiles;
  TQVProfile *mail = nullptr, *skip = nullptr, *copy = nullptr;
  std::unique_ptr<TProfileSets> sets;
  TFolderSource folderSource;
  TFolderTree tree;
  TRecordingSink host;
  TArchiveEnv env;
  bool autoRebuild = true;
  std::string lastRoot;
  bool withImages = false;

  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("archiverun-test-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    store = dir / "store";
    archive = dir / "archive";
    fs::create_directories(store);

    WriteStore("Inbox.dbx", {Mail("One"), Mail("Two"), Mail("Three")});
    WriteStore("Work.dbx", {Mail("Plan"), Mail("Budget")});
    WriteStore("Projects.dbx", {Mail("Kickoff")});
    WriteStore("Empty.dbx", {});
    test::WriteFolderList((store / "Folders.dbx").string(), {{1, 0, "Local Folders", nullptr, 0},
                                                             {2, 1, "Inbox", "Inbox.dbx", 3},
                                                             {3, 1, "Work", "Work.dbx", 2},
                                                             {4, 3, "Projects", "Projects.dbx", 1},
                                                             {5, 1, "Empty", "Empty.dbx", 0}});
    folderSource.SetFileName((store / "Folders.dbx").string());
    folderSource.Open();
    tree.Rebuild(folderSource.Folders());

    TQVProfile* root = CreateRootGroup(profiles);
    root->SetRootPath(archive.string() + "/");
    mail = AddProfile("Mail files", stMailWithAttachments, "%Folder name\\%Subject");
    skip = AddProfile("Skip", stAlwaysSkip, "");
    copy = AddProfile("Copy", stStoreFileCopy, "stores\\");
    AssignAutomaticIDs(profiles);
    sets = std::make_unique<TProfileSets>((dir / "test.fpr").string(), &profiles);
    sets->LoadProfileSets();

    host.Answer = [](const TQuestion&) { return mbYes; };
    env.Sink = &host;
    env.Tree = &tree;
    env.FolderSource = &folderSource;
    env.Profiles = &profiles;
    env.ProfileSets = sets.get();
    env.AutoRebuildIndex = &autoRebuild;
    env.LastRootPath = &lastRoot;
    env.BuildIndexWithImages = &withImages;
    env.DataFolder = dir.string() + "/";
  }
  void TearDown() override { fs::remove_all(dir); }

  void WriteStore(const std::string& name, const std::vector<gen::Message>& messages) {
    gen::StoreOptions o;
    gen::WriteFileBytes((store / name).string(), gen::BuildMessageStore(messages, o));
  }
  TQVProfile* AddProfile(const std::string& name, uint8_t type, const std::string& pattern) {
    TQVProfile* p = profiles[0]->SubProfiles().AddNew();
    p->SetName(name);
    p->SetSaveType(type);
    p->SetRootPath(archive.string() + "/");
    p->SetSavingPattern(pattern);
    return p;
  }
  TFolderNode* Node(const std::string& text) {
    for (TFolderNode* n : tree.Nodes())
      if (n->Text() == text) return n;
    ADD_FAILURE() << "no node " << text;
    return nullptr;
  }
  void Select(std::initializer_list<const char*> names) {
    tree.ClearSelection();
    for (const char* n : names) tree.Select(Node(n), true);
  }
  std::string LastLine3() const {
    for (auto it = host.Progresses.rbegin(); it != host.Progresses.rend(); ++it)
      if (it->Line3Visible && it->Line3 != "---" && it->Line3.rfind("To ", 0) != 0)
        return it->Line3;
    return {};
  }
};

TEST_F(ArchiveRunTest, ArchivesSelectedFoldersAndASecondRunAddsNothing) {
  TArchiveRun run(env);
  host.Choose = Pick(mail->ID());
  Select({"Inbox", "Work"});
  TArchiveResult r = run.ArchiveFolders(false, 0);
  ASSERT_FALSE(r.Failed) << r.Message;
  EXPECT_EQ(MailFiles(archive),
            (std::vector<std::string>{"Inbox/One.eml", "Inbox/Three.eml", "Inbox/Two.eml",
                                      "Work/Budget.eml", "Work/Plan.eml"}));
  EXPECT_EQ(r.FilesWritten, 5);
  EXPECT_EQ(run.LastSavedFiles().size(), 5u);
  EXPECT_EQ(LastLine3().substr(0, 19), "5 new files added (");
  EXPECT_EQ(host.Captions(), std::vector<std::string>{"Archiving profile for Inbox"});  // then all
  EXPECT_EQ(host.Requests[0].Profiles.size(), 3u);  // the root group is not offered
  EXPECT_EQ(ReadAll(archive / "Inbox/One.eml"), MailText("One"));
  EXPECT_TRUE(fs::exists(archive / "archiveindex.html"));  // rebuilt at the end
  EXPECT_EQ(lastRoot, archive.string() + "/");
  EXPECT_EQ(host.Balloons.back(), "Corvana: Archiving completed");
  EXPECT_FALSE(run.MailMessage().Active());
  EXPECT_EQ(run.MenuState(false, true).DeleteLastSavedCaption, "Delete Last Saved (5 Files)");

  host.Requests.clear();
  r = run.ArchiveFolders(false, 0);
  EXPECT_EQ(r.FilesWritten, 0);
  EXPECT_EQ(LastLine3(), "No new file added");
  EXPECT_TRUE(run.LastSavedFiles().empty());
  TArchiveMenuState menu = run.MenuState(false, true);
  EXPECT_FALSE(menu.DeleteLastSaved);
  EXPECT_EQ(menu.DeleteLastSavedCaption, "Delete Last Saved");
  EXPECT_EQ(MailFiles(archive).size(), 5u);

  mail->SetSaveAgainExisting(true);  // "Save again existing files": numbered copies
  r = run.ArchiveFolders(false, 0);
  EXPECT_EQ(r.FilesWritten, 5);
  EXPECT_TRUE(fs::exists(archive / "Inbox/One0000.eml"));
  EXPECT_EQ(ReadAll(archive / "Inbox/One0000.eml"), MailText("One"));
}

TEST_F(ArchiveRunTest, CancelDuringTheFirstOfThreeFolders) {
  TArchiveRun run(env);
  host.Choose = Pick(mail->ID());
  // Every message reports its progress; the cancel comes after the first folder's first one.
  int64_t clock = 0;
  env.TickCount = [&] { return clock += 200; };
  host.OnProgress = [&](const TJobProgress& p) {
    if (p.MessagesDone == 1) host.Token.Request();
  };
  Select({"Inbox", "Work", "Projects"});
  TArchiveResult r = run.ArchiveFolders(false, 0);
  EXPECT_TRUE(r.Cancelled);
  EXPECT_EQ(MailFiles(archive), std::vector<std::string>{"Inbox/One.eml"});
  EXPECT_FALSE(fs::exists(archive / "Work"));
  EXPECT_FALSE(fs::exists(archive / "Projects"));
  // It ends normally, and says it was cancelled.
  EXPECT_EQ(host.Balloons.back(), "Corvana: Archiving cancelled");
}

// "Archive All" on the root: levels 0 and 1 are not archived, the empty folder is passed over
// without a question, the "Always skip" folder is never asked about while its subfolder is
// archived, and "Set as default profile" gives each archived folder the chosen profile.
TEST_F(ArchiveRunTest, ArchiveAllSkipsLevelsEmptyAndAlwaysSkipFolders) {
  sets->SetFolderProfile(*Node("Work")->Folder(), skip);
  TArchiveRun run(env);
  host.Choose = Pick(mail->ID(), /*applyToAll=*/false, /*setAsDefault=*/true);
  Select({"Outlook Express"});
  TArchiveResult r = run.ArchiveFolders(true, 0);
  ASSERT_FALSE(r.Failed) << r.Message;
  EXPECT_EQ(host.Captions(), (std::vector<std::string>{"Archiving profile for Inbox",
                                                       "Archiving profile for Projects"}));
  EXPECT_TRUE(host.Requests[0].ApplyToAllEnabled);
  EXPECT_EQ(MailFiles(archive),
            (std::vector<std::string>{"Inbox/One.eml", "Inbox/Three.eml", "Inbox/Two.eml",
                                      "Projects/Kickoff.eml"}));
  EXPECT_EQ(sets->FolderProfileID(*Node("Inbox")->Folder()), mail->ID());
  EXPECT_EQ(sets->FolderProfileID(*Node("Projects")->Folder()), mail->ID());
  EXPECT_EQ(sets->FolderProfileID(*Node("Work")->Folder()), skip->ID());
  EXPECT_EQ(sets->FolderProfileID(*Node("Empty")->Folder()), -1);
}

TEST_F(ArchiveRunTest, DefaultProfilesWithoutQuestionsFailAtAFolderWithoutOne) {
  sets->SetFolderProfile(*Node("Inbox")->Folder(), mail);
  TArchiveRun run(env);
  Select({"Inbox", "Work"});
  // "dp" with the tree shown: each folder's own profile, no dialog (the host cannot ask).
  TArchiveResult r = run.ArchiveOnStart(false, true, false);
  EXPECT_TRUE(host.Requests.empty());
  EXPECT_EQ(MailFiles(archive).size(), 3u);  // Inbox only: Work has no profile
  // A question nobody can answer, not a cancel: the text names the folder and the set.
  EXPECT_TRUE(r.Failed);
  EXPECT_FALSE(r.Cancelled);
  EXPECT_NE(r.Message.find("\"Work\""), std::string::npos) << r.Message;
  EXPECT_NE(r.Message.find("\"" + sets->CurrentProfileSet() + "\""), std::string::npos)
      << r.Message;
  EXPECT_NE(r.Message.find("nobody can be asked"), std::string::npos) << r.Message;
}

TEST_F(ArchiveRunTest, AHostThatCannotAskEndsTheRunWithItsMessage) {
  TArchiveRun run(env);
  Select({"Inbox"});
  TArchiveResult r = run.ArchiveFolders(false, 0);
  EXPECT_TRUE(r.Failed);
  EXPECT_NE(r.Message.find("Archiving profile for Inbox"), std::string::npos);
  EXPECT_FALSE(run.MailMessage().Active());
  EXPECT_TRUE(MailFiles(archive).empty());
}

TEST_F(ArchiveRunTest, MarkingOptionsAreNotedOnceAndNeverActedOn) {
  mail->SetMarkAsDeleted(true);
  mail->SetMarkWithHash(true);
  const std::string inboxBefore = ReadAll(store / "Inbox.dbx");
  TArchiveRun run(env);
  host.Choose = Pick(mail->ID());
  Select({"Inbox", "Work"});
  TArchiveResult r = run.ArchiveFolders(false, 0);
  ASSERT_FALSE(r.Failed) << r.Message;
  EXPECT_FALSE(r.Cancelled);
  EXPECT_TRUE(host.Asked.empty());  // no question about marks
  EXPECT_EQ(MailFiles(archive).size(), 5u);
  EXPECT_EQ(run.ArchiveErrors().find(kMarkingDeactivated), std::string::npos);
  EXPECT_EQ(ReadAll(store / "Inbox.dbx"), inboxBefore);  // the store is never written
  // The note comes once and then stays on the third line while the run archives.
  size_t first = host.Progresses.size();
  for (size_t k = 0; k < host.Progresses.size(); ++k)
    if (host.Progresses[k].Line3 == kMarkingNotApplied) {
      first = k;
      break;
    }
  ASSERT_LT(first, host.Progresses.size());
  EXPECT_TRUE(host.Progresses[first].Line3Visible);
  for (size_t k = first; k < host.Progresses.size(); ++k) {
    if (!host.Progresses[k].Line3Visible) break;  // the finishing steps hide the line
    EXPECT_EQ(host.Progresses[k].Line3, kMarkingNotApplied) << "progress " << k;
  }
}

// "Delete Last saved" after a run takes back the run's files and the folders it made, and
// nothing that was there before.
TEST_F(ArchiveRunTest, DeleteLastSavedRemovesOnlyWhatTheRunCreated) {
  fs::create_directories(archive / "Inbox");  // there before, holds nothing of the user's
  fs::create_directories(archive / "Work");
  { std::ofstream(archive / "Work/notes.txt") << "mine"; }
  TArchiveRun run(env);
  host.Choose = Pick(mail->ID());
  Select({"Inbox", "Work", "Projects"});
  TArchiveResult r = run.ArchiveFolders(false, 0);
  ASSERT_FALSE(r.Failed) << r.Message;
  ASSERT_EQ(run.LastSavedFiles().size(), 6u);
  EXPECT_EQ(run.LastRunRoots(), std::vector<std::string>{archive.string() + "/"});
  EXPECT_EQ(run.LastCreatedFolders(), std::vector<std::string>{(archive / "Projects").string()});

  std::vector<std::string> files = run.LastSavedFiles();
  std::vector<std::string> folders = run.LastCreatedFolders();
  const std::string outside = (dir / "outside.eml").string();
  { std::ofstream(outside) << "not the archive's"; }
  files.push_back(outside);
  TArchiveIndexOptions index;
  index.Root = archive.string() + "/";
  index.DataFolder = env.DataFolder;
  host.Answer = [](const TQuestion&) { return mbYes; };
  ASSERT_TRUE(DeleteLastSaved(host, index, files, folders, run.LastRunRoots()));

  EXPECT_TRUE(fs::is_directory(archive / "Inbox"));  // there before, kept although empty
  EXPECT_TRUE(fs::is_empty(archive / "Inbox"));
  EXPECT_EQ(ReadAll(archive / "Work/notes.txt"), "mine");
  EXPECT_FALSE(fs::exists(archive / "Work/Plan.eml"));
  EXPECT_FALSE(fs::exists(archive / "Projects"));
  EXPECT_TRUE(fs::is_directory(archive));
  EXPECT_TRUE(fs::exists(outside));
}

TEST_F(ArchiveRunTest, AMessageNotStoredGivesNoFileAndNoError) {
  WriteStore("Inbox.dbx", {Mail("Kept"), Mail("Header only", false)});
  TArchiveRun run(env);
  host.Choose = Pick(mail->ID());
  Select({"Inbox"});
  TArchiveResult r = run.ArchiveFolders(false, 0);
  EXPECT_EQ(MailFiles(archive), std::vector<std::string>{"Inbox/Kept.eml"});
  EXPECT_EQ(r.MessagesDone, 2);
  EXPECT_TRUE(run.ArchiveErrors().empty());
  EXPECT_TRUE(host.Pages.empty() ||
              host.Pages.back().find("archiveindex.html") != std::string::npos);
}

TEST_F(ArchiveRunTest, StoreFilesAreCopiedWithTheFolderListOncePerRun) {
  TArchiveRun run(env);
  host.Choose = Pick(copy->ID());
  Select({"Inbox", "Work"});
  TArchiveResult r = run.ArchiveFolders(false, 0);
  ASSERT_FALSE(r.Failed) << r.Message;
  EXPECT_EQ(MailFiles(archive), (std::vector<std::string>{"stores/Folders.dbx", "stores/Inbox.dbx",
                                                          "stores/Work.dbx"}));
  EXPECT_EQ(ReadAll(archive / "stores/Inbox.dbx"), ReadAll(store / "Inbox.dbx"));
  EXPECT_EQ(ReadAll(archive / "stores/Folders.dbx"), ReadAll(store / "Folders.dbx"));
  EXPECT_EQ(run.LastSavedFiles().size(), 3u);

  // Made again each time; a copy that replaced an earlier one is not the run's own file, so
  // "Delete Last saved" leaves it.
  fs::remove(archive / "stores/Work.dbx");
  r = run.ArchiveFolders(false, 0);
  EXPECT_EQ(r.FilesWritten, 3);
  EXPECT_EQ(run.LastSavedFiles(), std::vector<std::string>{(archive / "stores/Work.dbx").string()});
  EXPECT_TRUE(host.Notices.empty());
}

TEST_F(ArchiveRunTest, AStoreCopyOntoItselfFailsAndDeletesNothing) {
  TArchiveRun run(env);
  std::string inbox = (store / "Inbox.dbx").string();
  std::string before = ReadAll(inbox);
  EXPECT_FALSE(run.CopyStoreFile(inbox, inbox));
  std::string upper = inbox.substr(0, inbox.size() - 9) + "INBOX.DBX";
  EXPECT_FALSE(run.CopyStoreFile(inbox, upper));  // the same name without regard to case
  fs::create_symlink(inbox, dir / "link.dbx");
  EXPECT_FALSE(run.CopyStoreFile(inbox, (dir / "link.dbx").string()));  // the same file
  EXPECT_EQ(ReadAll(inbox), before);
  EXPECT_TRUE(run.LastSavedFiles().empty());

  EXPECT_FALSE(run.CopyStoreFile((store / "Missing.dbx").string(), (dir / "x.dbx").string()));
  EXPECT_EQ(
      host.Notices.back().rfind((store / "Missing.dbx").string() + "\r\ncould not be read", 0), 0u);
  EXPECT_FALSE(fs::exists(dir / "x.dbx"));

  // Only regular files are opened: a FIFO as the source or at the target never blocks the copy.
  ASSERT_EQ(::mkfifo((dir / "fifo.dbx").c_str(), 0600), 0);
  EXPECT_FALSE(run.CopyStoreFile((dir / "fifo.dbx").string(), (dir / "y.dbx").string()));
  EXPECT_FALSE(fs::exists(dir / "y.dbx"));
  EXPECT_FALSE(run.CopyStoreFile(inbox, (dir / "fifo.dbx").string()));
  EXPECT_TRUE(fs::is_fifo(dir / "fifo.dbx"));
  // Nothing is created through a symbolic link below a root the run writes in.
  fs::create_directories(dir / "elsewhere");
  fs::create_directories(dir / "root");
  fs::create_directory_symlink(dir / "elsewhere", dir / "root" / "stores");
  run.Writer().AddRoot((dir / "root").string() + "/");
  EXPECT_FALSE(run.CopyStoreFile(inbox, (dir / "root" / "stores" / "Inbox.dbx").string()));
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

// A cancelled copy leaves no new file and keeps the previous copy; a complete copy replaces it
// and carries the store's modification time to the second.
TEST_F(ArchiveRunTest, ACopyReplacesThePreviousOneOnlyWhenComplete) {
  std::vector<gen::Message> many;
  for (int i = 0; i < 600; ++i) many.push_back(Mail("Message " + std::to_string(i)));
  WriteStore("Inbox.dbx", many);  // well over one block of the copy
  const std::string source = (store / "Inbox.dbx").string();
  int64_t clock = 0;
  env.TickCount = [&] { return clock += 50; };
  // The cancel comes with the first progress of a copy.
  host.OnProgress = [&](const TJobProgress& p) {
    if (p.Line2.find("Copying ") != std::string::npos) host.Token.Request();
  };
  TArchiveRun run(env);
  std::string target = (dir / "copy" / "Inbox.dbx").string();
  EXPECT_FALSE(run.CopyStoreFile(source, target));
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(FilesBelow(dir / "copy").empty());  // no temporary file left
  EXPECT_NE(host.Progresses.back().Line2.find("Copying "), std::string::npos);

  std::ofstream(target) << "previous copy";
  EXPECT_FALSE(run.CopyStoreFile(source, target));
  EXPECT_EQ(ReadAll(target), "previous copy");
  EXPECT_EQ(FilesBelow(dir / "copy"), std::vector<std::string>{"Inbox.dbx"});

  host.OnProgress = nullptr;
  host.Token.Reset();
  struct timespec times[2] = {{1057655413, 0}, {1057655413, 0}};  // an odd second
  ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
  EXPECT_TRUE(run.CopyStoreFile(source, target));
  EXPECT_EQ(ReadAll(target), ReadAll(source));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1057655413);
}

// Each save type writes what its decode decisions say, for a message with a plain and an HTML
// alternative and a PDF attachment.
TEST_F(ArchiveRunTest, EachSaveTypeWritesItsParts) {
  const std::string raw =
      "From: Ann <ann@example.com>\r\nTo: Bob <bob@example.com>\r\nSubject: Report\r\n"
      "Date: Mon, 5 Jan 2004 12:00:00 +0000\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
      "--outer\r\nContent-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n"
      "--alt\r\nContent-Type: text/plain\r\n\r\nPlain words\r\n"
      "--alt\r\nContent-Type: text/html\r\n\r\n<p>Web words</p>\r\n"
      "--alt--\r\n"
      "--outer\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\n"
      "Content-Disposition: attachment; filename=\"report.pdf\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n"
      "--outer--\r\n";
  gen::Message m = gen::MessageFromRaw(raw);
  m.flags = 1u | gen::kMsgFlagRead;
  WriteStore("Inbox.dbx", {m});

  using Files = std::set<std::string>;
  const std::map<int, Files> expected = {
      {2, {"Report.eml"}},
      {3, {"Report.eml"}},
      {4, {"Report.eml"}},
      {5, {"Report.txt", "report.pdf"}},
      {6, {"Report.txt"}},
      {7, {"Report.htm", "report.pdf"}},
      {8, {"Report.htm"}},
      {9, {"report.pdf"}},
      {10, {"Report.eml"}},
      {11, {"Report.eml"}},
      {13, {}},  // copies store files per folder: nothing per message
  };
  for (const auto& [type, files] : expected) {
    SCOPED_TRACE("save type " + std::to_string(type));
    fs::remove_all(archive);
    mail->SetSaveType(static_cast<uint8_t>(type));
    mail->SetSavingPattern("%Subject");
    mail->SetIncludeMailInfos(false);
    env.CurrentProfile = mail;
    TArchiveRun run(env);
    TMessageParser parser;
    parser.Open((store / "Inbox.dbx").string());
    run.MailMessage().SetRecord(parser.Messages().Message(0));
    run.SaveCurrentMessage();
    run.MailMessage().Clear();
    EXPECT_EQ(run.ArchiveErrors(), "");
    auto found = MailFiles(archive);
    EXPECT_EQ(Files(found.begin(), found.end()), files);
    EXPECT_EQ(run.LastSavedFiles().size(), files.size());
  }
  // Save types 2, 10 and 11 keep the raw text, its header and its body.
  mail->SetSaveType(10);
  fs::remove_all(archive);
  TArchiveRun run(env);
  TMessageParser parser;
  parser.Open((store / "Inbox.dbx").string());
  run.MailMessage().SetRecord(parser.Messages().Message(0));
  run.SaveCurrentMessage();
  EXPECT_EQ(ReadAll(archive / "Report.eml"), raw.substr(0, raw.find("\r\n\r\n") + 4));
}

TEST_F(ArchiveRunTest, AnUnwritableTargetBecomesAReportEntry) {
  const char* subject = "Say \"hi\" <now> & later";
  WriteStore("Inbox.dbx", {Mail(subject)});
  fs::create_directories(archive);
  std::ofstream(archive / "Inbox") << "a file where the folder should be";
  TArchiveRun run(env);
  host.Choose = Pick(mail->ID());
  Select({"Inbox"});
  TArchiveResult r = run.ArchiveFolders(false, 0);
  EXPECT_FALSE(r.Failed) << r.Message;
  const std::string& errors = run.ArchiveErrors();
  EXPECT_NE(errors.find("Subject : <font color=blue>Say ''hi'' {now} &amp; later</font><br>"
                        "Folder : <font color=green>Inbox</font><br>Store : <font color=green>"),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("<br>Error : <font color=red>"), std::string::npos);
  // Only files that reached the disk count.
  EXPECT_EQ(r.FilesWritten, 0);
  EXPECT_EQ(r.BytesWritten, 0);
  EXPECT_EQ(r.ErrorCount, 1);
  ASSERT_FALSE(host.Pages.empty());
  const std::string page = ReadAll(host.Pages.back());
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_EQ(Count(page, kErrorReportHeading), 1u);
  EXPECT_NE(page.find(errors), std::string::npos);
  EXPECT_EQ(run.ShowErrorReport().empty(), false);  // shown again: still one heading
  EXPECT_EQ(ReadAll(host.Pages.back()), page);

  // Without windows the heading does not speak of menus.
  env.Headless = true;
  const std::string headless = ReadAll(run.ShowErrorReport());
  EXPECT_NE(headless.find(kHeadlessErrorReportHeading), std::string::npos);
  EXPECT_EQ(headless.find("View menu"), std::string::npos);
}

TEST_F(ArchiveRunTest, WithoutTreeTheOpenStoreFileIsArchived) {
  env.StoreFile = (store / "Work.dbx").string();
  env.Tree = nullptr;
  TArchiveRun run(env);
  host.Choose = Pick(mail->ID());
  TArchiveResult r = run.ArchiveFolders(true, 0);
  ASSERT_FALSE(r.Failed) << r.Message;
  EXPECT_EQ(host.Captions(), std::vector<std::string>{"Archiving profile"});
  EXPECT_FALSE(host.Requests[0].ApplyToAllEnabled);
  EXPECT_EQ(MailFiles(archive), (std::vector<std::string>{"Work/Budget.eml", "Work/Plan.eml"}));

  env.StoreFile.clear();  // nothing open and no tree: nothing happens
  host.Requests.clear();
  EXPECT_FALSE(run.ArchiveFolders(false, 0).Started);
  EXPECT_TRUE(host.Requests.empty());
}

TEST_F(ArchiveRunTest, FilterQuestion) {
  struct Case {
    TMsgDlgBtn answer;
    bool started;
    size_t files;
  };
  for (const Case& c : {Case{mbCancel, false, 0}, Case{mbYes, true, 1}, Case{mbNo, true, 3}}) {
    fs::remove_all(archive);
    env.FilterActive = true;
    env.RecordFilter = [](TDBXRecord& rec, bool& accept) {
      accept = static_cast<TCustomMessageRec&>(rec).Data.Subject == "Two";
    };
    host.Answer = [&](const TQuestion& q) {
      EXPECT_EQ(q.Kind, TQuestionKind::qkApplyFilter);
      return c.answer;
    };
    host.Choose = Pick(mail->ID());
    TArchiveRun run(env);
    Select({"Inbox"});
    TArchiveResult r = run.ArchiveFolders(false, 0);
    EXPECT_EQ(r.Started, c.started);
    EXPECT_EQ(MailFiles(archive).size(), c.files);
  }
}

TEST_F(ArchiveRunTest, ProgressIsDrawnAtMostEvery100Milliseconds) {
  std::vector<gen::Message> many;
  for (int i = 0; i < 20; ++i) many.push_back(Mail("M" + std::to_string(i)));
  WriteStore("Inbox.dbx", many);
  struct Case {
    int64_t step;  // clock advance per reading
    size_t minUpdates, maxUpdates;
  };
  for (const Case& c : {Case{0, 1, 1}, Case{200, 20, 20}}) {
    fs::remove_all(archive);
    host.Progresses.clear();
    int64_t clock = 1000;
    env.TickCount = [&] { return clock += c.step; };
    host.Choose = Pick(mail->ID());
    TArchiveRun run(env);
    Select({"Inbox"});
    run.ArchiveFolders(false, 0);
    size_t updates = 0;
    for (const auto& p : host.Progresses)
      if (p.Line2.find("parsed") != std::string::npos && p.Line2Visible) ++updates;
    EXPECT_GE(updates, c.minUpdates);
    EXPECT_LE(updates, c.maxUpdates);
  }
  // The last update shows the totals.
  bool found = false;
  for (const auto& p : host.Progresses)
    if (p.Line2.rfind("20 mails parsed (", 0) == 0 && p.Position == 1000) found = true;
  EXPECT_TRUE(found);
}

TEST_F(ArchiveRunTest, SaveMessageAlwaysRebuildsTheIndex) {
  TMessageParser parser;
  parser.Open((store / "Inbox.dbx").string());
  TArchiveRun run(env);
  host.Choose = Pick(mail->ID(), false);
  TArchiveResult r = run.SaveMessage(parser.Messages().Message(0), Node("Inbox")->Folder());
  ASSERT_FALSE(r.Failed) << r.Message;
  EXPECT_EQ(MailFiles(archive), std::vector<std::string>{"Inbox/One.eml"});
  EXPECT_TRUE(fs::exists(archive / "archiveindex.html"));
  fs::remove(archive / "archiveindex.html");
  r = run.SaveMessage(parser.Messages().Message(0), Node("Inbox")->Folder());
  EXPECT_EQ(r.FilesWritten, 0);
  EXPECT_TRUE(fs::exists(archive / "archiveindex.html"));  // rebuilt though nothing was new
  EXPECT_FALSE(run.MailMessage().Active());

  host.Choose = [](const TChooseProfileRequest&) { return TChooseProfileResult{}; };  // Cancel
  EXPECT_FALSE(run.SaveMessage(parser.Messages().Message(1), nullptr).Started);
}

// The real store folder of an identity, read in place: "Archive All" on the root archives the
// one stored message of its Inbox, and the store files stay as they were.
TEST_F(ArchiveRunTest, RealStoreFolderIsArchivedAndLeftUnchanged) {
  const fs::path real = fs::path(CORVANA_FIXTURES_DIR) / "oe-identity";
  const std::string inboxBefore = ReadAll(real / "Inbox.dbx");
  const std::string listBefore = ReadAll(real / "Folders.dbx");
  TFolderSource realSource;
  realSource.SetFileName((real / "Folders.dbx").string());
  realSource.Open();
  TFolderTree realTree;
  realTree.Rebuild(realSource.Folders());
  realTree.Select(realTree.Root());
  env.Tree = &realTree;
  env.FolderSource = &realSource;
  TArchiveRun run(env);
  host.Choose = Pick(mail->ID());
  TArchiveResult r = run.ArchiveFolders(true, 0);
  ASSERT_FALSE(r.Failed) << r.Message;
  EXPECT_EQ(host.Captions(), std::vector<std::string>{"Archiving profile for Inbox"});
  auto files = MailFiles(archive);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].rfind("Inbox/", 0), 0u);

  TMessageParser parser;
  parser.Open((real / "Inbox.dbx").string());
  EXPECT_EQ(ReadAll(archive / files[0]), parser.Messages().Message(0)->Content());
  EXPECT_EQ(ReadAll(real / "Inbox.dbx"), inboxBefore);
  EXPECT_EQ(ReadAll(real / "Folders.dbx"), listBefore);
  EXPECT_TRUE(run.ArchiveErrors().empty()) << run.ArchiveErrors();
}

TEST_F(ArchiveRunTest, SaveAllStoreFilesCopiesTheStoreFolder) {
  TArchiveRun run(env);
  fs::path target = dir / "backup";
  fs::create_directories(target);
  std::ofstream(target / "Inbox.dbx") << "older copy";
  host.Answer = [](const TQuestion&) { return mbNo; };  // keep the existing copy
  EXPECT_EQ(run.SaveAllStoreFiles(target.string()), 4);
  EXPECT_EQ(FilesBelow(target), (std::vector<std::string>{"Empty.dbx", "Folders.dbx", "Inbox.dbx",
                                                          "Projects.dbx", "Work.dbx"}));
  EXPECT_EQ(ReadAll(target / "Inbox.dbx"), "older copy");
  EXPECT_EQ(ReadAll(target / "Work.dbx"), ReadAll(store / "Work.dbx"));
  EXPECT_TRUE(run.LastSavedFiles().empty());  // not files of an archive run
  EXPECT_TRUE(run.MenuState(false, true).SaveAllStoreFiles);
}

// Copies of two store folders (two identities) into one root keep apart: each source finds its
// own copy folder again at the next run, and neither replaces the other's stores.
TEST_F(ArchiveRunTest, StoreCopiesOfTwoSourcesDoNotReplaceEachOther) {
  const fs::path other = dir / "other";
  fs::create_directories(other);
  fs::copy_file(store / "Folders.dbx", other / "Folders.dbx");
  gen::StoreOptions o;
  gen::WriteFileBytes((other / "Inbox.dbx").string(), gen::BuildMessageStore({Mail("Other")}, o));
  TFolderSource otherSource;
  otherSource.SetFileName((other / "Folders.dbx").string());
  otherSource.Open();
  TFolderTree otherTree;
  otherTree.Rebuild(otherSource.Folders());

  host.Choose = Pick(copy->ID());
  auto runOn = [&](TFolderSource& source, TFolderTree& t) {
    env.FolderSource = &source;
    env.Tree = &t;
    t.ClearSelection();
    for (TFolderNode* n : t.Nodes())
      if (n->Text() == "Inbox") t.Select(n, true);
    TArchiveRun run(env);
    TArchiveResult r = run.ArchiveFolders(false, 0);
    EXPECT_FALSE(r.Failed) << r.Message;
    EXPECT_EQ(r.ErrorCount, 0) << run.ArchiveErrors();
  };
  for (int round = 0; round < 2; ++round) {
    runOn(folderSource, tree);
    runOn(otherSource, otherTree);
  }
  EXPECT_EQ(MailFiles(archive),
            (std::vector<std::string>{"stores (2)/Folders.dbx", "stores (2)/Inbox.dbx",
                                      "stores/Folders.dbx", "stores/Inbox.dbx"}));
  EXPECT_EQ(ReadAll(archive / "stores/Inbox.dbx"), ReadAll(store / "Inbox.dbx"));
  EXPECT_EQ(ReadAll(archive / "stores (2)/Inbox.dbx"), ReadAll(other / "Inbox.dbx"));

  // Copies into the root itself: the other source's folder lies inside the root.
  fs::remove_all(archive);
  copy->SetSavingPattern("");
  runOn(folderSource, tree);
  runOn(otherSource, otherTree);
  EXPECT_EQ(ReadAll(archive / "Inbox.dbx"), ReadAll(store / "Inbox.dbx"));
  EXPECT_EQ(ReadAll(archive / "Store copies (2)/Inbox.dbx"), ReadAll(other / "Inbox.dbx"));
  EXPECT_FALSE(fs::exists(dir / "archive (2)"));
}

// A missing and a damaged store among several folders: each is reported with its store file
// and listed as skipped, and the folders after them are archived.
TEST_F(ArchiveRunTest, MissingAndDamagedStoresAreReportedAndTheRunGoesOn) {
  fs::remove(store / "Inbox.dbx");
  gen::WriteFileBytes((store / "Work.dbx").string(), std::string(70000, '\x5a'));
  TArchiveRun run(env);
  host.Choose = Pick(mail->ID());
  Select({"Inbox", "Work", "Projects"});
  TArchiveResult r = run.ArchiveFolders(false, 0);
  EXPECT_FALSE(r.Failed) << r.Message;
  EXPECT_FALSE(r.Cancelled);
  EXPECT_EQ(MailFiles(archive), std::vector<std::string>{"Projects/Kickoff.eml"});
  EXPECT_EQ(r.ErrorCount, 2);
  ASSERT_EQ(r.Skipped.size(), 2u);
  EXPECT_NE(r.Skipped[0].find("\"Inbox\""), std::string::npos) << r.Skipped[0];
  EXPECT_NE(r.Skipped[1].find("\"Work\""), std::string::npos) << r.Skipped[1];
  const std::string& errors = run.ArchiveErrors();
  EXPECT_NE(errors.find((store / "Inbox.dbx").string()), std::string::npos) << errors;
  EXPECT_NE(errors.find((store / "Work.dbx").string()), std::string::npos) << errors;
}

// A store with one damaged record opens with the others: they are archived, and the record that
// could not be read is an entry naming the store file and its offset, pointing to recovery.
TEST_F(ArchiveRunTest, RecordsThatCannotBeReadAreReported) {
  std::string description = "[store]\ndamage = break-record:1\n";
  for (const char* subject : {"First", "Second", "Third"})
    description += std::string("[message]\ntext = \"Subject: ") + subject +
                   "\\r\\n\\r\\nbody\\r\\n\"\nsubject = " + subject + "\nflags = 0x81\n";
  const auto specs = gen::ParseDescription(description);
  gen::Layout layout;
  gen::WriteFileBytes((store / "Inbox.dbx").string(), gen::BuildStore(specs[0], &layout));
  TArchiveRun run(env);
  host.Choose = Pick(mail->ID());
  Select({"Inbox"});
  TArchiveResult r = run.ArchiveFolders(false, 0);
  ASSERT_FALSE(r.Failed) << r.Message;
  EXPECT_EQ(r.MessagesDone, 2);
  EXPECT_EQ(MailFiles(archive).size(), 2u);
  EXPECT_EQ(r.ErrorCount, 1);
  char offset[32];
  std::snprintf(offset, sizeof offset, "0x%X", static_cast<unsigned>(layout.recordOffsets[1]));
  const std::string& errors = run.ArchiveErrors();
  EXPECT_NE(errors.find((store / "Inbox.dbx").string()), std::string::npos) << errors;
  EXPECT_NE(errors.find(std::string("offset ") + offset), std::string::npos) << errors;
  EXPECT_NE(errors.find("recovered"), std::string::npos) << errors;
}

// A store copy whose source is missing is an error entry, not a silent end of the run.
TEST_F(ArchiveRunTest, AStoreCopyOfAMissingStoreIsReportedAndTheRunGoesOn) {
  fs::remove(store / "Inbox.dbx");
  TArchiveRun run(env);
  host.Choose = Pick(copy->ID());
  Select({"Inbox", "Work"});
  TArchiveResult r = run.ArchiveFolders(false, 0);
  EXPECT_FALSE(r.Failed) << r.Message;
  EXPECT_EQ(MailFiles(archive),
            (std::vector<std::string>{"stores/Folders.dbx", "stores/Work.dbx"}));
  EXPECT_EQ(r.ErrorCount, 1);
  ASSERT_EQ(r.Skipped.size(), 1u);
  EXPECT_NE(r.Skipped[0].find((store / "Inbox.dbx").string()), std::string::npos) << r.Skipped[0];
  EXPECT_TRUE(host.Notices.empty());  // in the report, not in a message box
}

// The store file opened on its own with "Store copies": that store is copied.
TEST_F(ArchiveRunTest, WithoutTreeAStoreCopyCopiesTheOpenStore) {
  env.StoreFile = (store / "Work.dbx").string();
  env.Tree = nullptr;
  env.FolderSource = nullptr;
  TArchiveRun run(env);
  host.Choose = Pick(copy->ID());
  TArchiveResult r = run.ArchiveFolders(false, 0);
  ASSERT_FALSE(r.Failed) << r.Message;
  EXPECT_EQ(MailFiles(archive), std::vector<std::string>{"stores/Work.dbx"});
  EXPECT_EQ(ReadAll(archive / "stores/Work.dbx"), ReadAll(store / "Work.dbx"));
  EXPECT_EQ(r.FilesWritten, 1);
}

// Messages of an MSN store carry no state and are saved like the others; a record marked as
// downloaded without a body gives no file but an entry.
TEST_F(ArchiveRunTest, MsnMessagesAreSavedAndARecordWithoutBodyIsReported) {
  gen::StoreOptions msn;
  msn.form = gen::StoreForm::MSNMessages;
  gen::Message a = gen::MessageFromRaw(MailText("Msn one"));
  gen::Message b = gen::MessageFromRaw(MailText("Msn two"));
  gen::WriteFileBytes((store / "Inbox.dbx").string(), gen::BuildMessageStore({a, b}, msn));
  gen::Message empty = Mail("No body");
  empty.bodyOffset = 0;
  WriteStore("Work.dbx", {Mail("Plan"), empty});
  TArchiveRun run(env);
  host.Choose = Pick(mail->ID());
  Select({"Inbox", "Work"});
  TArchiveResult r = run.ArchiveFolders(false, 0);
  ASSERT_FALSE(r.Failed) << r.Message;
  EXPECT_EQ(MailFiles(archive),
            (std::vector<std::string>{"Inbox/Msn one.eml", "Inbox/Msn two.eml", "Work/Plan.eml"}));
  EXPECT_EQ(ReadAll(archive / "Inbox/Msn one.eml"), MailText("Msn one"));
  EXPECT_EQ(r.ErrorCount, 1);
  EXPECT_NE(run.ArchiveErrors().find("No body"), std::string::npos);
}

// Roots are file-system paths: characters outside the ANSI code page and a '\' stay as they
// are, mail files and the index land in that very folder, and names from the store are
// converted from the code page.
TEST_F(ArchiveRunTest, RootsWithCharactersOutsideTheCodePageAndBackslashes) {
  WriteStore("Inbox.dbx", {Mail("Caf\xe9")});  // ANSI subject
  for (const std::string name :
       {"archiv\xc3\xa9 \xd0\x90\xd1\x80\xd1\x85\xd0\xb8\xd0\xb2", "deep/x/a\\..\\..\\OUT"}) {
    const fs::path root = dir / name;
    fs::create_directories(dir / "deep" / "x");
    mail->SetRootPath(root.string() + "/");
    TArchiveRun run(env);
    host.Choose = Pick(mail->ID());
    Select({"Inbox"});
    TArchiveResult r = run.ArchiveFolders(false, 0);
    ASSERT_FALSE(r.Failed) << r.Message;
    EXPECT_EQ(MailFiles(root), std::vector<std::string>{"Inbox/Caf\xc3\xa9.eml"}) << name;
    EXPECT_TRUE(fs::exists(root / "archiveindex.html")) << name;
    EXPECT_TRUE(fs::exists(root / "folder.gif")) << name;
    EXPECT_EQ(lastRoot, root.string() + "/");
  }
  // Two folders down, so that a wrong reading of the '\\' root stays inside the test's folder.
  EXPECT_FALSE(fs::exists(dir / "deep" / "OUT"));
}

// An existing page of the index is replaced; a file of the user's that has a page's name is
// left alone, and the report says so.
TEST_F(ArchiveRunTest, TheUsersFileBesideAFolderIsNotReplaced) {
  fs::create_directories(archive / "Work");
  std::ofstream(archive / "Work.html") << "<p>my own notes</p>";
  TArchiveRun run(env);
  host.Choose = Pick(mail->ID());
  Select({"Inbox", "Work"});
  TArchiveResult r = run.ArchiveFolders(false, 0);
  ASSERT_FALSE(r.Failed) << r.Message;
  EXPECT_EQ(ReadAll(archive / "Work.html"), "<p>my own notes</p>");
  EXPECT_NE(ReadAll(archive / "Inbox.html").find("One"), std::string::npos);
  EXPECT_EQ(r.ErrorCount, 1);
  EXPECT_NE(run.ArchiveErrors().find("Work.html"), std::string::npos);
  // The second run replaces its own Inbox page and still leaves the user's file.
  WriteStore("Inbox.dbx", {Mail("One"), Mail("Four")});
  run.ArchiveFolders(false, 0);
  EXPECT_NE(ReadAll(archive / "Inbox.html").find("Four"), std::string::npos);
  EXPECT_EQ(ReadAll(archive / "Work.html"), "<p>my own notes</p>");
}

TEST(ArchiveRunOptions, ArchiveOnStartAndMenuState) {
  EXPECT_EQ(TArchiveRun::ArchiveOnStartOptions(true, true, true),
            TArchiveOptions(aoUseDefaultProfiles | aoNoQuestions));
  EXPECT_EQ(TArchiveRun::ArchiveOnStartOptions(true, false, false),
            TArchiveOptions(aoUseDefaultProfiles));
  EXPECT_EQ(TArchiveRun::ArchiveOnStartOptions(false, true, false), TArchiveOptions(aoNoQuestions));
  EXPECT_EQ(TArchiveRun::ArchiveOnStartOptions(false, false, true), TArchiveOptions(0));

  TRecordingSink host;
  TArchiveEnv env;
  env.Sink = &host;
  TArchiveRun run(env);
  TArchiveMenuState m = run.MenuState(true, false);
  EXPECT_TRUE(m.SaveMessage);
  EXPECT_FALSE(m.SaveWholeFolder || m.SaveWholeFolderWithSubfolders || m.DeleteLastSaved ||
               m.SaveAllStoreFiles);
}

// The folder tree's layout: "Archive All" keeps every folder at its place in the tree, a
// sub-folder below its parent.
TEST_F(ArchiveRunTest, TheFolderPathLayoutKeepsTheTree) {
  mail->SetSavingPattern("%Folder path\\%Subject");
  TArchiveRun run(env);
  host.Choose = Pick(mail->ID());
  Select({"Outlook Express"});
  TArchiveResult r = run.ArchiveFolders(true, 0);
  ASSERT_FALSE(r.Failed) << r.Message;
  EXPECT_EQ(
      MailFiles(archive),
      (std::vector<std::string>{"Inbox/One.eml", "Inbox/Three.eml", "Inbox/Two.eml",
                                "Work/Budget.eml", "Work/Plan.eml", "Work/Projects/Kickoff.eml"}));
}

// A root that cannot be written stops the run before any message with one error; nothing is
// reported as archived.
TEST_F(ArchiveRunTest, ARootThatCannotBeWrittenStopsTheRunWithOneError) {
  fs::create_directories(dir);
  std::ofstream(dir / "file") << "a file where the root's folder would be";
  mail->SetRootPath((dir / "file" / "archive").string() + "/");
  TArchiveRun run(env);
  host.Choose = Pick(mail->ID());
  Select({"Inbox", "Work"});
  TArchiveResult r = run.ArchiveFolders(true, 0);
  EXPECT_TRUE(r.Failed);
  EXPECT_NE(r.Message.find("cannot be written"), std::string::npos) << r.Message;
  EXPECT_NE(r.Message.find("Mail files"), std::string::npos) << r.Message;
  EXPECT_EQ(r.ErrorCount, 0);
  EXPECT_EQ(r.FilesWritten, 0);
  EXPECT_EQ(run.ArchiveErrors().find("Cannot create"), std::string::npos);
  for (const std::string& b : host.Balloons)
    EXPECT_EQ(b.find("Archiving completed"), std::string::npos);
}

// A profile pointed at a folder holding the user's files: the run writes its mail and index
// there, and "Clear Archive" afterwards takes back exactly that, never the user's files.
TEST_F(ArchiveRunTest, ClearArchiveAfterARunLeavesTheUsersFiles) {
  fs::create_directories(archive / "photos");
  std::ofstream(archive / "my-thesis.odt") << "thesis";
  std::ofstream(archive / "photos" / "p.jpg") << "jpg";
  TArchiveRun run(env);
  host.Choose = Pick(mail->ID());
  Select({"Inbox", "Work"});
  ASSERT_FALSE(run.ArchiveFolders(false, 0).Failed);
  ASSERT_TRUE(fs::exists(archive / "archiveindex.html"));
  ASSERT_TRUE(fs::exists(archive / "Inbox" / "One.eml"));
  std::ofstream(archive / "Inbox" / "One.eml", std::ios::app) << "my note";  // changed since

  TRecordingSink clear;
  clear.Answers = {mbYes};
  EXPECT_EQ(ClearArchive(clear, {{stMailWithAttachments, archive.string() + "/"}}, ""), 1);
  std::vector<std::string> left = FilesBelow(archive);
  EXPECT_EQ(left, (std::vector<std::string>{"Inbox/One.eml", "my-thesis.odt", "photos/p.jpg"}));
}

}  // namespace
