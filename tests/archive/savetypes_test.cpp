// The save-type table and the places that read it: the profiles file keeps a number it does not
// know and says so, the editor shows and stores every type of the table and leaves an unknown
// one as it is, the save policy decodes by the table.
#include "archive/savetypes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "archive/archiverun.h"
#include "archive/profileeditor.h"
#include "archive/qvprofiles.h"

using namespace corvana;
namespace fs = std::filesystem;

TEST(SaveTypes, EveryNumberHasOneRowAndOthersNone) {
  std::set<int> numbers;
  std::set<std::string> names;
  for (const TSaveTypeInfo& t : SaveTypeTable()) {
    EXPECT_TRUE(numbers.insert(t.Number).second) << t.Name;
    EXPECT_TRUE(names.insert(t.Name).second) << t.Name;
    EXPECT_EQ(FindSaveType(t.Number), &t);
    // A per-folder type has its tree; the others have none.
    EXPECT_EQ(*t.TreeFolder != 0, t.Scope == TSaveScope::ssFolder) << t.Name;
    if (*t.TreeFolder) EXPECT_EQ(SaveTypeOfTreeFolder(t.TreeFolder), &t);
  }
  EXPECT_EQ(numbers, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  for (int unknown : {-1, 17, 37, 255, 256}) EXPECT_EQ(FindSaveType(unknown), nullptr) << unknown;
  EXPECT_EQ(FindSaveType(stMbox)->Scope, TSaveScope::ssFolder);
  EXPECT_EQ(FindSaveType(stMaildir)->Scope, TSaveScope::ssFolder);
  EXPECT_EQ(FindSaveType(stStoreFileCopy)->Scope, TSaveScope::ssStoreFile);
  EXPECT_EQ(std::string(FindSaveType(stMailWithAttachments)->Extension), ".eml");
  // Archiving: neither a group, "Do not archive" nor "Always skip" (nor a reserved number).
  for (int n = 0; n <= 16; ++n)
    EXPECT_EQ(ArchivingSaveTypeKnown(n), n != 0 && n != 1 && n != 12 && n != 14) << n;
}

// Every type the editor can produce shows as its items and is stored back as itself; the types
// without an item show none and stay as they are; so does an unknown number.
TEST(SaveTypes, TheEditorShowsAndStoresEveryTypeOfTheTable) {
  for (int n : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 37}) {
    SCOPED_TRACE(n);
    TProfileEditorLists lists;
    lists.SetStates(SaveTypeItemStates(static_cast<uint8_t>(n)));
    const TSaveTypeInfo* t = FindSaveType(n);
    const bool hasItem = t && *t->EditorItem;
    bool anyMain = false;
    for (TEditorItem main : {eiAlwaysSkip, eiDoNotArchive, eiSaveAsMail, eiSaveAsText,
                             eiAttachmentsOnly, eiStoreFileCopy, eiSaveAsFolders})
      anyMain |= lists.Checked(main);
    EXPECT_EQ(anyMain, hasItem);
    // Stored from the items: the type itself (the current value stands for "unchanged").
    EXPECT_EQ(SaveTypeFromItems(lists, static_cast<uint8_t>(n)), n);
    if (hasItem) EXPECT_EQ(SaveTypeFromItems(lists, 200), n);
  }
  TProfileEditorLists lists;
  lists.SetStates(SaveTypeItemStates(stMaildir));
  EXPECT_TRUE(lists.Checked(eiSaveAsFolders));
  EXPECT_TRUE(lists.Checked(eiMaildirFolders));
  EXPECT_FALSE(lists.Checked(eiMboxFolders));
  EXPECT_FALSE(PatternApplies(lists));
  lists.SetStates(SaveTypeItemStates(stWebPreferred));
  EXPECT_TRUE(PatternApplies(lists));
}

TEST(SaveTypes, AnUnknownNumberInTheProfilesFileIsKeptAndReported) {
  const fs::path dir = fs::temp_directory_path() / ("savetypes-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string file = (dir / "profiles.qvp").string();
  {
    TQVProfileList list;
    TQVProfile* known = list.AddNew();
    known->SetName("Mailboxes");
    known->SetSaveType(stMbox);
    TQVProfile* group = list.AddNew();
    group->SetName("Group");
    group->SetSaveType(stGroup);
    TQVProfile* strange = group->SubProfiles().AddNew();
    strange->SetName("From a newer build");
    strange->SetSaveType(37);
    SaveProfiles(list, file);
  }
  TQVProfileList loaded;
  const std::vector<std::string> notes = LoadProfilesWithBackup(loaded, file, true);
  ASSERT_EQ(loaded.Count(), 2);
  EXPECT_EQ(loaded[0]->SaveType(), stMbox);
  EXPECT_EQ(loaded[1]->SubProfiles()[0]->SaveType(), 37);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], UnknownSaveTypeText("From a newer build", 37));
  // Written back as it was read.
  TQVProfileList again;
  LoadProfiles(again, file);
  EXPECT_EQ(again[1]->SubProfiles()[0]->SaveType(), 37);
  fs::remove_all(dir);
}
