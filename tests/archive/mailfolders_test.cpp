// The mail folders for other mail programs: the mbox entries and Maildir names themselves, and
// the run and "Save Message" writing them (the tree, a second run, a cancelled folder, a file of
// the user's at a mailbox's name). tests/cli/mail_formats.py reads the same files with Python's
// mailbox module.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "archive/archivemanifest.h"
#include "archive/archiverun.h"
#include "archive/folderwriter.h"
#include "archive/maildirwriter.h"
#include "archive/mboxwriter.h"
#include "archive/profilesets.h"
#include "archive/qvprofiles.h"
#include "archive/savetypes.h"
#include "dbxwriter.h"
#include "folderlist.h"
#include "platform/codepage.h"
#include "readback.h"
#include "recordingsink.h"
#include "store/dbxparser.h"
#include "store/foldertree.h"
#include "store/sources.h"

using namespace corvana;
using corvana::test::TRecordingSink;
namespace fs = std::filesystem;
using corvana::test::FilesBelow;
using corvana::test::ReadAll;

namespace {

ino_t Inode(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

TEST(MboxEntry, FromLinesAreQuotedAndLineEndsBecomeLf) {
  const struct {
    const char* Text;
    const char* Expected;  // after the from line
  } cases[] = {
      {"A: b\r\n\r\nFrom me\r\n>From you\r\n>>From x\r\nFromage\r\n From\r\n",
       "A: b\n\n>From me\n>>From you\n>>>From x\nFromage\n From\n\n"},
      {"A: b\r\n\r\nno end", "A: b\n\nno end\n\n"},             // a line end is added
      {"A: b\r\n\r\na\rb\n\r\n", "A: b\n\na\rb\n\n\n"},         // a lone CR and LF stay
      {"From the first line\r\n", ">From the first line\n\n"},  // the text's own first line
      {"", "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(MboxEntry("From x Thu Jan  1 00:00:00 1970\n", c.Text),
              std::string("From x Thu Jan  1 00:00:00 1970\n") + c.Expected);
  }
}

TEST(MboxEntry, FromLineDatesAndSenders) {
  EXPECT_EQ(AsctimeDate(EncodeDateTime(2002, 3, 21, 14, 30, 5)), "Thu Mar 21 14:30:05 2002");
  EXPECT_EQ(AsctimeDate(EncodeDateTime(2004, 2, 1, 9, 0, 0)), "Sun Feb  1 09:00:00 2004");
  TOEMessageRec rec;
  rec.Data.SenderAddress = "ann@example.com";
  EXPECT_EQ(MboxFromLine(rec), "From ann@example.com Thu Jan  1 00:00:00 1970\n");
  for (const char* bad : {"", "two words@x", "tab\t@x", "caf\xE9@x"}) {
    rec.Data.SenderAddress = bad;
    EXPECT_EQ(MboxFromLine(rec), "From MAILER-DAEMON Thu Jan  1 00:00:00 1970\n") << bad;
  }
  EXPECT_EQ(MboxRelativePath({"Inbox", "2002", "May"}), "Inbox.sbd/2002.sbd/May");
  EXPECT_EQ(MboxFileName("Old.sbd"), "Old.sbd_");
  EXPECT_EQ(MboxFileName("a/b:c"), "a_b_c");
  EXPECT_EQ(MboxFileName(".hidden"), "_hidden");
  EXPECT_EQ(MboxFileName(""), "_");
  // A store's file name (UTF-8) is kept as it is under any page; a record name is decoded, and
  // its '/' replaced even after a character whose UTF-8 bytes are Shift_JIS lead bytes.
  SetAnsiCodePage(1251);
  EXPECT_EQ(MboxFileName("Fr\xC3\xBCnde Caf\xC3\xA9", true), "Fr\xC3\xBCnde Caf\xC3\xA9");
  EXPECT_EQ(MboxFileName("\xCF\xF0\xE8", false), "\xD0\x9F\xD1\x80\xD0\xB8");
  SetAnsiCodePage(932);
  EXPECT_EQ(MboxFileName("\x82\xA0/b"), "\xE3\x81\x82_b");  // "あ/b"
  EXPECT_EQ(MboxFileName("\xE3\x81\x82/b", true), "\xE3\x81\x82_b");
  SetAnsiCodePage(1252);
}

TEST(MaildirNames, FoldersFlagsAndUniqueNames) {
  EXPECT_EQ(MaildirFolderName({"Inbox", "2002"}), ".Inbox.2002");
  EXPECT_EQ(MaildirFolderName({"v1.2", "a/b"}), ".v1_2.a_b");
  SetAnsiCodePage(1251);
  EXPECT_EQ(MaildirFolderName({"Caf\xC3\xA9 v1.2"}, true), ".Caf\xC3\xA9 v1_2");
  SetAnsiCodePage(1252);
  TOEMessageRec rec;
  const struct {
    uint32_t States;
    const char* Flags;
  } cases[] = {
      {0, ""},
      {1u << kMsgStateRead, "S"},
      {1u << kMsgStateFlagged, "F"},
      {(1u << 14) | (1u << 15), "PR"},  // replied, forwarded
      {(1u << kMsgStateRead) | (1u << kMsgStateFlagged) | (1u << 14) | (1u << 15), "FPRS"},
  };
  for (const auto& c : cases) {
    rec.MessageState = c.States;
    EXPECT_EQ(MaildirFlags(rec), c.Flags) << c.States;
  }
  const std::string a = MaildirBaseName(rec, "Inbox.dbx", "text");
  EXPECT_EQ(a, MaildirBaseName(rec, "INBOX.DBX", "text"));  // the same store
  EXPECT_NE(a, MaildirBaseName(rec, "Work.dbx", "text"));
  EXPECT_NE(a, MaildirBaseName(rec, "Inbox.dbx", "other text"));
  EXPECT_EQ(a.find_first_of(":/"), std::string::npos);
  EXPECT_EQ(a.substr(a.size() - 8), ".corvana");
}

// A store folder: Local Folders holding Inbox (two messages) with its sub-folder Old (one).
class MailFoldersTest : public ::testing::Test {
protected:
  fs::path dir, store, archive;
  TQVProfileList profiles;
  TQVProfile *mbox = nullptr, *maildir = nullptr;
  std::unique_ptr<TProfileSets> sets;
  TFolderSource folderSource;
  TFolderTree tree;
  TRecordingSink host;
  TArchiveEnv env;
  bool autoRebuild = true;
  std::string lastRoot;
  std::vector<std::string> texts = {
      "From: Ann <ann@example.com>\r\nSubject: One\r\n\r\nFrom here\r\n",
      "From: Bob <bob@example.com>\r\nSubject: Two\r\n\r\nsecond\r\n",
      "From: Cy <cy@example.com>\r\nSubject: Old\r\n\r\nold\r\n",
      "From: Dan <dan@example.com>\r\nSubject: New\r\n\r\nnew\r\n",
  };

  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("mailfolders-test-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    store = dir / "store";
    archive = dir / "archive";
    fs::create_directories(store);
    WriteStore("Inbox.dbx", {Mail(0, gen::kMsgFlagRead), Mail(1, gen::kMsgFlagFlagged)});
    WriteStore("Old.dbx", {Mail(2, gen::kMsgFlagRead)});
    test::WriteFolderList((store / "Folders.dbx").string(), {{1, 0, "Local Folders", nullptr, 0},
                                                             {2, 1, "Inbox", "Inbox.dbx", 2},
                                                             {3, 2, "Old", "Old.dbx", 1}});
    folderSource.SetFileName((store / "Folders.dbx").string());
    folderSource.Open();
    tree.Rebuild(folderSource.Folders());
    TQVProfile* root = CreateRootGroup(profiles);
    root->SetRootPath(archive.string() + "/");
    mbox = AddProfile("Mailbox files (mbox)", stMbox);
    maildir = AddProfile("Maildir folders", stMaildir);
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
    env.DataFolder = dir.string() + "/";
  }
  void TearDown() override { fs::remove_all(dir); }

  gen::Message Mail(size_t i, uint32_t flags) {
    gen::Message m = gen::MessageFromRaw(texts[i]);
    m.flags = 1u | flags;
    m.receivedTime = gen::FileTimeFromUtc(2002, 3, 21 + static_cast<int>(i), 14, 30, 5);
    return m;
  }
  void WriteStore(const std::string& name, const std::vector<gen::Message>& messages) {
    gen::StoreOptions o;
    gen::WriteFileBytes((store / name).string(), gen::BuildMessageStore(messages, o));
  }
  TQVProfile* AddProfile(const std::string& name, uint8_t type) {
    TQVProfile* p = profiles[0]->SubProfiles().AddNew();
    p->SetName(name);
    p->SetSaveType(type);
    p->SetRootPath(archive.string() + "/");
    p->SetSavingPattern("%Folder name\\%Subject");  // does not apply
    return p;
  }
  TArchiveResult ArchiveAll(TArchiveRun& run, TQVProfile* profile) {
    host.Choose = [profile](const TChooseProfileRequest&) {
      TChooseProfileResult r;
      r.OK = true;
      r.ProfileID = profile->ID();
      r.NoQuestions = true;
      return r;
    };
    tree.ClearSelection();
    tree.Select(tree.Root(), true);
    return run.ArchiveFolders(true, 0);
  }
  std::string Entry(size_t i, const char* sender) {
    return MboxEntry(std::string("From ") + sender + " " +
                         AsctimeDate(EncodeDateTime(2002, 3, 21 + static_cast<int>(i), 14, 30, 5)) +
                         "\n",
                     texts[i]);
  }
};

TEST_F(MailFoldersTest, MboxTreeAndASecondRunAddsNothing) {
  TArchiveRun run(env);
  TArchiveResult r = ArchiveAll(run, mbox);
  ASSERT_FALSE(r.Failed) << r.Message;
  EXPECT_EQ(r.ErrorCount, 0) << run.ArchiveErrors();
  const fs::path mail = archive / "Mail";
  EXPECT_EQ(FilesBelow(mail), (std::vector<std::string>{"Inbox", "Inbox.sbd/Old"}));
  EXPECT_EQ(ReadAll(mail / "Inbox"), Entry(0, "ann@example.com") + Entry(1, "bob@example.com"));
  EXPECT_EQ(ReadAll(mail / "Inbox.sbd/Old"), Entry(2, "cy@example.com"));
  EXPECT_EQ(r.FilesWritten, 2);
  EXPECT_EQ(run.LastSavedFiles(), (std::vector<std::string>{(mail / "Inbox").string(),
                                                            (mail / "Inbox.sbd/Old").string()}));
  EXPECT_EQ(lastRoot, archive.string() + "/");
  // The index: each mailbox with its messages (the parent's ".sbd" is a folder of its own).
  const std::string page = ReadAll(archive / "Mail.html");
  EXPECT_NE(page.find("<a href=\"Mail/Inbox\">Inbox</a> <span class=\"count\">(2 messages)</span>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find(">Old</a> <span class=\"count\">(1 message)</span>"), std::string::npos);

  const ino_t inode = Inode(mail / "Inbox");
  r = ArchiveAll(run, mbox);
  EXPECT_EQ(r.FilesWritten, 0);
  EXPECT_TRUE(run.LastSavedFiles().empty());
  EXPECT_EQ(Inode(mail / "Inbox"), inode);  // not written again
}

// Only the sub-folder: its parent gets an empty mailbox (Thunderbird shows a folder's ".sbd" only
// beside its file), which the parent's own mailbox replaces later in the same run only.
TEST_F(MailFoldersTest, AParentWithoutMailGetsAnEmptyMailbox) {
  TArchiveRun run(env);
  host.ChooseProfileID(mbox->ID());
  tree.ClearSelection();
  for (TFolderNode* n : tree.Nodes())
    if (n->Text() == "Old") tree.Select(n, true);
  TArchiveResult r = run.ArchiveFolders(false, 0);
  ASSERT_FALSE(r.Failed) << r.Message;
  EXPECT_EQ(FilesBelow(archive / "Mail"), (std::vector<std::string>{"Inbox", "Inbox.sbd/Old"}));
  EXPECT_EQ(ReadAll(archive / "Mail/Inbox"), "");
  // A later run: the empty file the manifest lists holds no folder yet, so Inbox goes into it.
  r = ArchiveAll(run, mbox);
  EXPECT_EQ(ReadAll(archive / "Mail/Inbox"),
            Entry(0, "ann@example.com") + Entry(1, "bob@example.com"));
  EXPECT_EQ(FilesBelow(archive / "Mail"), (std::vector<std::string>{"Inbox", "Inbox.sbd/Old"}));
  // An empty file of the user's at a parent's name stays empty.
  fs::remove_all(archive);
  fs::create_directories(archive / "Mail");
  std::ofstream(archive / "Mail/Inbox").flush();
  ArchiveAll(run, mbox);
  EXPECT_EQ(ReadAll(archive / "Mail/Inbox"), "");
  EXPECT_EQ(ReadAll(archive / "Mail/Inbox (2)"),
            Entry(0, "ann@example.com") + Entry(1, "bob@example.com"));
}

TEST_F(MailFoldersTest, ACancelledFolderLeavesNoMailbox) {
  TArchiveRun run(env);
  host.OnProgress = [&](const TJobProgress& p) {
    if (p.MessagesDone == 1) host.Token.Request();
  };
  int64_t clock = 0;
  env.TickCount = [&] { return clock += 200; };
  TArchiveResult r = ArchiveAll(run, mbox);
  EXPECT_TRUE(r.Cancelled);
  EXPECT_TRUE(FilesBelow(archive / "Mail").empty());
  EXPECT_TRUE(run.LastSavedFiles().empty());
}

TEST_F(MailFoldersTest, TheUsersFileAtAMailboxNameIsNeverTouched) {
  fs::create_directories(archive / "Mail");
  std::ofstream(archive / "Mail/Inbox") << "mine\n";
  TArchiveRun run(env);
  ArchiveAll(run, mbox);
  EXPECT_EQ(ReadAll(archive / "Mail/Inbox"), "mine\n");
  EXPECT_EQ(ReadAll(archive / "Mail/Inbox (2)"),
            Entry(0, "ann@example.com") + Entry(1, "bob@example.com"));
  // Again: the numbered mailbox already holds the folder.
  TArchiveResult r = ArchiveAll(run, mbox);
  EXPECT_EQ(r.FilesWritten, 0);
  EXPECT_FALSE(fs::exists(archive / "Mail/Inbox (3)"));
}

// A run over a folder that gained a message writes the folder's mailbox of the earlier run again,
// whole, in its place; the manifest follows; a run with nothing new leaves it; "Save Message"
// adds to it once.
TEST_F(MailFoldersTest, ARerunWritesTheEarlierMailboxAgainInPlace) {
  TArchiveRun run(env);
  ASSERT_FALSE(ArchiveAll(run, mbox).Failed);
  const fs::path mail = archive / "Mail";
  const ino_t oldInode = Inode(mail / "Inbox.sbd/Old");
  WriteStore("Inbox.dbx", {Mail(0, gen::kMsgFlagRead), Mail(1, gen::kMsgFlagFlagged), Mail(3, 0)});
  TArchiveResult r = ArchiveAll(run, mbox);
  ASSERT_FALSE(r.Failed) << r.Message;
  EXPECT_EQ(r.ErrorCount, 0) << run.ArchiveErrors();
  const std::string all =
      Entry(0, "ann@example.com") + Entry(1, "bob@example.com") + Entry(3, "dan@example.com");
  EXPECT_EQ(ReadAll(mail / "Inbox"), all);
  EXPECT_EQ(FilesBelow(mail), (std::vector<std::string>{"Inbox", "Inbox.sbd/Old"}));
  EXPECT_EQ(Inode(mail / "Inbox.sbd/Old"), oldInode);
  EXPECT_EQ(r.FilesWritten, 0);               // no new file
  EXPECT_TRUE(run.LastSavedFiles().empty());  // "Delete Last saved" keeps the earlier mail
  // The manifest has the mailbox as it is now, for its store file.
  auto recorded = [&](const std::string& relative) {
    TArchiveManifest m;
    EXPECT_EQ(LoadArchiveManifest(archive.string(), m), 1);
    return m.Entries[relative];
  };
  TManifestEntry e = recorded("Mail/Inbox");
  struct stat st {};
  ASSERT_EQ(::lstat((mail / "Inbox").c_str(), &st), 0);
  EXPECT_EQ(e.Size, st.st_size);
  EXPECT_EQ(e.MTimeNs, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
  EXPECT_EQ(fs::path(e.Source).filename(), "Inbox.dbx");
  EXPECT_EQ(fs::path(recorded("Mail/Inbox.sbd/Old").Source).filename(), "Old.dbx");

  const ino_t inode = Inode(mail / "Inbox");
  ArchiveAll(run, mbox);
  EXPECT_EQ(Inode(mail / "Inbox"), inode);  // nothing would change

  // "Save Message" of a message the mailbox lacks: added at its end, once.
  WriteStore("Inbox.dbx", {Mail(2, 0)});
  TMessageParser parser;
  parser.Open((store / "Inbox.dbx").string());
  TCustomFolderRec* inbox = nullptr;
  for (TFolderNode* n : tree.Nodes())
    if (n->Text() == "Inbox") inbox = n->Folder();
  host.ChooseProfileID(mbox->ID());
  const std::string added = all + Entry(2, "cy@example.com");
  for (int i = 0; i < 2; ++i) {
    r = run.SaveMessage(parser.Messages().Message(0), inbox);
    ASSERT_FALSE(r.Failed) << r.Message;
    EXPECT_EQ(r.ErrorCount, 0) << run.ArchiveErrors();
    EXPECT_EQ(ReadAll(mail / "Inbox"), added) << i;
  }
  EXPECT_EQ(FilesBelow(mail), (std::vector<std::string>{"Inbox", "Inbox.sbd/Old"}));
  EXPECT_EQ(recorded("Mail/Inbox").Size, static_cast<int64_t>(added.size()));
}

// A mailbox the program cannot tell is still its own for the folder is never touched: the folder
// that gained a message gets a numbered mailbox.
TEST_F(MailFoldersTest, AMailboxNotKnownAsTheFoldersOwnIsNeverTouched) {
  const fs::path mail = archive / "Mail";
  const fs::path outside = dir / "outside";
  auto setManifest = [&](const std::string& relative, const std::string* source,
                         const fs::path* statOf) {
    TArchiveManifest m;
    ASSERT_EQ(LoadArchiveManifest(archive.string(), m), 1);
    TManifestEntry& e = m.Entries[relative];
    if (source) e.Source = *source;
    if (statOf) {
      struct stat st {};
      ASSERT_EQ(::stat(statOf->c_str(), &st), 0);
      e.Size = st.st_size;
      e.MTimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    ASSERT_EQ(SaveArchiveManifest(archive.string(), m), 0);
  };
  const struct {
    const char* What;
    const char* Mailbox;  // below Mail
    std::function<void()> Change;
  } cases[] = {
      {"edited by the user (size)", "Inbox",
       [&] { std::ofstream(mail / "Inbox", std::ios::app) << "From me\n\nmine\n\n"; }},
      {"touched by the user (time)", "Inbox",
       [&] {
         fs::last_write_time(mail / "Inbox",
                             fs::last_write_time(mail / "Inbox") - std::chrono::seconds(5));
       }},
      {"written for another store file", "Inbox",
       [&] {
         const std::string other = (store / "Other.dbx").string();
         setManifest("Mail/Inbox", &other, nullptr);
       }},
      {"listed without its store file", "Inbox",
       [&] {
         const std::string none;
         setManifest("Mail/Inbox", &none, nullptr);
       }},
      {"reached through a link", "Inbox.sbd/Old",
       [&] {
         // The sub-folders' folder is a link to a folder outside; the manifest lists the
         // file behind it with its size and time.
         fs::create_directories(outside);
         fs::copy_file(mail / "Inbox.sbd/Old", outside / "Old");
         fs::remove_all(mail / "Inbox.sbd");
         fs::create_directory_symlink(outside, mail / "Inbox.sbd");
         const fs::path behind = outside / "Old";
         setManifest("Mail/Inbox.sbd/Old", nullptr, &behind);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove_all(archive);
    fs::remove_all(outside);
    WriteStore("Inbox.dbx", {Mail(0, gen::kMsgFlagRead), Mail(1, gen::kMsgFlagFlagged)});
    WriteStore("Old.dbx", {Mail(2, gen::kMsgFlagRead)});
    TArchiveRun run(env);
    ASSERT_FALSE(ArchiveAll(run, mbox).Failed);
    c.Change();
    const fs::path file = mail / c.Mailbox;
    const std::string before = ReadAll(file);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    if (std::string(c.Mailbox) == "Inbox")
      WriteStore("Inbox.dbx",
                 {Mail(0, gen::kMsgFlagRead), Mail(1, gen::kMsgFlagFlagged), Mail(3, 0)});
    else WriteStore("Old.dbx", {Mail(2, gen::kMsgFlagRead), Mail(3, 0)});
    ArchiveAll(run, mbox);
    struct stat now {};
    ASSERT_EQ(::stat(file.c_str(), &now), 0);
    EXPECT_EQ(ReadAll(file), before);
    EXPECT_EQ(now.st_ino, st.st_ino);
    EXPECT_EQ(now.st_mtim.tv_nsec, st.st_mtim.tv_nsec);
    if (std::string(c.Mailbox) == "Inbox")
      EXPECT_EQ(
          ReadAll(mail / "Inbox (2)"),
          Entry(0, "ann@example.com") + Entry(1, "bob@example.com") + Entry(3, "dan@example.com"));
    else EXPECT_FALSE(fs::exists(outside / "Old (2)"));  // nothing is written through the link
  }
}

TEST_F(MailFoldersTest, SaveMessageGoesIntoTheFoldersMailbox) {
  TMessageParser parser;
  parser.Open((store / "Inbox.dbx").string());
  TCustomFolderRec* inbox = nullptr;
  for (TFolderNode* n : tree.Nodes())
    if (n->Text() == "Inbox") inbox = n->Folder();
  ASSERT_NE(inbox, nullptr);
  TArchiveRun run(env);
  host.ChooseProfileID(mbox->ID());
  TArchiveResult r = run.SaveMessage(parser.Messages().Message(0), inbox);
  ASSERT_FALSE(r.Failed) << r.Message;
  EXPECT_EQ(ReadAll(archive / "Mail/Inbox"), Entry(0, "ann@example.com"));
  // A message the mailbox holds already is not written again.
  r = run.SaveMessage(parser.Messages().Message(0), inbox);
  EXPECT_EQ(r.FilesWritten, 0);
  EXPECT_EQ(FilesBelow(archive / "Mail"), std::vector<std::string>{"Inbox"});
  EXPECT_TRUE(fs::exists(archive / "archiveindex.html"));

  // Maildir: the message joins the folder's Maildir; once only.
  host.ChooseProfileID(maildir->ID());
  r = run.SaveMessage(parser.Messages().Message(1), inbox);
  EXPECT_EQ(r.FilesWritten, 1);
  r = run.SaveMessage(parser.Messages().Message(1), inbox);
  EXPECT_EQ(r.FilesWritten, 0);
  std::vector<std::string> cur;
  for (const std::string& f : FilesBelow(archive / "Maildir/.Inbox"))
    if (f.rfind("cur/", 0) == 0) cur.push_back(f);
  ASSERT_EQ(cur.size(), 1u);
  EXPECT_EQ(cur[0].substr(cur[0].size() - 4), ":2,F");
  EXPECT_EQ(ReadAll(archive / "Maildir/.Inbox" / cur[0]), WithLfLineEnds(texts[1]));
}

// A store opened on its own gives its folder its file's name: kept as it is (UTF-8) under a
// page that cannot hold it, by the run and by "Save Message" alike.
TEST_F(MailFoldersTest, AStoreAloneIsNamedByItsFileUnderEveryPage) {
  const std::string name = "Fr\xC3\xBCnde Caf\xC3\xA9";  // "Fründe Café"
  WriteStore(name + ".dbx", {Mail(0, gen::kMsgFlagRead)});
  SetAnsiCodePage(1251);
  env.Tree = nullptr;
  env.FolderSource = nullptr;
  env.StoreFile = (store / (name + ".dbx")).string();
  TArchiveRun run(env);
  TArchiveResult r = ArchiveAll(run, mbox);
  EXPECT_FALSE(r.Failed) << r.Message;
  EXPECT_EQ(ReadAll(archive / "Mail" / name), Entry(0, "ann@example.com"));
  bool balloon = false, caption = false;
  for (const std::string& b : host.Balloons) balloon = balloon || b.rfind(name + ": ", 0) == 0;
  for (const TJobProgress& p : host.Progresses) caption = caption || p.Caption == " " + name + " ";
  EXPECT_TRUE(balloon);
  EXPECT_TRUE(caption);

  TMessageParser parser;
  parser.Open(env.StoreFile);
  host.ChooseProfileID(maildir->ID());
  r = run.SaveMessage(parser.Messages().Message(0), nullptr);
  SetAnsiCodePage(1252);
  ASSERT_FALSE(r.Failed) << r.Message;
  EXPECT_EQ(r.FilesWritten, 1);
  EXPECT_TRUE(fs::is_directory(archive / "Maildir" / ("." + name) / "cur"));
}

TEST_F(MailFoldersTest, MaildirTreeMarksAndASecondRunAddsNothing) {
  TArchiveRun run(env);
  TArchiveResult r = ArchiveAll(run, maildir);
  ASSERT_FALSE(r.Failed) << r.Message;
  EXPECT_EQ(r.ErrorCount, 0) << run.ArchiveErrors();
  const fs::path md = archive / "Maildir";
  for (const char* sub :
       {"cur", "new", "tmp", ".Inbox/cur", ".Inbox/new", ".Inbox/tmp", ".Inbox.Old/cur"})
    EXPECT_TRUE(fs::is_directory(md / sub)) << sub;
  EXPECT_TRUE(fs::exists(md / ".Inbox/maildirfolder"));
  std::vector<std::string> flags;
  for (const std::string& f : FilesBelow(md / ".Inbox/cur")) {
    flags.push_back(f.substr(f.find(":2,") + 3));
    const std::string text = ReadAll(md / ".Inbox/cur" / f);
    EXPECT_TRUE(text == WithLfLineEnds(texts[0]) || text == WithLfLineEnds(texts[1]));
  }
  std::sort(flags.begin(), flags.end());
  EXPECT_EQ(flags, (std::vector<std::string>{"F", "S"}));
  EXPECT_TRUE(FilesBelow(md / ".Inbox/tmp").empty());
  EXPECT_EQ(FilesBelow(md / ".Inbox.Old/cur").size(), 1u);
  // The index: one line per Maildir with its messages, nothing of cur/, new/ or tmp/.
  const std::string page = ReadAll(archive / "Maildir.html");
  EXPECT_NE(page.find("<a href=\"Maildir/.Inbox/cur/\">Inbox</a> <span class=\"count\">(2 "
                      "messages)</span>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find(">Inbox.Old</a> <span class=\"count\">(1 message)</span>"),
            std::string::npos);
  EXPECT_EQ(page.find("tmp"), std::string::npos);

  // A mail program changes the marks: the message is still known by its name before ":".
  const std::string first = FilesBelow(md / ".Inbox/cur")[0];
  fs::rename(md / ".Inbox/cur" / first,
             md / ".Inbox/cur" / (first.substr(0, first.find(':')) + ":2,RS"));
  r = ArchiveAll(run, maildir);
  EXPECT_EQ(r.FilesWritten, 0);
  EXPECT_EQ(FilesBelow(md / ".Inbox/cur").size(), 2u);
}
