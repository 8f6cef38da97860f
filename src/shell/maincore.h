#pragma once
// The main window's core: everything the main window coordinates that is not a widget. It owns
// the profiles, the profile sets, the address book, the identities, the settings, the folder
// source with its folder tree, the grid's message sources, the current message and the archive
// run; it runs the start-up sequence (files of the data folder, the command line, the initial
// store), opens store files by their kind, follows the folder selection, keeps the status text
// of the open stores and runs the close sequence that saves what the start-up loaded.
//
// A window (or the headless program) shows what the core holds and calls it:
//
//   THeadlessHost host(...);
//   TCommandLine line(params);
//   TMainCore core(host, line, {programPath, dataFolder, IdentitySourceFromParams(line)});
//   core.Start();                                 // raises when the start-up fails
//   if (core.ArchiveOnStartRequested()) core.ArchiveOnStart();
//   core.Close();
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archive/archivejob.h"
#include "archive/archiverun.h"
#include "archive/profilesets.h"
#include "archive/qvprofiles.h"
#include "contacts/contactops.h"
#include "contacts/contactscan.h"
#include "contacts/mailaddresses.h"
#include "contacts/msgfilter.h"
#include "content/merge.h"
#include "platform/error.h"
#include "platform/job.h"
#include "shell/association.h"
#include "shell/commandline.h"
#include "shell/discussions.h"
#include "shell/settings.h"
#include "store/dbx.h"
#include "store/foldertree.h"
#include "store/gridmodel.h"
#include "store/identities.h"
#include "store/sources.h"

namespace corvana {

// A store file the program refuses to open.
class EDBXCannotOpen : public Exception {
public:
  using Exception::Exception;
};

// A store opened through OpenFileWithConfirmation that failed ("Could not open ...").
class EOpenFileError : public Exception {
public:
  using Exception::Exception;
};

inline constexpr const char* kReadOnlyWarning =
    "The folder you are running Corvana from seems read-only.\r\nChanges made to Configuration, "
    "Profiles or Contact Database won't be saved.";
inline constexpr const char* kCorruptedContactsQuestion =
    "Your contact file seems corrupted\r\nDo you want to clear it ?";
inline constexpr const char* kStartupFailed =
    "Corvana could not start normally\r\nIt will now close without saving changes";
inline constexpr const char* kFileDoesNotExist = "File does not exist";
inline constexpr const char* kAddressBookFile = "AddressBook.adb";
// The beginning of the question asked when a folder list lies beside the file being opened.
inline constexpr const char* kFolderListQuestionStart =
    "An Outlook Express configuration file (Folders.dbx) is present in the same directory.";

std::string FolderListQuestion(const std::string& fileName);
std::string Pop3UidlRefusal(const std::string& fileName);
std::string CouldNotOpenText(const std::string& fileName, const std::string& firstError);

// The status labels of the open stores.
struct TFileStatus {
  std::string Text = "-";
  bool InUse = false;  // drawn in light red italics
};

// A message the search without windows found (texts UTF-8).
struct TFoundMessage {
  // The folder's path in the tree, its names joined by "/" ("Inbox/2002"; a store opened alone:
  // its file name).
  std::string Folder;
  TDateTime Received = 0;
  std::string Sender;  // the sender's name, else the address
  std::string Subject;
};
struct TFindResult {
  std::vector<TFoundMessage> Found;
  std::string Errors;  // stores that could not be read, one paragraph each
  bool Cancelled = false;
};

// What the program knows of itself.
struct TMainCoreConfig {
  std::string ProgramPath;  // the full path of the program file
  std::string DataFolder;   // where its files live, ending in '/'
  TIdentitySource Identities;
  // How a job's completion and its calls to the sink reach the thread that owns the core (the
  // UI thread). Null: the owner waits for each job (WaitForJob), and the sink is called from
  // the worker while it waits (the program without windows, the tests).
  TPostToOwner PostToOwner;
  // The desktop's ".dbx" association is checked at start (the program with windows).
  bool RegisterAssociation = false;
  // The extent of the desktop (all screens) a saved window position is limited to; 0 keeps
  // 1024 x 768.
  int DesktopWidth = 0;
  int DesktopHeight = 0;
};

// What the views follow: the core tells its observer (on the owner thread) whenever something
// they show changed. Every method does nothing by default.
class ICoreObserver {
public:
  virtual ~ICoreObserver() = default;
  // The folder tree was rebuilt or its folders' profiles changed.
  virtual void TreeChanged() {}
  // The message grid (Grid()) changed: its rows, columns, order or threads. Told once per
  // folder selection, reload or store open.
  virtual void MessageListChanged() {}
  // The message in the viewer changed.
  virtual void CurrentMessageChanged() {}
  // The status labels (FileStatus) changed.
  virtual void StatusChanged() {}
  // Busy or TreeLocked changed (controls are enabled or disabled).
  virtual void BusyChanged() {}
  // A page to show in the main view.
  virtual void ShowPage(const std::string& fileName) { (void)fileName; }
  // A job ended (its result is in the core: LastArchiveResult).
  virtual void JobFinished() {}
  // The run asked to close the program when it ends ("-ax").
  virtual void CloseRequested() {}
  // The address book changed (a contact scan was applied, a contact was corrected).
  virtual void ContactsChanged() {}
  // A setting changed (a menu's option, the character set, the search options).
  virtual void SettingsChanged() {}
  // A store of the selection is there but could not be read (error: why). True when the
  // observer told the user itself (it offers the store to recovery); else the core's host
  // gives the error as a notice.
  virtual bool StoreNotOpened(const std::string& file, const std::string& error) {
    (void)file;
    (void)error;
    return false;
  }
};

// How TMainCore::RunJob holds the core while its job runs.
struct TJobOptions {
  bool LockTree = false;         // TreeLocked: the tree's selection stays as it is
  bool ShowAllProfiles = false;  // the tree shows every folder's profile
  bool CloseWhenDone = false;    // with ExitWhenDone the observer is asked to close at the end
};

// The question asked when the contact file cannot be read, naming the file.
std::string CorruptedContactsQuestion(const std::string& fileName);

class TMainCore {
public:
  // host: the sink of questions, notices and progress (owner thread).
  TMainCore(IJobSink& host, const TCommandLine& commandLine, TMainCoreConfig config);
  ~TMainCore();
  TMainCore(const TMainCore&) = delete;
  TMainCore& operator=(const TMainCore&) = delete;

  // ---- start-up and close ----
  // The creation sequence. A command-line error is shown through the host first; any error
  // ends the sequence and is passed on (the caller then shows kStartupFailed and ends).
  void Start();
  // '-a' or '-ax' was given.
  bool ArchiveOnStartRequested() const { return FArchiveOnStart; }
  // The unattended run ('-asf', '-dp', '-p' decide its options), as a job the caller waits for.
  // When a folder list is shown and nothing that holds messages is selected (no '-asf', no
  // '-mf'), nothing runs: the result is not Started and its Message says what to add.
  TArchiveResult ArchiveOnStart();
  // Starts the unattended run of '-a'/'-ax' (same rules as ArchiveOnStart). false: nothing was
  // started, and notStarted holds what ArchiveOnStart would have returned.
  bool BeginArchiveOnStart(TArchiveResult& notStarted);
  // After the run's job ended (the window calls it from JobFinished): what ArchiveOnStart
  // returns (RunRoot, LastRootPath restored when the run used no root).
  TArchiveResult EndArchiveOnStart();
  bool ArchiveOnStartRunning() const { return FOnStartRunning; }  // begun and not yet ended

  // ---- the View menu ----
  // "View Archive Folder": the roots of every profile of the whole tree that exist as folders,
  // sorted, duplicates dropped (file-system paths as the run reads the profiles' roots).
  std::vector<std::string> ArchiveFolderRoots() const;
  // "View Archive": the page to show. fromMenu=false (the button): LastRootPath +
  // "archiveindex.html"; fromMenu=true (the View menu): the root of CurrentProfile(), else of
  // the root group's default root, + "archiveindex.html". "" when that file does not exist.
  std::string ArchivePage(bool fromMenu) const;
  // "View Last Errors": the last run or "Save Message" left an error report.
  bool HasLastErrors() const { return !FArchiveErrors.empty(); }
  // Writes the error report page anew into the temporary folder and tells the observer
  // ShowPage(file); returns the file ("" when there are no errors).
  std::string ShowLastErrors();
  // "View Outlook Express's Folder for the Current Identity": writes a UTF-8 page into the
  // temporary folder listing the folder of the open folder list (folders first, then by name)
  // with a link that opens it in the file manager; returns the page, "" when no folder list is
  // open. Raises Exception "The directory does not exist !" when the folder is gone.
  std::string WriteIdentityFolderPage();
  // The same page for any folder ("View Archive Folder"); throws the same error when it is gone.
  std::string WriteFolderPage(const std::string& folder);
  // The folder of the open folder list, ending in '/'; "" when none is open.
  const std::string& IdentityFolder() const;

  // ---- jobs (one at a time; each returns false, starting nothing, while one runs) ----
  // The archive run over the selected folders (or the store file opened on its own). While the
  // selection's stores are being read, the run is started when they are open.
  bool StartArchive(bool withSubfolders, TArchiveOptions options);
  // "Save Message" for the message in the viewer.
  bool StartSaveMessage();
  // "Save All Current Identity Outlook Express Mail Files" into targetFolder.
  bool StartSaveAllStoreFiles(const std::string& targetFolder);
  bool StartRebuildIndex();
  bool StartClearArchive();
  bool StartDeleteLastSaved();
  // "Merge Selected Mails": the messages of the grid rows (1-based, in order) merged into one
  // page in the temporary folder (LastMerge tells the result when the job has ended).
  bool StartMerge(const std::vector<int>& rows);
  const TMergeResult& LastMerge() const { return FLastMerge; }
  // Where the messages of grid rows come from: the store file, the record's offset, the
  // subject and whether the message was recreated for a discussion (no text).
  struct TRowMessage {
    std::string StoreFile;
    uint32_t Offset = 0;
    int32_t BodyOffset = 0;
    bool Recreated = false;
    std::string Subject;
    int Row = 0;
  };
  std::vector<TRowMessage> RowMessages(const std::vector<int>& rows) const;
  // Waits for the running job and applies its result (owner thread).
  void WaitForJob();
  // Applies the results of jobs that ended (owner thread; the windows call it when the runner
  // posted a completion, which PostToOwner does by itself).
  TJobRunner& Jobs() { return *FRunner; }
  // Stops the running job at its next boundary.
  void CancelJob() { FHost.Cancel().Request(); }
  // The result of the last archive job.
  const TArchiveResult& LastArchiveResult() const { return FLastResult; }
  // The files of the last run and the entries of its error report.
  const std::vector<std::string>& LastSavedFiles() const { return FLastSavedFiles; }
  // The folders the last run created and the roots it wrote below ("Delete Last saved").
  const std::vector<std::string>& LastCreatedFolders() const { return FLastCreatedFolders; }
  const std::vector<std::string>& LastRunRoots() const { return FLastRunRoots; }
  const std::string& ArchiveErrors() const { return FArchiveErrors; }
  TArchiveMenuState ArchiveMenuState() const;

  // A store of the selection is being read by a job (the grid shows what is known meanwhile).
  bool Opening() const { return FOpening; }

  // The views' observer (none: nobody is told).
  void SetObserver(ICoreObserver* observer) { FObserver = observer; }
  // The archive root of the last ArchiveOnStart: the root of the profiles that run used, ""
  // when it used none.
  const std::string& RunRoot() const { return FRunRoot; }
  // The close sequence: empties the temporary folder and, when the start-up completed and the
  // data folder is writable, saves the address book, the settings and the profiles. Errors are
  // swallowed (CloseErrors lists them).
  void Close();

  // ---- the start-up steps (public for the window and for tests) ----
  void CheckProgramFolderWritable();
  // The desktop entry and MIME association of ".dbx" files (when the configuration asks for
  // it); never fails the start.
  void RegisterDbxAssociation();
  const TAssociationResult& Association() const { return FAssociation; }
  void ApplyCommandLine();
  // The store the command line named that did not open at the start ("" when none), and the
  // reader's error for it.
  const std::string& StartFailedStore() const { return FStartFailedStore; }
  const std::string& StartFailure() const { return FStartFailure; }
  void OpenInitialStore();

  // ---- opening stores ----
  void OpenStoreFile(const std::string& fileName);
  bool OpenFileWithConfirmation(const std::string& fileName);
  void OpenMessageFile(const std::string& fileName);
  TMessageSource* AddMessageSource(const std::string& fileName);
  void SelectIdentity(int index);
  void LoadIdentityFolders(int index);

  // ---- main window coordination ----
  // The tree's change handler: follows the tree's current selection.
  void FolderSelectionChanged();
  // Changes the selection (refused while TreeLocked) and runs the change handler.
  bool SelectFolder(TFolderNode* node, bool addToSelection = false);
  // A Ctrl-click on a node: adds it to the selection, or takes it out when it is selected
  // (only its store leaves the grid). Refused while TreeLocked.
  bool ToggleFolder(TFolderNode* node);
  void SelectGridRow(int row);
  void ReloadMessageList();
  TFileStatus UpdateFileStatus();
  // changedOnDisk (when given) is set when a store's file no longer reads as it was read.
  bool IsStoreInUse(bool* changedOnDisk = nullptr);
  void ShowNewestFirst();
  // The folder of each message shown, for the "Folder" column of a view of several folders.
  void NoteMessageFolders();
  std::unordered_map<const TCustomMessageRec*, std::string> FMessageFolders;
  // The address book changed: indexed again, the observer told.
  void ContactsEdited();
  void UpdateArchiveButtons();
  bool IsFilterActive() const;
  // The store file of a folder node ("" when the folder has none).
  std::string FolderStoreFile(const TFolderNode& node) const;
  bool AnySourceActive() const;

  // ---- the message filter (maincore_filter.cpp) ----
  // The search fields as last applied (the options follow the settings FuzzySearch and
  // SearchAllTrue). Before the first apply: "Since" today - 30 days, "Before" today, unchecked.
  const TFilterFields& FilterFields() const;
  // Stores fields (with the easy rewrite while the easy field is visible; the settings take
  // its options) and reads the grid's list again as a job with the filter installed on every
  // source, or removed when the fields are not active. Progress is messages read of the
  // total; a cancelled reload leaves the list, the fields and the installed filter as they
  // were. false (nothing started) while a job runs.
  bool ApplyFilter(const TFilterFields& fields);
  // The shown list was read through an active filter (the grid's "Filtered" mark).
  bool FilterApplied() const { return FFilterApplied; }
  // "Reset Filter": the easy and the four advanced fields emptied, both dates unchecked (the
  // options kept), then applied.
  bool ResetFilter();
  // The same fields without reading the list again; the installed filter is removed from the
  // sources (the shown list stays as it is until the next reload).
  void ClearFilterFields();
  // The installed predicate (empty when no filter is installed); callable from the worker.
  TFilterRecordEvent FilterHook() const;
  // "Fuzzy search" and "All conditions must be fulfilled": stored in the settings; with an
  // active filter the list is applied again with them.
  void SetFilterOptions(bool fuzzy, bool allTrue);

  // ---- state ----
  bool Started() const { return FStarted; }
  bool ReadOnlyMode() const { return FReadOnlyMode; }
  bool Closing() const { return FClosing; }
  bool Busy() const { return FBusy; }
  bool TreeLocked() const { return FTreeLocked; }
  bool ExitWhenDone() const { return FExitWhenDone; }
  TQVProfile* CurrentProfile() const { return FCurrentProfile; }
  // A profile is about to be deleted (the profile editor): the core forgets it when it is the
  // current profile, and the tree shows the folders' profiles anew.
  void ProfileRemoving(const TQVProfile* profile);
  int32_t StartIdentity() const { return FSettings.StartIdentity; }
  const std::string& StartFolderFile() const { return FSettings.StartFolderFile; }
  const std::string& StartMessageFile() const { return FSettings.StartMessageFile; }
  // The identity selector: the selected item (-1 none) and the last identity loaded.
  int IdentityIndex() const { return FIdentityIndex; }
  int LastIdentityIndex() const { return FLastIdentityIndex; }
  std::vector<std::string> IdentityItems() const;
  // The folder-tree panel is shown (a folder list is open).
  bool TreeVisible() const { return FTreeVisible; }
  bool ArchiveEnabled() const { return FArchiveEnabled; }
  bool ArchiveAllEnabled() const { return FArchiveAllEnabled; }
  const TFileStatus& FileStatus() const { return FFileStatus; }
  // The errors the close sequence swallowed.
  const std::vector<std::string>& CloseErrors() const { return FCloseErrors; }

  const std::string& DataFolder() const { return FConfig.DataFolder; }
  const std::string& ProgramPath() const { return FConfig.ProgramPath; }
  std::string SettingsFile() const;
  std::string ProfilesFile() const;
  std::string AddressBookFile() const;

  IJobSink& Host() { return FHost; }
  const TCommandLine& CommandLine() const { return FCommandLine; }
  TSettings& Settings() { return FSettings; }
  TQVProfileList& Profiles() { return FProfiles; }
  TQVProfile* RootGroup() const { return FRootGroup; }
  TProfileSets& ProfileSets() { return *FProfileSets; }
  TAddressBook& AddressBook() { return FAddressBook; }
  TIdentities& Identities() { return *FIdentities; }
  TFolderSource& FolderSource() { return *FFolderSource; }
  TFolderTree& Tree() { return FTree; }
  TMessageSources& Sources() { return FSources; }
  // The message grid over Sources (its changes reach the observer as MessageListChanged).
  TGridModel& Grid() { return FGrid; }
  TDiscussionOptions& Discussions() { return FDiscussions; }
  TMailMessage& CurrentMessage() { return FCurrentMessage; }
  // No windows: the error report does not speak of menus.
  void SetHeadless(bool value) { FHeadless = value; }

  // ---- the search without windows (maincore_find.cpp) ----
  // The easy search for text over what was opened: a folder list's or identity's every folder,
  // or with -mf / -asf the selected ones (with their sub-folders for -asf); else the stores
  // opened. The search stays installed as the filter in force (an archive on start told to
  // apply it archives only the matches).
  TFindResult FindMessages(const std::string& text);

  // ---- contacts (maincore_contacts.cpp) ----
  // The contact scan as a job over the open folder list or store. With a filter active, asks
  // first whether to clear it (Yes: clear and scan all; No: scan with the filter; Cancel:
  // nothing). At its end the sightings are added to the book and the observer is told.
  // False when nothing was started.
  bool StartScanContacts();
  // "Scan Contacts" at start-up is on (the window starts the scan shortly after start-up).
  bool ScanAtStartup() const;
  const TContactScanResult& LastContactScan() const { return FLastContactScan; }
  // The snapshot a scan reads (the folder list's folders, or the last store opened by name).
  TContactScanInput ContactScanInput() const;
  // Headless: scans, then writes the whole book to fileName (format by its extension);
  // refuses an existing file. Returns the exit status (0: written).
  int ExportContactsHeadless(const std::string& fileName);

  // ==== changes the windows make (coreedits.cpp) ====
  // The windows change the settings and the address book only through these: each makes the
  // change and then tells the observer (SettingsChanged, ContactsChanged); a setting given the
  // value it has, a rename to the same name or a hiding declined everywhere tells nobody.
  // A yes/no setting (the check items of the menus, the mail view).
  void SetOption(bool TSettings::*option, bool value);
  // "View Folders Default Profiles": the folder tree shows the folders' profiles.
  void SetViewFoldersDefaultProfiles(bool view);
  // "International": the character set whose code page the stores' record text is read and
  // written in (applied to the code-page layer at once).
  void SetCharset(uint8_t charset);
  // The filter page's search options, kept for the next search (applied by SetFilterOptions).
  void SetSearchOptions(bool fuzzy, bool allTrue);
  // The main window's placement, saved with the settings at close.
  struct TWindowPlacement {
    std::optional<std::array<int32_t, 4>> Normal;  // left, top, width, height (when valid)
    int32_t State = 0;                             // 0 normal, 1 minimised, 2 maximised
    float TopBottomRatio = 1.0f;                   // message list height / message view height
    std::optional<int32_t> TreeViewWidth;          // when the tree panel shows
  };
  void SetWindowPlacement(const TWindowPlacement& placement);
  // The "Contact Database" page's corrections, as the operations of contactops.h make them.
  bool RenameContact(TContact& contact, std::string_view text);
  TContact* HideUnhideContacts(const std::vector<TContact*>& selected,
                               const std::function<TMsgDlgBtn(const std::string& text)>& ask);
  void DropOnContact(TContact* target, TContact* selected, TContactDragKind kind,
                     std::string_view address = {});
  TContact* RemoveContactAddress(TContact* contact, std::string_view address,
                                 bool* stillExists = nullptr);
  void RemoveExcludedAddress(TContact& contact, std::string_view address);
  void ClearContacts();
  void UnflagContacts();
  // ==== end of the changes the windows make ====

private:
  class TreeLink;
  void LoadProfilesStep();
  void AddFirstStartProfiles();
  void ApplyRootOverride();
  void RestoreRootOverride();
  void LoadAddressBook();
  void ApplySettings();
  // "International": the code page of the Charset setting is the one the stores' record text
  // (and the program's own record-derived files) are read and written in. Applies it to the
  // code-page layer and files the address book anew under the new page's case.
  void ApplyCharset();
  // The stores FindMessages reads: (folder path as UTF-8, store file) in tree order.
  std::vector<std::pair<std::string, std::string>> FindScope();
  void ArchiveKeysStep();
  void BareFileStep();
  // Opens a store the command line names. With windows and no archive run asked for, a store
  // that does not open leaves the start going on (StartStoreFailure says which and why: the
  // window leads to recovery); otherwise its error ends the start.
  void OpenGivenStore(const std::string& path, const std::function<void()>& open);
  void SelectFolderByName(const std::string& name);
  // The sink a job reports to: the host itself, or the host reached from the worker.
  IJobSink& JobSink() { return FJobSink ? static_cast<IJobSink&>(*FJobSink) : FHost; }
  // Starts work as the one job (false, starting nothing, while a job runs): Busy until it
  // ends, the sink's cancel token reset, the observer told BusyChanged. When it ends, on the
  // owner thread: Busy and the options undone, finish applies the job's result and returns a
  // notice for the user ("" none); then the observer hears TreeChanged (ShowAllProfiles) and
  // BusyChanged, the notice is shown, and the observer hears JobFinished and CloseRequested.
  bool RunJob(const std::string& name, std::function<void(IJobSink&)> work,
              std::function<std::string()> finish, TJobOptions options = {});
  // An archive job; run: the archive run itself (the stores in use read again first, the tree
  // locked and showing every folder's profile, "-ax" closes at its end).
  bool StartArchiveJob(const std::string& name, const std::shared_ptr<TArchiveJob>& job, bool run);
  std::string ApplyArchiveJob(TArchiveJob& job);
  TArchiveJobInput JobInput() const;
  void StartOpenPending();
  void FinishGridUpdate(std::exception_ptr& failure, const std::function<void()>& beforeRefresh);
  void StopOpening();
  void ShowStartPage();
  template <class F>
  void Notify(F&& f) {
    if (FObserver) f(*FObserver);
  }
  void ClearCurrentMessage();
  std::string IdentityText() const;

  IJobSink& FHost;
  const TCommandLine FCommandLine;
  TMainCoreConfig FConfig;

  bool FStarted = false;
  bool FReadOnlyMode = false;
  bool FClosing = false;
  bool FArchiveOnStart = false;
  bool FTreeVisible = false;
  bool FArchiveEnabled = false;
  bool FArchiveAllEnabled = false;
  int FIdentityIndex = -1;
  int FLastIdentityIndex = INT32_MAX;
  TFileStatus FFileStatus;
  TAssociationResult FAssociation;
  std::vector<std::string> FCloseErrors;
  // Open stores whose file changed on disk since they were read (told once each).
  std::set<std::string> FChangedOnDisk;
  std::vector<std::pair<TQVProfile*, std::string>> FOriginalRoots;
  std::string FRunRoot;

  TSettings FSettings;
  TQVProfileList FProfiles;
  TQVProfile* FRootGroup = nullptr;
  std::unique_ptr<TProfileSets> FProfileSets;
  TAddressBook FAddressBook;
  std::unique_ptr<TIdentities> FIdentities;
  TDiscussionOptions FDiscussions;
  TMessageSources FSources;
  TGridModel FGrid{FSources};
  std::unique_ptr<TFolderSource> FFolderSource;
  TFolderTree FTree;
  std::unique_ptr<TreeLink> FTreeLink;
  TMailMessage FCurrentMessage;
  TQVProfile* FCurrentProfile = nullptr;
  bool FBusy = false;
  bool FTreeLocked = false;
  bool FExitWhenDone = false;
  bool FHeadless = false;
  std::string FStartFailedStore, FStartFailure;
  std::vector<std::string> FLastSavedFiles;
  std::vector<std::string> FLastCreatedFolders;
  std::vector<std::string> FLastRunRoots;
  // The archive on start begun and not ended, and the root remembered before it.
  bool FOnStartRunning = false;
  std::string FOnStartRemembered;
  mutable std::string FIdentityFolder;
  std::string FArchiveErrors;
  TArchiveResult FLastResult;
  TMergeResult FLastMerge;
  TContactScanResult FLastContactScan;
  ICoreObserver* FObserver = nullptr;
  std::unique_ptr<TMarshalSink> FJobSink;
  std::unique_ptr<TJobRunner> FRunner;
  std::vector<TMessageSource*> FPendingOpen;
  uint64_t FOpenGeneration = 0;
  bool FOpening = false;
  std::optional<std::pair<bool, TArchiveOptions>> FArchiveAfterOpen;
  // The message filter: the fields as applied, the installed predicate, the list's mark.
  mutable TFilterFields FFilterFields = InitialFilterFields(true, true);
  std::shared_ptr<const TMessageFilter> FFilter;
  bool FFilterApplied = false;
  void InstallFilter(const std::shared_ptr<const TMessageFilter>& filter);
};

}  // namespace corvana
