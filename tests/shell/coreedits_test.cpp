// The changes the windows make through the core: each reaches the settings or the address book,
// tells the observer once (nobody when nothing changed), and the settings are saved at close.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "recordingsink.h"
#include "shell/maincore.h"

using namespace corvana;
namespace fs = std::filesystem;

namespace {

struct TCountingObserver : ICoreObserver {
  int Settings = 0;
  int Contacts = 0;
  void SettingsChanged() override { ++Settings; }
  void ContactsChanged() override { ++Contacts; }
};

class CoreEditsTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("corvana_coreedits_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    core = Started();
    core->SetObserver(&observer);
  }
  void TearDown() override {
    core.reset();
    fs::remove_all(dir);
  }
  std::unique_ptr<TMainCore> Started() {
    TMainCoreConfig config;
    config.ProgramPath = (dir / "corvana").string();
    config.DataFolder = (dir / "data").string();
    config.Identities.RegistryFile = (dir / "none.reg").string();
    auto c = std::make_unique<TMainCore>(host, params, config);
    c->Start();
    return c;
  }
  TContact* Find(const std::string& address) {
    TAddressBook& book = core->AddressBook();
    for (int i = 0; i < book.Count(); ++i)
      for (const auto& e : book.Contact(i)->Entries())
        if (e.Address == address) return book.Contact(i);
    return nullptr;
  }

  fs::path dir;
  test::TRecordingSink host;
  TRunParams params{{}, ""};
  std::unique_ptr<TMainCore> core;
  TCountingObserver observer;
};

}  // namespace

// Every setting a window changes: told once, not told again for the same value, and saved at
// close as a next start reads it.
TEST_F(CoreEditsTest, SettingsAreToldOnceAndSavedAtClose) {
  struct TCase {
    const char* Name;
    std::function<void(TMainCore&)> Change;
  };
  TMainCore::TWindowPlacement placement;
  placement.Normal = std::array<int32_t, 4>{40, 50, 900, 640};
  placement.State = 2;
  placement.TopBottomRatio = 0.5f;
  placement.TreeViewWidth = 260;
  const bool mailView = !core->Settings().ShowMailView;
  const bool tray = !core->Settings().MinimizeToTray;
  const bool viewProfiles = !core->ProfileSets().ViewFoldersDefaultProfiles;
  const TCase cases[] = {
      {"option", [&](TMainCore& c) { c.SetOption(&TSettings::ShowMailView, mailView); }},
      {"another option", [&](TMainCore& c) { c.SetOption(&TSettings::MinimizeToTray, tray); }},
      {"charset", [](TMainCore& c) { c.SetCharset(204); }},
      {"search options", [](TMainCore& c) { c.SetSearchOptions(false, false); }},
      {"placement", [&](TMainCore& c) { c.SetWindowPlacement(placement); }},
      {"profiles shown", [&](TMainCore& c) { c.SetViewFoldersDefaultProfiles(viewProfiles); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const int before = observer.Settings;
    c.Change(*core);
    EXPECT_EQ(observer.Settings, before + 1);
    c.Change(*core);
    EXPECT_EQ(observer.Settings, before + 1) << "the same value again tells nobody";
  }
  EXPECT_EQ(observer.Contacts, 0);

  core->Close();
  core = Started();
  const TSettings& s = core->Settings();
  EXPECT_EQ(s.ShowMailView, mailView);
  EXPECT_EQ(s.MinimizeToTray, tray);
  EXPECT_EQ(s.Charset, 204);
  EXPECT_FALSE(s.FuzzySearch);
  EXPECT_FALSE(s.SearchAllTrue);
  EXPECT_EQ(s.WindowLeft, 40);
  EXPECT_EQ(s.WindowTop, 50);
  EXPECT_EQ(s.WindowWidth, 900);
  EXPECT_EQ(s.WindowHeight, 640);
  EXPECT_EQ(s.WindowState, 2);
  EXPECT_FLOAT_EQ(s.TobBottomRatio, 0.5f);
  EXPECT_EQ(s.TreeViewWidth, 260);
  EXPECT_EQ(core->ProfileSets().ViewFoldersDefaultProfiles, viewProfiles);
}

// A placement without a valid rectangle and without the tree panel keeps what was there.
TEST_F(CoreEditsTest, PlacementKeepsWhatItDoesNotKnow) {
  TSettings& s = core->Settings();
  const int32_t left = s.WindowLeft, width = s.WindowWidth, tree = s.TreeViewWidth;
  TMainCore::TWindowPlacement placement;
  placement.State = 1;
  placement.TopBottomRatio = s.TobBottomRatio;
  core->SetWindowPlacement(placement);
  EXPECT_EQ(s.WindowState, 1);
  EXPECT_EQ(s.WindowLeft, left);
  EXPECT_EQ(s.WindowWidth, width);
  EXPECT_EQ(s.TreeViewWidth, tree);
  EXPECT_EQ(observer.Settings, 1);
}

// The filter page's options applied through the filter are told as the settings they are.
TEST_F(CoreEditsTest, FilterOptionsAreToldAsSettings) {
  core->SetFilterOptions(false, true);
  EXPECT_FALSE(core->Settings().FuzzySearch);
  EXPECT_TRUE(core->Settings().SearchAllTrue);
  EXPECT_EQ(observer.Settings, 1);
}

// The contact page's corrections: each changes the book and tells the observer; a rename to
// the same name and a hiding declined change nothing and tell nobody.
TEST_F(CoreEditsTest, ContactCorrectionsAreTold) {
  TAddressBook& book = core->AddressBook();
  book.Clear();
  book.AddAddress("Ann", "ann@example.com", 0, 0);
  book.AddAddress("Ann Work", "ann@work.example", 0, 0);
  book.AddAddress("Bob", "bob@example.com", 0, 0);
  TContact* ann = Find("ann@example.com");
  TContact* work = Find("ann@work.example");
  TContact* bob = Find("bob@example.com");
  ASSERT_TRUE(ann && work && bob);
  ASSERT_NE(ann, work);

  int told = 0;
  auto expectTold = [&](bool yes) {
    told += yes ? 1 : 0;
    EXPECT_EQ(observer.Contacts, told);
  };
  EXPECT_TRUE(core->RenameContact(*bob, "Robert"));
  EXPECT_EQ(bob->DisplayName(), "Robert");
  expectTold(true);
  EXPECT_FALSE(core->RenameContact(*bob, "Robert"));
  expectTold(false);

  EXPECT_EQ(core->HideUnhideContacts({bob}, [](const std::string&) { return mbNo; }), nullptr);
  EXPECT_FALSE(bob->Hidden);
  expectTold(false);
  EXPECT_EQ(core->HideUnhideContacts({bob}, [](const std::string&) { return mbYes; }), bob);
  EXPECT_TRUE(bob->Hidden);
  expectTold(true);

  // The work address merges into Ann, then moves out again into a contact of its own.
  core->DropOnContact(ann, work, TContactDragKind::dkContact);
  EXPECT_EQ(Find("ann@work.example"), ann);
  EXPECT_EQ(book.Count(), 2);
  expectTold(true);
  bool stillExists = false;
  TContact* moved = core->RemoveContactAddress(ann, "ann@work.example", &stillExists);
  EXPECT_TRUE(stillExists);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(Find("ann@work.example"), moved);
  EXPECT_TRUE(ann->IsExcluded("ann@work.example"));
  expectTold(true);
  core->RemoveExcludedAddress(*ann, "ann@work.example");
  EXPECT_FALSE(ann->IsExcluded("ann@work.example"));
  expectTold(true);

  core->UnflagContacts();
  expectTold(true);
  core->ClearContacts();
  EXPECT_EQ(book.Count(), 0);
  expectTold(true);
  EXPECT_EQ(observer.Settings, 0);
}
