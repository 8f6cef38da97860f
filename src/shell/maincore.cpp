#include "shell/maincore.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "archive/archivedelete.h"
#include "archive/archiveindex.h"
#include "archive/archivetexts.h"
#include "archive/savetypes.h"
#include "platform/codepage.h"
#include "platform/fsio.h"
#include "platform/paths.h"
#include "platform/tempfolder.h"
#include "platform/text.h"
#include "shell/association.h"
#include "shell/datafolder.h"
#include "shell/display.h"
#include "shell/folderpage.h"
#include "shell/storeopen.h"
#include "store/storedamage.h"

namespace corvana {
namespace {

// A path given on the command line, made absolute against the current directory (the settings
// keep it for the next start, which may run elsewhere).
std::string AbsolutePath(const std::string& path) {
  // An empty path stays empty, so "no file given" does not turn into the current directory. If the
  // current directory cannot be read, the typed path is returned unchanged.
  if (path.empty() || path[0] == '/') return path;
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  // The normal form is made from the text alone, without resolving links: "../mail/Inbox.dbx"
  // typed in /data/work becomes "/data/mail/Inbox.dbx".
  return ec ? path : p.lexically_normal().string();
}

// The file of that name in the folder, found without regard to case ("" when none).
std::string FindFileIgnoringCase(const std::string& folder, const std::string& name) {
  // The name is appended without a separator, so a folder that is not empty has to end with '/',
  // as the result of ExtractFilePath does. An empty folder means the current directory.
  std::string dir = folder.empty() ? std::string("./") : folder;
  // The exact spelling is tried first because a case-sensitive file system can hold several
  // spellings side by side, and readdir returns them in no particular order.
  if (FileExists(dir + name)) return dir + name;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return {};
  std::string found;
  while (dirent* e = ::readdir(d)) {
    if (SameTextFolded(e->d_name, name) && FileExists(dir + e->d_name)) {
      found = dir + e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

// A folder typed by the user, as an absolute path ending with '/': relative to the current
// directory, otherwise exactly as typed ('\' is an ordinary character of a name here).
std::string AbsoluteFolder(const std::string& dir) {
  std::string out = dir;
  if (out.empty() || out[0] != '/') {
    std::error_code ec;
    std::string cwd = std::filesystem::current_path(ec).string();
    // In the root directory the current path already ends with '/', so "out" becomes "/out/" and
    // not "//out/"; typed in /data it becomes "/data/out/".
    if (!ec && !cwd.empty()) out = (cwd.back() == '/' ? cwd : cwd + "/") + out;
  }
  if (out.back() != '/') out += '/';
  return out;
}

// Moves a damaged file aside, never over another file; "" when it could not be moved.
std::string KeepAside(const std::string& file) { return MoveAside(file, ".damaged"); }

}  // namespace

std::string FolderListQuestion(const std::string& fileName) {
  return std::string(kFolderListQuestionStart) +
         "\r\n\r\nDo you want to open this file instead of " + fileName + " ?";
}

std::string Pop3UidlRefusal(const std::string& fileName) {
  return "This file cannot be open !\r\n\r\n" + fileName +
         " is a POP3uidl \".dbx\" file that cannot be open by this program.";
}

std::string CouldNotOpenText(const std::string& fileName, const std::string& firstError) {
  return "Could not open " + fileName + "\r\n\r\n" + "Reported error:" + "  \"" + firstError + "\"";
}

std::string CorruptedContactsQuestion(const std::string& fileName) {
  return std::string(kCorruptedContactsQuestion) + "\r\n\r\n" + fileName;
}

// The folder tree, linked to the folder source: rebuilt whenever the source changes; the
// views are told.
class TMainCore::TreeLink : public ILinkedTreeView {
public:
  // Both references are kept for the life of the link, so the core and the tree have to outlive
  // it.
  TreeLink(TMainCore& core, TFolderTree& tree) : FCore(core), FTree(tree) {}
  void Rebuild() override {
    TFolderSource* source = FolderSource();
    // A missing or closed source is passed on as null, and the observers are told in that case
    // too, so that the views do not go on showing the folders of a source that was closed.
    FTree.Rebuild(source && source->Active() ? source->Folders() : nullptr);
    FCore.Notify([](ICoreObserver& o) { o.TreeChanged(); });
  }

private:
  TMainCore& FCore;
  TFolderTree& FTree;
};

TMainCore::TMainCore(IJobSink& host, const TCommandLine& commandLine, TMainCoreConfig config)
    : FHost(host), FCommandLine(commandLine), FConfig(std::move(config)) {
  if (!FConfig.DataFolder.empty() && FConfig.DataFolder.back() != '/') FConfig.DataFolder += '/';
  FIdentities = std::make_unique<TIdentities>();
  FFolderSource = std::make_unique<TFolderSource>(FIdentities.get());
  FTreeLink = std::make_unique<TreeLink>(*this, FTree);
  FTreeLink->SetFolderSource(FFolderSource.get());
  FGrid.SetIdentities(FIdentities.get());
  FGrid.OnChanged = [this] { Notify([](ICoreObserver& o) { o.MessageListChanged(); }); };
  // "Use Contact Names": the "To" and "From" cells show the contacts' names.
  FGrid.OnSetCellText = [this](TOutlookColumn column, const TCustomMessageRec& message,
                               std::string& text) {
    if (column == ocFolder) {
      // The folder of the message, in a view of several folders.
      auto folder = FMessageFolders.find(&message);
      if (folder != FMessageFolders.end()) text = folder->second;
      return;
    }
    if (FSettings.ShowDisplayNames) ContactNamesText(FAddressBook, column, text);
  };
  FProfileSets = std::make_unique<TProfileSets>(
      ProfileSetsFileName(FConfig.DataFolder, FConfig.ProgramPath), &FProfiles);
  // A read-only data folder was told at the start: nothing is saved then, and nothing more said.
  FProfileSets->OnWriteFailed = [this](const std::string& text) {
    if (!FReadOnlyMode) FHost.Notice(text);
  };
  if (FConfig.PostToOwner) FJobSink = std::make_unique<TMarshalSink>(FHost, FConfig.PostToOwner);
  FRunner = std::make_unique<TJobRunner>(FConfig.PostToOwner);
}

// The runner goes first because a job's work and its completion refer to members of this object,
// which must still exist while a job is being stopped.
TMainCore::~TMainCore() {
  // A job still running is stopped and waited for; its result is not applied.
  FRunner.reset();
  // The current message points to a record held by one of the sources, so it is let go before the
  // sources are cleared. The grid's callback is removed first as well, so that clearing the
  // sources cannot reach the observers from a half-destroyed core.
  FCurrentMessage.Clear();
  FGrid.OnChanged = nullptr;
  FSources.Clear();
}

std::string TMainCore::SettingsFile() const {
  return SettingsFileName(FConfig.ProgramPath, FConfig.DataFolder);
}
std::string TMainCore::ProfilesFile() const { return FConfig.DataFolder + kProfilesFileName; }
std::string TMainCore::AddressBookFile() const { return FConfig.DataFolder + kAddressBookFile; }

// ---- start-up ---------------------------------------------------------------------------------

void TMainCore::RegisterDbxAssociation() {
  // Windowed starts only, never an unattended run: retires what an installed entry replaces,
  // keeps a registration the user made, or tells the window to offer one.
  if (FConfig.RegisterAssociation && !FCommandLine.Archive)
    FAssociation = CheckDbxAssociation(FConfig.ProgramPath);
}

void TMainCore::CheckProgramFolderWritable() {
  // The result governs the whole run. In read-only mode damaged files are not moved aside at
  // start, and Close saves no contacts, settings or profiles.
  FReadOnlyMode = !CheckFolderWritable(FConfig.DataFolder);
  if (FReadOnlyMode) FHost.Notice(kReadOnlyWarning);
}

void TMainCore::Start() {
  FStarted = false;
  CheckProgramFolderWritable();
  LoadProfilesStep();
  RegisterDbxAssociation();
  FProfileSets->LoadProfileSets();
  LoadAddressBook();

  FTreeLink->SetFolderSource(nullptr);
  FFolderSource.reset();
  FGrid.SetIdentities(nullptr);
  FIdentities = std::make_unique<TIdentities>(FConfig.Identities);
  FGrid.SetIdentities(FIdentities.get());
  FFolderSource = std::make_unique<TFolderSource>(FIdentities.get());
  FTreeLink->SetFolderSource(FFolderSource.get());

  TSettingsLoadContext context;
  context.Identities = FIdentities.get();
  context.ProfileSets = FProfileSets->Sets();
  if (FConfig.DesktopWidth > 0 && FConfig.DesktopHeight > 0) {
    context.DesktopWidth = FConfig.DesktopWidth;
    context.DesktopHeight = FConfig.DesktopHeight;
  }
  LoadSettings(SettingsFile(), FSettings, context);
  ApplySettings();
  // The column layouts the user made; each change made later is kept for the close.
  std::map<std::string, std::vector<TGridColumn>> layouts;
  for (const auto& [kind, text] : FSettings.ColumnLayouts) layouts[kind] = ReadColumnLayout(text);
  FGrid.SetSavedLayouts(std::move(layouts));
  FGrid.OnLayoutChanged = [this](const std::string& kind, const std::vector<TGridColumn>& layout) {
    FSettings.ColumnLayouts[kind] = FormatColumnLayout(layout);
  };

  FAddressBook.Reindex();
  if (FCommandLine.Minimized) {
    FSettings.MinimizeToTray = true;
    FSettings.WindowState = 1;
  }
  try {
    ApplyCommandLine();
  } catch (const ECommandLineError& e) {
    FHost.Notice(e.what());
    throw;
  }
  if (!AnySourceActive() && !FFolderSource->Active() && !FCommandLine.MessageFile &&
      !FCommandLine.FolderList && !FCommandLine.Identity) {
    try {
      OpenInitialStore();
    } catch (const std::exception&) {
      // The program starts with nothing open.
    }
  }
  FStarted = true;
}

void TMainCore::LoadProfilesStep() {
  FProfiles.Clear();
  FProfiles.SetDataFolder(FConfig.DataFolder);
  FRootGroup = CreateRootGroup(FProfiles);
  const std::string file = ProfilesFile();
  for (const std::string& e :
       LoadProfilesWithBackup(FRootGroup->SubProfiles(), file, !FReadOnlyMode))
    FHost.Notice("Warning: " + e);
  // Damaged files were moved aside: with neither file left this is a first start.
  const bool firstStart = !FileExists(file) && !FileExists(BackupFileName(file));
  if (firstStart && FRootGroup->SubProfiles().Empty()) AddFirstStartProfiles();
  AssignAutomaticIDs(FProfiles);
  ApplyRootOverride();
}

// A first start: the ready profiles, the rest of their options at the defaults. They are saved
// with the other profiles at close.
void TMainCore::AddFirstStartProfiles() {
  struct Ready {
    const char* Name;
    uint8_t SaveType;
    const char* Pattern;  // directory layout followed by the file naming
  };
  static const Ready kReady[] = {
      // The folder tree is kept: a folder's mail lands below its parent's.
      {"Mail files", stMailWithAttachments, "%Folder path\\%Received - %Subject"},
      {"Web pages", stWebPreferredWithAttachments, "%Folder path\\%Received - %Subject"},
      {"Attachments only", stAttachmentsOnly, "%Folder path\\%Extension\\%Subject"},
      {"Store copies", stStoreFileCopy, "Store copies\\"},
      // For other mail programs: the folder tree as mbox files or Maildirs (no pattern).
      {"Mailbox files (mbox)", stMbox, ""},
      {"Maildir folders", stMaildir, ""},
  };
  TQVProfileList& list = FRootGroup->SubProfiles();
  for (const Ready& r : kReady) {
    TQVProfile* p = list.AddNew();
    p->SetName(r.Name);
    p->SetSaveType(r.SaveType);
    p->SetSavingPattern(r.Pattern);
  }
}

// "-root DIR": every profile of this run archives under DIR; the saved profiles keep their own
// roots (RestoreRootOverride puts them back before the profiles are written).
void TMainCore::ApplyRootOverride() {
  FOriginalRoots.clear();
  if (!FCommandLine.Root) return;
  const std::string& dir = *FCommandLine.Root;
  if (dir.empty()) throw ECommandLineError("The key -root needs a value (DIR)");
  const std::string root = AbsoluteFolder(dir);
  std::vector<TQVProfileList*> lists{&FProfiles};
  while (!lists.empty()) {
    TQVProfileList* list = lists.back();
    lists.pop_back();
    for (int i = 0; i < list->Count(); ++i) {
      TQVProfile* p = list->Items(i);
      FOriginalRoots.emplace_back(p, p->RootPath());
      p->SetRootPath(root);
      lists.push_back(&p->SubProfiles());
    }
  }
}

// Emptying the list at the end makes a second call do nothing.
void TMainCore::RestoreRootOverride() {
  for (auto& [profile, root] : FOriginalRoots) profile->SetRootPath(root);
  FOriginalRoots.clear();
}

void TMainCore::LoadAddressBook() {
  const std::string file = AddressBookFile();
  if (!FileExists(file)) return;
  try {
    FAddressBook.LoadFromFile(file);
  } catch (const Exception& e) {
    TMsgDlgBtn answer;
    try {
      answer =
          FHost.Ask({TQuestionKind::qkClearCorruptedContacts, CorruptedContactsQuestion(file)});
    } catch (const EHostCannotAsk&) {
      // Nobody to ask: the damaged file is kept aside (the contacts written at close must not
      // replace it) and the run goes on with the contacts read before the damage.
      const std::string aside = FReadOnlyMode ? std::string() : KeepAside(file);
      const std::string count = std::to_string(FAddressBook.Count()) +
                                (FAddressBook.Count() == 1 ? " contact" : " contacts");
      FHost.Notice(
          "Warning: the contact file \"" + file + "\" is damaged (" + e.what() + "); " +
          (aside.empty() ? std::string("it is left as it is") : "it is kept as \"" + aside + "\"") +
          ". Going on with the " + count + " read before the damage.");
      return;
    }
    if (answer != mbYes) throw;
    std::remove(file.c_str());
  }
}

void TMainCore::ApplyCharset() {
  const int page = CharsetCodePage(FSettings.Charset);
  if (page == AnsiCodePage()) return;
  SetAnsiCodePage(page);
  FAddressBook.Reindex();
}

void TMainCore::ApplySettings() {
  ApplyCharset();
  FProfileSets->SetCurrentProfileSet(FSettings.CurrentProfileSet);
  FSettings.CurrentProfileSet = FProfileSets->CurrentProfileSet();
  FProfileSets->ViewFoldersDefaultProfiles = FSettings.ViewFoldersDefaultProfiles;
  FDiscussions.OnReloadMessageList = nullptr;
  FDiscussions.SetOrganizeInDiscussions(FSettings.OrganizeInDiscussions);
  FDiscussions.SetRecreateMissingMessages(FSettings.RecreateMissingMessages);
  FDiscussions.OnReloadMessageList = [this] { ReloadMessageList(); };
}

void TMainCore::ApplyCommandLine() {
  const TCommandLine& line = FCommandLine;
  // A registry named on the command line that cannot be read (missing, or a damaged hive) is
  // an error naming it, never a start that quietly has no identities.
  if (!line.RegistryFile.empty() && !FIdentities->Registry() && !FIdentities->LoadError().empty())
    throw ECommandLineError(FIdentities->LoadError());
  if (line.Identity) {
    const std::string& name = *line.Identity;
    FSettings.StartIdentity = FIdentities->IndexOfUsername(name);
    OpenInitialStore();
    if (FSettings.StartIdentity == -1)
      throw ECommandLineError("Identity \"" + name + "\" has not been found !");
  }
  if (line.ProfileSet) {
    const std::string& name = *line.ProfileSet;
    if (FProfileSets->IndexOfSet(name) < 0)
      throw ECommandLineError("Profile set \"" + name + "\" has not been found !");
    FProfileSets->SetCurrentProfileSet(name);
    FSettings.CurrentProfileSet = FProfileSets->CurrentProfileSet();
  }
  if (line.FolderList && !line.Identity) {
    // Store files are found without regard to the letter case of their names.
    const std::string path = FindStoreFile(*line.FolderList);
    if (!FileExists(path))
      throw ECommandLineError("Folder file \"" + path + "\" has not been found !");
    FSettings.StartIdentity = -1;
    FSettings.StartFolderFile = AbsolutePath(path);
    OpenGivenStore(FSettings.StartFolderFile, [this] { OpenInitialStore(); });
  }
  if (line.MessageFile) {
    const std::string& arg = *line.MessageFile;
    if (line.FolderList || line.Identity) {
      OpenInitialStore();
      SelectFolderByName(arg);
    } else {
      if (!FileExists(FindStoreFile(arg)))
        throw ECommandLineError("Message file \"" + arg + "\" has not been found !");
      FSettings.StartIdentity = -1;
      FSettings.StartFolderFile = "none";
      FSettings.StartMessageFile = AbsolutePath(FindStoreFile(arg));
      OpenGivenStore(FSettings.StartMessageFile, [this] { OpenInitialStore(); });
    }
  }
  BareFileStep();
  ArchiveKeysStep();
}

// "-mf" with a folder list: the first node in tree order whose folder name or store file name
// is the argument (case ignored) becomes the selection.
void TMainCore::SelectFolderByName(const std::string& name) {
  // The old selection is dropped before the search, so when nothing matches the error leaves no
  // folder selected that a later step could archive by mistake.
  FTree.ClearSelection();
  TFolderNode* found = nullptr;
  for (TFolderNode* node : FTree.Nodes()) {
    const TCustomFolderRec* f = node->Folder();
    if (!f) continue;
    // Names in the records are store text in the ANSI code page while the argument is UTF-8, so
    // the record's side is converted before the comparison.
    if (SameTextFolded(AnsiToUtf8(f->Data.Name), name) ||
        SameTextFolded(AnsiToUtf8(f->Data.FileName), name)) {
      found = node;
      break;
    }
  }
  if (!found) throw ECommandLineError("Message file \"" + name + "\" has not been found !");
  SelectFolder(found);
}

// A bare file path (TCommandLine::BarePath). One that names no file is ignored, except when an
// archive run was asked for: that run must not archive something else.
void TMainCore::BareFileStep() {
  std::string path = FindStoreFile(FCommandLine.BarePath);
  if (path.empty()) return;
  if (!FileExists(path)) {
    if (FCommandLine.Archive)
      throw ECommandLineError("Message file \"" + path + "\" has not been found !");
    return;
  }
  path = AbsolutePath(path);
  FSettings.StartIdentity = -1;
  FSettings.StartFolderFile = "none";
  FSettings.StartMessageFile = path;
  OpenGivenStore(path, [this, path] {
    OpenFileWithConfirmation(path);
    // A folder list given as the path is open as one (its folders in the tree); only a path
    // that opened nothing is tried again as a store of messages.
    if (!AnySourceActive() && !FFolderSource->Active()) OpenMessageFile(path);
  });
}

void TMainCore::OpenGivenStore(const std::string& path, const std::function<void()>& open) {
  if (FHeadless || FCommandLine.Archive) {
    open();
    return;
  }
  try {
    open();
  } catch (const ECommandLineError&) {
    throw;
  } catch (const EDBXOpenCancelled&) {
    throw;
  } catch (const Exception& e) {
    FStartFailedStore = path;
    FStartFailure = e.what();
  }
}

void TMainCore::ArchiveKeysStep() {
  FArchiveOnStart = FCommandLine.Archive;
  if (FCommandLine.ExitWhenDone) FExitWhenDone = true;
  if (FArchiveOnStart && FCommandLine.Profile && !FCommandLine.DefaultProfiles) {
    const std::string& name = *FCommandLine.Profile;
    TQVProfile* profile = FindProfileByName(FProfiles, name, true);
    if (!profile) throw ECommandLineError("Profile \"" + name + "\" has not been found !");
    if (!profile->IsArchivingProfile())
      throw ECommandLineError("Profile \"" + name + "\" is a non archiving profile !");
    FCurrentProfile = profile;
  }
}

// Has to be called while the profile is being removed, because new jobs are handed the current
// profile as a pointer. The tree is announced as changed even when another profile goes.
void TMainCore::ProfileRemoving(const TQVProfile* profile) {
  if (profile && FCurrentProfile == profile) FCurrentProfile = nullptr;
  Notify([](ICoreObserver& o) { o.TreeChanged(); });
}

void TMainCore::OpenInitialStore() {
  if (FSettings.StartIdentity >= 0 && FSettings.StartIdentity < FIdentities->Count()) {
    SelectIdentity(FSettings.StartIdentity);
  } else if (FileExists(FSettings.StartFolderFile)) {
    OpenStoreFile(FSettings.StartFolderFile);
  } else if (FileExists(FSettings.StartMessageFile)) {
    OpenStoreFile(FSettings.StartMessageFile);
  }
}

// The blocking form for a caller that can wait. One that has to stay responsive calls
// BeginArchiveOnStart, lets the job finish and then calls EndArchiveOnStart.
TArchiveResult TMainCore::ArchiveOnStart() {
  TArchiveResult notStarted;
  if (!BeginArchiveOnStart(notStarted)) return notStarted;
  WaitForJob();
  return EndArchiveOnStart();
}

bool TMainCore::BeginArchiveOnStart(TArchiveResult& notStarted) {
  notStarted = TArchiveResult{};
  FRunRoot.clear();
  const bool withSubfolders = FCommandLine.WithSubfolders;
  if (FTreeVisible && !withSubfolders) {
    bool any = false;
    for (TFolderNode* node : FTree.Selection())
      if (!FolderStoreFile(*node).empty()) any = true;
    if (!any) {
      const TFolderNode* node = FTree.Selected();
      const std::string selected =
          node && node->Folder() ? AnsiToUtf8(node->Folder()->Data.Name) : std::string();
      notStarted.Message =
          "Nothing was selected to archive" +
          (selected.empty() ? std::string()
                            : " (\"" + selected + "\" holds no messages of its own)") +
          ": add -asf to archive every folder, or -mf NAME to archive one folder";
      return false;
    }
  }
  // The root the run archives under is the one of the profiles it uses: the remembered root
  // stays remembered only when this run used none.
  const std::string remembered = FSettings.LastRootPath;
  FSettings.LastRootPath.clear();
  const TArchiveOptions options = TArchiveRun::ArchiveOnStartOptions(
      FCommandLine.DefaultProfiles, FCommandLine.Profile.has_value(), FTreeVisible);
  {
    const TArchiveJobInput in = JobInput();
    if (in.FolderListFile.empty() && in.StoreFile.empty()) {
      FSettings.LastRootPath = remembered;
      return false;  // nothing is open: nothing to archive
    }
  }
  if (!StartArchive(withSubfolders, options)) {
    FSettings.LastRootPath = remembered;
    notStarted.Started = true;
    notStarted.Failed = true;
    notStarted.Message = "Another operation is running";
    return false;
  }
  FOnStartRemembered = remembered;
  FOnStartRunning = true;
  return true;
}

// Valid only after the job's completion has run, since FinishJob fills both the result and the
// last root. With "/old" remembered, a run that used "/new/" leaves "/new/" in both fields; a run
// that used no root leaves FRunRoot empty and restores "/old".
TArchiveResult TMainCore::EndArchiveOnStart() {
  FOnStartRunning = false;
  TArchiveResult result = FLastResult;
  FRunRoot = FSettings.LastRootPath;
  if (FRunRoot.empty()) FSettings.LastRootPath = FOnStartRemembered;
  FOnStartRemembered.clear();
  return result;
}

// ---- close ------------------------------------------------------------------------------------

void TMainCore::Close() {
  // Each part has its own handler, so a failing step does not keep the later parts from running;
  // the texts are collected in FCloseErrors. The closing flag also keeps UpdateFileStatus from
  // looking at the sources while they go away.
  FClosing = true;
  // After a start that broke off, memory holds only part of the data, and saving it would replace
  // complete files.
  const bool save = FStarted && !FReadOnlyMode;
  try {
    EmptyTempFolder();
  } catch (const std::exception& e) {
    FCloseErrors.push_back(e.what());
  }
  try {
    if (save) FAddressBook.SaveToFile(AddressBookFile());
    if (save) {
      FSettings.OrganizeInDiscussions = FDiscussions.OrganizeInDiscussions();
      FSettings.RecreateMissingMessages = FDiscussions.RecreateMissingMessages();
      FSettings.ViewFoldersDefaultProfiles = FProfileSets->ViewFoldersDefaultProfiles;
      FSettings.CurrentProfileSet = FProfileSets->CurrentProfileSet();
      TSettingsSaveState state;
      state.IdentityIndex = FIdentityIndex;
      state.IdentityText = IdentityText();
      state.FolderSourceFile = FFolderSource->FileName();
      // The names of the open sources are written down before FSources is cleared in the next
      // part; they are what a later start can open again.
      for (int i = 0; i < FSources.Count(); ++i)
        state.MessageSourceFiles.push_back(FSources.Source(i)->FileName());
      state.FolderTreeVisible = FTreeVisible;
      SaveSettings(SettingsFile(), FSettings, state);
    }
  } catch (const std::exception& e) {
    FCloseErrors.push_back(e.what());
  }
  try {
    ClearCurrentMessage();
    FSources.Clear();
  } catch (const std::exception& e) {
    FCloseErrors.push_back(e.what());
  }
  try {
    // The typed root has to be taken off first, or the saved profiles would keep the root that was
    // meant for this run only.
    RestoreRootOverride();
    if (save && FRootGroup) SaveProfiles(FRootGroup->SubProfiles(), ProfilesFile());
  } catch (const std::exception& e) {
    FCloseErrors.push_back(e.what());
  }
}

// ---- opening stores ---------------------------------------------------------------------------

void TMainCore::OpenStoreFile(const std::string& fileName) {
  TDBXFileType kind = GetDBXFileType(fileName);
  switch (kind) {
    case dftFolders:
    case dftMSNFolders: {
      const std::string folder = ExtractFilePath(fileName);
      for (int i = 0; i < FIdentities->Count(); ++i) {
        if (SameTextAscii(FIdentities->StoreRootOf(FIdentities->Id(i)), folder)) {
          SelectIdentity(i);
          return;
        }
      }
      ClearCurrentMessage();
      // A folder list of no identity: the grid's column layouts are no identity's either.
      FGrid.SetIdentity(-1);
      FFolderSource->SetFileName(fileName);
      if (!FFolderSource->Active()) FFolderSource->Open();
      FTreeVisible = true;
      if (!FTree.Empty()) {
        FTree.ClearSelection();
        SelectFolder(FTree.TopLevel().front().get());
      }
      break;
    }
    case dftPop3Uidl: throw EDBXCannotOpen(Pop3UidlRefusal(fileName));
    default:
      OpenMessageFile(fileName);
      FTreeVisible = false;
      UpdateArchiveButtons();
      break;
  }
  FIdentityIndex = -1;
  ShowStartPage();
}

bool TMainCore::OpenFileWithConfirmation(const std::string& fileName) {
  if (!FileExists(fileName)) return false;
  try {
    const std::string name = ExtractFileName(fileName);
    std::string list;
    if (!SameTextAscii(name, "folders.dbx"))
      list = FindFileIgnoringCase(ExtractFilePath(fileName), "folders.dbx");
    if (!list.empty() &&
        FHost.Ask({TQuestionKind::qkOpenFolderListInstead, FolderListQuestion(fileName)}) == mbYes)
      OpenStoreFile(list);
    else OpenStoreFile(fileName);
  } catch (const std::exception& e) {
    throw EOpenFileError(CouldNotOpenText(fileName, e.what()));
  }
  return true;
}

void TMainCore::OpenMessageFile(const std::string& fileName) {
  if (!FileExists(fileName)) throw Exception(kFileDoesNotExist);
  ClearCurrentMessage();
  // A store opened by name belongs to no identity: its columns are the defaults of its kind.
  FGrid.SetIdentity(-1);
  FSources.Clear();
  auto source = std::make_unique<TMessageSource>();
  source->SetFileName(fileName);
  source->SetOnFilterRecord(FilterHook());
  OpenWithProgress(FHost, *source);
  FSources.Add(std::move(source));
  UpdateFileStatus();
}

TMessageSource* TMainCore::AddMessageSource(const std::string& fileName) {
  // Null also answers an empty name, as a folder without a store gives it, and ends the loop in
  // FolderSelectionChanged.
  if (!FileExists(fileName)) return nullptr;
  auto source = std::make_unique<TMessageSource>();
  source->SetFileName(fileName);
  source->SetOnFilterRecord(FilterHook());
  // With windows, the store's records are read by a job (FolderSelectionChanged starts it);
  // meanwhile the source is in the set, closed, and the grid shows what is known.
  if (!FConfig.PostToOwner) OpenWithProgress(FHost, *source);
  TMessageSource* added = FSources.Add(std::move(source));
  // The set owns the source; the pending list holds plain pointers to it, which is why
  // FolderSelectionChanged empties that list before it deletes sources.
  if (FConfig.PostToOwner) FPendingOpen.push_back(added);
  return added;
}

void TMainCore::StartOpenPending() {
  if (FPendingOpen.empty()) return;
  auto job = std::make_shared<TStoreOpenJob>();
  std::vector<TMessageSource*> sources = std::move(FPendingOpen);
  FPendingOpen.clear();
  for (TMessageSource* s : sources) job->Files.push_back(s->FileName());
  job->Filter = FilterHook();
  // Into an empty list, the job threads the stores' messages too (off this thread).
  job->Thread =
      FDiscussions.OrganizeInDiscussions() && FSources.Merged().Empty() && !FSources.OnMergeFilter;
  job->RecreateMissing = FDiscussions.RecreateMissingMessages();
  job->SubjectHandler = GroupBySubject;
  const uint64_t generation = ++FOpenGeneration;
  FHost.Cancel().Reset();
  FOpening = true;
  const bool started = FRunner->Start(
      "Opening stores", [job](IJobSink& s) { job->Run(s); }, JobSink(),
      [this, job, sources, generation] {
        if (generation != FOpenGeneration) return;  // another selection replaced these sources
        FOpening = false;
        std::string errors = job->Adopt(sources, FSources);
        // The first store that is there but did not open may go to recovery at once: the
        // others' errors stay a notice.
        const auto failures = job->Failures();
        if (!failures.empty() && FObserver && FileExists(failures[0].first) &&
            FObserver->StoreNotOpened(failures[0].first, failures[0].second)) {
          errors.clear();
          for (size_t i = 1; i < failures.size(); ++i) AddParagraph(errors, failures[i].second);
        }
        std::exception_ptr failure;
        FSources.BeginUpdate();
        FGrid.BeginPaintLock();
        try {
          // The job's threaded list when the set can take it as it is; else as always.
          bool threaded = false;
          if (FDiscussions.OrganizeInDiscussions() &&
              FDiscussions.RecreateMissingMessages() == job->RecreateMissing)
            threaded = job->HandOver(sources, FSources);
          else job->DropThreaded();
          if (!threaded) {
            FSources.MergeOpened();
            FSources.Sort(skReceivedTime, true);
            FDiscussions.ThreadMessages(FSources);
          }
          ShowNewestFirst();
        } catch (...) {
          failure = std::current_exception();
        }
        FinishGridUpdate(failure, nullptr);
        UpdateFileStatus();
        SelectGridRow(1);
        if (failure) {
          try {
            std::rethrow_exception(failure);
          } catch (const std::exception& e) {
            AddParagraph(errors, e.what());
          }
        }
        UpdateArchiveButtons();
        if (!errors.empty()) FHost.Notice(errors);
        Notify([](ICoreObserver& o) { o.JobFinished(); });
        // "Archive" asked for while the store opened runs now.
        if (FArchiveAfterOpen) {
          auto [withSubfolders, options] = *FArchiveAfterOpen;
          FArchiveAfterOpen.reset();
          StartArchive(withSubfolders, options);
        }
      });
  if (!started) {
    // Another job holds the worker: the stores are read here.
    FOpening = false;
    for (TMessageSource* s : sources) {
      try {
        OpenWithProgress(FHost, *s);
      } catch (const std::exception& e) {
        FHost.Notice(e.what());
      }
    }
    FSources.MergeOpened();
    FSources.Sort(skReceivedTime, true);
    ShowNewestFirst();
    FDiscussions.ThreadMessages(FSources);
  }
}

void TMainCore::StopOpening() {
  if (!FOpening) return;
  // The open of the last selection is of no use any more: it stops at its next records and
  // its result is dropped.
  ++FOpenGeneration;
  FOpening = false;
  // The order counts: the request stops the worker, the wait makes sure that it has stopped, and
  // only then is the token cleared. Clearing it earlier could let the old open run on to its end.
  FHost.Cancel().Request();
  FRunner->Wait();
  FHost.Cancel().Reset();
}

void TMainCore::SelectIdentity(int index) {
  if (index < 0 || index >= FIdentities->Count()) {
    if (FLastIdentityIndex != INT32_MAX) FIdentityIndex = FLastIdentityIndex;
    return;
  }
  // What is shown now, to come back to when the identity's folders cannot be loaded.
  const int previousIndex = FIdentityIndex;
  const int previousGridIdentity = FGrid.Identity();
  const std::string previousList = FFolderSource->FileName();
  const bool previousActive = FFolderSource->Active();
  const bool previousVisible = FTreeVisible;
  std::set<std::string> previousSelection;
  for (const TFolderNode* node : FTree.Selection())
    previousSelection.insert(FolderStoreFile(*node));
  FIdentityIndex = index;
  try {
    // The grid's column layouts are the identity's.
    FGrid.SetIdentity(index);
    LoadIdentityFolders(index);
    FLastIdentityIndex = index;
    FTreeVisible = true;
  } catch (...) {
    // The window stays as it was: the previous identity (or folder list) and its tree, the
    // previous columns, the chooser on the previous item.
    FIdentityIndex = previousIndex;
    FTreeVisible = previousVisible;
    try {
      FGrid.SetIdentity(previousGridIdentity);
      if (previousIndex >= 0 && previousIndex < FIdentities->Count())
        FFolderSource->SetIdentity(previousIndex);
      else FFolderSource->SetFileName(previousList);
      if (previousActive && !FFolderSource->Active() && !previousList.empty())
        FFolderSource->Open();
      else if (!previousActive && FFolderSource->Active()) FFolderSource->Close();
      // The folders shown before are the tree's selection again (the grid still shows them).
      for (TFolderNode* node : FTree.Nodes())
        if (node->Folder() && previousSelection.count(FolderStoreFile(*node)))
          FTree.Select(node, true);
    } catch (const std::exception&) {
      // The previous folder list is gone as well: no tree.
      FTreeVisible = false;
    }
    UpdateArchiveButtons();
    throw;
  }
}

void TMainCore::LoadIdentityFolders(int index) {
  ClearCurrentMessage();
  try {
    FFolderSource->SetIdentity(index);
    FTreeVisible = true;
    if (!FFolderSource->Active()) FFolderSource->Open();
  } catch (const std::exception& e) {
    // A store path that could not be expanded says which variable is missing.
    const std::vector<std::string>& missing = FIdentities->MissingVariables(index);
    // Without missing variables the original error goes on unchanged. With two of them the added
    // text reads "uses A, B, which are not set", which names the cause the plain open error hides.
    if (missing.empty()) throw;
    std::string names;
    for (const std::string& m : missing) names += (names.empty() ? "" : ", ") + m;
    throw Exception(std::string(e.what()) + " (the store folder of identity \"" +
                    FIdentities->Usernames().at(static_cast<size_t>(index)) + "\" uses " + names +
                    (missing.size() == 1 ? ", which is" : ", which are") +
                    " not set: set it in the environment or in the registry file)");
  }
  if (!FTree.Empty()) {
    FTree.ClearSelection();
    SelectFolder(FTree.TopLevel().front().get());
  }
}

std::vector<std::string> TMainCore::IdentityItems() const {
  std::vector<std::string> items;
  // The leading blank is part of the item. IdentityText puts the same blank in front, so its text
  // equals the entry in this list.
  for (const std::string& name : FIdentities->Usernames()) items.push_back(" " + name);
  return items;
}

std::string TMainCore::IdentityText() const {
  if (FIdentityIndex < 0 || FIdentityIndex >= FIdentities->Count()) return {};
  return " " + FIdentities->Usernames().at(static_cast<size_t>(FIdentityIndex));
}

// ---- folder selection and the message list ----------------------------------------------------

std::string TMainCore::FolderStoreFile(const TFolderNode& node) const {
  const TCustomFolderRec* folder = node.Folder();
  if (!folder) return {};
  return FolderStorePath(*folder, ExtractFilePath(FFolderSource->FileName()));
}

bool TMainCore::AnySourceActive() const {
  for (int i = 0; i < FSources.Count(); ++i)
    if (FSources.Source(i)->Active()) return true;
  return false;
}

bool TMainCore::SelectFolder(TFolderNode* node, bool addToSelection) {
  // False tells the caller that a run holds the tree and that the selection did not change.
  if (FTreeLocked) return false;
  ClearCurrentMessage();
  FTree.Select(node, addToSelection);
  FolderSelectionChanged();
  return true;
}

bool TMainCore::ToggleFolder(TFolderNode* node) {
  if (FTreeLocked || !node) return false;
  ClearCurrentMessage();
  // Deselect fails when the node was not selected, and then it is added. Taking away the last node
  // leaves an empty selection, for which FolderSelectionChanged keeps the open sources as they
  // are.
  if (!FTree.Deselect(node)) FTree.Select(node, true);
  FolderSelectionChanged();
  return true;
}

void TMainCore::ClearCurrentMessage() {
  // With no message shown nothing happens and nobody is notified, so callers can clear as often as
  // they need.
  if (!FCurrentMessage.Record()) return;
  FCurrentMessage.Clear();
  Notify([](ICoreObserver& o) { o.CurrentMessageChanged(); });
}

void TMainCore::FolderSelectionChanged() {
  const std::vector<TFolderNode*> selection = FTree.Selection();
  std::exception_ptr failure;
  if (!selection.empty()) {
    StopOpening();
    FPendingOpen.clear();
    FSources.BeginUpdate();
    // One repaint of the grid for the whole selection; its sort follows the stores'.
    FGrid.BeginPaintLock();
    try {
      FGrid.SetFollowStoreSort(true);
      ClearCurrentMessage();
      if (selection.size() < 2) {
        FSources.Clear();
      } else {
        std::vector<std::string> files;
        for (TFolderNode* node : selection) files.push_back(FolderStoreFile(*node));
        for (int i = FSources.Count() - 1; i >= 0; --i) {
          const std::string& f = FSources.Source(i)->FileName();
          bool keep = std::any_of(files.begin(), files.end(), [&](const std::string& s) {
            return !s.empty() && SameTextAscii(s, f);
          });
          if (!keep) FSources.Delete(i);
        }
      }
      FSources.OnMergeFilter = nullptr;
      bool stopped = false;
      for (TFolderNode* node : selection) {
        const std::string file = FolderStoreFile(*node);
        bool present = false;
        for (int i = 0; i < FSources.Count() && !file.empty(); ++i)
          if (SameTextAscii(FSources.Source(i)->FileName(), file)) present = true;
        if (present) {
          ClearCurrentMessage();
          FFileStatus = TFileStatus{};
          continue;
        }
        if (!AddMessageSource(file)) {
          stopped = true;
          break;
        }
      }
      if (!stopped) {
        FSources.Sort(skReceivedTime, true);
        ShowNewestFirst();
        FDiscussions.ThreadMessages(FSources);
      }
      StartOpenPending();
    } catch (...) {
      failure = std::current_exception();
    }
    FinishGridUpdate(failure, [this] { UpdateFileStatus(); });
    FFilterApplied = FFilter != nullptr;
    if (FSources.MessageCount() == 0) ShowStartPage();
    SelectGridRow(1);
  }
  UpdateArchiveButtons();
  if (failure) std::rethrow_exception(failure);
}

void TMainCore::SelectGridRow(int row) {
  TMailMessage& current = FCurrentMessage;
  // Row 1 on an empty list ends here as well and clears the message, so callers can ask for the
  // first row without checking for messages.
  if (row <= 0 || row > FSources.MessageCount()) {
    ClearCurrentMessage();
    return;
  }
  TCustomMessageRec* message = FSources.Merged().Message(row - 1);
  // Selecting the record already shown sends no notification.
  if (current.Record() != message) {
    current.SetRecord(message);
    Notify([](ICoreObserver& o) { o.CurrentMessageChanged(); });
  }
}

void TMainCore::ReloadMessageList() {
  ClearCurrentMessage();
  std::exception_ptr failure;
  FSources.BeginUpdate();
  FGrid.BeginPaintLock();
  try {
    FSources.CloseAll();
    try {
      FSources.OpenAll();
    } catch (...) {
      // An error in opening is kept while the list is rebuilt all the same, so the sources that
      // did open appear. A later error does not replace it.
      failure = std::current_exception();
    }
    FSources.Reload();
    FDiscussions.ThreadMessages(FSources);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  FinishGridUpdate(failure, nullptr);
  FFilterApplied = FFilter != nullptr;
  SelectGridRow(1);
  if (failure) std::rethrow_exception(failure);
}

// The end of a change of the message list made inside BeginUpdate of the set and a paint lock
// of the grid: the grid reads its columns, the set tells its grids, every thread is shown
// expanded and the grid is repainted once. Runs to its end whatever fails; the first error is
// kept in failure.
void TMainCore::NoteMessageFolders() {
  FMessageFolders.clear();
  int active = 0;
  for (int i = 0; i < FSources.Count(); ++i)
    if (FSources.Source(i)->Active()) ++active;
  if (active < 2) return;
  std::map<std::string, std::string> names;  // store file -> folder name
  for (TFolderNode* node : FTree.Nodes())
    if (node->Folder()) names.emplace(FolderStoreFile(*node), node->Folder()->Data.Name);
  for (int i = 0; i < FSources.Count(); ++i) {
    TMessageSource* s = FSources.Source(i);
    if (!s->Active() || !s->Parser()) continue;
    auto named = names.find(s->FileName());
    std::string name = named != names.end() ? named->second : ExtractFileName(s->FileName());
    for (TDBXRecord* r : s->Parser()->Messages())
      FMessageFolders[static_cast<const TCustomMessageRec*>(r)] = name;
  }
}

void TMainCore::ShowNewestFirst() {
  // The rows of a new selection are newest first: the header's mark says so (a first click on
  // "Received" then shows the oldest first), and the grid no longer takes the store's sort.
  FGrid.MarkSort(ocReceived, false);
}

void TMainCore::FinishGridUpdate(std::exception_ptr& failure,
                                 const std::function<void()>& beforeRefresh) {
  auto step = [&failure](const std::function<void()>& f) {
    try {
      if (f) f();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  };
  step([this] { NoteMessageFolders(); });
  step([this] { FGrid.LoadColumns(); });
  step(beforeRefresh);
  step([this] { FSources.EndUpdate(); });
  step([this] { FGrid.ExpandAll(); });
  FGrid.EndPaintLock();
}

bool TMainCore::IsStoreInUse(bool* changedOnDisk) {
  bool inUse = false;
  for (int i = 0; i < FSources.Count(); ++i) {
    TMessageSource* s = FSources.Source(i);
    if (!s->Active()) continue;
    try {
      s->RefreshHeader();
      FChangedOnDisk.erase(s->FileName());
      if (s->NowOpen()) inUse = true;
    } catch (const std::exception& e) {
      // The file is no longer what was read (it shrank, or is being rewritten): told once, then
      // the status says so at every check until the store is read again.
      if (changedOnDisk) *changedOnDisk = true;
      if (FChangedOnDisk.insert(s->FileName()).second)
        FHost.Notice(ExtractFileName(s->FileName()) + " changed on disk since it was read (" +
                     e.what() + ").\r\n\"Refresh Folder\" reads it again.");
    }
  }
  return inUse;
}

TFileStatus TMainCore::UpdateFileStatus() {
  if (FClosing) return FFileStatus;
  int active = 0;
  TMessageSource* only = nullptr;
  for (int i = 0; i < FSources.Count(); ++i)
    if (FSources.Source(i)->Active()) {
      ++active;
      only = FSources.Source(i);
    }
  TFileStatus status;  // "-": nothing open
  if (active > 0) {
    const int n = FSources.MessageCount();
    bool changedOnDisk = false;
    const bool inUse = IsStoreInUse(&changedOnDisk);
    std::string suffix = changedOnDisk ? " (file changed) - " : inUse ? " (in use) - " : " - ";
    suffix +=
        n == 0 ? std::string("no message") : std::to_string(n) + " message" + (n >= 2 ? "s" : "");
    std::string prefix =
        active == 1 ? ExtractFileName(only->FileName()) : std::to_string(active) + " Folders Open";
    status = TFileStatus{prefix + suffix, inUse};
  }
  const bool changed = status.Text != FFileStatus.Text || status.InUse != FFileStatus.InUse;
  FFileStatus = status;
  if (changed) Notify([](ICoreObserver& o) { o.StatusChanged(); });
  return FFileStatus;
}

void TMainCore::UpdateArchiveButtons() {
  FArchiveEnabled = AnySourceActive();
  const TFolderNode* node = FTree.Selected();
  FArchiveAllEnabled = FTreeVisible && node && node->Folder() && node->Folder()->InState(3);
}

void TMainCore::ShowStartPage() {
  const std::string page = FConfig.DataFolder + kStartPage;
  Notify([&](ICoreObserver& o) { o.ShowPage(page); });
}

}  // namespace corvana

// ---- the View menu ------------------------------------------------------------------------

namespace corvana {
namespace {

// A profile's root as the run writes below it, with a trailing '/' ("" when it has none).
std::string RootFolderOf(const std::string& root) {
  // An empty root is returned as it is, so callers can tell "no root" from a folder.
  if (root.empty()) return {};
  return FsWithSlash(FileSystemRootPath(root));
}

}  // namespace

std::vector<std::string> TMainCore::ArchiveFolderRoots() const {
  std::vector<std::string> roots;
  for (const TArchiveRootEntry& e : ArchiveRootsOf(FProfiles)) {
    const std::string root = RootFolderOf(e.RootPath);
    if (!root.empty() && FolderExists(root)) roots.push_back(root);
  }
  std::sort(roots.begin(), roots.end());
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  return roots;
}

// Outside the menu the page of the last run's root is meant. From the menu it is the current
// profile's, or the root group's when there is no current profile. A current profile without a
// root gives no page; the group is not tried then.
std::string TMainCore::ArchivePage(bool fromMenu) const {
  std::string root;
  if (!fromMenu) {
    root = FSettings.LastRootPath;
  } else if (const TQVProfile* p = CurrentProfile()) {
    root = p->RootPath();
  } else if (const TQVProfile* group = FindProfileByName(FProfiles, kRootGroupName, false)) {
    root = group->RootPath();
  }
  root = RootFolderOf(root);
  if (root.empty()) return {};
  const std::string page = root + kArchiveIndexPage;
  return TArchiveWriter::EntryKind(page) == ekRegular ? page : std::string();
}

std::string TMainCore::ShowLastErrors() {
  if (FArchiveErrors.empty()) return {};
  const std::string file = WriteTempPage(ErrorReportPage(FArchiveErrors, FHeadless), "errors");
  Notify([&](ICoreObserver& o) { o.ShowPage(file); });
  return file;
}

// The reference leads to a member that is worked out anew on each call, so a caller who keeps the
// text has to copy it, as WriteIdentityFolderPage does.
const std::string& TMainCore::IdentityFolder() const {
  FIdentityFolder.clear();
  if (FFolderSource && FFolderSource->Active() && !FFolderSource->FileName().empty())
    FIdentityFolder = FsWithSlash(ExtractFilePath(FFolderSource->FileName()));
  return FIdentityFolder;
}

std::string TMainCore::WriteIdentityFolderPage() {
  const std::string folder = IdentityFolder();
  if (folder.empty()) return {};
  return WriteFolderPage(folder);
}

std::string TMainCore::WriteFolderPage(const std::string& folder) {
  if (folder.empty()) return {};
  return WriteTempPage(FolderListingPage(folder), "folder");
}

}  // namespace corvana
