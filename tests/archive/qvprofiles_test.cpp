/*
 * Checks the tree of profiles in memory and the binary file it is stored in. Rec, Image and File
 * put together file contents by hand for record versions 1 to 9, so the reader is also tested on
 * bytes that the program's own writer did not produce. Loading turns a flat row of records back
 * into a tree by their parent numbers, and Shape prints that tree as one line to compare. Saving
 * first numbers the profiles that have no number, so it changes the list it is given. The last
 * tests work on real files and cover the backup.
 */
#include "archive/qvprofiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "platform/codepage.h"

namespace corvana {
namespace {

// ---- byte images of profile records, written field by field as each record version has them

struct Rec {
  // The defaults describe a record of the newest version. A test changes only the fields it is
  // about; Image decides by version which of them are written.
  int32_t version = 9, id = 0, parent = 0;
  std::string name, root, pattern;
  uint8_t mailInfos = 1;
  std::string reserved;
  // Written in this order without a length. Index 0 is ForceYMDDates, 1 is DatesWithTime and 8 is
  // MarkAsDeleted.
  uint8_t flags[9] = {1, 0, 0, 1, 1, 0, 0, 0, 0};
  // Four bytes wide in the file, although the profile keeps only the lowest one.
  int32_t saveType = 2;
  std::string include, exclude;
  uint8_t skipSame = 0, attachedAsAttachments = 1, folderStructure = 1;
};

// Writes the lowest byte first, whatever the machine's own byte order: 40 becomes 28 00 00 00. The
// cast to unsigned makes the shift well defined for negative values, so -1 becomes four FF bytes.
void I32(std::string& o, int32_t v) {
  for (int i = 0; i < 4; ++i)
    o.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
}
// A string is its length in four bytes followed by its characters, with no end mark, so NUL bytes
// inside it survive.
void Str(std::string& o, const std::string& s) {
  I32(o, static_cast<int32_t>(s.size()));
  o += s;
}

// The order of these statements is the record's layout; moving one would shift all that follows.
// With empty strings a version 1 record takes 37 bytes and a version 9 record 53.
std::string Image(const Rec& r) {
  std::string o;
  const int v = r.version;
  I32(o, v);
  I32(o, r.id);
  I32(o, r.parent);
  Str(o, r.name);
  Str(o, r.root);
  Str(o, r.pattern);
  if (v >= 8) o.push_back(static_cast<char>(r.mailInfos));
  if (v >= 2) Str(o, r.reserved);
  for (uint8_t f : r.flags) o.push_back(static_cast<char>(f));
  I32(o, r.saveType);
  if (v == 4 || v == 5) o += "\x7F\x7F";  // two bytes that reach no field
  if (v >= 3) {
    Str(o, r.include);
    Str(o, r.exclude);
  }
  if (v >= 5) o.push_back(static_cast<char>(r.skipSame));
  if (v >= 7) o.push_back(static_cast<char>(r.attachedAsAttachments));
  if (v >= 9) o.push_back(static_cast<char>(r.folderStructure));
  return o;
}

// The header is 8 bytes, the format number 1 and then LastID. Records follow directly and are not
// counted anywhere, so a reader goes on until the data ends. The first record therefore starts at
// offset 8.
std::string File(const std::vector<Rec>& recs, int32_t lastId = -1) {
  std::string o;
  I32(o, 1);
  I32(o, lastId);
  for (const Rec& r : recs) o += Image(r);
  return o;
}

// Returns an empty directory that belongs to this process; the calling test removes it when done.
std::filesystem::path TempDir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() /
             ("corvana_profiles_" + name + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
  // The stream is a temporary that closes at the end of the statement, so the bytes are in the
  // file when the function returns.
  std::ofstream(p, std::ios::binary) << bytes;
}

// Names of a list and its subtrees, "a(b,c(d))" style.
std::string Shape(const TQVProfileList& l) {
  std::string s;
  for (int i = 0; i < l.Count(); ++i) {
    if (i) s += ",";
    s += l[i]->Name();
    if (!l[i]->SubProfiles().Empty()) s += "(" + Shape(l[i]->SubProfiles()) + ")";
  }
  return s;
}

// ---- the data model

TEST(QVProfiles, NewProfileHasTheDefaultsAndTheListsRoot) {
  TQVProfileList top;
  // Set on the top list only. The profile made one list further down must still get its root path
  // from it.
  top.SetDataFolder("/home/ann/.local/share/Corvana");
  TQVProfile* root = CreateRootGroup(top);
  TQVProfile* p = root->SubProfiles().AddNew();
  EXPECT_EQ(p->RootPath(), "/home/ann/.local/share/Corvana/Mail Archive/");
  EXPECT_EQ(p->ID(), 0);
  EXPECT_EQ(p->Owner(), &root->SubProfiles());
  EXPECT_EQ(p->SubProfiles().OwnerProfile(), p);
  TQVProfileData expected;
  // The root path is the one default that depends on the list, so it is copied over; the other
  // fields are compared with a plain new TQVProfileData.
  expected.RootPath = p->RootPath();
  EXPECT_EQ(p->Data(), expected);
  EXPECT_TRUE(p->IncludeMailInfos() && p->ForceYMDDates() && p->UseDateSeparator() &&
              p->StampWithMailDate() && p->AttachedMailsAsAttachments() &&
              p->SaveWithFolderStructure());
  EXPECT_EQ(p->SaveType(), stMailWithAttachments);
  EXPECT_EQ(top.LastID, -1);
  EXPECT_EQ(root->Name(), "Corvana Profiles");
  EXPECT_EQ(root->SaveType(), stGroup);
  EXPECT_FALSE(root->IsArchivingProfile());
  // Without a data folder the result is relative and does not begin with a slash.
  EXPECT_EQ(DefaultRootPathFor(""), "Mail Archive/");
  // The data folder is a file-system path: kept as it is (UTF-8, '\' a character).
  EXPECT_EQ(DefaultRootPathFor("/home/\xc3\xa9l\xc3\xa8ve\\x/"),
            "/home/\xc3\xa9l\xc3\xa8ve\\x/Mail Archive/");
}

// Roots stored by earlier builds read as file-system paths; others stay as they are.
TEST(QVProfiles, StoredRootsOfEarlierBuildsReadAsFileSystemPaths) {
  // A path that starts with a backslash has all its separators turned, and its E9 byte becomes the
  // UTF-8 pair C3 A9. One that starts with a slash has only its last backslash turned. In
  // "/home/ann/a\b/" the backslash belongs to a name and stays, and a relative path is left alone.
  struct {
    std::string stored, read;
  } cases[] = {
      {"/home/ann/archive\\", "/home/ann/archive/"},
      {"\\home\\ann\\Corvana\\Mail Archive\\", "/home/ann/Corvana/Mail Archive/"},
      {"\\home\\ren\xe9\\Mail Archive\\", "/home/ren\xc3\xa9/Mail Archive/"},
      {"/home/ann/a\\b/", "/home/ann/a\\b/"},
      {"relative\\", "relative\\"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FileSystemRootPath(c.stored), c.read) << c.stored;
}

TEST(QVProfiles, AssignCopiesDataButKeepsIdentity) {
  TQVProfileList l;
  TQVProfile* a = l.AddNew();
  TQVProfile* b = l.AddNew();
  a->SetName("A");
  a->SetSavingPattern("%Subject");
  a->SetSaveType(stStoreFileCopy);
  a->SetID(4);
  b->SetID(9);
  // Gives b a child that a does not have, to show that Assign leaves the sub-list as it was.
  CreateProfile(b->SubProfiles());
  b->Assign(a);
  EXPECT_EQ(b->Data(), a->Data());
  EXPECT_EQ(b->ID(), 9);
  EXPECT_EQ(b->SubProfiles().Count(), 1);
  try {
    b->Assign(nullptr);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Source must be TQVProfile");
  }
}

TEST(QVProfiles, CreateProfileNamesUniquelyAmongSiblings) {
  TQVProfileList top;
  // The top list has no owning profile to copy from, so the general name with the first free
  // number is used.
  EXPECT_EQ(CreateProfile(top)->Name(), "New profile 1");
  EXPECT_EQ(CreateProfile(top)->Name(), "New profile 2");

  TQVProfile* work = top[0];
  work->SetName("Work");
  work->SetSaveType(stGroup);
  work->SetID(3);
  work->SetSavingPattern("%Subject");
  // A new profile below another one starts as a copy of it: the pattern comes along, the number 3
  // does not, and the name is the parent's with the first free number.
  TQVProfile* w1 = CreateProfile(work->SubProfiles());
  EXPECT_EQ(w1->Name(), "Work - 1");
  EXPECT_EQ(w1->SaveType(), stMailWithAttachments);  // a group's copy archives
  EXPECT_EQ(w1->SavingPattern(), "%Subject");
  EXPECT_EQ(w1->ID(), 0);
  EXPECT_EQ(CreateProfile(work->SubProfiles())->Name(), "Work - 2");

  TQVProfile* other = top[1];
  other->SetName("Work");
  other->SetSaveType(stTextPreferred);
  // Takes the number 1 in spite of its lower-case spelling, so the next profile has to become
  // "Work - 2".
  other->SubProfiles().AddNew()->SetName("work - 1");
  TQVProfile* n = CreateProfile(other->SubProfiles());
  EXPECT_EQ(n->Name(), "Work - 2");
  // Only a group's type is replaced in the copy; another type is passed on.
  EXPECT_EQ(n->SaveType(), stTextPreferred);
}

TEST(QVProfiles, FindersWalkTheListBeforeItsSubLists) {
  TQVProfileList top;
  TQVProfile* a = top.AddNew();
  a->SetName("A");
  a->SetID(1);
  TQVProfile* deep = a->SubProfiles().AddNew();
  deep->SetName("Same");
  deep->SetID(2);
  TQVProfile* b = top.AddNew();
  b->SetName("same");
  b->SetID(3);
  // The nested "Same" belongs to the first top-level profile, yet the later "same" wins because it
  // lies in the list being searched.
  EXPECT_EQ(FindProfileByName(top, "SAME", false), b);
  EXPECT_EQ(FindProfileByName(a->SubProfiles(), "same", false), deep);
  EXPECT_EQ(FindProfileByName(top, "x", true), nullptr);
  // The last argument decides whether sub-lists are searched: number 2 lies one level down and is
  // found only with true.
  EXPECT_EQ(FindProfileByID(top, 2, false), nullptr);
  EXPECT_EQ(FindProfileByID(top, 2, true), deep);
  deep->SetID(-5);
  // A negative number is not found even though a profile holds it.
  EXPECT_EQ(FindProfileByID(top, -5, true), nullptr);

  // Names are matched as decoded text with case folded: a name kept in the International page
  // ("Café ANSI" in Windows-1252) is found by its UTF-8 spelling in any case, a Cyrillic one
  // under the Cyrillic page, and a name written in UTF-8 by hand too.
  TQVProfile* ansi = top.AddNew();
  ansi->SetName("Caf\xE9 ANSI");
  TQVProfile* utf8 = top.AddNew();
  utf8->SetName(
      "\xC3\x9C"
      "bersicht");  // Übersicht
  TQVProfile* cyrillic = top.AddNew();
  cyrillic->SetName("\xC0\xF0\xF5\xE8\xE2");  // Архив in Windows-1251
  EXPECT_EQ(FindProfileByName(top, "caf\xC3\xA9 ansi", false), ansi);
  EXPECT_EQ(FindProfileByName(top, "Caf\xE9 ANSI", false), ansi);  // the stored bytes
  EXPECT_EQ(FindProfileByName(top,
                              "\xC3\xBC"
                              "BERSICHT",
                              false),
            utf8);
  EXPECT_EQ(FindProfileByName(top, "cafe ansi", false), nullptr);
  // The code page is shared by the whole program. It is switched for this one lookup and set back
  // afterwards, so that later tests decode names as before.
  SetAnsiCodePage(1251);
  EXPECT_EQ(FindProfileByName(top, "\xD0\x90\xD0\xA0\xD0\xA5\xD0\x98\xD0\x92", false), cyrillic);
  SetAnsiCodePage(1252);
}

TEST(QVProfiles, NumberingGoesDepthFirstAboveEveryNumberInUse) {
  TQVProfileList top;
  // Lower than the 12 given out below, so numbering has to go by the higher of the two and begin
  // at 13.
  top.LastID = 7;
  TQVProfile* a = top.AddNew();
  TQVProfile* a1 = a->SubProfiles().AddNew();
  TQVProfile* a2 = a->SubProfiles().AddNew();
  a2->SetID(12);
  TQVProfile* b = top.AddNew();
  EXPECT_EQ(HighestID(top), 12);
  AssignAutomaticIDs(a1);  // climbs to the top list and numbers the whole tree
  EXPECT_EQ(a->ID(), 13);
  EXPECT_EQ(a1->ID(), 14);
  EXPECT_EQ(a2->ID(), 12);
  EXPECT_EQ(b->ID(), 15);
  // Numbering reads LastID but does not move it on.
  EXPECT_EQ(top.LastID, 7);

  // Belongs to no list, so there is no tree to climb and no numbers to compare with.
  TQVProfile loose;
  try {
    AssignAutomaticIDs(&loose);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Profiles must belong to a list for automatic ID creation");
  }

  // At the largest number, free numbers are taken instead of overflowing.
  TQVProfileList full;
  // One more than this would overflow. The lowest unused numbers are taken instead: 1 is in use,
  // so the two new profiles get 2 and 3.
  full.AddNew()->SetID(2147483647);
  full.AddNew()->SetID(1);
  TQVProfile* c = full.AddNew();
  TQVProfile* d = full.AddNew();
  AssignAutomaticIDs(full);
  EXPECT_EQ(c->ID(), 2);
  EXPECT_EQ(d->ID(), 3);
}

TEST(QVProfiles, DeletingMovesChildrenUpToTheEndOfTheParentsList) {
  TQVProfileList top;
  TQVProfile* root = CreateRootGroup(top);
  TQVProfileList& l = root->SubProfiles();
  auto add = [](TQVProfileList& list, const char* n) {
    TQVProfile* p = list.AddNew();
    p->SetName(n);
    return p;
  };
  TQVProfile* g = add(l, "G");
  add(l, "H");
  add(g->SubProfiles(), "g1");
  TQVProfile* g2 = add(g->SubProfiles(), "g2");
  add(g2->SubProfiles(), "g2a");
  // Only the group itself goes. Its children are added behind H in their old order, and g2 brings
  // its own child along.
  EXPECT_TRUE(DeleteProfile(top, g));
  EXPECT_EQ(Shape(top), "Corvana Profiles(H,g1,g2(g2a))");
  // A profile that has moved must also point to its new list.
  EXPECT_EQ(l[2]->Owner(), &l);
  EXPECT_FALSE(RemoveProfile(top, nullptr));
  // The pointer still holds after the move above, since the profile was moved and not copied.
  // RemoveProfile, unlike DeleteProfile, takes the whole subtree away.
  EXPECT_TRUE(RemoveProfile(top, g2));
  EXPECT_EQ(Shape(top), "Corvana Profiles(H,g1)");
}

// ---- the profiles file

TQVProfileList& Sample(TQVProfileList& top) {
  // Only the root group's sub-list is returned and saved; the group itself does not get a record.
  TQVProfile* root = CreateRootGroup(top);
  TQVProfileList& l = root->SubProfiles();
  l.LastID = 40;
  TQVProfile* g = l.AddNew();
  g->SetName("Gr\xE9g's group");  // a Windows-1252 byte stays a byte
  g->SetSaveType(stGroup);
  g->SetID(41);
  TQVProfile* p = g->SubProfiles().AddNew();
  // The switches that are on in a new profile are turned off here, so that a field lost on the way
  // through the file falls back to its default and shows.
  TQVProfileData& d = p->Data();
  d.Name = "Mail";
  d.RootPath = "D:\\Archive\\";
  d.SavingPattern = "%Account\\%Folder name\\%Received - %Subject";
  d.IncludeMailInfos = false;
  // The length is given so that the NUL in the middle becomes part of the string.
  d.Reserved = std::string("r\0s", 3);
  d.ForceYMDDates = false;
  d.DatesWithTime = true;
  d.DateWithSeconds = true;
  d.UseDateSeparator = false;
  d.StampWithMailDate = false;
  d.IncludeParentFolderNames = true;
  d.SaveAgainExisting = true;
  d.MarkWithHash = true;
  d.MarkAsDeleted = true;
  d.SaveType = stAttachmentsOnly;
  d.IncludeExtensions = "jpg\r\nPNG";
  d.ExcludeExtensions = "exe";
  d.SkipSameNameDateTime = true;
  d.AttachedMailsAsAttachments = false;
  d.SaveWithFolderStructure = false;
  TQVProfile* q = p->SubProfiles().AddNew();  // not numbered yet
  q->SetName("Sub");
  q->SetSaveType(200);  // an unknown save type is kept as it is
  TQVProfile* last = l.AddNew();
  last->SetName("Last");
  last->SetID(3);
  return l;
}

void ExpectSameTree(const TQVProfileList& a, const TQVProfileList& b) {
  // A failed ASSERT leaves this call at once, which keeps the loop from indexing past the end of
  // the shorter list.
  ASSERT_EQ(a.Count(), b.Count());
  for (int i = 0; i < a.Count(); ++i) {
    EXPECT_EQ(a[i]->Data(), b[i]->Data()) << a[i]->Name();
    EXPECT_EQ(a[i]->ID(), b[i]->ID()) << a[i]->Name();
    ExpectSameTree(a[i]->SubProfiles(), b[i]->SubProfiles());
  }
}

TEST(QVProfilesFile, RoundTripKeepsTreeDataNumbersAndOrder) {
  TQVProfileList top;
  TQVProfileList& saved = Sample(top);
  std::string bytes = SaveProfilesToBytes(saved);
  // Numbering ran on the saved list: the unnumbered profiles got numbers above every number
  // in use and above LastID, which itself is written as held.
  TQVProfile* p = saved[0]->SubProfiles()[0];
  // The highest of LastID 40 and the numbers 41 and 3 is 41, so numbering goes on with 42 and, one
  // level down, 43.
  EXPECT_EQ(p->ID(), 42);
  EXPECT_EQ(p->SubProfiles()[0]->ID(), 43);
  EXPECT_EQ(saved.LastID, 40);
  // The header: format 1, then LastID 40, which is 28 in hexadecimal.
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x01\0\0\0\x28\0\0\0", 8));

  auto dir = TempDir("roundtrip");
  const std::string file = (dir / "profiles.qvp").string();
  SaveProfiles(saved, file);
  TQVProfileList again;
  LoadProfiles(again, file);
  EXPECT_EQ(again.LastID, 40);
  EXPECT_EQ(Shape(again), "Gr\xE9g's group(Mail(Sub)),Last");
  ExpectSameTree(saved, again);
  // And what we wrote is what we read: saving again gives the same bytes.
  EXPECT_EQ(SaveProfilesToBytes(again), bytes);
  // Nothing but the file itself is left in the folder (no temporary file of the save).
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"profiles.qvp"});
  std::filesystem::remove_all(dir);
}

TEST(QVProfilesFile, RecordsCarryTheParentNumber) {
  TQVProfileList top;
  TQVProfileList& saved = Sample(top);
  // 77 is 4D in hexadecimal. It appears as the parent of the first record although the root group
  // is not in the file.
  top[0]->SetID(77);  // the root group was numbered by the editor
  std::string bytes = SaveProfilesToBytes(saved);
  // First record: version 9, ID 41, parent = the root group's number.
  EXPECT_EQ(bytes.substr(8, 12), std::string("\x09\0\0\0\x29\0\0\0\x4D\0\0\0", 12));
  // In the next run the root group has another number: the records stay at the top.
  TQVProfileList again;
  // No record in the file has the number 77, so the records that name it as their parent stay on
  // the top level.
  LoadProfilesFromBytes(again, bytes);
  EXPECT_EQ(Shape(again), "Gr\xE9g's group(Mail(Sub)),Last");
}

// What each record version holds: which fields of the image reach the profile.
TEST(QVProfilesFile, OlderRecordVersionsReadAsTheyWereWritten) {
  // The same values are used for all nine versions; Image leaves out what a version does not have.
  // Most are the opposite of what a missing field gives, so a field that was read can be told from
  // one that was not.
  for (int v = 1; v <= 9; ++v) {
    SCOPED_TRACE("version " + std::to_string(v));
    Rec r;
    r.version = v;
    r.id = 5;
    r.name = "Old";
    r.root = "";
    r.pattern = "%Subject";
    r.mailInfos = 1;
    r.reserved = "res";
    r.flags[0] = 0;  // ForceYMDDates clear
    r.flags[1] = 1;  // DatesWithTime
    r.flags[8] = 1;  // MarkAsDeleted
    // 261 in four bytes, of which the profile keeps the lowest, 5.
    r.saveType = 256 + 5;
    r.include = "jpg";
    r.exclude = "exe";
    r.skipSame = 1;
    r.attachedAsAttachments = 0;
    r.folderStructure = 0;
    Rec next;  // a second record proves the reader stopped at the right byte
    next.version = 9;
    next.id = 6;
    next.name = "Next";
    next.root = "R\\";
    TQVProfileList l;
    l.SetDataFolder("/data");
    LoadProfilesFromBytes(l, File({r, next}));
    ASSERT_EQ(l.Count(), 2);
    const TQVProfileData& d = l[0]->Data();
    EXPECT_EQ(l[0]->ID(), 5);
    EXPECT_EQ(d.Name, "Old");
    EXPECT_EQ(d.SavingPattern, "%Subject");
    // From version 6 on an empty root is replaced by the default below the data folder; in older
    // records it stays empty.
    EXPECT_EQ(d.RootPath, v >= 6 ? "/data/Mail Archive/" : "");
    // Before version 8 this reads as off, although a new profile has it on.
    EXPECT_EQ(d.IncludeMailInfos, v >= 8);
    EXPECT_EQ(d.Reserved, v >= 2 ? "res" : "");
    EXPECT_FALSE(d.ForceYMDDates);
    EXPECT_TRUE(d.DatesWithTime);
    EXPECT_TRUE(d.MarkAsDeleted);
    EXPECT_EQ(d.SaveType, 5);
    EXPECT_EQ(d.IncludeExtensions, v >= 3 ? "jpg" : "");
    EXPECT_EQ(d.ExcludeExtensions, v >= 3 ? "exe" : "");
    EXPECT_EQ(d.SkipSameNameDateTime, v >= 5);
    // Here a missing field means on: versions 1 to 6 give true, and from version 7 the stored 0 is
    // read. SaveWithFolderStructure works the same way with version 9.
    EXPECT_EQ(d.AttachedMailsAsAttachments, v < 7);
    EXPECT_EQ(d.SaveWithFolderStructure, v < 9);
    EXPECT_EQ(l[1]->Name(), "Next");
    EXPECT_EQ(l[1]->RootPath(), "R\\");
  }
}

TEST(QVProfilesFile, TreeIsRebuiltFromParentNumbers) {
  auto rec = [](int32_t id, int32_t parent, const char* name) {
    Rec r;
    r.id = id;
    r.parent = parent;
    r.name = name;
    return r;
  };
  struct Case {
    const char* what;
    std::vector<Rec> recs;
    const char* shape;
  } cases[] = {
      {"depth first",
       {rec(1, 0, "a"), rec(2, 1, "b"), rec(3, 2, "c"), rec(4, 0, "d")},
       "a(b(c)),d"},
      {"child before parent", {rec(2, 1, "b"), rec(1, 0, "a"), rec(3, 1, "c")}, "a(b,c)"},
      {"unknown parent stays on top", {rec(1, 99, "a"), rec(2, 1, "b")}, "a(b)"},
      {"negative parent", {rec(-1, 0, "a"), rec(2, -1, "b")}, "a,b"},
      {"own parent", {rec(1, 1, "a"), rec(2, 1, "b")}, "a(b)"},
      {"cycle of two", {rec(1, 2, "a"), rec(2, 1, "b")}, "b(a)"},
      {"repeated numbers", {rec(1, 0, "a"), rec(1, 0, "a2"), rec(2, 1, "b")}, "a(b),a2"},
  };
  // Records may name a parent that comes later in the file. In the cycle, "a" goes below "b"
  // first; moving "b" below "a" would then close the ring, so "b" stays on top. A profile that
  // names itself, a negative number or an unknown one stays there too.
  for (const Case& c : cases) {
    TQVProfileList l;
    LoadProfilesFromBytes(l, File(c.recs));
    EXPECT_EQ(Shape(l), c.shape) << c.what;
  }
}

TEST(QVProfilesFile, RepeatedNumbersAreReplacedAtTheNextSave) {
  auto rec = [](int32_t id, int32_t parent, const char* name) {
    Rec r;
    r.id = id;
    r.parent = parent;
    r.name = name;
    return r;
  };
  // "c" hangs below the first profile numbered 4 that a search finds: "b", on the top level.
  TQVProfileList l;
  LoadProfilesFromBytes(l, File({rec(1, 0, "a"), rec(4, 1, "a4"), rec(4, 0, "b"), rec(5, 4, "c")}));
  // "a4" comes earlier in the file, but it has been put below "a", and the search looks through
  // the top list before the lists under it.
  EXPECT_EQ(Shape(l), "a(a4),b(c)");
  EXPECT_EQ(l[1]->ID(), 4);
  // Its number is cleared to 0, which marks it for numbering at the next save.
  EXPECT_EQ(l[0]->SubProfiles()[0]->ID(), 0);  // lost the repeated number
  std::string saved = SaveProfilesToBytes(l);
  // The numbers still in use are 1, 4 and 5, so the next one is 6.
  EXPECT_EQ(l[0]->SubProfiles()[0]->ID(), 6);
  TQVProfileList again;
  LoadProfilesFromBytes(again, saved);
  EXPECT_EQ(Shape(again), "a(a4),b(c)");
  // With no repeated numbers left, a further round changes nothing.
  EXPECT_EQ(SaveProfilesToBytes(again), saved);
}

TEST(QVProfilesFile, NestingDeeperThanTheLimitStaysOnTop) {
  std::vector<Rec> recs;
  // One long chain: each record names the one before it as its parent, and the first names 0.
  for (int i = 1; i <= kMaxProfileDepth + 10; ++i) {
    Rec r;
    r.id = i;
    r.parent = i - 1;
    r.name = std::to_string(i);
    recs.push_back(r);
  }
  TQVProfileList l;
  LoadProfilesFromBytes(l, File(recs));
  int depth = 0;
  // Follows the first profile of each list downwards and counts the levels.
  for (const TQVProfileList* x = &l; x->Count() > 0; x = &(*x)[0]->SubProfiles()) ++depth;
  EXPECT_EQ(depth, kMaxProfileDepth);
  // The first record beyond the limit begins a second tree on the top level, and the remaining
  // ones hang below that.
  EXPECT_EQ(l.Count(), 2);
  EXPECT_EQ(l[1]->Name(), std::to_string(kMaxProfileDepth + 1));
}

TEST(QVProfilesFile, ManyRecordsWithOneNumberLoadWithoutASearchPerRecord) {
  // More records than the search is used for: the first profile of a number is the parent.
  std::vector<Rec> recs(5000);
  // All 5000 records have the number 1 and name 1 as their parent. The first would be its own
  // parent and stays on top; the other 4999 go below it and lose their number.
  for (size_t i = 0; i < recs.size(); ++i) {
    recs[i].id = 1;
    recs[i].parent = 1;
    recs[i].name = std::to_string(i);
  }
  TQVProfileList l;
  LoadProfilesFromBytes(l, File(recs));
  ASSERT_EQ(l.Count(), 1);
  EXPECT_EQ(l[0]->Name(), "0");
  EXPECT_EQ(l[0]->SubProfiles().Count(), 4999);
  EXPECT_EQ(l[0]->ID(), 1);
  EXPECT_EQ(l[0]->SubProfiles()[0]->ID(), 0);
}

TEST(QVProfilesFile, EmptyMissingOrForeignFilesGiveAnEmptyList) {
  struct Case {
    const char* what;
    std::string bytes;
    int32_t lastId;
  } cases[] = {
      {"empty", "", -1},
      {"short", std::string("\x01\0", 2), -1},
      {"format only", std::string("\x01\0\0\0", 4), -1},
      {"header only", std::string("\x01\0\0\0\x05\0\0\0", 8), 5},
      {"wrong format", File({Rec{}}).replace(0, 1, "\x02"), -1},
  };
  for (const Case& c : cases) {
    TQVProfileList l;
    // Something has to be in the list beforehand, or the check for an empty list would prove
    // nothing.
    l.AddNew();
    LoadProfilesFromBytes(l, c.bytes);
    EXPECT_TRUE(l.Empty()) << c.what;
    // Eight bytes are a complete header, so LastID is taken from it even though no record follows.
    // A case with -1 leaves LastID unchecked.
    if (c.lastId >= 0) EXPECT_EQ(l.LastID, c.lastId) << c.what;
  }
  TQVProfileList l;
  l.AddNew();
  // A missing file is not an error and empties the list like an empty one.
  LoadProfiles(l, "/nonexistent/corvana/profiles.qvp");
  EXPECT_TRUE(l.Empty());
}

TEST(QVProfilesFile, DamagedFilesRaiseClearErrorsAndLeaveTheListEmpty) {
  Rec r;
  r.name = "Name";
  const std::string good = File({r, r});
  // Every cut inside a record fails; cuts at record boundaries load the whole records.
  const size_t recordSize = Image(r).size();
  // Starts at 9 because the bare 8-byte header loads without an error. A record with the name
  // "Name" takes 57 bytes, so 65 is the only cut that falls between the two records; there one
  // profile is loaded.
  for (size_t n = 9; n < good.size(); ++n) {
    TQVProfileList l;
    if ((n - 8) % recordSize == 0) {
      LoadProfilesFromBytes(l, good.substr(0, n));
      EXPECT_EQ(static_cast<size_t>(l.Count()), (n - 8) / recordSize);
      continue;
    }
    try {
      LoadProfilesFromBytes(l, good.substr(0, n));
      ADD_FAILURE() << "cut at " << n;
    } catch (const EProfilesFileError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Stream read error", 0), 0u) << e.what();
    }
    // In the later cuts the first record was complete. It must not stay in the list when the
    // second one fails.
    EXPECT_TRUE(l.Empty());
  }

  // Builds a header and the start of a record up to the length of its name. That length lies after
  // 8 header bytes and three numbers, at offset 20, which the messages quote. Only three
  // characters follow it.
  auto hostile = [](int32_t nameLength) {
    std::string o;
    I32(o, 1);
    I32(o, -1);
    I32(o, 9);
    I32(o, 1);
    I32(o, 0);
    I32(o, nameLength);
    return o + "abc";
  };
  // The messages are compared in full, offsets included. Replacing byte 8 changes the lowest byte
  // of the first record's version from 9 to 10 or 0.
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"huge string", hostile(0x7FFFFFFF),
       "Stream read error: a string of 2147483647 bytes at offset 20 runs past the end of the "
       "profiles file"},
      {"negative string", hostile(-2),
       "Stream read error: invalid string length -2 at offset 20 of the profiles file"},
      {"unknown version", File({Rec{}}).replace(8, 1, "\x0A"),
       "Unknown profile record version (10) at offset 8 of the profiles file"},
      {"version zero", File({Rec{}}).replace(8, 1, std::string(1, '\0')),
       "Unknown profile record version (0) at offset 8 of the profiles file"},
  };
  for (const Case& c : cases) {
    TQVProfileList l;
    try {
      LoadProfilesFromBytes(l, c.bytes);
      ADD_FAILURE() << c.what;
    } catch (const EProfilesFileError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.what;
    }
    EXPECT_TRUE(l.Empty()) << c.what;
  }
}

TEST(QVProfilesFile, StartUpFallsBackToTheBackupAndRefreshesIt) {
  // The "~" goes directly after the dot of the extension. A dot in a folder's name does not count
  // as one, so "/x.d/profiles" gets ".~" at its end.
  EXPECT_EQ(BackupFileName("/x/profiles.qvp"), "/x/profiles.~qvp");
  EXPECT_EQ(BackupFileName("/x.d/profiles"), "/x.d/profiles.~");
  auto dir = TempDir("startup");
  const std::string main = (dir / "profiles.qvp").string();
  const std::string backup = (dir / "profiles.~qvp").string();
  Rec a;
  a.id = 1;
  a.name = "FromMain";
  Rec b;
  b.id = 1;
  b.name = "FromBackup";

  {  // no main file: the backup is loaded
    // The blocks share one directory and build on each other: the backup written here is the one
    // that the next block expects to find unchanged.
    WriteFile(backup, File({b}));
    TQVProfileList top;
    TQVProfileList& l = CreateRootGroup(top)->SubProfiles();
    EXPECT_TRUE(LoadProfilesWithBackup(l, main, true).empty());
    EXPECT_EQ(Shape(l), "FromBackup");
  }
  {  // a good main file becomes the new backup (only when the folder is writable)
    WriteFile(main, File({a}));
    TQVProfileList l;
    // With false the main file is read, but the backup is not replaced by it.
    LoadProfilesWithBackup(l, main, false);
    TQVProfileList check;
    LoadProfiles(check, backup);
    EXPECT_EQ(Shape(check), "FromBackup");
    LoadProfilesWithBackup(l, main, true);
    LoadProfiles(check, backup);
    EXPECT_EQ(Shape(check), "FromMain");
  }
  {  // a damaged main file: the backup is loaded and kept, the error is reported
    WriteFile(backup, File({b}));
    // Twenty bytes hold the header and the first three numbers of the record; the cut comes just
    // before the length of the name.
    WriteFile(main, File({a}).substr(0, 20));
    TQVProfileList l;
    auto errors = LoadProfilesWithBackup(l, main, true);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Stream read error"), std::string::npos);
    EXPECT_EQ(Shape(l), "FromBackup");
    // The backup is read again from disk, because copying the damaged main file over it would have
    // destroyed the last good list.
    TQVProfileList check;
    LoadProfiles(check, backup);
    EXPECT_EQ(Shape(check), "FromBackup");
  }
  std::filesystem::remove_all(dir);
}

TEST(QVProfilesFile, SavingIntoAMissingFolderFailsAndLeavesNothing) {
  TQVProfileList l;
  l.AddNew();
  try {
    SaveProfiles(l, "/nonexistent/corvana/profiles.qvp");
    FAIL();
  } catch (const EProfilesFileError& e) {
    // The message names the file the caller asked for.
    EXPECT_STREQ(e.what(), "Cannot create file \"/nonexistent/corvana/profiles.qvp\"");
  }
}

}  // namespace
}  // namespace corvana
