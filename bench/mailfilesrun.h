#pragma once
// The archive run "Mail files" over every store of a folder list, as the program starts it: a
// job over copies of the profiles and sets that reads its own files on a worker thread. Shared
// by the benchmarks that measure the run or compare with it.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "archive/archivejob.h"
#include "archive/archiverun.h"
#include "archive/profilesets.h"
#include "archive/qvprofiles.h"
#include "platform/job.h"
#include "store/foldertree.h"
#include "store/sources.h"

namespace corvana::bench {

// Answers every question with yes and the profile dialog with ProfileID for all folders.
class TBenchHost : public IJobSink {
public:
  int32_t ProfileID = -1;
  TMsgDlgBtn Ask(const TQuestion&) override { return mbYes; }
  void Notice(const std::string&) override {}
  void Balloon(const std::string&, const std::string&) override {}
  TChooseProfileResult ChooseProfile(const TChooseProfileRequest&) override {
    TChooseProfileResult r;
    r.OK = true;
    r.ProfileID = ProfileID;
    r.NoQuestions = true;
    r.AutoRebuildIndex = false;
    return r;
  }
  void Progress(const TJobProgress&) override {}
  TCancelToken& Cancel() override { return FCancel; }
  void ShowPage(const std::string&) override {}

private:
  TCancelToken FCancel;
};

// The profiles ("Mail files" under the root group, both rooted at archive), the sets kept in
// workDir, and the job's input selecting every folder of storeDir/Folders.dbx that has a store.
struct TMailFilesRun {
  TQVProfileList Profiles;
  std::unique_ptr<TProfileSets> Sets;
  TBenchHost Host;
  TArchiveJobInput Input;

  TMailFilesRun(const std::filesystem::path& workDir, const std::filesystem::path& storeDir,
                const std::filesystem::path& archive) {
    TQVProfile* root = CreateRootGroup(Profiles);
    root->SetRootPath(archive.string() + "/");
    TQVProfile* mail = root->SubProfiles().AddNew();
    mail->SetName("Mail files");
    mail->SetSaveType(stMailWithAttachments);
    mail->SetRootPath(archive.string() + "/");
    mail->SetSavingPattern("%Folder name\\%Received - %Subject");
    AssignAutomaticIDs(Profiles);
    Sets = std::make_unique<TProfileSets>((workDir / "bench.fpr").string(), &Profiles);
    Sets->LoadProfileSets();
    Host.ProfileID = mail->ID();

    TFolderSource folderSource;
    folderSource.SetFileName((storeDir / "Folders.dbx").string());
    folderSource.Open();
    TFolderTree tree;
    tree.Rebuild(folderSource.Folders());
    for (TFolderNode* n : tree.Nodes())
      if (n->Folder() && !n->Folder()->Data.FileName.empty()) tree.Select(n, true);
    Input.FolderListFile = folderSource.FileName();
    for (TFolderNode* n : tree.Selection()) Input.Selection.push_back(FolderRefOf(n));
    Input.AutoRebuildIndex = false;
    Input.DataFolder = workDir.string() + "/";
  }

  // A new job of the run (one per iteration).
  std::shared_ptr<TArchiveJob> NewJob() {
    return std::make_shared<TArchiveJob>(Input, Profiles, Sets.get(), nullptr, nullptr);
  }
};

}  // namespace corvana::bench
