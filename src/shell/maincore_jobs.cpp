// The main core's jobs: the input every archive job reads, RunJob with its busy state and the
// observer's news, the archive jobs of the menus, the merge of selected mails and the grid rows'
// messages they read.
#include <map>

#include "archive/archivetexts.h"
#include "platform/codepage.h"
#include "platform/tempfolder.h"
#include "shell/dragout.h"
#include "shell/maincore.h"

namespace corvana {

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

bool TMainCore::RunJob(const std::string& name, std::function<void(IJobSink&)> work,
                       std::function<std::string()> finish, TJobOptions options) {
  if (FBusy || FRunner->Running()) return false;
  const bool viewSaved = FProfileSets->ViewFoldersDefaultProfiles;
  if (options.ShowAllProfiles) {
    FProfileSets->ViewFoldersDefaultProfiles = true;
    Notify([](ICoreObserver& o) { o.TreeChanged(); });
  }
  if (options.LockTree) FTreeLocked = true;
  FBusy = true;
  FHost.Cancel().Reset();
  Notify([](ICoreObserver& o) { o.BusyChanged(); });
  auto release = [this, options, viewSaved] {
    FBusy = false;
    if (options.LockTree) FTreeLocked = false;
    if (options.ShowAllProfiles) FProfileSets->ViewFoldersDefaultProfiles = viewSaved;
  };
  const bool started = FRunner->Start(
      name, std::move(work), JobSink(), [this, release, finish = std::move(finish), options] {
        release();
        const std::string notice = finish ? finish() : std::string();
        if (options.ShowAllProfiles) Notify([](ICoreObserver& o) { o.TreeChanged(); });
        Notify([](ICoreObserver& o) { o.BusyChanged(); });
        if (!notice.empty()) FHost.Notice(notice);
        Notify([](ICoreObserver& o) { o.JobFinished(); });
        if (options.CloseWhenDone && FExitWhenDone)
          Notify([](ICoreObserver& o) { o.CloseRequested(); });
      });
  if (!started) {
    release();
    Notify([](ICoreObserver& o) { o.BusyChanged(); });
  }
  return started;
}

bool TMainCore::StartArchiveJob(const std::string& name, const std::shared_ptr<TArchiveJob>& job,
                                bool run) {
  if (FBusy || FRunner->Running()) return false;
  // Before a run, a store the mail client has open is read again for the grid (the run reads
  // the stores itself and reports what it cannot read). The shown message stays: the run does
  // not touch the windows' records.
  if (run && IsStoreInUse()) {
    try {
      ReloadMessageList();
    } catch (const std::exception&) {}
  }
  // While a run goes on the tree shows every folder's profile and its selection stays.
  TJobOptions options;
  options.LockTree = options.ShowAllProfiles = options.CloseWhenDone = run;
  return RunJob(
      name, [job](IJobSink& s) { job->Run(s); }, [this, job] { return ApplyArchiveJob(*job); },
      options);
}

std::string TMainCore::ApplyArchiveJob(TArchiveJob& job) {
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
  FLastResult = job.Result();
  try {
    job.Apply(targets);
  } catch (const std::exception& e) {
    if (!FLastResult.Failed) {
      FLastResult.Failed = true;
      FLastResult.Message = e.what();
    }
  }
  return {};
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
  return StartArchiveJob("Archiving", job, true);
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
  return StartArchiveJob("Saving the message", job, false);
}

bool TMainCore::StartSaveAllStoreFiles(const std::string& targetFolder) {
  TArchiveJobInput in = JobInput();
  in.Command = TArchiveCommand::acSaveAllStoreFiles;
  in.TargetFolder = targetFolder;
  auto job =
      std::make_shared<TArchiveJob>(std::move(in), FProfiles, nullptr, nullptr, FCurrentProfile);
  return StartArchiveJob("Copying store files", job, false);
}

bool TMainCore::StartRebuildIndex() {
  TArchiveJobInput in = JobInput();
  in.Command = TArchiveCommand::acRebuildIndex;
  auto job = std::make_shared<TArchiveJob>(std::move(in), FProfiles, nullptr, nullptr, nullptr);
  return StartArchiveJob("Rebuilding the archive index", job, false);
}

bool TMainCore::StartClearArchive() {
  TArchiveJobInput in = JobInput();
  in.Command = TArchiveCommand::acClearArchive;
  auto job = std::make_shared<TArchiveJob>(std::move(in), FProfiles, nullptr, nullptr, nullptr);
  return StartArchiveJob("Clearing the archive", job, false);
}

bool TMainCore::StartDeleteLastSaved() {
  if (FLastSavedFiles.empty()) return false;
  TArchiveJobInput in = JobInput();
  in.Command = TArchiveCommand::acDeleteLastSaved;
  in.LastSavedFiles = FLastSavedFiles;
  in.LastCreatedFolders = FLastCreatedFolders;
  in.LastRunRoots = FLastRunRoots;
  auto job = std::make_shared<TArchiveJob>(std::move(in), FProfiles, nullptr, nullptr, nullptr);
  return StartArchiveJob("Deleting the last saved files", job, false);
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
  // A folder of the merge's own: the merged page may read it all, and nothing else.
  std::string base = TempFolder();
  base.pop_back();
  const std::string folder = MakePrivateFolder(base, "merge");
  EmptyFolder(folder);
  return RunJob(
      "Merging",
      [items, result, folder](IJobSink& sink) {
        TStoreTextReader reader;
        *result = MergeMessages(*items, folder, sink, [&reader](const TMergeItem& i) {
          return reader.Read(i.StoreFile, i.Offset);
        });
      },
      [this, result] {
        FLastMerge = *result;
        return std::string();
      });
}

TArchiveMenuState TMainCore::ArchiveMenuState() const {
  TArchiveMenuState m = ArchiveMenuStateOf(FCurrentMessage.Record() != nullptr, AnySourceActive(),
                                           FTreeVisible ? &FTree : nullptr, FLastSavedFiles.size());
  // Without an archive root there is nothing to index.
  m.RebuildArchiveIndex = !FSettings.LastRootPath.empty();
  return m;
}

}  // namespace corvana
