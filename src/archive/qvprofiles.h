#pragma once
// Archiving profiles: the tree of profiles that say how the mail of a folder is written to disk,
// the numbering of profiles, the operations on the tree and the binary profiles file
// "profiles.qvp" (with its backup "profiles.~qvp") kept next to the program.
//
// Strings are bytes in the program's ANSI code page, in memory as in the file: a file written by
// the Windows program loads unchanged and a file written here loads there.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "content/mime.h"
#include "platform/error.h"

namespace corvana {

// What a profile writes: the save type enumeration TSaveType (stGroup ... stReserved14) is the
// one the saving routine declares in content/mime.h. The field `SaveType` of a profile is a
// byte: values read from a file outside 0-14 are kept as they are (the archive run rejects them
// per message).

// A profile that archives: its save type is neither a group, "Do not archive" nor "Always skip".
constexpr bool IsArchivingSaveType(uint8_t saveType) {
  return saveType != stGroup && saveType != stDoNotArchive && saveType != stAlwaysSkip;
}

// The part of a profile that Assign copies, in its declared order, with its defaults.
// `RootPath` has no fixed default: a new profile gets its list's default root (DefaultRootPath).
struct TQVProfileData {
  std::string Name;
  std::string RootPath;
  std::string SavingPattern;
  bool IncludeMailInfos = true;
  std::string Reserved;
  bool ForceYMDDates = true;
  bool DatesWithTime = false;
  bool DateWithSeconds = false;
  bool UseDateSeparator = true;
  bool StampWithMailDate = true;
  bool IncludeParentFolderNames = false;
  bool SaveAgainExisting = false;
  bool MarkWithHash = false;
  bool MarkAsDeleted = false;
  uint8_t SaveType = stMailWithAttachments;
  std::string IncludeExtensions;  // one extension per line (CR LF), without dot
  std::string ExcludeExtensions;
  bool SkipSameNameDateTime = false;
  bool AttachedMailsAsAttachments = true;
  bool SaveWithFolderStructure = true;

  bool operator==(const TQVProfileData&) const = default;
};

class TQVProfileList;
struct ProfileListAccess;

// The default archive root under a data folder, a file-system path (UTF-8, ending with '/'):
// the folder's "Mail Archive" folder. An empty data folder gives the relative "Mail Archive/".
std::string DefaultRootPathFor(const std::string& dataFolder);
// A root path as stored by earlier builds, in file-system form: a root of '/' folders closed
// with '\' ends with '/'; the old default root (the data folder in Windows form and ANSI
// bytes) becomes the file-system path it named. Any other text is returned as it is.
std::string FileSystemRootPath(const std::string& stored);

class TQVProfile {
public:
  // A profile with the defaults; its root is the default root of `context` (the list it is
  // made for), or of an empty data folder without one. The profile belongs to no list until a
  // list adds it.
  explicit TQVProfile(const TQVProfileList* context = nullptr);
  ~TQVProfile();
  TQVProfile(const TQVProfile&) = delete;
  TQVProfile& operator=(const TQVProfile&) = delete;

  // Copies the whole data (name included); ID, Owner and SubProfiles stay.
  // A missing source raises "Source must be TQVProfile".
  void Assign(const TQVProfile* source);

  TQVProfileList* Owner() const { return FOwner; }
  TQVProfileList& SubProfiles() { return *FSubProfiles; }
  const TQVProfileList& SubProfiles() const { return *FSubProfiles; }
  // The profile that owns the list holding this one; none at the top.
  TQVProfile* ParentProfile() const;

  int32_t ID() const { return FID; }
  void SetID(int32_t id) { FID = id; }
  // Transient: the parent number read from the file, used only while loading.
  int32_t ParentID() const { return FParentID; }
  void SetParentID(int32_t id) { FParentID = id; }

  TQVProfileData& Data() { return FData; }
  const TQVProfileData& Data() const { return FData; }

  const std::string& Name() const { return FData.Name; }
  void SetName(const std::string& v) { FData.Name = v; }
  const std::string& RootPath() const { return FData.RootPath; }
  void SetRootPath(const std::string& v) { FData.RootPath = v; }
  const std::string& SavingPattern() const { return FData.SavingPattern; }
  void SetSavingPattern(const std::string& v) { FData.SavingPattern = v; }
  bool IncludeMailInfos() const { return FData.IncludeMailInfos; }
  void SetIncludeMailInfos(bool v) { FData.IncludeMailInfos = v; }
  const std::string& Reserved() const { return FData.Reserved; }
  bool ForceYMDDates() const { return FData.ForceYMDDates; }
  bool DatesWithTime() const { return FData.DatesWithTime; }
  void SetDatesWithTime(bool v) { FData.DatesWithTime = v; }
  bool DateWithSeconds() const { return FData.DateWithSeconds; }
  bool UseDateSeparator() const { return FData.UseDateSeparator; }
  bool StampWithMailDate() const { return FData.StampWithMailDate; }
  bool IncludeParentFolderNames() const { return FData.IncludeParentFolderNames; }
  bool SaveAgainExisting() const { return FData.SaveAgainExisting; }
  void SetSaveAgainExisting(bool v) { FData.SaveAgainExisting = v; }
  bool MarkWithHash() const { return FData.MarkWithHash; }
  void SetMarkWithHash(bool v) { FData.MarkWithHash = v; }
  bool MarkAsDeleted() const { return FData.MarkAsDeleted; }
  void SetMarkAsDeleted(bool v) { FData.MarkAsDeleted = v; }
  uint8_t SaveType() const { return FData.SaveType; }
  void SetSaveType(uint8_t v) { FData.SaveType = v; }
  const std::string& IncludeExtensions() const { return FData.IncludeExtensions; }
  void SetIncludeExtensions(const std::string& v) { FData.IncludeExtensions = v; }
  const std::string& ExcludeExtensions() const { return FData.ExcludeExtensions; }
  void SetExcludeExtensions(const std::string& v) { FData.ExcludeExtensions = v; }
  bool SkipSameNameDateTime() const { return FData.SkipSameNameDateTime; }
  bool AttachedMailsAsAttachments() const { return FData.AttachedMailsAsAttachments; }
  bool SaveWithFolderStructure() const { return FData.SaveWithFolderStructure; }

  // Neither a group, "Do not archive" nor "Always skip".
  bool IsArchivingProfile() const { return IsArchivingSaveType(FData.SaveType); }

private:
  friend class TQVProfileList;
  friend struct ProfileListAccess;
  TQVProfileData FData;
  TQVProfileList* FOwner = nullptr;
  std::unique_ptr<TQVProfileList> FSubProfiles;
  int32_t FParentID = 0;
  int32_t FID = 0;
};

// An owning list of profiles: removing an item frees it unless it is extracted.
class TQVProfileList {
public:
  explicit TQVProfileList(TQVProfile* ownerProfile = nullptr);
  ~TQVProfileList();
  TQVProfileList(const TQVProfileList&) = delete;
  TQVProfileList& operator=(const TQVProfileList&) = delete;

  int Count() const { return static_cast<int>(FItems.size()); }
  bool Empty() const { return FItems.empty(); }
  TQVProfile* Items(int index) const;  // raises for an index out of range
  TQVProfile* operator[](int index) const { return Items(index); }
  int IndexOf(const TQVProfile* profile) const;  // -1 when not an item

  // Takes ownership and appends; the profile's Owner becomes this list.
  TQVProfile* Add(std::unique_ptr<TQVProfile> profile);
  // A new profile with the defaults, appended.
  TQVProfile* AddNew();
  // Takes the profile out without freeing it; its Owner is cleared. None when not an item.
  std::unique_ptr<TQVProfile> Extract(TQVProfile* profile);
  // Frees the item (and its subtree).
  void Delete(int index);
  bool Remove(TQVProfile* profile);
  void Clear();

  TQVProfile* OwnerProfile() const { return FOwnerProfile; }
  // The list at the top of the tree this list belongs to (itself when it has no owner chain).
  const TQVProfileList* TopList() const;
  TQVProfileList* TopList();

  // Lower bound for numbering, read from and written to the profiles file; -1 in a new list.
  int32_t LastID = -1;

  // The folder under which the default archive root lies ("Mail Archive\" in it). It is set on
  // the top list (by start-up); lists below read it from there.
  void SetDataFolder(const std::string& folder) { FDataFolder = folder; }
  const std::string& DataFolder() const { return TopList()->FDataFolder; }
  std::string DefaultRootPath() const { return DefaultRootPathFor(DataFolder()); }

private:
  friend struct ProfileListAccess;
  std::vector<std::unique_ptr<TQVProfile>> FItems;
  TQVProfile* FOwnerProfile = nullptr;
  std::string FDataFolder;
};

// The caption of the root group that start-up makes in the top list.
inline constexpr const char* kRootGroupName = "Corvana Profiles";
inline constexpr const char* kProfilesFileName = "profiles.qvp";
// The deepest nesting that loading a file builds (a profile further down stays at the top).
constexpr int kMaxProfileDepth = 256;
// Largest profiles file that loading accepts.
constexpr std::size_t kMaxProfilesFileSize = 64u << 20;

// First profile of the list whose name equals `name` without regard to case (decoded text,
// case folded: a stored name is in the International code page, a typed one UTF-8); when none and
// recursive, the same search in the sub-lists of the list's profiles in order. None if absent.
TQVProfile* FindProfileByName(const TQVProfileList& list, std::string_view name, bool recursive);
// The same walk matching the ID; an ID below 0 never matches.
TQVProfile* FindProfileByID(const TQVProfileList& list, int32_t id, bool recursive);
// Largest of the list's LastID and every ID in the list and its subtrees (from -1).
int32_t HighestID(const TQVProfileList& list);
// Numbers every profile of the list and its subtrees whose ID is 0, from HighestID + 1, a
// profile before its sub-profiles. LastID is not changed.
void AssignAutomaticIDs(TQVProfileList& list);
// Numbers the whole tree the profile belongs to (climbing to the top list). A profile outside
// any list raises "Profiles must belong to a list for automatic ID creation".
void AssignAutomaticIDs(TQVProfile* profile);
// Appends a new profile (ID 0) to the list and names it: under an owner profile P a copy of P
// (a group's copy becomes stMailWithAttachments) named P's name + " - " + N; at the top
// "New profile " + N; N the smallest number >= 1 unique among the list's profiles.
TQVProfile* CreateProfile(TQVProfileList& list);
// Finds the profile in the list or, depth first, in its sub-lists and frees it there.
bool RemoveProfile(TQVProfileList& list, TQVProfile* profile);
// The editor's delete: the profile's children move, in order, to the end of the list holding
// the profile; then the profile is removed searching from `top`.
bool DeleteProfile(TQVProfileList& top, TQVProfile* profile);
// Start-up: the root group "Corvana Profiles" (group, defaults otherwise) appended to `top`.
TQVProfile* CreateRootGroup(TQVProfileList& top);

// Errors of the profiles file (what() starts with "Stream read error" for a short read).
class EProfilesFileError : public Exception {
public:
  using Exception::Exception;
};

// Reading the profiles file. The list is cleared first. A missing file, an empty file or a
// wrong format number give an empty list. A damaged file (a record running past the end, an
// unknown record version, a string length beyond the data) raises EProfilesFileError and
// leaves the list empty. `fileName` is a file-system path.
void LoadProfiles(TQVProfileList& list, const std::string& fileName);
void LoadProfiles(TQVProfileList& list, std::istream& stream);
void LoadProfilesFromBytes(TQVProfileList& list, std::string_view data);

// Writing: numbers the list, then writes the format number, LastID and the records. The file is
// written beside the target and then renamed over it, so a failed save leaves the old file.
// A file that cannot be written raises EProfilesFileError ("Cannot create file ...").
void SaveProfiles(TQVProfileList& list, const std::string& fileName);
void SaveProfiles(TQVProfileList& list, std::ostream& stream);
std::string SaveProfilesToBytes(TQVProfileList& list);

// "profiles.qvp" -> "profiles.~qvp": ".~" before the extension's letters.
std::string BackupFileName(const std::string& fileName);

// Start-up loading into the root group's list: load `fileName`; when that yields no profile
// (or the file is damaged) load its backup instead; otherwise, when `folderWritable`, save the
// loaded list as the new backup. A damaged file (one that does not load, or is not a profiles
// file at all) is, when `folderWritable`, renamed to "<file>.damaged" (or "<file>.damaged.N"
// when that name is taken) so that nothing written later replaces it. Returns the texts of the
// errors met (empty when none), one per damaged file naming it and where it was kept; the
// backup is never overwritten from a damaged file. A profile holding a save type that the
// save-type table does not know adds one text (UnknownSaveTypeProfiles); it is kept as it is.
std::vector<std::string> LoadProfilesWithBackup(TQVProfileList& list, const std::string& fileName,
                                                bool folderWritable);

}  // namespace corvana
