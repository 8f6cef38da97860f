#include "shell/maincore.h"

#include <map>

#include "shell/association.h"
#include "shell/display.h"
#include "shell/dragout.h"

#include "archive/archivedelete.h"
#include "archive/archiveindex.h"
#include "archive/archiverun.h"
#include "archive/archivetexts.h"
#include "platform/text.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string_view>

#include "platform/codepage.h"
#include "platform/fsio.h"
#include "platform/paths.h"
#include "platform/tempfolder.h"
#include "shell/datafolder.h"

namespace corvana {
namespace {

// The sort key of the "Received" field.
constexpr int kSortReceived = 18;

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A path given on the command line, made absolute against the current directory (the settings
// keep it for the next start, which may run elsewhere).
std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  return ec ? path : p.lexically_normal().string();
}

// The file of that name in the folder, found without regard to case ("" when none).
std::string FindFileIgnoringCase(const std::string& folder, const std::string& name) {
  std::string dir = folder.empty() ? std::string("./") : folder;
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

const char* const kPortKeys[] = {"headless", "nosplash", "root",       "data",    "reg",
                                 "drive",    "recover",  "recoverall", "deleted", "exportcontacts"};

const std::vector<TCommandKey> kCommandKeys = {
    {"ff", "FOLDERS.DBX", "open a folder list (Folders.dbx)"},
    {"i", "NAME", "open the identity of that user name (from the registry file)"},
    {"mf", "NAME",
     "with -ff/-i: select the folder of that name or store file; alone: open that "
     "store file"},
    {"fps", "SET", "use that profile set (for -dp)"},
    {"a", "", "archive the selected folders at start"},
    {"ax", "", "as -a (the program ends when the run ends)"},
    {"asf", "", "with -a/-ax: archive the selected folders with their sub-folders"},
    {"p", "PROFILE", "with -a/-ax: archive with that profile"},
    {"dp", "", "with -a/-ax: archive each folder with its profile of the current profile set"},
    {"rm", "", "start minimised to the tray (no effect without windows)"},
    {"headless", "", "run without windows (implied without a display, and by -a/-ax for now)"},
    {"nosplash", "", "with windows: no splash window at start (the window shows at once)"},
    {"root", "DIR", "archive under DIR for this run (the saved profiles keep their roots)"},
    {"data", "DIR", "keep settings, profiles and contacts in DIR"},
    {"reg", "USER.REG", "the registry copy that lists the identities"},
    {"drive", "C=/path", "the folder holding drive C: of that registry (may be repeated)"},
    {"recover", "FILE", "recover the messages of a damaged store FILE into -root DIR (no windows)"},
    {"recoverall", "", "with -recover: every message, also those the store's index lists"},
    {"deleted", "", "with -recover: the deleted messages (their freed blocks)"},
    {"exportcontacts", "FILE",
     "without windows: scan the opened folders for contacts and write "
     "the address book to FILE (.csv or text; an existing FILE is "
     "refused)"},
};

// Keys asking for the usage text or the version (typed "--help", "-help", "-h", "--version").
const char* const kInfoKeys[] = {"-help", "help", "h", "-version", "version"};

const TCommandKey* FindCommandKey(const std::string& name) {
  for (const TCommandKey& k : kCommandKeys)
    if (name == k.Name) return &k;
  return nullptr;
}

// A folder typed by the user, as an absolute path ending with '/': relative to the current
// directory, otherwise exactly as typed ('\' is an ordinary character of a name here).
std::string AbsoluteFolder(const std::string& dir) {
  std::string out = dir;
  if (out.empty() || out[0] != '/') {
    std::error_code ec;
    std::string cwd = std::filesystem::current_path(ec).string();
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

const std::vector<TCommandKey>& CommandKeys() { return kCommandKeys; }

std::string CommandLineProblem(const TRunParams& params) {
  for (const std::string& name : params.KeyNames()) {
    if (name.empty()) continue;
    bool info = false;
    for (const char* k : kInfoKeys)
      if (name == k) info = true;
    if (info) continue;
    const TCommandKey* key = FindCommandKey(name);
    if (!key) return "Unknown key -" + name;
    const std::vector<std::string>* values = params.Values(name);
    if (*key->Argument && (!values || values->empty() || values->front().empty()))
      return "The key -" + name + " needs a value (" + key->Argument + ")";
  }
  return {};
}

std::string CorruptedContactsQuestion(const std::string& fileName) {
  return std::string(kCorruptedContactsQuestion) + "\r\n\r\n" + fileName;
}

bool IsPortKey(const std::string& key) {
  std::string k = LowerAscii(key);
  for (const char* p : kPortKeys)
    if (k == p) return true;
  return false;
}

// The folder tree, linked to the folder source: rebuilt whenever the source changes; the
// views are told.
class TMainCore::TreeLink : public ILinkedTreeView {
public:
  TreeLink(TMainCore& core, TFolderTree& tree) : FCore(core), FTree(tree) {}
  void Rebuild() override {
    TFolderSource* source = FolderSource();
    FTree.Rebuild(source && source->Active() ? source->Folders() : nullptr);
    FCore.Notify([](ICoreObserver& o) { o.TreeChanged(); });
  }

private:
  TMainCore& FCore;
  TFolderTree& FTree;
};

TMainCore::TMainCore(IJobSink& host, const TRunParams& params, TMainCoreConfig config)
    : FHost(host), FParams(params), FConfig(std::move(config)) {
  if (!FConfig.DataFolder.empty() && FConfig.DataFolder.back() != '/') FConfig.DataFolder += '/';
  FIdentities = std::make_unique<TIdentities>();
  FFolderSource = std::make_unique<TFolderSource>(FIdentities.get());
  FTreeLink = std::make_unique<TreeLink>(*this, FTree);
  FTreeLink->SetFolderSource(FFolderSource.get());
  FGrid.SetIdentities(FIdentities.get());
  FGrid.OnChanged = [this] { Notify([](ICoreObserver& o) { o.MessageListChanged(); }); };
  // "Use Contact Names": the "To" and "From" cells show the contacts' names.
  FGrid.OnSetCellText = [this](TOutlookColumn column, const TCustomMessageRec&, std::string& text) {
    if (FSettings.ShowDisplayNames) ContactNamesText(FAddressBook, column, text);
  };
  FProfileSets = std::make_unique<TProfileSets>(
      ProfileSetsFileName(FConfig.DataFolder, FConfig.ProgramPath), &FProfiles);
  if (FConfig.PostToOwner) FJobSink = std::make_unique<TMarshalSink>(FHost, FConfig.PostToOwner);
  FRunner = std::make_unique<TJobRunner>(FConfig.PostToOwner);
}

TMainCore::~TMainCore() {
  // A job still running is stopped and waited for; its result is not applied.
  FRunner.reset();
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
  if (FConfig.RegisterAssociation && !FParams.HasParam("a") && !FParams.HasParam("ax"))
    FAssociation = CheckDbxAssociation(FConfig.ProgramPath);
}

void TMainCore::CheckProgramFolderWritable() {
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
  LoadSettings(SettingsFile(), FSettings, context);
  ApplySettings();

  FAddressBook.Reindex();
  if (FParams.HasParam("rm")) {
    FSettings.MinimizeToTray = true;
    FSettings.WindowState = 1;
  }
  try {
    ApplyCommandLine();
  } catch (const ECommandLineError& e) {
    FHost.Notice(e.what());
    throw;
  }
  if (!AnySourceActive() && !FFolderSource->Active() && !FParams.HasParam("mf") &&
      !FParams.HasParam("ff") && !FParams.HasParam("i")) {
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

// A first start: four ready profiles, the rest of their options at the defaults. They are saved
// with the other profiles at close.
void TMainCore::AddFirstStartProfiles() {
  struct Ready {
    const char* Name;
    uint8_t SaveType;
    const char* Pattern;  // directory layout followed by the file naming
  };
  static const Ready kReady[] = {
      {"Mail files", stMailWithAttachments, "%Folder name\\%Received - %Subject"},
      {"Web pages", stWebPreferredWithAttachments, "%Folder name\\%Received - %Subject"},
      {"Attachments only", stAttachmentsOnly, "%Folder name\\%Extension\\%Subject"},
      {"Store copies", stStoreFileCopy, "Store copies\\"},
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
  if (!FParams.HasParam("root")) return;
  std::string dir = FParams.ParamValue("root", 0);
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

void TMainCore::ApplySettings() {
  FProfileSets->SetCurrentProfileSet(FSettings.CurrentProfileSet);
  FSettings.CurrentProfileSet = FProfileSets->CurrentProfileSet();
  FProfileSets->ViewFoldersDefaultProfiles = FSettings.ViewFoldersDefaultProfiles;
  FDiscussions.OnReloadMessageList = nullptr;
  FDiscussions.SetOrganizeInDiscussions(FSettings.OrganizeInDiscussions);
  FDiscussions.SetRecreateMissingMessages(FSettings.RecreateMissingMessages);
  FDiscussions.OnReloadMessageList = [this] { ReloadMessageList(); };
}

void TMainCore::ApplyCommandLine() {
  const TRunParams& p = FParams;
  if (p.HasParam("i")) {
    std::string name = p.ParamValue("i", 0);
    FSettings.StartIdentity = FIdentities->IndexOfUsername(name);
    OpenInitialStore();
    if (FSettings.StartIdentity == -1)
      throw ECommandLineError("Identity \"" + name + "\" has not been found !");
  }
  if (p.HasParam("fps")) {
    std::string name = p.ParamValue("fps", 0);
    if (FProfileSets->IndexOfSet(name) < 0)
      throw ECommandLineError("Profile set \"" + name + "\" has not been found !");
    FProfileSets->SetCurrentProfileSet(name);
    FSettings.CurrentProfileSet = FProfileSets->CurrentProfileSet();
  }
  if (p.HasParam("ff") && !p.HasParam("i")) {
    std::string path = p.ParamValue("ff", 0);
    if (!FileExists(path))
      throw ECommandLineError("Folder file \"" + path + "\" has not been found !");
    FSettings.StartIdentity = -1;
    FSettings.StartFolderFile = AbsolutePath(path);
    OpenInitialStore();
  }
  if (p.HasParam("mf")) {
    std::string arg = p.ParamValue("mf", 0);
    if (p.HasParam("ff") || p.HasParam("i")) {
      OpenInitialStore();
      SelectFolderByName(arg);
    } else {
      if (!FileExists(arg))
        throw ECommandLineError("Message file \"" + arg + "\" has not been found !");
      FSettings.StartIdentity = -1;
      FSettings.StartFolderFile = "none";
      FSettings.StartMessageFile = AbsolutePath(arg);
      OpenInitialStore();
    }
  }
  BareFileStep();
  ArchiveKeysStep();
}

// "-mf" with a folder list: the first node in tree order whose folder name or store file name
// is the argument (case ignored) becomes the selection.
void TMainCore::SelectFolderByName(const std::string& name) {
  FTree.ClearSelection();
  TFolderNode* found = nullptr;
  for (TFolderNode* node : FTree.Nodes()) {
    const TCustomFolderRec* f = node->Folder();
    if (!f) continue;
    if (SameTextFolded(AnsiToUtf8(f->Data.Name), name) ||
        SameTextFolded(AnsiToUtf8(f->Data.FileName), name)) {
      found = node;
      break;
    }
  }
  if (!found) throw ECommandLineError("Message file \"" + name + "\" has not been found !");
  SelectFolder(found);
}

// A bare file path: the words that belong to no key ("-ff", "-i" and "-mf" name what to open
// themselves, so with one of them there is no bare path). These are the words of the empty key
// and the words typed after a key that takes none ("-a", "-headless", ...) or after the one
// word of a key that takes one ("-p NAME", "-root DIR", ...). A bare path that names no file is
// ignored, except when an archive run was asked for: that run must not archive something else.
void TMainCore::BareFileStep() {
  const TRunParams& p = FParams;
  if (p.HasParam("ff") || p.HasParam("i") || p.HasParam("mf")) return;
  std::string path;
  auto add = [&](const std::string& word) {
    if (word.empty()) return;
    path = path.empty() ? word : path + "\r\n" + word;
  };
  for (const std::string& name : p.KeyNames()) {
    const std::vector<std::string>* values = p.Values(name);
    if (!values || name == "drive") continue;
    const TCommandKey* key = FindCommandKey(name);
    const size_t first = name.empty() || !key || !*key->Argument ? 0 : 1;
    for (size_t i = first; i < values->size(); ++i) add((*values)[i]);
  }
  if (path.empty()) return;
  if (!FileExists(path)) {
    if (p.HasParam("a") || p.HasParam("ax"))
      throw ECommandLineError("Message file \"" + path + "\" has not been found !");
    return;
  }
  path = AbsolutePath(path);
  FSettings.StartIdentity = -1;
  FSettings.StartFolderFile = "none";
  FSettings.StartMessageFile = path;
  OpenFileWithConfirmation(path);
  // A folder list given as the path is open as one (its folders in the tree); only a path
  // that opened nothing is tried again as a store of messages.
  if (!AnySourceActive() && !FFolderSource->Active()) OpenMessageFile(path);
}

void TMainCore::ArchiveKeysStep() {
  const TRunParams& p = FParams;
  FArchiveOnStart = p.HasParam("a") || p.HasParam("ax");
  if (p.HasParam("ax")) FExitWhenDone = true;
  if (FArchiveOnStart && p.HasParam("p") && !p.HasParam("dp")) {
    std::string name = p.ParamValue("p", 0);
    TQVProfile* profile = FindProfileByName(FProfiles, name, true);
    if (!profile) throw ECommandLineError("Profile \"" + name + "\" has not been found !");
    if (!profile->IsArchivingProfile())
      throw ECommandLineError("Profile \"" + name + "\" is a non archiving profile !");
    FCurrentProfile = profile;
  }
}

void TMainCore::ProfileRemoving(const TQVProfile* profile) {
  if (profile && FCurrentProfile == profile) FCurrentProfile = nullptr;
  Notify([](ICoreObserver& o) { o.TreeChanged(); });
}

void TMainCore::OpenInitialStore() {
  if (FSettings.StartIdentity >= 0 && FSettings.StartIdentity < FIdentities->Count()) {
    SelectIdentity(FSettings.StartIdentity);
  } else if (FileExists(FSettings.StartFolderFile)) {
    OpenStoreFile(FSettings.StartFolderFile, dftInvalid);
  } else if (FileExists(FSettings.StartMessageFile)) {
    OpenStoreFile(FSettings.StartMessageFile, dftMessages);
  }
}

TArchiveResult TMainCore::ArchiveOnStart() {
  TArchiveResult notStarted;
  if (!BeginArchiveOnStart(notStarted)) return notStarted;
  WaitForJob();
  return EndArchiveOnStart();
}

bool TMainCore::BeginArchiveOnStart(TArchiveResult& notStarted) {
  notStarted = TArchiveResult{};
  FRunRoot.clear();
  const bool withSubfolders = FParams.HasParam("asf");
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
      FParams.HasParam("dp"), FParams.HasParam("p"), FTreeVisible);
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

TArchiveResult TMainCore::EndArchiveOnStart() {
  FOnStartRunning = false;
  TArchiveResult result = FLastResult;
  FRunRoot = FSettings.LastRootPath;
  if (FRunRoot.empty()) FSettings.LastRootPath = FOnStartRemembered;
  FOnStartRemembered.clear();
  return result;
}

// ---- jobs -------------------------------------------------------------------------------------

TArchiveJobInput TMainCore::JobInput() const {
  TArchiveJobInput in;
  if (FTreeVisible && FFolderSource && FFolderSource->Active()) {
    in.FolderListFile = FFolderSource->FileName();
    in.VisibleOnly = FFolderSource->VisibleOnly();
    for (TFolderNode* node : FTree.Selection()) in.Selection.push_back(FolderRefOf(node));
  } else {
    for (int i = FSources.Count() - 1; i >= 0; --i)
      if (FSources.Source(i)->Active()) {
        in.StoreFile = FSources.Source(i)->FileName();
        break;
      }
  }
  in.AutoRebuildIndex = FSettings.AutoRebuildIndex;
  in.LastRootPath = FSettings.LastRootPath;
  in.BuildIndexWithImages = FSettings.BuildIndexWithImages;
  in.DataFolder = FConfig.DataFolder;
  in.Headless = FHeadless;
  // Names built for the archive take the identity's name in the ANSI code page, as store text.
  in.Identity = FIdentityIndex >= 0 ? Utf8ToAnsi(FIdentities->Usernames().at(FIdentityIndex)) : "";
  in.FilterActive = IsFilterActive();
  in.RecordFilter = FilterHook();
  return in;
}

bool TMainCore::StartJob(const std::string& name, const std::shared_ptr<TArchiveJob>& job,
                         bool lockTree) {
  if (FBusy || FRunner->Running()) return false;
  // Before a run, a store the mail client has open is read again for the grid (the run reads
  // the stores itself and reports what it cannot read). The shown message stays: the run does
  // not touch the windows' records.
  if (lockTree && IsStoreInUse()) {
    try {
      ReloadMessageList();
    } catch (const std::exception&) {}
  }
  const bool viewSaved = FProfileSets->ViewFoldersDefaultProfiles;
  if (lockTree) {
    // While a run goes on the tree shows every folder's profile.
    FProfileSets->ViewFoldersDefaultProfiles = true;
    Notify([](ICoreObserver& o) { o.TreeChanged(); });
    FTreeLocked = true;
  }
  FBusy = true;
  FHost.Cancel().Reset();
  Notify([](ICoreObserver& o) { o.BusyChanged(); });
  const bool started = FRunner->Start(
      name, [job](IJobSink& s) { job->Run(s); }, JobSink(),
      [this, job, lockTree, viewSaved] { FinishJob(job, lockTree, viewSaved); });
  if (!started) {
    FBusy = false;
    FTreeLocked = false;
    FProfileSets->ViewFoldersDefaultProfiles = viewSaved;
    Notify([](ICoreObserver& o) { o.BusyChanged(); });
  }
  return started;
}

void TMainCore::FinishJob(const std::shared_ptr<TArchiveJob>& job, bool lockTree, bool viewSaved) {
  TArchiveTargets targets;
  targets.Profiles = &FProfiles;
  targets.ProfileSets = FProfileSets.get();
  targets.Tree = &FTree;
  targets.CurrentProfile = &FCurrentProfile;
  targets.AutoRebuildIndex = &FSettings.AutoRebuildIndex;
  targets.LastRootPath = &FSettings.LastRootPath;
  targets.LastSavedFiles = &FLastSavedFiles;
  targets.LastCreatedFolders = &FLastCreatedFolders;
  targets.LastRunRoots = &FLastRunRoots;
  targets.ArchiveErrors = &FArchiveErrors;
  FLastResult = job->Result();
  try {
    job->Apply(targets);
  } catch (const std::exception& e) {
    if (!FLastResult.Failed) {
      FLastResult.Failed = true;
      FLastResult.Message = e.what();
    }
  }
  if (lockTree) {
    FTreeLocked = false;
    FProfileSets->ViewFoldersDefaultProfiles = viewSaved;
    Notify([](ICoreObserver& o) { o.TreeChanged(); });
  }
  FBusy = false;
  Notify([](ICoreObserver& o) { o.BusyChanged(); });
  Notify([](ICoreObserver& o) { o.JobFinished(); });
  if (lockTree && FExitWhenDone) Notify([](ICoreObserver& o) { o.CloseRequested(); });
}

bool TMainCore::StartArchive(bool withSubfolders, TArchiveOptions options) {
  if (FOpening) {
    // The stores of the selection are still being read: the run follows the open.
    FArchiveAfterOpen = std::make_pair(withSubfolders, options);
    return true;
  }
  TArchiveJobInput in = JobInput();
  if (in.FolderListFile.empty() && in.StoreFile.empty()) return false;
  in.Command = TArchiveCommand::acFolders;
  in.WithSubfolders = withSubfolders;
  in.Options = options;
  auto job = std::make_shared<TArchiveJob>(std::move(in), FProfiles, FProfileSets.get(),
                                           &FAddressBook, FCurrentProfile);
  return StartJob("Archiving", job, true);
}

bool TMainCore::StartSaveMessage() {
  const TCustomMessageRec* rec = FCurrentMessage.Record();
  if (!rec) return false;
  TArchiveJobInput in = JobInput();
  in.Command = TArchiveCommand::acSaveMessage;
  // The store file of the shown message: the source whose list holds it.
  for (int i = 0; i < FSources.Count() && in.MessageStoreFile.empty(); ++i) {
    TMessageSource* src = FSources.Source(i);
    if (src->Active() && src->Messages() &&
        FindWithChildren(*src->Messages(), [rec](const TCustomMessageRec& m) { return &m == rec; }))
      in.MessageStoreFile = src->FileName();
  }
  if (in.MessageStoreFile.empty()) return false;
  in.MessageOffset = rec->Offset();
  if (const TFolderNode* node = FTreeVisible ? FTree.Selected() : nullptr) {
    in.HasSelectedFolder = node->Folder() != nullptr;
    in.SelectedFolder = FolderRefOf(node);
  }
  auto job = std::make_shared<TArchiveJob>(std::move(in), FProfiles, FProfileSets.get(),
                                           &FAddressBook, FCurrentProfile);
  return StartJob("Saving the message", job, false);
}

bool TMainCore::StartSaveAllStoreFiles(const std::string& targetFolder) {
  TArchiveJobInput in = JobInput();
  in.Command = TArchiveCommand::acSaveAllStoreFiles;
  in.TargetFolder = targetFolder;
  auto job =
      std::make_shared<TArchiveJob>(std::move(in), FProfiles, nullptr, nullptr, FCurrentProfile);
  return StartJob("Copying store files", job, false);
}

bool TMainCore::StartRebuildIndex() {
  TArchiveJobInput in = JobInput();
  in.Command = TArchiveCommand::acRebuildIndex;
  auto job = std::make_shared<TArchiveJob>(std::move(in), FProfiles, nullptr, nullptr, nullptr);
  return StartJob("Rebuilding the archive index", job, false);
}

bool TMainCore::StartClearArchive() {
  TArchiveJobInput in = JobInput();
  in.Command = TArchiveCommand::acClearArchive;
  auto job = std::make_shared<TArchiveJob>(std::move(in), FProfiles, nullptr, nullptr, nullptr);
  return StartJob("Clearing the archive", job, false);
}

bool TMainCore::StartDeleteLastSaved() {
  if (FLastSavedFiles.empty()) return false;
  TArchiveJobInput in = JobInput();
  in.Command = TArchiveCommand::acDeleteLastSaved;
  in.LastSavedFiles = FLastSavedFiles;
  in.LastCreatedFolders = FLastCreatedFolders;
  in.LastRunRoots = FLastRunRoots;
  auto job = std::make_shared<TArchiveJob>(std::move(in), FProfiles, nullptr, nullptr, nullptr);
  return StartJob("Deleting the last saved files", job, false);
}

void TMainCore::WaitForJob() { FRunner->Wait(); }

std::vector<TMainCore::TRowMessage> TMainCore::RowMessages(const std::vector<int>& rows) const {
  // The store of a record by its stream: each open source reads its own.
  std::map<const TDBXStream*, std::string> files;
  for (int i = 0; i < FSources.Count(); ++i) {
    TMessageSource* src = FSources.Source(i);
    if (!src->Active() || !src->Messages()) continue;
    const TMessageList& list = *src->Messages();
    for (int k = 0; k < list.Count(); ++k)
      if (const TCustomMessageRec* m = list.Message(k); m && m->Stream()) {
        files.emplace(m->Stream(), src->FileName());
        break;
      }
  }
  std::vector<TRowMessage> out;
  const TMessageList& merged = FSources.Merged();
  for (int row : rows) {
    if (row <= 0 || row > merged.Count()) continue;
    const TCustomMessageRec* m = merged.Message(row - 1);
    if (!m) continue;
    TRowMessage r;
    r.Row = row;
    r.Offset = m->Offset();
    r.BodyOffset = m->Data.BodyOffset;
    r.Recreated = m->Data.Recreated || !m->Stream();
    r.Subject = m->Data.Subject;
    if (auto it = files.find(m->Stream()); it != files.end()) r.StoreFile = it->second;
    else r.Recreated = true;
    out.push_back(std::move(r));
  }
  return out;
}

bool TMainCore::StartMerge(const std::vector<int>& rows) {
  if (FBusy || FRunner->Running()) return false;
  auto items = std::make_shared<std::vector<TMergeItem>>();
  for (const TRowMessage& r : RowMessages(rows))
    if (!r.Recreated) items->push_back(TMergeItem{r.StoreFile, r.Offset, r.Row});
  if (items->empty()) return false;
  auto result = std::make_shared<TMergeResult>();
  const std::string folder = TempFolder();
  FBusy = true;
  FHost.Cancel().Reset();
  Notify([](ICoreObserver& o) { o.BusyChanged(); });
  const bool started = FRunner->Start(
      "Merging",
      [items, result, folder](IJobSink& sink) {
        TStoreTextReader reader;
        *result = MergeMessages(*items, folder, sink, [&reader](const TMergeItem& i) {
          return reader.Read(i.StoreFile, i.Offset);
        });
      },
      JobSink(),
      [this, result] {
        FLastMerge = *result;
        FBusy = false;
        Notify([](ICoreObserver& o) { o.BusyChanged(); });
        Notify([](ICoreObserver& o) { o.JobFinished(); });
      });
  if (!started) {
    FBusy = false;
    Notify([](ICoreObserver& o) { o.BusyChanged(); });
  }
  return started;
}

TArchiveMenuState TMainCore::ArchiveMenuState() const {
  return ArchiveMenuStateOf(FCurrentMessage.Record() != nullptr, AnySourceActive(),
                            FTreeVisible ? &FTree : nullptr, FLastSavedFiles.size());
}

// ---- close ------------------------------------------------------------------------------------

void TMainCore::Close() {
  FClosing = true;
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
    RestoreRootOverride();
    if (save && FRootGroup) SaveProfiles(FRootGroup->SubProfiles(), ProfilesFile());
  } catch (const std::exception& e) {
    FCloseErrors.push_back(e.what());
  }
}

// ---- opening stores ---------------------------------------------------------------------------

void TMainCore::OpenStoreFile(const std::string& fileName, TDBXFileType /*expectedKind*/) {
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
      OpenStoreFile(list, dftInvalid);
    else OpenStoreFile(fileName, dftInvalid);
  } catch (const std::exception& e) {
    throw EOpenFileError(CouldNotOpenText(fileName, e.what()));
  }
  return true;
}

namespace {

// Stores of fewer records open in an instant: no progress window for them.
constexpr int64_t kOpenProgressRecords = 5000;

// The progress of a store's open, reported through the sink for big stores; the open stops
// (EDBXOpenCancelled) once the sink's cancel token is set. p lives as long as the open.
TOpenProgress StoreOpenProgress(IJobSink& sink, const std::string& file, TJobProgress& p) {
  p = TJobProgress{};
  p.Caption = "Opening " + ExtractFileName(file);
  p.Phase = TJobPhase::jpOpeningStore;
  p.File = file;
  p.Line1 = file;
  p.Line3Visible = false;
  p.Visible = true;
  return [&sink, &p](int64_t done, int64_t total) {
    p.ItemsDone = done;
    p.ItemsTotal = total;
    p.Position = total > 0 ? static_cast<int>(done * 1000 / total) : 0;
    p.Line2 = std::to_string(done) + " of " + std::to_string(total) + " records read";
    if (total >= kOpenProgressRecords) sink.Progress(p);
    return !sink.Cancel().Requested();
  };
}

// Hides the progress of a big store's open.
void EndStoreOpenProgress(IJobSink& sink, TJobProgress& p) {
  if (p.ItemsTotal < kOpenProgressRecords) return;
  p.Visible = false;
  sink.Progress(p);
}

// Opens a source on this thread with the progress and cancel of a store's open.
void OpenWithProgress(IJobSink& sink, TMessageSource& source) {
  TJobProgress p;
  struct End {
    IJobSink& S;
    TJobProgress& P;
    ~End() { EndStoreOpenProgress(S, P); }
  } end{sink, p};
  source.Open(StoreOpenProgress(sink, source.FileName(), p));
}

}  // namespace

void TMainCore::OpenMessageFile(const std::string& fileName) {
  if (!FileExists(fileName)) throw Exception(kFileDoesNotExist);
  ClearCurrentMessage();
  FSources.Clear();
  auto source = std::make_unique<TMessageSource>();
  source->SetFileName(fileName);
  source->SetOnFilterRecord(FilterHook());
  OpenWithProgress(FHost, *source);
  FSources.Add(std::move(source));
  UpdateFileStatus();
}

TMessageSource* TMainCore::AddMessageSource(const std::string& fileName) {
  if (!FileExists(fileName)) return nullptr;
  auto source = std::make_unique<TMessageSource>();
  source->SetFileName(fileName);
  source->SetOnFilterRecord(FilterHook());
  // With windows, the store's records are read by a job (FolderSelectionChanged starts it);
  // meanwhile the source is in the set, closed, and the grid shows what is known.
  if (!FConfig.PostToOwner) OpenWithProgress(FHost, *source);
  TMessageSource* added = FSources.Add(std::move(source));
  if (FConfig.PostToOwner) FPendingOpen.push_back(added);
  return added;
}

namespace {
// What a store-opening job gives back: per file, the parser or why it could not be opened.
struct TOpenStoresJob {
  std::vector<std::string> Files;
  TFilterRecordEvent Filter;
  std::vector<std::unique_ptr<TMessageParser>> Parsers;
  std::vector<std::string> Errors;
  bool Cancelled = false;

  void Run(IJobSink& sink) {
    Parsers.resize(Files.size());
    Errors.resize(Files.size());
    for (size_t i = 0; i < Files.size(); ++i) {
      if (sink.Cancel().Requested()) {
        Cancelled = true;
        return;
      }
      const std::string& file = Files[i];
      TJobProgress p;
      try {
        Parsers[i] = TMessageSource::OpenParser(file, Filter, StoreOpenProgress(sink, file, p));
      } catch (const EDBXOpenCancelled&) {
        Cancelled = true;
      } catch (const std::exception& e) {
        Errors[i] = e.what();
      }
      EndStoreOpenProgress(sink, p);
      if (Cancelled) return;
    }
  }
};
}  // namespace

void TMainCore::StartOpenPending() {
  if (FPendingOpen.empty()) return;
  auto job = std::make_shared<TOpenStoresJob>();
  std::vector<TMessageSource*> sources = std::move(FPendingOpen);
  FPendingOpen.clear();
  for (TMessageSource* s : sources) job->Files.push_back(s->FileName());
  job->Filter = FilterHook();
  const uint64_t generation = ++FOpenGeneration;
  FHost.Cancel().Reset();
  FOpening = true;
  const bool started = FRunner->Start(
      "Opening stores", [job](IJobSink& s) { job->Run(s); }, JobSink(),
      [this, job, sources, generation] {
        if (generation != FOpenGeneration) return;  // another selection replaced these sources
        FOpening = false;
        std::string errors;
        for (size_t i = 0; i < sources.size(); ++i) {
          if (FSources.IndexOf(sources[i]) < 0) continue;
          if (job->Parsers[i]) {
            try {
              sources[i]->AdoptParser(std::move(job->Parsers[i]));
            } catch (const std::exception& e) {
              job->Errors[i] = e.what();
            }
          }
          if (!job->Errors[i].empty())
            errors += (errors.empty() ? "" : "\r\n\r\n") + job->Errors[i];
        }
        std::exception_ptr failure;
        FSources.BeginUpdate();
        FGrid.BeginPaintLock();
        try {
          FSources.MergeOpened();
          FSources.Sort(kSortReceived, true);
          FDiscussions.ThreadMessages(FSources);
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
            errors += (errors.empty() ? "" : "\r\n\r\n") + std::string(e.what());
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
    FSources.Sort(kSortReceived, true);
    FDiscussions.ThreadMessages(FSources);
  }
}

void TMainCore::StopOpening() {
  if (!FOpening) return;
  // The open of the last selection is of no use any more: it stops at its next records and
  // its result is dropped.
  ++FOpenGeneration;
  FOpening = false;
  FHost.Cancel().Request();
  FRunner->Wait();
  FHost.Cancel().Reset();
}

void TMainCore::SelectIdentity(int index) {
  if (index < 0 || index >= FIdentities->Count()) {
    if (FLastIdentityIndex != INT32_MAX) FIdentityIndex = FLastIdentityIndex;
    return;
  }
  FIdentityIndex = index;
  try {
    // The grid's column layouts are the identity's.
    FGrid.SetIdentity(index);
    LoadIdentityFolders(index);
    FLastIdentityIndex = index;
    FTreeVisible = true;
  } catch (...) {
    FIdentityIndex = FLastIdentityIndex != INT32_MAX ? FLastIdentityIndex : -1;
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
  // Only the file's own name is taken from the record: a name holding folders must not lead
  // out of the store folder.
  std::string name = ExtractFileName(folder->Data.FileName);
  if (name.empty() || name == "." || name == "..") return {};
  return ExtractFilePath(FFolderSource->FileName()) + AnsiToUtf8(name);
}

bool TMainCore::AnySourceActive() const {
  for (int i = 0; i < FSources.Count(); ++i)
    if (FSources.Source(i)->Active()) return true;
  return false;
}

bool TMainCore::SelectFolder(TFolderNode* node, bool addToSelection) {
  if (FTreeLocked) return false;
  ClearCurrentMessage();
  FTree.Select(node, addToSelection);
  FolderSelectionChanged();
  return true;
}

bool TMainCore::ToggleFolder(TFolderNode* node) {
  if (FTreeLocked || !node) return false;
  ClearCurrentMessage();
  if (!FTree.Deselect(node)) FTree.Select(node, true);
  FolderSelectionChanged();
  return true;
}

void TMainCore::ClearCurrentMessage() {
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
        FSources.Sort(kSortReceived, true);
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
  if (row <= 0 || row > FSources.MessageCount()) {
    ClearCurrentMessage();
    return;
  }
  TCustomMessageRec* message = FSources.Merged().Message(row - 1);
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
void TMainCore::FinishGridUpdate(std::exception_ptr& failure,
                                 const std::function<void()>& beforeRefresh) {
  auto step = [&failure](const std::function<void()>& f) {
    try {
      if (f) f();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  };
  step([this] { FGrid.LoadColumns(); });
  step(beforeRefresh);
  step([this] { FSources.EndUpdate(); });
  step([this] { FGrid.ExpandAll(); });
  FGrid.EndPaintLock();
}

bool TMainCore::IsStoreInUse() {
  for (int i = 0; i < FSources.Count(); ++i) {
    TMessageSource* s = FSources.Source(i);
    if (!s->Active()) continue;
    s->RefreshHeader();
    if (s->NowOpen()) return true;
  }
  return false;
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
    const bool inUse = IsStoreInUse();
    std::string suffix = inUse ? " (in use) - " : " - ";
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
  if (root.empty()) return {};
  return FsWithSlash(FileSystemRootPath(root));
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A page of the temporary folder, written new (never over anything there).
std::string WriteTempPage(const std::string& page, const std::string& stem) {
  const std::string folder = TempFolder();
  for (int n = 0; n < 1000; ++n) {
    const std::string name =
        folder + stem + (n ? "-" + std::to_string(n) : std::string()) + ".html";
    const int err = WriteNewFile(name, page);
    if (err == EEXIST) continue;
    if (err != 0) throw Exception("Cannot create file \"" + name + "\". " + std::strerror(err));
    return name;
  }
  throw Exception("No free name for a page in " + folder);
}

// A file-system name for display: UTF-8, each invalid byte replaced.
std::string DisplayName(std::string_view name) {
  std::string out;
  size_t i = 0;
  while (i < name.size()) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len > 0 && i + len <= name.size();
    for (size_t k = 1; ok && k < len; ++k)
      ok = (static_cast<unsigned char>(name[i + k]) & 0xC0) == 0x80;
    if (ok && len > 1) {
      // No overlong forms, surrogates or values past U+10FFFF.
      const unsigned char d = static_cast<unsigned char>(name[i + 1]);
      ok = !(len == 2 && c < 0xC2) && !(len == 3 && c == 0xE0 && d < 0xA0) &&
           !(len == 3 && c == 0xED && d >= 0xA0) && !(len == 4 && c == 0xF0 && d < 0x90) &&
           !(len == 4 && (c > 0xF4 || (c == 0xF4 && d >= 0x90)));
    }
    if (!ok) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(name.substr(i, len));
    i += len;
  }
  return out;
}

std::string UrlEncodePath(std::string_view path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (char ch : path) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string ModifiedText(time_t t) {
  struct tm tmv {};
  ::localtime_r(&t, &tmv);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tmv);
  return buf;
}

}  // namespace

std::vector<std::string> TMainCore::ArchiveFolderRoots() const {
  std::vector<std::string> roots;
  for (const TArchiveRootEntry& e : ArchiveRootsOf(FProfiles)) {
    const std::string root = RootFolderOf(e.RootPath);
    if (!root.empty() && IsFolder(root)) roots.push_back(root);
  }
  std::sort(roots.begin(), roots.end());
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  return roots;
}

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

std::string TMainCore::WriteFolderPage(const std::string& folderName) {
  std::string folder = folderName;
  if (folder.empty()) return {};
  if (folder.back() != '/') folder += '/';
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) throw Exception("The directory does not exist !");
  struct TRow {
    std::string Name;
    bool Folder = false;
    int64_t Size = 0;
    time_t Modified = 0;
  };
  std::vector<TRow> rows;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    TRow row;
    row.Name = name;
    struct stat st {};
    if (::lstat((folder + name).c_str(), &st) == 0) {
      row.Folder = S_ISDIR(st.st_mode);
      row.Size = row.Folder ? 0 : static_cast<int64_t>(st.st_size);
      row.Modified = st.st_mtime;
    }
    rows.push_back(std::move(row));
  }
  ::closedir(dir);
  std::sort(rows.begin(), rows.end(), [](const TRow& a, const TRow& b) {
    if (a.Folder != b.Folder) return a.Folder;
    return a.Name < b.Name;
  });
  const std::string shown = HtmlEscape(DisplayName(folder));
  std::string page = "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"><title>" + shown +
                     "</title><style>body{font-family:sans-serif;font-size:10pt;margin:12px}"
                     "h3{margin:0 0 6px 0}table{border-collapse:collapse;margin-top:8px}"
                     "th,td{padding:2px 14px 2px 0}th{border-bottom:1px solid #bbb}"
                     "</style></head><body>\r\n<h3>" +
                     shown + "</h3>\r\n<a href=\"file://" + UrlEncodePath(folder) +
                     "\">Open in the file manager</a><br><br>\r\n<table>\r\n"
                     "<tr><th align=left>Name</th><th align=right>Size</th>"
                     "<th align=left>Modified</th></tr>\r\n";
  for (const TRow& r : rows) {
    page += "<tr><td>" + HtmlEscape(DisplayName(r.Name)) + (r.Folder ? "/" : "") +
            "</td><td align=right>" + (r.Folder ? std::string() : std::to_string(r.Size)) +
            "</td><td>" + ModifiedText(r.Modified) + "</td></tr>\r\n";
  }
  page += "</table>\r\n</body></html>\r\n";
  return WriteTempPage(page, "folder");
}

}  // namespace corvana
