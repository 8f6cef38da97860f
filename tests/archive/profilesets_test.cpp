// Profile sets: the ".fpr" file, folder keys, the set commands and hostile files.
#include "archive/profilesets.h"
#include "readback.h"
#include "recordingsink.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace fs = std::filesystem;
using corvana::test::ReadAll;
using namespace corvana;

namespace {

// Turns a throwing call into the text of its exception, so that a test can compare it with
// EXPECT_EQ. A call that does not throw yields "(no error)", which then shows up in the failure
// output. Only exceptions derived from std::exception are caught here.
template <class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

// A small folder tree: nodes own their folder records; parents are linked so that folder
// paths read "Local Folders - Inbox".
struct Node : IProfileFolderNode {
  // Held by pointer because child records are given its address through SetParentFolder.
  std::unique_ptr<TOEFolderRec> folder = std::make_unique<TOEFolderRec>();
  // Pointers rather than nodes: when the vector grows only the pointers move, so the references
  // Add returns, and the Node pointers the fixture keeps, stay valid.
  std::vector<std::unique_ptr<Node>> children;
  // 0 for the tree's root, 1 for "Local Folders" and "Account", 2 and more for the folders below
  // them. SetProfileForAll and ResetAllProfiles leave level 1 alone.
  int level = 0;
  const TCustomFolderRec* Folder() const override { return folder.get(); }
  int Count() const override { return static_cast<int>(children.size()); }
  const IProfileFolderNode* Child(int i) const override { return children.at(i).get(); }
  int Level() const override { return level; }
  Node& Add(const std::string& name) {
    auto n = std::make_unique<Node>();
    n->folder->Data.Name = name;
    n->level = level + 1;
    // The tree's root record is not the parent of the top-level folders.
    if (level >= 1) n->folder->SetParentFolder(folder.get());
    children.push_back(std::move(n));
    return *children.back();
  }
};

// Gives each test its own directory, a profile tree with one profile of each kind needed, and a
// small folder tree. Tests build TProfileSets objects over these with Load.
class ProfileSetsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process number and the test's name keep tests that run at the same time in different
    // processes out of each other's files.
    tmp_ = fs::temp_directory_path() /
           ("corvana_fpr_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(tmp_);
    fs::create_directories(tmp_);
    // Only the path is set here. No file is created, so a test starts like a first run unless it
    // writes one.
    file_ = tmp_ / "corvana.fpr";
    root_ = CreateRootGroup(top_);
    mail_ = Make("Mail", stMailWithAttachments);
    skip_ = Make("Skip", stAlwaysSkip);
    group_ = Make("Group", stGroup);
    // Has to come after the profiles are made: the file stores profile numbers, and a profile
    // straight from Make has none yet.
    AssignAutomaticIDs(top_);
    // Outlook Express > Local Folders > Inbox, Sent > Old ; Account > Feeds
    local_ = &tree_.Add("Local Folders");
    inbox_ = &local_->Add("Inbox");
    sent_ = &local_->Add("Sent");
    old_ = &sent_->Add("Old");
    feeds_ = &tree_.Add("Account").Add("Feeds");
  }
  void TearDown() override { fs::remove_all(tmp_); }

  // Appends below the root group and leaves the profile unnumbered; the caller numbers it with
  // AssignAutomaticIDs or SetID.
  TQVProfile* Make(const std::string& name, uint8_t type) {
    TQVProfile* p = root_->SubProfiles().AddNew();
    p->SetName(name);
    p->SetSaveType(type);
    return p;
  }
  // Plays a program start: a new object reads the file, then the set remembered from the last run
  // is selected. The file must be read first, because the name is looked up among the sets it
  // holds; a name that is not there ends at "Default Profiles".
  std::unique_ptr<TProfileSets> Load(const std::string& current = kDefaultProfileSetName) {
    auto s = std::make_unique<TProfileSets>(file_.string(), &top_);
    s->LoadProfileSets();
    s->SetCurrentProfileSet(current);
    return s;
  }
  const TCustomFolderRec& F(Node* n) { return *n->folder; }

  fs::path tmp_, file_;
  // Passed by address to the sets objects. Those are locals of the tests, so they are gone before
  // the fixture and this list are destroyed.
  TQVProfileList top_;
  TQVProfile *root_ = nullptr, *mail_ = nullptr, *skip_ = nullptr, *group_ = nullptr;
  Node tree_;
  Node *local_ = nullptr, *inbox_ = nullptr, *sent_ = nullptr, *old_ = nullptr, *feeds_ = nullptr;
};

TEST_F(ProfileSetsTest, FreshInstallationAndRoundTrip) {
  auto sets = Load();
  // The default set exists in memory although there is no file to read it from.
  EXPECT_EQ(sets->Sets(), std::vector<std::string>{"Default Profiles"});
  EXPECT_EQ(sets->CurrentProfileSet(), "Default Profiles");
  EXPECT_EQ(sets->LabelCaption(), "Current Profile Set : Default Profiles");
  EXPECT_EQ(sets->FolderProfile(F(inbox_)), nullptr);
  // Loading and asking for profiles must not create the file; the first assignment does.
  EXPECT_FALSE(fs::exists(file_));

  sets->SetFolderProfile(F(inbox_), mail_);
  sets->SetFolderProfile(F(old_), skip_);
  // There is no save call in between: each assignment reaches the file at once. The whole content
  // is compared, so the CRLF line ends, the order of assignment and the absence of lines for other
  // folders all count.
  EXPECT_EQ(ReadAll(file_),
            "[Default Profiles]\r\nLocal Folders - Inbox=" + std::to_string(mail_->ID()) +
                "\r\nLocal Folders - Sent - Old=" + std::to_string(skip_->ID()) + "\r\n");
  // A second object shares nothing with the first but the file and the profile list, so its
  // answers must have come from disk.
  auto again = Load();
  EXPECT_EQ(again->FolderProfile(F(inbox_)), mail_);
  EXPECT_EQ(again->FolderProfile(F(old_)), skip_);
  // Keys ignore case; a renamed folder loses its assignment.
  inbox_->folder->Data.Name = "INBOX";
  EXPECT_EQ(again->FolderProfile(F(inbox_)), mail_);
  // The record is changed in place; the key is built from the name it holds at the moment of the
  // call.
  inbox_->folder->Data.Name = "Inbox 2";
  EXPECT_EQ(again->FolderProfile(F(inbox_)), nullptr);
  inbox_->folder->Data.Name = "Inbox";
  // A deleted profile's number reads as none; "none" is written as -1.
  int32_t id = skip_->ID();
  again->ResetProfile(F(old_));
  EXPECT_EQ(again->FolderProfileID(F(old_)), -1);
  EXPECT_NE(ReadAll(file_).find("Local Folders - Sent - Old=-1"), std::string::npos);
  again->SetFolderProfile(F(old_), skip_);
  RemoveProfile(top_, skip_);
  // FolderProfileID gives the stored number as it is, while FolderProfile also looks it up in the
  // profile list and gives null when no profile has it.
  EXPECT_EQ(again->FolderProfileID(F(old_)), id);
  EXPECT_EQ(again->FolderProfile(F(old_)), nullptr);
  // A profile not numbered yet is numbered before its number is stored.
  TQVProfile* fresh = root_->SubProfiles().AddNew();
  again->SetFolderProfile(F(sent_), fresh);
  // AddNew leaves the number at 0. Stored like that, the folder could not be led back to this
  // profile.
  EXPECT_GT(fresh->ID(), 0);
  EXPECT_EQ(again->FolderProfile(F(sent_)), fresh);
}

TEST_F(ProfileSetsTest, FolderKeysThatTheFileCannotHoldAsTheyAre) {
  struct Case {
    std::string name;
    std::string key;  // as written into the file
  };
  // An "=" would end the key early, so it is written as %3D. A "%" is encoded only where it would
  // read as an encoded character: "a%3Db" becomes "a%253Db", but "100%" stays. Once something
  // forces encoding, brackets in the same key are encoded too, as "x=[y]" shows against "[Gmail]
  // Sent".
  const Case cases[] = {
      {"Plain", "Local Folders - Plain"},
      {"[Gmail] Sent", "Local Folders - [Gmail] Sent"},  // kept: only the key's start matters
      {"a=b", "Local Folders - a%3Db"},
      {"a%3Db", "Local Folders - a%253Db"},  // looks encoded: encoded itself
      {"100%", "Local Folders - 100%"},
      {"trail ", "Local Folders - trail%20"},
      {"semi;colon", "Local Folders - semi;colon"},
      {"x=[y]", "Local Folders - x%3D%5By%5D"},
  };
  auto sets = Load();
  std::vector<Node*> nodes;
  // Each folder gets a profile with its own number, from 101 upward, so that two keys falling
  // together would show as a wrong number after reloading.
  int32_t id = 100;
  for (const Case& c : cases) {
    nodes.push_back(&local_->Add(c.name));
    // Two steps are checked together: FolderKey joins the folder names into a path, ProfileSetKey
    // turns that path into the form the file can hold.
    EXPECT_EQ(ProfileSetKey(FolderKey(F(nodes.back()))), c.key) << c.name;
    TQVProfile* p = Make(c.name, stMailWithAttachments);
    p->SetID(++id);
    sets->SetFolderProfile(F(nodes.back()), p);
  }
  // Top-level names that begin with "[" or blanks.
  Node& bracket = tree_.Add("[Top]");
  Node& blank = tree_.Add(" Top");
  // A top-level folder has no parent's name in front, so its bracket is the first character of the
  // line and would look like a set's header.
  EXPECT_EQ(ProfileSetKey(FolderKey(F(&bracket))), "%5BTop%5D");
  EXPECT_EQ(ProfileSetKey(FolderKey(F(&blank))), "%20Top");
  sets->SetFolderProfile(F(&bracket), mail_);
  sets->SetFolderProfile(F(&blank), skip_);
  // Differs from the folder above only by the leading blank. The two hold different profiles, so
  // the reload shows whether their keys were kept apart.
  Node& top = tree_.Add("Top");
  sets->SetFolderProfile(F(&top), group_);

  auto again = Load();
  // Starts over at 100 to go through the numbers in the order in which they were given out.
  id = 100;
  for (Node* n : nodes) EXPECT_EQ(again->FolderProfileID(F(n)), ++id) << n->folder->Data.Name;
  EXPECT_EQ(again->FolderProfile(F(&bracket)), mail_);
  EXPECT_EQ(again->FolderProfile(F(&blank)), skip_);
  EXPECT_EQ(again->FolderProfile(F(&top)), group_);
  // No key that contains brackets was taken for the header of a further set.
  EXPECT_EQ(again->Sets(), std::vector<std::string>{"Default Profiles"});

  // A folder without a name has no key.
  Node& unnamed = tree_.Add("");
  // Asking about a nameless folder quietly gives null; only the attempt to assign something raises
  // an error.
  EXPECT_EQ(again->FolderProfile(F(&unnamed)), nullptr);
  EXPECT_EQ(ErrorOf([&] { again->SetFolderProfile(F(&unnamed), mail_); }),
            "A folder without a name cannot be given a profile");
}

TEST_F(ProfileSetsTest, NewSetNamesAndSwitching) {
  auto sets = Load();
  // The blanks around the name are dropped, and the new set becomes the current one.
  sets->NewProfileSet("  Yearly ");
  EXPECT_EQ(sets->CurrentProfileSet(), "Yearly");
  EXPECT_EQ(sets->Sets(), (std::vector<std::string>{"Default Profiles", "Yearly"}));
  // "Year" is refused though only "Yearly" exists, and "default" because of "Default Profiles": a
  // name that begins an existing one, in any case, counts as taken. A "]" would close the set's
  // header line too early.
  const std::pair<std::string, std::string> refused[] = {
      {"Year", "Profile Name already exists\r\nPlease retry with another name"},
      {"YEARLY", "Profile Name already exists\r\nPlease retry with another name"},
      {"default", "Profile Name already exists\r\nPlease retry with another name"},
      {"   ", "Invalid Profile Name"},
      {"", "Invalid Profile Name"},
      {"a]b", "Invalid Profile Name"},
  };
  for (const auto& [name, error] : refused)
    EXPECT_EQ(ErrorOf([&] { sets->NewProfileSet(name); }), error) << name;
  EXPECT_EQ(sets->Sets().size(), 2u);

  // "Monthly" is accepted; nothing assigned in it, current at shutdown: gone at the next start
  // ("Yearly", left for it, was kept by its "Dummy" key).
  sets->NewProfileSet("Monthly");
  // The first object still exists at this point, so the result depends on what it has already
  // written and not on anything done when it is destroyed.
  auto next = Load("Monthly");
  EXPECT_EQ(next->Sets(), (std::vector<std::string>{"Default Profiles", "Yearly"}));
  EXPECT_EQ(next->CurrentProfileSet(), "Default Profiles");

  // Switching away from an empty set keeps it (its "Dummy" key).
  next->NewProfileSet("Weekly");
  next->SwitchProfileSet("Default Profiles");
  // The remembered name is matched without regard to case, and the set then reports the spelling
  // in the file, "Weekly".
  auto third = Load("weekly");
  EXPECT_EQ(third->Sets(), (std::vector<std::string>{"Default Profiles", "Yearly", "Weekly"}));
  EXPECT_EQ(third->CurrentProfileSet(), "Weekly");
  // Assignments are per set.
  third->SetFolderProfile(F(inbox_), mail_);
  third->SwitchProfileSet("Default Profiles");
  EXPECT_EQ(third->FolderProfile(F(inbox_)), nullptr);
  third->SwitchProfileSet("Weekly");
  EXPECT_EQ(third->FolderProfile(F(inbox_)), mail_);
}

TEST_F(ProfileSetsTest, DeletingSets) {
  auto sets = Load();
  sets->NewProfileSet("Work");
  sets->SetFolderProfile(F(inbox_), mail_);
  sets->NewProfileSet("Home");
  sets->SetFolderProfile(F(inbox_), skip_);
  // The lambda captures this variable by reference, so changing it changes the reply to the next
  // question.
  TMsgDlgBtn answer = mbNo;
  test::TRecordingSink host;
  host.Answer = [&answer](const TQuestion&) { return answer; };
  EXPECT_FALSE(sets->DeleteProfileSet(host, "Home"));
  EXPECT_EQ(host.Asked.back(), "Do you want to delete \"Home\" Profile Set ?");
  answer = mbYes;
  EXPECT_TRUE(sets->DeleteProfileSet(host, "Home"));
  // The current set went: the first remaining one is current, nothing written for "Home".
  EXPECT_EQ(sets->CurrentProfileSet(), "Default Profiles");
  EXPECT_EQ(ReadAll(file_).find("[Home]"), std::string::npos);
  // "Home" is asked for as if it had been remembered from the last run. It no longer exists, so
  // the default set is selected.
  auto next = Load("Home");
  EXPECT_EQ(next->Sets(), (std::vector<std::string>{"Default Profiles", "Work"}));
  EXPECT_EQ(next->CurrentProfileSet(), "Default Profiles");
  // This overload takes no host and asks nothing; false means that no set has the name.
  EXPECT_FALSE(next->DeleteProfileSet("Nothing"));
  // Deleting every set leaves "Default Profiles".
  EXPECT_TRUE(next->DeleteProfileSet("Default Profiles"));
  EXPECT_TRUE(next->DeleteProfileSet("work"));
  EXPECT_EQ(next->Sets(), std::vector<std::string>{"Default Profiles"});
}

TEST_F(ProfileSetsTest, SetForAllResetAndQuickProfile) {
  auto sets = Load();
  sets->SetFolderProfile(F(old_), skip_);
  // Cleared by hand so that the check below proves that AssignProfile turns it on.
  sets->ViewFoldersDefaultProfiles = false;
  // The SetFolderProfile call above has not set a quick profile; AssignProfile below does.
  EXPECT_EQ(sets->QuickProfile(), nullptr);
  sets->AssignProfile(F(inbox_), mail_);
  EXPECT_EQ(sets->QuickProfile(), mail_);
  EXPECT_TRUE(sets->ViewFoldersDefaultProfiles);
  sets->AssignProfile(F(sent_), group_);
  EXPECT_EQ(sets->QuickProfile(), nullptr);  // a group is not offered
  // Clears the folder, so that the mail_ found there later can only come from SetProfileForAll.
  sets->SetFolderProfile(F(sent_), nullptr);

  TMsgDlgBtn answer = mbNo;
  test::TRecordingSink host;
  host.Answer = [&answer](const TQuestion&) { return answer; };
  EXPECT_FALSE(sets->SetProfileForAll(host, tree_, F(inbox_)));
  EXPECT_EQ(host.Asked.back(), "Do you want to set this folder's profile for all folders ?");
  EXPECT_EQ(sets->FolderProfile(F(feeds_)), nullptr);
  answer = mbYes;
  // The inbox's own profile is what gets spread. It reaches "Feeds" as well, which lies under
  // another top-level folder.
  EXPECT_TRUE(sets->SetProfileForAll(host, tree_, F(inbox_)));
  EXPECT_EQ(sets->FolderProfile(F(sent_)), mail_);
  EXPECT_EQ(sets->FolderProfile(F(feeds_)), mail_);
  EXPECT_EQ(sets->FolderProfile(F(old_)), skip_);      // "Always skip" stays
  EXPECT_EQ(sets->FolderProfile(F(local_)), nullptr);  // level 1 untouched
  // An account node can be given a profile directly.
  sets->SetFolderProfile(F(local_), mail_);

  // Unlike SetProfileForAll, this also takes the "Always skip" profile from old_, as the loop
  // below expects.
  EXPECT_TRUE(sets->ResetAllProfiles(host, tree_));
  EXPECT_EQ(host.Asked.back(), "Do you want to delete profiles for all folders ?");
  for (Node* n : {inbox_, sent_, old_, feeds_}) EXPECT_EQ(sets->FolderProfileID(F(n)), -1);
  EXPECT_EQ(sets->FolderProfile(F(local_)), mail_);
}

TEST_F(ProfileSetsTest, HostileFilesNeverBreakReading) {
  // Covers unclosed headers, lines without a key, numbers too large for 32 or 64 bits, a megabyte
  // of digits and mixed line ends. The string with NUL bytes is given its length, 12, since it
  // would otherwise end at the first NUL.
  const std::string bodies[] = {
      "",
      "[",
      "]]]=[[[\r\n=\r\n==\r\n[Default Profiles\r\nLocal Folders - Inbox=7\r\n",
      "[Default Profiles]\r\nLocal Folders - Inbox=abc\r\nLocal Folders - Sent=0x7FFFFFFF\r\n"
      "Local Folders - Sent - Old=99999999999999999999\r\n",
      "[Default Profiles]\r\nLocal Folders - Inbox=" + std::string(1 << 20, '9') + "\r\n",
      std::string("\0\0\0[\0]\r\n\xff\xfe=\x01", 12),
      std::string(200000, '['),
      "[A]\n[a]\n[B]\rLocal Folders - Inbox = 2 \r[C]",
  };
  for (const std::string& body : bodies) {
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << body;
    auto sets = Load();
    EXPECT_FALSE(sets->Sets().empty());
    for (Node* n : {inbox_, sent_, old_, feeds_}) {
      TQVProfile* p = sets->FolderProfile(F(n));
      if (p) {
        // Whatever number the file held, a profile that is returned must be one that the list
        // really contains.
        EXPECT_NE(FindProfileByID(top_, p->ID(), true), nullptr);
      }
    }
    // Writing into such a file keeps working and reads back.
    sets->SetFolderProfile(F(feeds_), mail_);
    // The damaged file decides which set is current, so the second load has to select that same
    // set to find the assignment.
    EXPECT_EQ(Load(sets->CurrentProfileSet())->FolderProfile(F(feeds_)), mail_);
  }
  // Random bytes.
  uint64_t x = 88172645463325252ull;
  for (int round = 0; round < 50; ++round) {
    std::string body;
    for (int i = 0; i < 2000; ++i) {
      // A xorshift generator with a fixed, nonzero start value: each run produces the same bytes,
      // so a failure can be repeated.
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      // The literal holds 16 characters, one of them a NUL of its own. Subtracting 1 from sizeof
      // leaves out only the NUL that ends the literal.
      const char alphabet[] = "[]=\r\n ;\"'%aZ9-\0\x1a";
      body += alphabet[x % (sizeof alphabet - 1)];
    }
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << body;
    auto sets = Load();
    EXPECT_FALSE(sets->Sets().empty());
    // The result does not matter here; the call only has to return.
    sets->FolderProfile(F(old_));
  }
  // A missing key in an existing set gives the default.
  std::ofstream(file_, std::ios::binary | std::ios::trunc) << "[Default Profiles]\r\nDummy=0\r\n";
  EXPECT_EQ(Load()->FolderProfileID(F(inbox_)), -1);
}

// A change the file cannot take (here a folder stands at its name) is told once, not once per
// write; it holds in memory, reaches the file with the next write that succeeds, and a later
// failure is told again.
TEST_F(ProfileSetsTest, AFileThatCannotBeWrittenIsToldOnce) {
  auto sets = Load();
  std::vector<std::string> told;
  sets->OnWriteFailed = [&](const std::string& text) { told.push_back(text); };
  // Made after loading, so that reading sees no file and only the writes fail, with EISDIR.
  fs::create_directory(file_);
  sets->AssignProfile(F(inbox_), mail_);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], ProfileSetsNotSavedText("Unable to write to " + file_.string() + ": " +
                                             std::strerror(EISDIR)));
  // The calls up to the next count all try to write and fail. No write succeeds in between, so
  // none of them adds a message.
  sets->SetFolderProfile(F(old_), skip_);
  sets->SetProfileForAll(tree_, F(inbox_));
  sets->ResetAllProfiles(tree_);
  // ResetAllProfiles has just taken the inbox's profile away; it is assigned again for the checks
  // on memory and file below.
  sets->AssignProfile(F(inbox_), mail_);
  sets->NewProfileSet("Work");
  sets->SwitchProfileSet(kDefaultProfileSetName);
  EXPECT_EQ(told.size(), 1u);
  EXPECT_EQ(sets->FolderProfile(F(inbox_)), mail_);

  // With the directory gone, the next write carries everything held in memory: the inbox and
  // "Work", changed while writing failed, arrive together with "Feeds".
  fs::remove(file_);
  sets->AssignProfile(F(feeds_), mail_);
  EXPECT_EQ(told.size(), 1u);
  const std::string id = std::to_string(mail_->ID());
  EXPECT_NE(ReadAll(file_).find("Local Folders - Inbox=" + id), std::string::npos);
  EXPECT_NE(ReadAll(file_).find("Account - Feeds=" + id), std::string::npos);
  EXPECT_NE(ReadAll(file_).find("[Work]"), std::string::npos);

  fs::remove(file_);
  fs::create_directory(file_);
  // The successful write above has ended the silence, so this failure is reported as the second
  // message.
  sets->ResetProfile(F(inbox_));
  EXPECT_EQ(told.size(), 2u);
  // Deleting succeeds in memory and returns true even though the file cannot be written.
  EXPECT_TRUE(sets->DeleteProfileSet("Work"));
  EXPECT_EQ(told.size(), 2u);
}

// A full disk, played by a file-size limit in a child process: the assignment is told as not
// saved, and the file keeps what it held.
TEST_F(ProfileSetsTest, AFullDiskIsToldAndLeavesTheFileWhole) {
  Load()->SetFolderProfile(F(inbox_), mail_);
  const std::string before = ReadAll(file_);
  // The size limit applies to a whole process, and a lowered hard limit cannot normally be raised
  // again, so a child takes it on instead of the test program.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    struct rlimit lim {};
    // Exactly the present size: the old content would still fit, but one more assignment makes the
    // file longer than allowed.
    lim.rlim_cur = lim.rlim_max = before.size();
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(10);
    auto sets = Load();
    std::vector<std::string> told;
    sets->OnWriteFailed = [&](const std::string& text) { told.push_back(text); };
    sets->AssignProfile(F(old_), skip_);
    sets->AssignProfile(F(sent_), mail_);
    // Two assignments fail but one message is expected. The exit codes tell the parent what went
    // wrong: 10 for the limit, 20 plus the count for the messages, 30 for a missing reason. Using
    // _exit keeps the child from running TearDown, which would remove the directory the parent
    // still reads.
    if (told.size() != 1) _exit(20 + static_cast<int>(told.size()));
    _exit(told[0].find(std::strerror(EFBIG)) != std::string::npos ? 0 : 30);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // Going over the limit also raises SIGXFSZ, which by default ends a process, so a normal exit
  // has to be checked before the exit code means anything.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadAll(file_), before);
}

TEST(ProfileSetsNames, FileNameAndMenuCaptions) {
  // The program's directory and extension are dropped, and a slash at the end of the data folder
  // is not doubled.
  EXPECT_EQ(ProfileSetsFileName("/data", "corvana.exe"), "/data/corvana.fpr");
  EXPECT_EQ(ProfileSetsFileName("/data/", "/usr/bin/corvana"), "/data/corvana.fpr");
  // In a menu caption a single "&" marks the access key, so each one in the name is doubled. Going
  // back, "&&" becomes "&" and a single "&" is removed, as the last check shows.
  EXPECT_EQ(ProfileSetMenuCaption("R&D && Co"), "R&&D &&&& Co");
  EXPECT_EQ(ProfileSetNameFromCaption(ProfileSetMenuCaption("R&D && Co")), "R&D && Co");
  EXPECT_EQ(ProfileSetNameFromCaption("&Yearly R&&D"), "Yearly R&D");
}

}  // namespace
