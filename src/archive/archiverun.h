#pragma once
// The archive run: takes the folders selected in the folder tree (or the one store file opened
// on its own), decides each folder's profile, reads the folder's messages and writes each one
// as its profile prescribes, under names made from the profile's pattern; or copies whole store
// files. It counts what it writes, remembers the files it created ("Delete Last saved"),
// gathers per-message errors into an HTML report and ends by rebuilding the archive index.
// "Save Message" and the archive on start use the same machinery.
//
// The run works on an environment (TArchiveEnv) that the main window's core fills with
// references to what it owns: the host (questions, progress, events, cancel flag), the folder
// tree, the sources, profiles, profile sets, address book and settings. Store files are only
// ever read: the copies of whole store files read the store and write the target.
//
// Every file of a run is written through the run's archive writer (Writer()), which guards each
// archive root the run writes below: nothing is created through a symbolic link under a root,
// nothing but regular files is opened, a new file appears whole or not at all and nothing is
// replaced, except a store copy by the complete new copy of the same source. Paths are
// file-system paths (UTF-8, '/' between folders). Whatever was asked for and not archived (a
// folder, a store, a message, an unreadable record) becomes an entry of the error report.
//
//   TArchiveEnv env;            // filled by the main window's core
//   TArchiveRun run(env);
//   TArchiveResult r = run.ArchiveFolders(false, 0);
//   if (r.Failed) host.ShowMessage(r.Message);
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archive/archiveindex.h"
#include "archive/mailmessage.h"
#include "platform/job.h"
#include "store/dbx.h"

namespace corvana {

class TAddressBook;
class TArchiveWriter;
class TFolderNode;
class TFolderWriter;
class TFolderSource;
class TFolderTree;
class TMessageSources;
class TProfileSets;
class TQVProfile;
class TQVProfileList;
class TTypeIcons;

// The run options given by the caller (a bit set).
enum TArchiveOption : unsigned {
  aoNoQuestions = 1u << 0,
  aoUseDefaultProfiles = 1u << 1,
};
using TArchiveOptions = unsigned;

// Fixed texts of the run.
inline constexpr const char* kFilterQuestion =
    "A filter is currently active. Should it be applied to the archived folder(s) ?";
inline constexpr const char* kMarkingDeactivated =
    "The archived marking has been temporarily deactivated";
// Shown once per run on the progress window's third line when a profile asks for marks.
inline constexpr const char* kMarkingNotApplied =
    "Outlook Express files are never written: the marking options of this profile are not "
    "applied";
inline constexpr const char* kUnknownSaveType = "Unknown SaveType";
inline constexpr const char* kInternalProfileError = "Internal error in profile settings";
inline constexpr const char* kArchivingCaption = "Archiving mails...";
inline constexpr const char* kErrorReportHeading =
    "<h3>Errors were reported</h3><b><font color=\"red\">Click the View menu, View Archive "
    "submenu to display the archive</font></b><br><br>";
// The heading without the menu sentence (a run without windows has no menus).
inline constexpr const char* kHeadlessErrorReportHeading = "<h3>Errors were reported</h3>";
// The name of the small file that records, in a folder of store copies, which store folder the
// copies came from (copies of another source go to a folder of their own).
inline constexpr const char* kStoreCopySourceMarker = ".corvana-store-source";

// The error report page for the report's entries (headless: the heading without the menu
// sentence).
std::string ErrorReportPage(const std::string& errors, bool headless);

// The questions of the run.
TQuestion ApplyFilterQuestion();
TQuestion ReplaceStoreFileQuestion(const std::string& target);

// Raised by the archive's save policy (what() is one of the fixed texts above).
class EArchiveError : public Exception {
public:
  using Exception::Exception;
};

// What the run works on: the objects of one job. Whoever starts the run gives it objects that
// nobody else uses while it runs (the archive job makes copies of the main window's and opens
// its own store files); the run reads and changes them and reports through the sink only.
// Pointers may be null where stated.
struct TArchiveEnv {
  // Questions, progress, pages and the cancel token. Required.
  IJobSink* Sink = nullptr;
  // The folder tree of the folder list, with its selection; null: no tree is shown (a store
  // file opened on its own, StoreFile).
  TFolderTree* Tree = nullptr;
  // The folder source the tree was read from (its file is the folder list "Folders.dbx"; the
  // store folder is that file's folder). May be null without a tree.
  TFolderSource* FolderSource = nullptr;
  // The store file opened on its own (without a tree): the run reads it through a source of
  // its own. "" when none is open.
  std::string StoreFile;
  // The top list of the profile tree (it holds the root group "Corvana Profiles").
  TQVProfileList* Profiles = nullptr;
  // The profile sets; null: no folder has a profile.
  TProfileSets* ProfileSets = nullptr;
  // Display names for naming; null: names as the message holds them.
  const TAddressBook* AddressBook = nullptr;
  // Type icons of the index; null: the desktop's.
  TTypeIcons* Icons = nullptr;

  // Settings read and written by the run; null: a value private to the run is used.
  bool* AutoRebuildIndex = nullptr;
  std::string* LastRootPath = nullptr;
  bool* BuildIndexWithImages = nullptr;

  // The program's folder (start page "Default.htm").
  std::string DataFolder;
  // No windows: the error report does not speak of menus.
  bool Headless = false;
  // The text of the identity selector (the naming field "Identity").
  std::string Identity;

  // The profile in force; none at times (the root group is used then). The command line's "p"
  // sets it before an archive on start; it keeps the last chosen profile after a run.
  TQVProfile* CurrentProfile = nullptr;

  // The message filter: whether one is active, and the record filter applied to the folders a
  // run reads when the user says so (it must not depend on anything the windows change).
  bool FilterActive = false;
  TFilterRecordEvent RecordFilter;

  // Milliseconds of a steady clock; null: the system's.
  std::function<int64_t()> TickCount;
};

// What a run changed that belongs to the windows' objects, for the archive job to hand back:
// the folders that got a profile in the current profile set ("Set as default"), in order.
struct TFolderProfileChange {
  std::string FolderKey;      // the folder's path in the tree (TCustomFolderRec::GetFolderPath)
  const TQVProfile* Profile;  // the run's profile (of the run's profile tree); none: no profile
};

// How a command ended.
struct TArchiveResult {
  // The command ran (false: nothing to archive, or declined at the filter question).
  bool Started = false;
  // An error outside the per-message trap ended it; Message is its text (for EHostCannotAsk
  // the host's text). The finishing steps have run.
  bool Failed = false;
  std::string Message;
  bool Cancelled = false;
  int64_t MessagesDone = 0;
  int64_t FilesWritten = 0;
  int64_t BytesWritten = 0;
  // Entries this command added to the error report.
  int64_t ErrorCount = 0;
  // One short line per folder or store file that was asked for and not archived.
  std::vector<std::string> Skipped;
  // One short line per store file archived without a folder record naming it (the folder list
  // had records that could not be read).
  std::vector<std::string> Unlisted;
  // The error report page written for this command ("" when there were no entries or it could
  // not be written), and the index page shown at the end ("" when none).
  std::string ReportPath;
  std::string IndexPath;
};

// The run state (the members of the main window in the original design).
struct TArchiveRunState {
  TArchiveOptions RunOptions = 0;
  bool WithSubfolders = false;
  bool UseDefaultProfiles = false;
  bool SetAsDefault = false;
  bool NoQuestions = false;
  bool ApplyFilter = false;
  TQVProfile* FolderDefault = nullptr;
  // The name of the folder in hand (store text), or, when CurrentFolderIsFileName, its store's
  // file name (UTF-8: a store opened on its own, one no folder record names).
  std::string CurrentFolderName;
  bool CurrentFolderIsFileName = false;
  // The folder's path in the tree, for "%Folder path" (store text).
  std::vector<std::string> CurrentFolderPath;
  // Roots found writable in this run.
  std::set<std::string> ProbedRoots;
  // The store file being read (named by the error entries); "" when none.
  std::string CurrentStoreFile;
  int64_t TotalMessages = 0;
  int64_t MessagesDone = 0;
  int64_t BytesParsed = 0;
  int64_t StartTick = 0;
  int64_t DialogTime = 0;
  int64_t LastProgressTick = 0;
  int64_t FilesWritten = 0;
  int64_t BytesWritten = 0;
  std::vector<std::string> CopiedStoreFiles;
  // Entries added to the error report and folders or stores skipped, in this run.
  int64_t ErrorCount = 0;
  std::vector<std::string> Skipped;
  std::vector<std::string> Unlisted;
  // The folder of store copies chosen for each copy folder of the pattern in this run.
  std::vector<std::pair<std::string, std::string>> CopyFolders;
  // Bytes handed to the write handlers and not yet known to have reached the disk.
  int64_t PendingBytes = 0;
  // A profile of this run asked for marks: the progress window tells that none are made.
  bool MarkingNoteShown = false;
};

// The Archive menu, computed when it opens.
struct TArchiveMenuState {
  bool SaveMessage = false;
  bool SaveWholeFolder = false;
  bool SaveWholeFolderWithSubfolders = false;
  bool DeleteLastSaved = false;
  std::string DeleteLastSavedCaption = "Delete Last Saved";
  bool SaveAllStoreFiles = false;
  bool RebuildArchiveIndex = false;  // an archive root is known
};

// The Archive menu: messageShown: a message is in the viewer; anySourceActive: a store's
// messages are in the grid; tree: the folder tree when one is shown; lastSavedFiles: the files
// of the last run.
TArchiveMenuState ArchiveMenuStateOf(bool messageShown, bool anySourceActive,
                                     const TFolderTree* tree, size_t lastSavedFiles);

class TArchiveRun {
public:
  explicit TArchiveRun(TArchiveEnv& env);
  ~TArchiveRun();
  TArchiveRun(const TArchiveRun&) = delete;
  TArchiveRun& operator=(const TArchiveRun&) = delete;

  TArchiveEnv& Env() { return FEnv; }
  const TArchiveRunState& State() const { return FState; }
  // The message in hand (SaveCurrentMessage saves it through the archive's save policy).
  TMailMessage& MailMessage() { return FMailMessage; }

  // The run over the selected folders (or the open store file).
  TArchiveResult ArchiveFolders(bool withSubfolders, TArchiveOptions runOptions);
  // Saves the message held by MailMessage under the current profile (under a per-folder save
  // type: into the folder writer of the folder); errors become entries of the error report.
  void SaveCurrentMessage();
  // "Save Message": asks for a profile, saves the shown message, rebuilds the index and shows
  // the report. selectedFolder: the folder selected in the tree, or none.
  TArchiveResult SaveMessage(TCustomMessageRec* shown, const TCustomFolderRec* selectedFolder);
  // The options of the archive on start from the command line keys "dp" and "p".
  static TArchiveOptions ArchiveOnStartOptions(bool defaultProfiles, bool profileGiven,
                                               bool treeShown);
  // The archive on start ("asf" = withSubfolders).
  TArchiveResult ArchiveOnStart(bool withSubfolders, bool defaultProfiles, bool profileGiven);

  // The profile dialog; false for Cancel. Sets the dialog's choices and CurrentProfile.
  bool ChooseProfile(const std::string& caption, bool applyToAllEnabled, bool useDefaultChecked);
  // Copies a store file (read only, a regular file) to target with progress; the copy replaces
  // the target only when it is complete, and keeps the source's modification time. False when
  // it failed (error: why) or was cancelled (error empty).
  bool CopyStoreFile(const std::string& source, const std::string& target, std::string& error);
  bool CopyStoreFile(const std::string& source, const std::string& target);
  // "Save All Current Identity Outlook Express Mail Files" into a folder the caller chose:
  // every file of the store folder is copied there (read only). Returns the files copied.
  int SaveAllStoreFiles(const std::string& targetFolder);

  // The folders given a profile by the last command, in order.
  const std::vector<TFolderProfileChange>& FolderProfileChanges() const {
    return FFolderProfileChanges;
  }
  // Results of the last run or "Save Message".
  const std::vector<std::string>& LastSavedFiles() const { return FLastSavedFiles; }
  std::vector<std::string>& LastSavedFiles() { return FLastSavedFiles; }
  // The folders the last run or "Save Message" created (in creation order) and the roots it
  // wrote below (with a trailing '/'): "Delete Last saved" removes nothing outside them.
  const std::vector<std::string>& LastCreatedFolders() const { return FLastCreatedFolders; }
  const std::vector<std::string>& LastRunRoots() const { return FLastRunRoots; }
  const std::string& ArchiveErrors() const { return FArchiveErrors; }
  // The error report: written to the temporary folder and shown when there are entries;
  // returns the page's file name ("" when nothing was shown).
  std::string ShowErrorReport();

  // The Archive menu's state; messageShown: a message is shown in the main window;
  // anySourceActive: a store's messages are shown in the grid.
  TArchiveMenuState MenuState(bool messageShown, bool anySourceActive) const;

  // The writer of the current (or last) run.
  TArchiveWriter& Writer();

  // The root group of the profile tree (used when no profile is current), or none.
  TQVProfile* RootGroup() const;
  // The setting values (the env's or the run's own).
  bool AutoRebuildIndex() const;
  std::string LastRootPath() const;

private:
  struct Impl;
  TArchiveEnv& FEnv;
  TArchiveRunState FState;
  TMailMessage FMailMessage;
  std::vector<std::string> FLastSavedFiles;
  std::vector<std::string> FLastCreatedFolders;
  // What the index shows of the mail files this run wrote (kept until the index is built).
  std::unordered_map<std::string, TIndexMailFacts> FMailFacts;
  std::vector<std::string> FLastRunRoots;
  std::string FArchiveErrors;
  TJobProgress FProgress;
  bool FOwnAutoRebuildIndex = true;
  std::string FOwnLastRootPath;
  bool FOwnBuildIndexWithImages = false;
  bool FErrorHeadingShown = false;
  std::unique_ptr<TArchiveWriter> FWriter;
  // The folder writer of the folder being archived under a per-folder save type (none else).
  TFolderWriter* FFolderWriter = nullptr;
  std::vector<TFolderProfileChange> FFolderProfileChanges;

  friend struct Impl;
};

}  // namespace corvana
