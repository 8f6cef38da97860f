#pragma once
// The archive commands as jobs: the archive run over the selected folders (or the store file
// opened on its own), "Save Message", "Save All Current Identity ..." (store-file copies), the
// index rebuild, "Clear Archive" and "Delete Last saved".
//
// A job is made on the owner (UI) thread from what the windows hold: it copies the profiles, the
// profile sets and the address book and notes which folders and files to read. It then runs on
// a worker thread over those copies only, opening the folder list and the store files itself
// (its own read-only files), and reports through the sink. Back on the owner thread, Apply hands
// its changes to the windows' objects: the profile in force, the folders given a profile, the
// settings the run changed, the files of the last run and the error report.
//
//   auto job = std::make_shared<TArchiveJob>(input, profiles, &sets, &book, current);
//   runner.Start("Archiving", [job](IJobSink& s) { job->Run(s); }, sink,
//                [job, &core] { job->Apply(core.Targets()); });
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/archiverun.h"
#include "platform/job.h"
#include "store/dbx.h"

namespace corvana {

class TAddressBook;
class TFolderTree;
class TFolderNode;
class TProfileSets;
class TQVProfile;
class TQVProfileList;
class TTypeIcons;

// A profile by its place in the profile tree: the indices from the top list down. Empty: none.
using TProfilePath = std::vector<int>;
TProfilePath ProfilePathOf(const TQVProfile* profile);
TQVProfile* ProfileAtPath(const TQVProfileList& top, const TProfilePath& path);
// A deep copy of a profile tree (data, numbers, LastID and data folder); nothing is numbered.
void CloneProfiles(const TQVProfileList& from, TQVProfileList& to);

// A folder of the tree by its place: the child indices from the top-level nodes down, and its
// path (checked when the tree is read again; "" for the root).
struct TFolderRef {
  std::vector<int> Path;
  std::string Key;
};
TFolderRef FolderRefOf(const TFolderNode* node);
// The node a reference names in a tree: by its place when the path there matches, else the
// first node with that path; none when the tree has no such folder.
TFolderNode* FindFolder(const TFolderTree& tree, const TFolderRef& ref);
// The node of a folder path ("" the root); none when absent.
TFolderNode* FindFolderByKey(const TFolderTree& tree, const std::string& key);

enum class TArchiveCommand {
  acFolders,      // the run over the selection (or the store file opened on its own)
  acSaveMessage,  // "Save Message"
  acSaveAllStoreFiles,
  acRebuildIndex,
  acClearArchive,
  acDeleteLastSaved,
};

// What a job reads, noted on the owner thread.
struct TArchiveJobInput {
  TArchiveCommand Command = TArchiveCommand::acFolders;
  bool WithSubfolders = false;
  TArchiveOptions Options = 0;

  // The folder tree: its folder list, the visibility rule and the selected folders in the order
  // they were selected. No folder list: no tree is shown.
  std::string FolderListFile;
  bool VisibleOnly = false;
  std::vector<TFolderRef> Selection;
  // The store file opened on its own (no tree).
  std::string StoreFile;

  // "Save Message": the store file holding the message, the record's offset in it, and the
  // folder selected in the tree (none: no folder name).
  std::string MessageStoreFile;
  uint32_t MessageOffset = 0;
  bool HasSelectedFolder = false;
  TFolderRef SelectedFolder;
  // "Save All ...": the folder the user chose.
  std::string TargetFolder;
  // "Delete Last saved": the files of the last run, the folders it created and its roots.
  std::vector<std::string> LastSavedFiles;
  std::vector<std::string> LastCreatedFolders;
  std::vector<std::string> LastRunRoots;

  // Settings.
  bool AutoRebuildIndex = true;
  std::string LastRootPath;
  bool BuildIndexWithImages = false;
  std::string DataFolder;
  bool Headless = false;
  std::string Identity;
  bool FilterActive = false;
  TFilterRecordEvent RecordFilter;  // must not touch what the windows change
  std::function<int64_t()> TickCount;
};

// What the job changed, for the owner's objects.
struct TArchiveChanges {
  bool CurrentProfileSet = false;  // the command chose a profile (or none)
  TProfilePath CurrentProfile;
  bool AutoRebuildIndex = true;
  std::string LastRootPath;
  struct TFolderProfile {
    std::string FolderKey;
    TProfilePath Profile;  // empty: none
  };
  std::vector<TFolderProfile> FolderProfiles;
  // The files of the last run ("Delete Last saved" lists them) and the report's entries.
  // With them the folders the run created and the roots it wrote below.
  bool LastSavedFilesSet = false;
  std::vector<std::string> LastSavedFiles;
  std::vector<std::string> LastCreatedFolders;
  std::vector<std::string> LastRunRoots;
  std::string ArchiveErrors;
};

// The owner's objects Apply changes.
struct TArchiveTargets {
  TQVProfileList* Profiles = nullptr;
  TProfileSets* ProfileSets = nullptr;
  const TFolderTree* Tree = nullptr;
  TQVProfile** CurrentProfile = nullptr;
  bool* AutoRebuildIndex = nullptr;
  std::string* LastRootPath = nullptr;
  std::vector<std::string>* LastSavedFiles = nullptr;
  std::vector<std::string>* LastCreatedFolders = nullptr;
  std::vector<std::string>* LastRunRoots = nullptr;
  std::string* ArchiveErrors = nullptr;
};

class TArchiveJob {
public:
  // Owner thread: copies the profile tree, the profile sets (bound to the copy) and the address
  // book; currentProfile is the profile in force (none: the root group).
  TArchiveJob(TArchiveJobInput input, const TQVProfileList& profiles, const TProfileSets* sets,
              const TAddressBook* addressBook, const TQVProfile* currentProfile,
              TTypeIcons* icons = nullptr);
  ~TArchiveJob();
  TArchiveJob(const TArchiveJob&) = delete;
  TArchiveJob& operator=(const TArchiveJob&) = delete;

  // Worker thread: the command. Errors end up in the result (Failed, Message).
  void Run(IJobSink& sink);
  const TArchiveResult& Result() const { return FResult; }
  const TArchiveChanges& Changes() const { return FChanges; }
  // "Save All ...": the store files copied; "Clear Archive": the roots deleted from.
  int Count() const { return FCount; }

  // Owner thread: hands the changes to the owner's objects.
  void Apply(const TArchiveTargets& targets) const;

private:
  void RunCommand(IJobSink& sink);
  // Reads the folder list into the job's own tree; withSelection: selects the folders of the
  // input (a selected folder the list no longer holds fails the command).
  void OpenTree(TArchiveEnv& env, bool withSelection);
  void CollectChanges(const TArchiveRun& run, const TArchiveEnv& env);

  TArchiveJobInput FInput;
  std::unique_ptr<TQVProfileList> FProfiles;
  std::unique_ptr<TProfileSets> FSets;
  std::unique_ptr<TAddressBook> FAddressBook;
  TProfilePath FCurrentProfile;
  TTypeIcons* FIcons = nullptr;
  std::unique_ptr<TFolderSource> FFolderSource;
  std::unique_ptr<TFolderTree> FTree;
  TArchiveResult FResult;
  TArchiveChanges FChanges;
  int FCount = 0;
};

}  // namespace corvana
