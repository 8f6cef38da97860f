/*
 * Runs one archive command on private copies and hands the outcome back in a separate step. The
 * constructor clones the profiles, the profile sets and the address book; Run carries out the
 * command in FInput on those copies and fills FResult and FChanges; Apply then writes the changes
 * into the objects it is given. A pointer into the copies is of no use outside the job, so
 * profiles travel as index paths, and folders as a key with an index path as a shortcut. Apply
 * therefore belongs after Run.
 */
#include "archive/archivejob.h"

#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <functional>

#include "archive/archivedelete.h"
#include "archive/archiveindex.h"
#include "archive/profilesets.h"
#include "archive/qvprofiles.h"
#include "contacts/mailaddresses.h"
#include "platform/codepage.h"
#include "platform/fsio.h"
#include "platform/tempfolder.h"
#include "store/foldertree.h"
#include "store/sources.h"

namespace corvana {

// ---- profiles and folders by their place ----------------------------------------------------

TProfilePath ProfilePathOf(const TQVProfile* profile) {
  // Climbs from the profile to the top list and puts each index in front, so the path reads from
  // the top down: the third sub-profile of the first top-level profile gives {0, 2}. A null
  // profile gives the empty path.
  TProfilePath path;
  for (const TQVProfile* p = profile; p && p->Owner(); p = p->ParentProfile()) {
    int i = p->Owner()->IndexOf(p);
    // A profile its owner does not list has no place; the empty path returned here reads as "no
    // profile" in ProfileAtPath.
    if (i < 0) return {};
    path.insert(path.begin(), i);
  }
  return path;
}

// The reverse of ProfilePathOf, on any list with the same order: {0, 2} takes item 0, then item 2
// of its sub-profiles. An empty path or an index out of range gives null.
TQVProfile* ProfileAtPath(const TQVProfileList& top, const TProfilePath& path) {
  const TQVProfileList* list = &top;
  TQVProfile* p = nullptr;
  for (int i : path) {
    if (!list || i < 0 || i >= list->Count()) return nullptr;
    p = list->Items(i);
    list = &p->SubProfiles();
  }
  return p;
}

namespace {
// Copies one level in order and then each profile's sub-profiles, so an index path taken in one
// tree fits the other. Levels deeper than kMaxProfileDepth are left out, which bounds the
// recursion.
void CloneInto(const TQVProfileList& from, TQVProfileList& to, int depth) {
  if (depth > kMaxProfileDepth) return;
  for (int i = 0; i < from.Count(); ++i) {
    const TQVProfile* source = from.Items(i);
    auto copy = std::make_unique<TQVProfile>(&to);
    copy->Assign(source);
    copy->SetID(source->ID());
    TQVProfile* added = to.Add(std::move(copy));
    CloneInto(source->SubProfiles(), added->SubProfiles(), depth + 1);
  }
  // Set after the loop, so the copy ends with the source's value whatever adding the profiles did
  // to it.
  to.LastID = from.LastID;
}
}  // namespace

void CloneProfiles(const TQVProfileList& from, TQVProfileList& to) {
  to.Clear();
  to.SetDataFolder(from.DataFolder());
  CloneInto(from, to, 0);
}

// Notes a folder in two ways: by its key and by its position. The second child of the top node's
// third child has the path {0, 2, 1}. A null node gives an empty reference, a top-level node an
// empty key.
TFolderRef FolderRefOf(const TFolderNode* node) {
  TFolderRef ref;
  if (!node) return ref;
  if (node->Level() > 0 && node->Folder()) ref.Key = node->Folder()->GetFolderPath(true);
  for (const TFolderNode* n = node; n; n = n->Parent()) {
    int index = 0;
    if (const TFolderNode* parent = n->Parent()) {
      for (int i = 0; i < parent->Count(); ++i)
        if (parent->Child(i) == n) index = i;
    }
    ref.Path.insert(ref.Path.begin(), index);
  }
  return ref;
}

namespace {
// Must build the key just as FolderRefOf does, because the lookups below compare the two as text.
std::string KeyOf(const TFolderNode* node) {
  if (node->Level() == 0 || !node->Folder()) return {};
  return node->Folder()->GetFolderPath(true);
}
}  // namespace

TFolderNode* FindFolderByKey(const TFolderTree& tree, const std::string& key) {
  // A node without a folder has an empty key too, so an empty key is accepted only for a node of
  // level 0.
  for (TFolderNode* node : tree.Nodes())
    if (KeyOf(node) == key && (!key.empty() || node->Level() == 0)) return node;
  return nullptr;
}

// Tries the position first, which saves a walk over all nodes, and falls back to the key when the
// position is gone.
TFolderNode* FindFolder(const TFolderTree& tree, const TFolderRef& ref) {
  TFolderNode* node = nullptr;
  if (!ref.Path.empty() && ref.Path[0] >= 0 &&
      ref.Path[0] < static_cast<int>(tree.TopLevel().size())) {
    node = tree.TopLevel()[static_cast<size_t>(ref.Path[0])].get();
    for (size_t k = 1; node && k < ref.Path.size(); ++k)
      node = ref.Path[k] >= 0 && ref.Path[k] < node->Count() ? node->Child(ref.Path[k]) : nullptr;
  }
  // The position alone is no proof: after a folder is inserted before it, the same path leads to a
  // neighbour. Only a matching key confirms the node.
  if (node && KeyOf(node) == ref.Key) return node;
  return FindFolderByKey(tree, ref.Key);
}

// ---- the job --------------------------------------------------------------------------------

namespace {

// The profile sets of a job read a private copy of the sets file: what the run writes there
// (a folder's profile set as default) stays in the copy and is handed back; the windows write
// the real file.
std::string PrivateCopyOf(const std::string& fileName) {
  // The process id keeps the names of two running programs apart, the counter those of two jobs in
  // one program; it is atomic so that jobs made on different threads get different numbers.
  static std::atomic<unsigned> counter{0};
  std::string copy = TempFolder() + "job-" + std::to_string(::getpid()) + "-" +
                     std::to_string(counter.fetch_add(1)) + ".fpr";
  // No sets file yet: the copy is missing too, and the sets read as empty.
  const int err = CopyFile(fileName, copy, TOverwrite::Replace);
  // Any other copy error gives an empty name, which the destructor checks before it deletes.
  return err == 0 || err == ENOENT ? copy : std::string();
}

}  // namespace

TArchiveJob::TArchiveJob(TArchiveJobInput input, const TQVProfileList& profiles,
                         const TProfileSets* sets, const TAddressBook* addressBook,
                         const TQVProfile* currentProfile, TTypeIcons* icons)
    : FInput(std::move(input)),
      FProfiles(std::make_unique<TQVProfileList>()),
      FCurrentProfile(ProfilePathOf(currentProfile)),
      FIcons(icons) {
  // The clone must be filled before the sets are loaded below, since they are given this list to
  // work with.
  CloneProfiles(profiles, *FProfiles);
  if (sets) {
    const std::string copy = PrivateCopyOf(sets->FileName());
    FSets = std::make_unique<TProfileSets>(copy, FProfiles.get());
    FSets->LoadProfileSets();
    // The current set and the view flag are taken from the live object after loading, so loading
    // cannot overwrite them.
    FSets->SetCurrentProfileSet(sets->CurrentProfileSet());
    FSets->ViewFoldersDefaultProfiles = sets->ViewFoldersDefaultProfiles;
  }
  if (addressBook) {
    FAddressBook = addressBook->Clone();
    FAddressBook->Reindex();  // the run looks up every sender and recipient
  }
}

TArchiveJob::~TArchiveJob() {
  if (FSets && !FSets->FileName().empty()) ::unlink(FSets->FileName().c_str());
}

void TArchiveJob::OpenTree(TArchiveEnv& env, bool withSelection) {
  if (FInput.FolderListFile.empty()) return;
  FFolderSource = std::make_unique<TFolderSource>();
  FFolderSource->SetVisibleOnly(FInput.VisibleOnly);
  FFolderSource->SetFileName(FInput.FolderListFile);
  FFolderSource->Open();
  FTree = std::make_unique<TFolderTree>();
  FTree->Rebuild(FFolderSource->Folders());
  for (const TFolderRef& ref : withSelection ? FInput.Selection : std::vector<TFolderRef>{}) {
    TFolderNode* node = FindFolder(*FTree, ref);
    // The folder list changed on disk since the folder was selected: nothing is archived in its
    // place, and the user is told.
    if (!node)
      throw Exception("The folder \"" + AnsiToUtf8(ref.Key) +
                      "\" is no longer in the folder list " + FInput.FolderListFile +
                      ": open the folder list again and select it anew");
    FTree->Select(node, true);
  }
  env.Tree = FTree.get();
  env.FolderSource = FFolderSource.get();
}

// No standard exception leaves the job: it becomes a failed result with its text as the message.
// CollectChanges stands after the archiving calls, so it is skipped when one of them throws.
void TArchiveJob::Run(IJobSink& sink) {
  try {
    RunCommand(sink);
  } catch (const std::exception& e) {
    FResult.Started = true;
    FResult.Failed = true;
    FResult.Message = e.what();
  }
}

void TArchiveJob::RunCommand(IJobSink& sink) {
  TArchiveEnv env;
  env.Sink = &sink;
  env.StoreFile = FInput.StoreFile;
  env.Profiles = FProfiles.get();
  env.ProfileSets = FSets.get();
  env.AddressBook = FAddressBook.get();
  env.Icons = FIcons;
  // Local copies that env points to, so a run that changes these settings does not touch FInput.
  bool autoRebuild = FInput.AutoRebuildIndex;
  std::string lastRoot = FInput.LastRootPath;
  bool withImages = FInput.BuildIndexWithImages;
  env.AutoRebuildIndex = &autoRebuild;
  env.LastRootPath = &lastRoot;
  env.BuildIndexWithImages = &withImages;
  env.DataFolder = FInput.DataFolder;
  env.Headless = FInput.Headless;
  env.Identity = FInput.Identity;
  // The path taken in the constructor is resolved in the clone, so the run never holds a profile
  // of the caller's list.
  env.CurrentProfile = ProfileAtPath(*FProfiles, FCurrentProfile);
  env.FilterActive = FInput.FilterActive;
  env.RecordFilter = FInput.RecordFilter;
  env.TickCount = FInput.TickCount;

  TArchiveRun run(env);
  TArchiveIndexOptions index;
  index.Root = lastRoot;
  index.BuildIndexWithImages = withImages;
  index.DataFolder = FInput.DataFolder;
  index.Icons = FIcons;

  switch (FInput.Command) {
    case TArchiveCommand::acFolders: {
      // A folder list that cannot be read fails the command (Run's trap).
      if (!FInput.FolderListFile.empty()) OpenTree(env, true);
      FResult = run.ArchiveFolders(FInput.WithSubfolders, FInput.Options);
      CollectChanges(run, env);
      // A run that did not start leaves the caller's lists of the previous run alone, so those
      // files can still be deleted as the last saved ones.
      FChanges.LastSavedFilesSet = FResult.Started;
      break;
    }
    case TArchiveCommand::acSaveMessage: {
      // The message is read again from the job's own file.
      TMessageSource source;
      source.SetFileName(FInput.MessageStoreFile);
      source.Open();
      const uint32_t offset = FInput.MessageOffset;
      // The offset in the store file identifies the message; messages nested in others are
      // searched as well.
      TCustomMessageRec* rec = source.Messages()
                                   ? FindWithChildren(*source.Messages(),
                                                      [offset](const TCustomMessageRec& m) {
                                                        return m.Offset() == offset;
                                                      })
                                   : nullptr;
      if (!rec) {
        FResult.Started = true;
        FResult.Failed = true;
        FResult.Message =
            "The message is no longer in its store file (" + FInput.MessageStoreFile + ")";
        return;
      }
      // Stays null when no folder was selected or it is no longer found; unlike a missing folder
      // of the selection, this does not stop the command.
      const TCustomFolderRec* selected = nullptr;
      if (FInput.HasSelectedFolder && !FInput.FolderListFile.empty()) {
        OpenTree(env, false);
        if (TFolderNode* node = FindFolder(*FTree, FInput.SelectedFolder))
          selected = node->Folder();
      }
      FResult = run.SaveMessage(rec, selected);
      CollectChanges(run, env);
      FChanges.LastSavedFilesSet = FResult.Started;
      break;
    }
    case TArchiveCommand::acSaveAllStoreFiles: {
      if (!FInput.FolderListFile.empty()) OpenTree(env, false);  // the store folder
      FResult.Started = true;
      FCount = run.SaveAllStoreFiles(FInput.TargetFolder);
      FResult.FilesWritten = run.State().FilesWritten;
      FResult.BytesWritten = run.State().BytesWritten;
      FResult.Cancelled = sink.Cancel().Requested();
      break;
    }
    case TArchiveCommand::acRebuildIndex: {
      FResult.Started = true;
      // Pages left alone do not fail the command: two such texts add 2 to ErrorCount and both
      // appear in Skipped.
      for (const std::string& why : RebuildArchiveIndex(sink, index)) {
        ++FResult.ErrorCount;
        FResult.Skipped.push_back(why);
      }
      // The effective root ends with a delimiter, so "/home/u/Mail Archive" gives "/home/u/Mail
      // Archive/archiveindex.html".
      FResult.IndexPath = EffectiveArchiveRoot(index) + kArchiveIndexPage;
      break;
    }
    case TArchiveCommand::acClearArchive: {
      FResult.Started = true;
      // When a group named kRootGroupName exists, its sub-profiles are what is cleared; otherwise
      // the whole top list is passed.
      const TQVProfile* root = FindProfileByName(*FProfiles, kRootGroupName, false);
      FCount = root ? ClearArchive(sink, root->SubProfiles(), FInput.DataFolder)
                    : ClearArchive(sink, *FProfiles, FInput.DataFolder);
      FResult.Cancelled = sink.Cancel().Requested();
      break;
    }
    case TArchiveCommand::acDeleteLastSaved: {
      // The call works on copies of the lists, and what they hold afterwards goes back to the
      // caller as the new lists.
      std::vector<std::string> files = FInput.LastSavedFiles;
      std::vector<std::string> folders = FInput.LastCreatedFolders;
      FResult.Started = DeleteLastSaved(sink, index, files, folders, FInput.LastRunRoots);
      FResult.Cancelled = sink.Cancel().Requested();
      FChanges.LastSavedFilesSet = true;
      FChanges.LastSavedFiles = std::move(files);
      FChanges.LastCreatedFolders = std::move(folders);
      FChanges.LastRunRoots = FInput.LastRunRoots;
      FChanges.ArchiveErrors.clear();
      FChanges.AutoRebuildIndex = autoRebuild;
      FChanges.LastRootPath = lastRoot;
      break;
    }
  }
}

void TArchiveJob::CollectChanges(const TArchiveRun& run, const TArchiveEnv& env) {
  FChanges.CurrentProfileSet = true;
  // Profiles are turned into paths here, while the clone they point into still exists.
  FChanges.CurrentProfile = ProfilePathOf(env.CurrentProfile);
  FChanges.AutoRebuildIndex = run.AutoRebuildIndex();
  FChanges.LastRootPath = run.LastRootPath();
  for (const TFolderProfileChange& c : run.FolderProfileChanges())
    FChanges.FolderProfiles.push_back({c.FolderKey, ProfilePathOf(c.Profile)});
  FChanges.LastSavedFiles = run.LastSavedFiles();
  FChanges.LastCreatedFolders = run.LastCreatedFolders();
  FChanges.LastRunRoots = run.LastRunRoots();
  FChanges.ArchiveErrors = run.ArchiveErrors();
}

// Each target may be null and is then skipped. Profile paths are positions, so t.Profiles must
// still have the order it had when the job was made.
void TArchiveJob::Apply(const TArchiveTargets& t) const {
  const TArchiveCommand command = FInput.Command;
  const bool ran =
      command == TArchiveCommand::acFolders || command == TArchiveCommand::acSaveMessage;
  // An empty path resolves to null, so a run that ended without a current profile clears the
  // caller's.
  if (ran && FChanges.CurrentProfileSet && t.CurrentProfile && t.Profiles)
    *t.CurrentProfile = ProfileAtPath(*t.Profiles, FChanges.CurrentProfile);
  if (ran || command == TArchiveCommand::acDeleteLastSaved) {
    if (t.AutoRebuildIndex) *t.AutoRebuildIndex = FChanges.AutoRebuildIndex;
    if (t.LastRootPath) *t.LastRootPath = FChanges.LastRootPath;
  }
  if (t.ProfileSets && t.Tree && t.Profiles) {
    for (const auto& change : FChanges.FolderProfiles) {
      TFolderNode* node = FindFolderByKey(*t.Tree, change.FolderKey);
      // The tree may have changed during the run; a change for a folder no longer in it is
      // dropped.
      if (!node || !node->Folder()) continue;
      t.ProfileSets->SetFolderProfile(*node->Folder(), ProfileAtPath(*t.Profiles, change.Profile));
    }
  }
  // One flag guards all four lists, so those that are taken over describe the same run.
  if (FChanges.LastSavedFilesSet && t.LastSavedFiles) *t.LastSavedFiles = FChanges.LastSavedFiles;
  if (FChanges.LastSavedFilesSet && t.LastCreatedFolders)
    *t.LastCreatedFolders = FChanges.LastCreatedFolders;
  if (FChanges.LastSavedFilesSet && t.LastRunRoots) *t.LastRunRoots = FChanges.LastRunRoots;
  if (FChanges.LastSavedFilesSet && t.ArchiveErrors) *t.ArchiveErrors = FChanges.ArchiveErrors;
}

}  // namespace corvana
