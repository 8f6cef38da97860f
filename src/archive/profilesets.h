#pragma once
// Profile sets: named tables that bind the folders of the mail store to archiving profiles.
//
// The sets live in an initialisation file next to the program (the program's name with ".fpr"):
// one section per set, one key per folder (the folder's path, "Local Folders - Inbox"), the
// profile's ID in decimal as value ("-1" or no key: no profile). Exactly one set is current;
// every lookup and assignment uses it, and every change is in the file at once.
//
// Folder keys the file format cannot hold as they are (a "=" anywhere, a "[" at the start,
// blanks at either end, line breaks) are stored percent-encoded, and so is every key that
// already looks encoded ("%" and two hexadecimal digits): every other key is stored exactly as
// the folder path reads, as the Windows program stored it. Distinct folder paths never share a
// key. A folder without a name (empty path) has no key: it reads as no profile and cannot be
// given one.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/qvprofiles.h"
#include "platform/error.h"
#include "platform/inifile.h"
#include "platform/job.h"
#include "store/dbxrecords.h"

namespace corvana {

// Refused set names and folders that cannot be assigned; what() is the text to show.
class EProfileSetError : public Exception {
public:
  using Exception::Exception;
};

inline constexpr const char* kDefaultProfileSetName = "Default Profiles";
inline constexpr const char* kProfileSetDummyKey = "Dummy";
inline constexpr const char* kProfileSetLabelPrefix = "Current Profile Set : ";
inline constexpr const char* kInvalidProfileName = "Invalid Profile Name";
inline constexpr const char* kProfileNameExists =
    "Profile Name already exists\r\nPlease retry with another name";
inline constexpr const char* kNewProfileSetCaption = "New Profile";
inline constexpr const char* kNewProfileSetDefault = "New Profile";
inline constexpr const char* kSetForAllQuestion =
    "Do you want to set this folder's profile for all folders ?";
inline constexpr const char* kResetAllQuestion = "Do you want to delete profiles for all folders ?";
inline constexpr const char* kNoFolderKey = "A folder without a name cannot be given a profile";
// "Warning: the profile sets could not be saved (REASON). ..."
std::string ProfileSetsNotSavedText(const std::string& reason);
// "Do you want to delete \"NAME\" Profile Set ?"
std::string DeleteProfileSetQuestion(const std::string& name);

// The profile-set file of a program: dataFolder/<program name without extension>.fpr.
std::string ProfileSetsFileName(const std::string& dataFolder, const std::string& programName);

// The folder's path: its parents' names and its own joined by " - " from the top down.
std::string FolderKey(const TCustomFolderRec& folder);
// The key under which the file holds a folder path ("" for an empty path: no key).
std::string ProfileSetKey(std::string_view folderPath);

// A set name as a menu shows it (every "&" doubled), and back from a chosen item's caption
// (doubled "&" undone, single "&" accelerator marks dropped).
std::string ProfileSetMenuCaption(std::string_view name);
std::string ProfileSetNameFromCaption(std::string_view caption);

// A node of the folder tree, as the set commands walk it: the root ("Outlook Express") is
// level 0, the accounts and top-level folders level 1.
class IProfileFolderNode {
public:
  virtual ~IProfileFolderNode() = default;
  virtual const TCustomFolderRec* Folder() const = 0;
  virtual int Count() const = 0;
  virtual const IProfileFolderNode* Child(int i) const = 0;
  virtual int Level() const = 0;
};

class TProfileSets {
public:
  // fileName: the ".fpr" file; profiles: the top list of the profile tree (may be null: then
  // every lookup gives no profile).
  TProfileSets(std::string fileName, const TQVProfileList* profiles);

  const std::string& FileName() const { return FIni.FileName(); }
  const TQVProfileList* Profiles() const { return FProfiles; }
  void SetProfiles(const TQVProfileList* profiles) { FProfiles = profiles; }

  // The set list from the file's sections, in file order; "Default Profiles" alone when the
  // file has none. The current set is validated against it.
  void LoadProfileSets();
  const std::vector<std::string>& Sets() const { return FSets; }
  // Index of a set name (case ignored) or -1.
  int IndexOfSet(std::string_view name) const;

  const std::string& CurrentProfileSet() const { return FCurrent; }
  // Start-up: the name from the settings or the command line; a name not in the set list
  // makes the first set current.
  void SetCurrentProfileSet(const std::string& name);
  // "Current Profile Set : " + name.
  std::string LabelCaption() const;

  // The folder's profile number in the current set (-1 when none or no key).
  int32_t FolderProfileID(const TCustomFolderRec& folder) const;
  // The profile bearing that number anywhere in the tree, or none.
  TQVProfile* FolderProfile(const TCustomFolderRec& folder) const;
  // Writes the profile's ID ("-1" for none) under the folder's key. A profile not numbered yet
  // is numbered first (numbers are given out before an assignment is stored). Raises
  // EProfileSetError kNoFolderKey for a folder without a key.
  void SetFolderProfile(const TCustomFolderRec& folder, TQVProfile* profile);

  // Writes "Dummy" = 0 into the set being left (so an empty set survives), then makes name
  // current. The caller refreshes the tree.
  void SwitchProfileSet(const std::string& name);
  // Trims the name and checks it: "Invalid Profile Name" when empty (or not storable as a set
  // name: "]" or a line break), "Profile Name already exists\r\nPlease retry with another name"
  // when it, lower-cased, is part of any existing name. Returns the trimmed name.
  std::string CheckNewProfileSetName(const std::string& name) const;
  // Checks, appends the set and switches to it.
  void NewProfileSet(const std::string& name);
  // Erases the set's section and name; when it was current the first remaining set becomes
  // current (nothing is written into the erased section). Deleting the last set leaves
  // "Default Profiles". False when no such set.
  bool DeleteProfileSet(const std::string& name);

  // The context menu's profile items: assign, remember as quick profile, view on.
  void AssignProfile(const TCustomFolderRec& folder, TQVProfile* profile);
  int32_t QuickProfileID() const { return FQuickProfile; }
  // The quick profile when it still exists and is not a group; else none.
  TQVProfile* QuickProfile() const;
  // "Set this folder profile for all": every node of level 2 or deeper whose profile is not
  // "Always skip" gets the selected folder's profile (none when it has none).
  void SetProfileForAll(const IProfileFolderNode& root, const TCustomFolderRec& selected);
  // "Reset Profile".
  void ResetProfile(const TCustomFolderRec& folder);
  // "Reset all Profiles": every node of level 2 or deeper gets none ("Always skip" included).
  void ResetAllProfiles(const IProfileFolderNode& root);
  // The same commands with their confirmation (Yes/No); true when carried out.
  bool SetProfileForAll(IJobSink& host, const IProfileFolderNode& root,
                        const TCustomFolderRec& selected);
  bool ResetAllProfiles(IJobSink& host, const IProfileFolderNode& root);
  bool DeleteProfileSet(IJobSink& host, const std::string& name);

  // "View Folders Default Profiles" (setting ViewFoldersDefaultProfiles, default on).
  bool ViewFoldersDefaultProfiles = true;

  // Told, with the text to show, when a change could not be written to the file (a full disk,
  // a quota, a file-size limit, no permission): once, and again only after a write that reached
  // the file. The change still holds for this run, and the next write that succeeds takes it
  // to the file too. Unset: failures are not told.
  std::function<void(const std::string& text)> OnWriteFailed;

private:
  // Runs a change of the file; an error writing it is told through OnWriteFailed.
  template <class F>
  void Change(F&& change);
  void Write(const std::string& section, const std::string& key, int32_t value);
  void WriteFolder(const TCustomFolderRec& folder, int32_t id);
  template <class F>
  void ForEachFolder(const IProfileFolderNode& root, F&& f) const;

  TIniFile FIni;
  const TQVProfileList* FProfiles = nullptr;
  std::vector<std::string> FSets{kDefaultProfileSetName};
  std::string FCurrent = kDefaultProfileSetName;
  int32_t FQuickProfile = 0;
  bool FWriteFailureTold = false;
};

}  // namespace corvana
