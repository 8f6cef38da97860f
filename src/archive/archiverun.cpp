#include "archive/archiverun.h"

#include "archive/archivemanifest.h"
#include "archive/archivetexts.h"
#include "platform/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "archive/archiveindex.h"
#include "archive/extfilters.h"
#include "archive/folderwriter.h"
#include "archive/naming.h"
#include "archive/profilesets.h"
#include "archive/qvprofiles.h"
#include "archive/savepolicy.h"
#include "archive/savetypes.h"
#include "contacts/mailaddresses.h"
#include "content/mimedecl.h"
#include "content/mimesaver.h"
#include "platform/codepage.h"
#include "platform/fileutil.h"
#include "platform/formatsize.h"
#include "platform/fsio.h"
#include "platform/paths.h"
#include "store/dbxparser.h"
#include "store/foldertree.h"
#include "store/identities.h"
#include "store/sources.h"
#include "store/storedamage.h"

namespace corvana {

namespace {

constexpr size_t kCopyBlockSize = 131072;
constexpr int64_t kMessageProgressInterval = 100;
constexpr int64_t kCopyProgressInterval = 20;

int64_t SteadyMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool DirectoryExists(const std::string& fsPath) {
  struct stat st {};
  return ::stat(fsPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A message of the MSN variant of the store (whose records carry no state).
bool IsMsnMessage(const TCustomMessageRec& rec) { return rec.AccountKind == atMSN; }

// The entry for a message whose text could not be read: where its chain starts, and why.
std::string TextReadError(const TCustomMessageRec& rec, const std::string& why) {
  char offset[32];
  std::snprintf(offset, sizeof offset, "0x%X", static_cast<unsigned>(rec.Data.BodyOffset));
  return std::string("The message text (its chain at offset ") + offset +
         ") could not be read: " + why + "; nothing was written";
}

// The subject as the error entries show it (the page is UTF-8; the subject is store text).
std::string ReportSubject(const std::string& subject) {
  std::string s = ReplaceAll(AnsiToUtf8(subject), "\"", "''");
  for (char& c : s) {
    if (c == '<') c = '{';
    else if (c == '>') c = '}';
  }
  // An ampersand would still start a reference.
  return ReplaceAll(s, "&", "&amp;");
}

// A date-time in the system's format: the short date, then the time unless it is midnight.
std::string SystemDateTime(TDateTime value) {
  const TShortDateFormat system = LocaleShortDateFormat();
  std::string r = FormatDatePicture(system.Pattern, value, system.Separator);
  double days = 0;
  if (std::modf(value, &days) != 0)
    r += " " + FormatDatePicture("hh:nn:ss", value, system.Separator);
  return r;
}

// Every profile of the tree that is not a group, depth first.
void CollectProfiles(const TQVProfileList& list, std::vector<TChooseProfileRequest::Item>& items) {
  for (int i = 0; i < list.Count(); ++i) {
    const TQVProfile* p = list[i];
    if (p->SaveType() != stGroup) items.push_back({p->ID(), p->Name()});
    CollectProfiles(p->SubProfiles(), items);
  }
}

const TQVProfileData& DefaultProfileData() {
  static const TQVProfileData data;
  return data;
}

// Copies a readable file into a new file; false on any failure (the target is then removed).
// Files are opened without following links at the target.
struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

}  // namespace

// ---- the pieces of the run ----------------------------------------------------------------

struct TArchiveRun::Impl {
  TArchiveRun& R;
  explicit Impl(TArchiveRun& run) : R(run) {}

  IJobSink& Host() { return *R.FEnv.Sink; }
  int64_t Now() { return R.FEnv.TickCount ? R.FEnv.TickCount() : SteadyMilliseconds(); }
  bool Cancelled() { return Host().Cancel().Requested(); }
  void ShowProgress() {
    // Once told, the note about marks stays on the third line for the rest of the run.
    if (R.FState.MarkingNoteShown) R.FProgress.Line3 = kMarkingNotApplied;
    Host().Progress(R.FProgress);
  }
  // The folder profiles changed: the tree redraws.
  void RefreshTree() { Host().Event({TJobEvent::jeFoldersChanged, {}}); }

  TQVProfile* Profile() { return R.FEnv.CurrentProfile ? R.FEnv.CurrentProfile : R.RootGroup(); }
  const TQVProfileData& ProfileData() {
    TQVProfile* p = Profile();
    return p ? p->Data() : DefaultProfileData();
  }

  void SetLastRootPath(const std::string& root) {
    if (R.FEnv.LastRootPath) *R.FEnv.LastRootPath = root;
    else R.FOwnLastRootPath = root;
  }
  void SetAutoRebuildIndex(bool value) {
    if (R.FEnv.AutoRebuildIndex) *R.FEnv.AutoRebuildIndex = value;
    else R.FOwnAutoRebuildIndex = value;
  }
  bool BuildIndexWithImages() const {
    return R.FEnv.BuildIndexWithImages ? *R.FEnv.BuildIndexWithImages : R.FOwnBuildIndexWithImages;
  }

  TArchiveIndexOptions IndexOptions() const {
    TArchiveIndexOptions o;
    o.Root = R.LastRootPath();
    o.BuildIndexWithImages = BuildIndexWithImages();
    o.DataFolder = R.FEnv.DataFolder;
    o.Icons = R.FEnv.Icons;
    o.KnownMails = &R.FMailFacts;
    return o;
  }

  // Rebuilds the index of the last root; a page left alone (something of the user's at its
  // name) becomes an entry of the report.
  void RebuildIndex() {
    for (const std::string& why : RebuildArchiveIndex(Host(), IndexOptions())) {
      R.FArchiveErrors += "Error : <font color=red>" + HtmlEscape(why) + "<p></font>";
      ++R.FState.ErrorCount;
    }
  }

  // The folder of the folder list (or, without one, of the open store file).
  std::string StoreFolder() {
    if (R.FEnv.FolderSource && !R.FEnv.FolderSource->FileName().empty())
      return ExtractFilePath(R.FEnv.FolderSource->FileName());
    if (!R.FEnv.StoreFile.empty()) return ExtractFilePath(R.FEnv.StoreFile);
    return {};
  }

  TNamingContext NamingContext(const TCustomMessageRec* message) {
    TNamingContext ctx;
    ctx.Message = message;
    ctx.Identity = R.FEnv.Identity;
    ctx.FolderName = R.FState.CurrentFolderName;
    ctx.FolderPath = R.FState.CurrentFolderPath;
    ctx.FolderNameIsFileName = R.FState.CurrentFolderIsFileName;
    ctx.Profile = &ProfileData();
    if (const TAddressBook* book = R.FEnv.AddressBook) {
      ctx.ResolveDisplayName = [book](const std::string& name, const std::string& address) {
        return book->ResolveDisplayName(name, address);
      };
    }
    return ctx;
  }

  // A folder name of the folder in hand as text: a record's name decoded, a store's file name
  // (UTF-8) as it is.
  std::string FolderText(const std::string& name) const {
    return R.FState.CurrentFolderIsFileName ? name : RecordTextToUtf8(name);
  }

  // ---- error entries ----
  std::string EntryDates(const TCustomMessageRec* rec) {
    std::string received = rec ? SystemDateTime(rec->GetReceivedDate()) : std::string();
    std::string sent = rec ? SystemDateTime(rec->GetSentDate()) : std::string();
    return "<br>Received : <font color=blue>" + received + "</font>" +
           "<br>Sent : <font color=blue>" + sent + "</font>";
  }
  std::string EntrySubject(const TCustomMessageRec* rec) {
    return "Subject : <font color=blue>" + ReportSubject(rec ? rec->Data.Subject : std::string());
  }
  // The folder and the store file of the message in hand, as the entries name them.
  std::string EntryFolderAndStore() {
    std::string r;
    if (!R.FState.CurrentFolderName.empty())
      r = "</font><br>Folder : <font color=green>" +
          HtmlEscape(FolderText(R.FState.CurrentFolderName)) + "</font>";
    if (!R.FState.CurrentStoreFile.empty())
      r += (r.empty() ? "</font>" : "") + std::string("<br>Store : <font color=green>") +
           HtmlEscape(R.FState.CurrentStoreFile) + "</font>";
    return r.empty() ? "</font>" : r;
  }
  void AddMessageError(const std::string& message) {
    const TCustomMessageRec* rec = R.FMailMessage.Record();
    R.FArchiveErrors += EntrySubject(rec) + EntryFolderAndStore() + EntryDates(rec) +
                        "<br>Error : <font color=red>" + HtmlEscape(message) + "<p></font>";
    ++R.FState.ErrorCount;
  }
  void AddSaveError(const std::string& message) { AddMessageError(message); }
  // An entry for a whole folder (or store file) that was not archived, or for a part of one
  // (folderName: store text); skipped: the short line of the summary ("" when nothing was
  // skipped).
  void AddFolderError(const std::string& folderName, const std::string& message,
                      const std::string& skipped) {
    R.FArchiveErrors += "Folder : <font color=green>" + HtmlEscape(FolderText(folderName)) +
                        "</font><br>Error : <font color=red>" + HtmlEscape(message) + "<p></font>";
    ++R.FState.ErrorCount;
    if (!skipped.empty()) R.FState.Skipped.push_back(skipped);
  }
  // Makes the writer guard a root the run writes below.
  // The root is one of the run's: "Delete Last saved" removes nothing outside them.
  void GuardRoot(const std::string& root) {
    if (root.empty()) return;
    R.Writer().AddRoot(root);
    const std::string fsRoot = FsWithSlash(root);
    if (std::find(R.FLastRunRoots.begin(), R.FLastRunRoots.end(), fsRoot) == R.FLastRunRoots.end())
      R.FLastRunRoots.push_back(fsRoot);
  }

  // Tries the root before anything is written below it: made with its parents, a probe file
  // written and removed. A root that cannot be written stops the run with one error.
  void ProbeRoot(const std::string& root) {
    TArchiveRunState& s = R.FState;
    if (s.ProbedRoots.count(root)) return;
    const std::string profile = Profile() ? AnsiToUtf8(Profile()->Name()) : std::string();
    auto fail = [&](int err) {
      throw EArchiveError("The archive folder \"" + root + "\" of the profile \"" + profile +
                          "\" cannot be written (" + std::strerror(err) +
                          "): nothing was archived. Choose another archive folder for the "
                          "profile in \"Profiles Setup\".");
    };
    if (root.empty()) fail(ENOENT);
    const std::string base = FsWithSlash(root);
    const std::vector<std::string> missing = MissingFoldersOf(base + "x");
    int err = R.Writer().MakeFolders(base);
    if (err != 0) fail(err);
    NoteCreatedFolders(missing, R.FLastCreatedFolders);
    // A name nothing else uses: a probe left by a run that was killed is passed over.
    for (int n = 0;; ++n) {
      const std::string probe =
          base + ".corvana-probe-" + std::to_string(::getpid()) + "-" + std::to_string(n);
      err = WriteNewFile(probe, "probe");
      if (err == 0) {
        ::unlink(probe.c_str());
        break;
      }
      if (err != EEXIST || n >= 100) fail(err);
    }
    s.ProbedRoots.insert(root);
  }

  // The files this run wrote go into the manifests of their roots, as they are now (stamped).
  // A mail file found as it was written is confirmed for the index (which then does not look at
  // it again); one found changed is read by the index.
  void RecordManifests() {
    RecordArchiveFilesBelowRoots(
        R.FLastRunRoots, R.FLastSavedFiles,
        [this](const std::string& file, const TManifestEntry& entry) {
          auto it = R.FMailFacts.find(file);
          if (it == R.FMailFacts.end()) return;
          if (it->second.Size == entry.Size && it->second.MTimeNs == entry.MTimeNs)
            it->second.Confirmed = true;
          else R.FMailFacts.erase(it);
        });
  }

  // ---- progress of the messages (at most every 100 ms) ----
  void UpdateProgress(const TCustomMessageRec& rec, int64_t index) {
    TArchiveRunState& s = R.FState;
    TJobProgress& p = R.FProgress;
    int64_t total = std::max<int64_t>(s.TotalMessages, 1);
    p.Position = static_cast<int>(std::min<int64_t>((index + 1) * 1000 / total, 1000));
    int64_t now = Now();
    int64_t elapsed = now - s.StartTick;
    int64_t working = elapsed - s.DialogTime;
    p.Phase = TJobPhase::jpArchiving;
    p.Folder = s.CurrentFolderName;
    p.Subject = rec.Data.Subject;
    p.MessagesDone = s.MessagesDone;
    p.MessagesTotal = s.TotalMessages;
    p.BytesParsed = s.BytesParsed;
    p.BytesPerSecond = elapsed > 0 && working > 0
                           ? std::llround(static_cast<double>(s.BytesParsed) /
                                          static_cast<double>(working) * 1000.0)
                           : -1;
    p.FilesWritten = s.FilesWritten;
    p.BytesWritten = s.BytesWritten;
    SetArchivingLines(p);
    s.LastProgressTick = now;
    ShowProgress();
  }

  // ---- algorithm 3: the profile of a folder ----
  bool AskProfile(const TFolderNode* node, const TCustomFolderRec* folder, bool hasMessages) {
    TArchiveRunState& s = R.FState;
    if (!node) return R.ChooseProfile("Archiving profile", false, false);
    // The folder's name is record text; the dialog shows UTF-8.
    std::string caption = "Archiving profile for " + RecordTextToUtf8(node->Text());
    if (s.WithSubfolders) {
      bool useDefault = (s.FolderDefault && s.FolderDefault->SaveType() != stGroup) || !hasMessages;
      return R.ChooseProfile(caption, true, useDefault);
    }
    (void)folder;
    return R.ChooseProfile(caption, false, s.FolderDefault != nullptr);
  }

  void StoreAsFolderProfile(const TFolderNode* node) {
    TArchiveRunState& s = R.FState;
    if (!node || !node->Folder() || !R.FEnv.ProfileSets || !R.FEnv.CurrentProfile) return;
    if (s.FolderDefault && s.FolderDefault->SaveType() == stAlwaysSkip) return;
    R.FEnv.ProfileSets->SetFolderProfile(*node->Folder(), R.FEnv.CurrentProfile);
    R.FFolderProfileChanges.push_back({node->Folder()->GetFolderPath(true), R.FEnv.CurrentProfile});
    RefreshTree();
  }

  bool ChooseFolderProfile(const TFolderNode* node, bool hasMessages) {
    TArchiveRunState& s = R.FState;
    const TCustomFolderRec* folder = node ? node->Folder() : nullptr;
    int64_t started = Now();
    bool ok = true;
    struct DialogClock {
      Impl& I;
      int64_t Start;
      ~DialogClock() { I.R.FState.DialogTime += I.Now() - Start; }
    } clock{*this, started};
    do {
      if (!s.NoQuestions) {
        ok = AskProfile(node, folder, hasMessages);
        if (s.UseDefaultProfiles) R.FEnv.CurrentProfile = s.FolderDefault;
        if (ok && node && s.SetAsDefault) StoreAsFolderProfile(node);
      } else if (s.UseDefaultProfiles) {
        R.FEnv.CurrentProfile = s.FolderDefault;
        if (R.FEnv.CurrentProfile) {
          ok = true;
        } else if (s.RunOptions & aoNoQuestions) {
          ok = false;
        } else {
          ok = AskProfile(node, folder, hasMessages);
          if (ok) StoreAsFolderProfile(node);
        }
      } else {
        // The profile chosen before applies. When there is none (a profile named on the
        // command line that does not exist), asking again is the only way on; without
        // questions the choice fails instead of repeating for ever.
        if (!R.FEnv.CurrentProfile) {
          if (s.RunOptions & aoNoQuestions) {
            ok = false;
          } else {
            ok = AskProfile(node, folder, hasMessages);
            if (ok && s.SetAsDefault) StoreAsFolderProfile(node);
          }
        } else {
          ok = true;
          if (s.SetAsDefault) StoreAsFolderProfile(node);
        }
      }
    } while (ok && !R.FEnv.CurrentProfile && hasMessages);
    return ok;
  }

  // What the folder writers tell the run.
  TFolderWriteReport FolderReport() {
    return {&R.FLastSavedFiles, &R.FLastCreatedFolders, &R.FState.FilesWritten,
            &R.FState.BytesWritten};
  }

  // The store copies of a folder on the folder writer's road: the copy is made when the folder
  // is committed.
  struct TStoreCopyWriter final : TFolderWriter {
    Impl& I;
    const TCustomFolderRec& Folder;
    TStoreCopyWriter(Impl& impl, const TCustomFolderRec& folder) : I(impl), Folder(folder) {}
    std::string BeginFolder(const TFolderTarget&) override { return {}; }
    std::string AddMessage(const TCustomMessageRec&, std::string_view) override { return {}; }
    // Its failures are entries of their own (CopyFolderStore makes them).
    std::string Commit() override {
      I.CopyFolderStore(Folder);
      return {};
    }
    void Abort() override {}
  };

  // One folder through a folder writer: begun, its messages added (none for store copies),
  // committed when all of them were handled; a folder left unfinished (a cancel, an error) is
  // aborted, so nothing half written appears.
  void ArchiveFolderInto(TFolderWriter& writer, const TFolderTarget& target,
                         const std::string& folderName, TMessageList* records) {
    const std::string shown = FolderText(folderName);
    GuardRoot(target.Root);
    SetLastRootPath(target.Root);
    std::string why = writer.BeginFolder(target);
    if (!why.empty()) {
      AddFolderError(folderName, why, "Folder \"" + shown + "\" not archived: " + why);
      return;
    }
    struct Detach {
      TArchiveRun& R;
      TFolderWriter& W;
      bool Done = false;
      ~Detach() {
        R.FFolderWriter = nullptr;
        if (!Done) W.Abort();
      }
    } detach{R, writer};
    R.FFolderWriter = &writer;
    const bool complete = records ? ArchiveMessages(*records) : true;
    R.FFolderWriter = nullptr;
    if (!complete || Cancelled()) return;
    detach.Done = true;
    why = writer.Commit();
    if (!why.empty())
      AddFolderError(folderName, why, "Folder \"" + shown + "\" not archived: " + why);
  }

  // ---- algorithm 4: the messages of a folder ----
  bool ArchiveMessages(TMessageList& records) {
    TArchiveRunState& s = R.FState;
    Host().Balloon(FolderText(s.CurrentFolderName),
                   ArchivingBalloonText(CountWithChildren(records)));
    const TQVProfileData& p = ProfileData();
    if ((p.MarkAsDeleted || p.MarkWithHash) && !s.MarkingNoteShown) {
      // Store files are only ever read: the marks are not made, and the run says so once.
      s.MarkingNoteShown = true;
      R.FProgress.Line3Visible = true;
      ShowProgress();
    }
    if (!IsArchivingSaveType(p.SaveType)) return true;
    s.TotalMessages += records.Count();
    for (int i = 0; i < records.Count(); ++i) {
      if (Cancelled()) return false;
      TCustomMessageRec* rec = records.Message(i);
      R.FMailMessage.SetRecord(rec);
      R.SaveCurrentMessage();
      ++s.MessagesDone;
      s.BytesParsed += std::max<int32_t>(rec->Data.Size, 0);
      int64_t now = Now();
      if (now - s.LastProgressTick > kMessageProgressInterval || s.MessagesDone == s.TotalMessages)
        UpdateProgress(*rec, i);
      R.FMailMessage.Clear();
    }
    return true;
  }

  // ---- algorithm 2: one folder node ----

  // The folder that holds the store copies of this run's source for the copy folder `folder` of
  // the pattern: the folder itself when it is free or holds copies of the same source (its
  // marker names the source's store folder), else the first of "folder (2)", "folder (3)", ...
  // that is. Remembered for the run. "" with error set when none can be had.
  std::string StoreCopyFolder(const std::string& folder, const std::string& source,
                              std::string& error) {
    TArchiveRunState& s = R.FState;
    for (const auto& [pattern, chosen] : s.CopyFolders)
      if (pattern == folder) return chosen;
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // Copies made in the archive root itself: the other sources' folders lie inside the root.
    const bool inRoot = FsWithSlash(base) == FsWithSlash(ProfileData().RootPath);
    const std::string mark = source + "\n";
    for (int n = 1; n < 1000; ++n) {
      const std::string candidate =
          n == 1   ? base + "/"
          : inRoot ? FsWithSlash(base) + "Store copies (" + std::to_string(n) + ")/"
                   : base + " (" + std::to_string(n) + ")/";
      const std::string marker = candidate + kStoreCopySourceMarker;
      const TEntryKind kind = TArchiveWriter::EntryKind(candidate.substr(0, candidate.size() - 1));
      bool mine = false;
      if (kind == ekMissing) {
        mine = true;
      } else if (kind == ekFolder) {
        int fd = TArchiveWriter::OpenRegularForReading(marker);
        if (fd >= 0) {
          std::string text(4096, '\0');
          ssize_t got = ::read(fd, text.data(), text.size());
          ::close(fd);
          mine = got >= 0 && text.substr(0, static_cast<size_t>(got)) == mark;
        } else {
          // A folder without a marker: copies of earlier runs (or none); it becomes this
          // source's folder.
          mine = TArchiveWriter::EntryKind(marker) == ekMissing;
        }
      }
      if (!mine) continue;
      if (TArchiveWriter::EntryKind(marker) == ekMissing) {
        const std::vector<std::string> missing = MissingFoldersOf(marker);
        int err = R.Writer().WriteNew(marker, mark);
        NoteCreatedFolders(missing, R.FLastCreatedFolders);
        if (err == 0) RecordArchiveFilesBelowRoots(R.FLastRunRoots, {marker});
        if (err != 0 && err != EEXIST) {
          error =
              "The folder \"" + candidate + "\" cannot hold store copies: " + std::strerror(err);
          return {};
        }
        if (err == EEXIST) {
          --n;  // written meanwhile: read it again
          continue;
        }
      }
      s.CopyFolders.emplace_back(folder, candidate);
      return candidate;
    }
    error = "No free folder for the store copies beside \"" + folder + "\"";
    return {};
  }

  // Copies one store file into the copy folder of this source; false when it was not copied
  // (the error entry is made; a cancel makes none).
  bool CopyStoreInto(const std::string& folderName, const std::string& source,
                     const std::string& patternFolder, const std::string& fileName) {
    std::string error;
    std::string folder = StoreCopyFolder(patternFolder, FsWithSlash(StoreFolder()), error);
    if (folder.empty()) {
      AddFolderError(folderName, error, "Store copy of \"" + source + "\" not made: " + error);
      return false;
    }
    if (R.CopyStoreFile(source, folder + fileName, error)) return true;
    if (!error.empty())
      AddFolderError(folderName, error, "Store copy of \"" + source + "\" not made: " + error);
    return false;
  }

  // Where the profile in force puts store copies: the copy folder of its pattern and the
  // beginning of each copy's name (the store's own name follows, as the file system spells
  // it). The root is guarded and remembered.
  struct TCopyTarget {
    std::string Folder, Prefix;
  };
  TCopyTarget StoreCopyTarget() {
    const TQVProfileData& p = ProfileData();
    const std::string target =
        ComposeTargetName(NamingContext(nullptr), p.RootPath, p.SavingPattern + "x", 0);
    const std::string folder = FsFolderOf(target);
    GuardRoot(p.RootPath);
    SetLastRootPath(p.RootPath);
    return {folder, target.substr(folder.size(), target.size() - folder.size() - 1)};
  }

  // Opens a store of the run through a source of its own (with the filter when the user asked
  // for it); false when it cannot be read: an entry is made and the summary says what was
  // skipped (`what`: "Folder \"Inbox\"", "Store \"/path\"").
  bool OpenStore(TMessageSource& source, const std::string& storeFile,
                 const std::string& folderName, const std::string& what) {
    std::string why;
    if (TryOpenStore(source, storeFile, why)) return true;
    AddFolderError(folderName, "The store file could not be read: " + why,
                   what + " skipped: " + why);
    return false;
  }
  // The same without the entry: false with why (naming the store file) when it cannot be read.
  bool TryOpenStore(TMessageSource& source, const std::string& storeFile, std::string& why) {
    source.SetFileName(storeFile);
    if (R.FState.ApplyFilter && R.FEnv.RecordFilter) source.SetOnFilterRecord(R.FEnv.RecordFilter);
    try {
      source.Open();
      return true;
    } catch (const std::exception& e) {
      why = e.what();
      if (why.find(storeFile) == std::string::npos) why += " (" + storeFile + ")";
      return false;
    }
  }

  void CopyFolderStore(const TCustomFolderRec& folder) {
    TArchiveRunState& s = R.FState;
    const TQVProfileData& p = ProfileData();
    // Only the store file's own name is taken from the folder record: a name with folders in
    // it must not lead the copy out of the store folder or the archive.
    const std::string storeName = FolderStoreName(folder);
    if (storeName.empty()) {
      AddFolderError(
          folder.Data.Name, "The folder has no store file",
          "Folder \"" + AnsiToUtf8(folder.Data.Name) + "\" skipped: it has no store file");
      return;
    }
    std::string storeFolder = FsWithSlash(StoreFolder());
    const TCopyTarget target = StoreCopyTarget();
    // The copy keeps the name the file system gives the store (INBOX.DBX from a CD).
    const std::string source = FindStoreFile(storeFolder + storeName);
    CopyStoreInto(folder.Data.Name, source, target.Folder,
                  target.Prefix + source.substr(storeFolder.size()));
    if (p.SaveWithFolderStructure && !Cancelled()) {
      std::string list = R.FEnv.FolderSource && !R.FEnv.FolderSource->FileName().empty()
                             ? R.FEnv.FolderSource->FileName()
                             : storeFolder + "Folders.dbx";
      std::string key = LowerAscii(list);
      if (std::find(s.CopiedStoreFiles.begin(), s.CopiedStoreFiles.end(), key) ==
          s.CopiedStoreFiles.end()) {
        s.CopiedStoreFiles.push_back(key);
        if (TArchiveWriter::EntryKind(list) != ekMissing)
          CopyStoreInto(folder.Data.Name, list, target.Folder, target.Prefix + "Folders.dbx");
      }
    }
  }

  // The store file of a folder record, as the file system spells it ("" when the record names
  // none).
  std::string FolderStoreFile(const TCustomFolderRec& folder) {
    return FolderStorePath(folder, FsWithSlash(StoreFolder()));
  }

  // The messages of a folder whose store is open; the folder's later siblings still go on.
  void ArchiveFolderMessages(const TCustomFolderRec& folder, TMessageSource& source,
                             const std::string& storeFile, TFolderWriter* writer = nullptr) {
    R.FState.CurrentStoreFile = storeFile;
    ReportUnreadRecords(folder.Data.Name, source, storeFile);
    if (TMessageList* list = source.Messages()) {
      if (writer)
        ArchiveFolderInto(*writer, {ProfileData().RootPath, FolderTreePath(folder), storeFile},
                          folder.Data.Name, list);
      else ArchiveMessages(*list);
    }
    R.FMailMessage.Clear();
  }

  // Records of an opened store that could not be read become entries of the report.
  void ReportUnreadRecords(const std::string& folderName, TMessageSource& source,
                           const std::string& storeFile) {
    TMessageParser* parser = source.Parser();
    if (!parser) return;
    for (const TRecordReadError& e : parser->ReadErrors()) {
      char offset[32];
      std::snprintf(offset, sizeof offset, "0x%X", static_cast<unsigned>(e.Offset));
      AddFolderError(folderName,
                     "A record of the store file \"" + storeFile + "\" at offset " + offset +
                         " could not be read (" + e.Message +
                         "); its message was not archived. The store is damaged: the messages "
                         "it still holds can be recovered with a scan of the damaged store.",
                     "");
    }
  }

  // False stops the run (a cancel); a folder that fails is reported and the run goes on.
  bool ArchiveNode(TFolderNode* node) {
    TArchiveRunState& s = R.FState;
    TCustomFolderRec* folder = node->Folder();
    s.FolderDefault =
        (R.FEnv.ProfileSets && folder) ? R.FEnv.ProfileSets->FolderProfile(*folder) : nullptr;
    // The folders of an MSN folder list carry no message count: one that has a store file is
    // archived, and its store is opened to find its messages.
    const bool msnStore =
        folder && dynamic_cast<TMSNFolderRec*>(folder) != nullptr && !folder->Data.FileName.empty();
    bool archived = node->Level() > 1 && folder &&
                    !(s.FolderDefault && s.FolderDefault->SaveType() == stAlwaysSkip);
    if (archived) {
      s.CurrentStoreFile.clear();
      s.CurrentFolderIsFileName = false;
      s.CurrentFolderName = folder->Data.Name;
      R.FProgress.Caption = " " + RecordTextToUtf8(s.CurrentFolderName) + " ";
      R.FProgress.Visible = true;
      R.FProgress.Folder = s.CurrentFolderName;
      ShowProgress();
      Host().Event({TJobEvent::jeFolderStarted, folder->GetFolderPath(true)});
      RefreshTree();
      // Whether the folder holds mail is the store's to say, not the record's count (which may
      // be stale): a folder with a store file is opened first. One without mail is passed over
      // without a question; one whose store cannot be read is an entry of the report.
      const std::string folderName = AnsiToUtf8(folder->Data.Name);
      const std::string storeFile = FolderStoreFile(*folder);
      TMessageSource source;
      bool hasMail = folder->Data.MessageCount > 0 || msnStore;
      bool storeOpen = false;
      std::string openError;
      if (!storeFile.empty() && (hasMail || TArchiveWriter::EntryKind(storeFile) != ekMissing)) {
        s.CurrentStoreFile = storeFile;
        storeOpen = TryOpenStore(source, storeFile, openError);
        // A store that cannot be read may still be copied whole; any other profile reports it.
        hasMail = !storeOpen || (source.Messages() && source.Messages()->Count() > 0) ||
                  (source.Parser() && !source.Parser()->ReadErrors().empty());
      } else if (hasMail && storeFile.empty()) {
        AddFolderError(folder->Data.Name, "The folder has no store file",
                       "Folder \"" + folderName + "\" skipped: it has no store file");
        hasMail = false;
      }
      if (hasMail) {
        bool ok = ChooseFolderProfile(node, true);
        if (!R.FEnv.CurrentProfile && (s.RunOptions & aoNoQuestions) && !Cancelled()) {
          // Nobody may be asked and the folder has no profile: the run cannot go on as asked.
          std::string set = R.FEnv.ProfileSets ? R.FEnv.ProfileSets->CurrentProfileSet() : "";
          throw EHostCannotAsk("The folder \"" + AnsiToUtf8(folder->Data.Name) +
                               "\" has no profile in the profile set \"" + set +
                               "\", and nobody can be asked for one: give it a profile in that "
                               "set, or name a profile on the command line (-p)");
        }
        if ((!ok && !(s.RunOptions & aoNoQuestions)) || !R.FEnv.CurrentProfile) {
          Host().Cancel().Request();
          return false;
        }
        const TQVProfileData& p = ProfileData();
        s.CurrentFolderName =
            p.IncludeParentFolderNames ? folder->GetFolderPath(true) : folder->Data.Name;
        s.CurrentFolderPath = FolderTreePath(*folder);
        if (IsArchivingSaveType(p.SaveType)) ProbeRoot(p.RootPath);
        const TSaveTypeInfo* type = FindSaveType(p.SaveType);
        const TSaveScope scope = type ? type->Scope : TSaveScope::ssMessage;
        if (scope == TSaveScope::ssStoreFile) {
          TStoreCopyWriter copies(*this, *folder);
          ArchiveFolderInto(copies, {p.RootPath, FolderTreePath(*folder), {}}, folder->Data.Name,
                            nullptr);
        } else if (!storeOpen) {
          if (IsArchivingSaveType(p.SaveType))
            AddFolderError(folder->Data.Name, "The store file could not be read: " + openError,
                           "Folder \"" + folderName + "\" skipped: " + openError);
        } else if (scope == TSaveScope::ssFolder) {
          std::unique_ptr<TFolderWriter> writer =
              MakeFolderWriter(p.SaveType, R.Writer(), FolderReport(), TFolderWriteMode::fwFolder);
          ArchiveFolderMessages(*folder, source, storeFile, writer.get());
        } else {
          ArchiveFolderMessages(*folder, source, storeFile);
        }
        s.CurrentStoreFile.clear();
        if (Cancelled()) return false;
      }
    }
    if (s.WithSubfolders && R.FEnv.Tree) {
      for (int i = 0; i < node->Count(); ++i) {
        if (Cancelled()) break;
        if (!ArchiveNode(node->Child(i))) return false;
      }
    }
    return true;
  }

  // The folder list read again whole (every folder, visible or not): each record it cannot
  // read is an entry (file, offset); true when there was one. names receives the store file
  // names the readable records give.
  bool ReportFolderList(std::vector<std::string>& names) {
    if (!R.FEnv.FolderSource || R.FEnv.FolderSource->FileName().empty()) return false;
    const std::string list = R.FEnv.FolderSource->FileName();
    TFolderParser parser;
    try {
      parser.Open(list);
    } catch (const std::exception&) {
      return false;  // the tree was read from it: a file changed meanwhile says nothing more
    }
    std::vector<const TFolderList*> pending{&parser.Folders()};
    while (!pending.empty()) {
      const TFolderList* l = pending.back();
      pending.pop_back();
      for (int i = 0; i < l->Count(); ++i) {
        const TCustomFolderRec* f = l->Folder(i);
        if (!f->Data.FileName.empty())
          names.push_back(AnsiToUtf8(ExtractFileName(f->Data.FileName)));
        pending.push_back(&f->SubFolders());
      }
    }
    for (const TRecordReadError& e : parser.ReadErrors()) {
      char offset[32];
      std::snprintf(offset, sizeof offset, "0x%X", static_cast<unsigned>(e.Offset));
      R.FArchiveErrors += "Store : <font color=green>" + HtmlEscape(list) +
                          "</font><br>Error : <font color=red>" +
                          HtmlEscape("A folder record of the folder list at offset " +
                                     std::string(offset) + " could not be read (" + e.Message +
                                     "): its folder is not in the folder tree") +
                          "<p></font>";
      ++R.FState.ErrorCount;
      R.FState.Skipped.push_back("Folder record at offset " + std::string(offset) + " of \"" +
                                 list + "\" could not be read: " + e.Message);
    }
    return !parser.ReadErrors().empty();
  }

  // The store files beside a folder list that lost records, which no readable record names and
  // that hold messages, archived under their file names with the run's profile.
  void ArchiveUnlistedStores(const std::vector<std::string>& named) {
    TArchiveRunState& s = R.FState;
    const std::string folder = FsWithSlash(StoreFolder());
    TKRTSearchRecArray files;
    FindFiles(folder + "*", false, files);
    std::sort(files.begin(), files.end(),
              [](const TKRTSearchRec& a, const TKRTSearchRec& b) { return a.Name < b.Name; });
    for (const TKRTSearchRec& f : files) {
      if (Cancelled()) return;
      if (f.IsDirectory || !SameTextFolded(ExtractFileExt(f.Name), ".dbx")) continue;
      bool listed = false;
      for (const char* own : {"Folders.dbx", "Offline.dbx", "Pop3uidl.dbx"})
        listed = listed || SameTextFolded(f.Name, own);
      for (const std::string& n : named) listed = listed || SameTextFolded(f.Name, n);
      if (listed) continue;
      const std::string file = folder + f.Name;
      TMessageSource source;
      std::string why;
      if (!TryOpenStore(source, file, why)) {
        // Not a message store (or one that cannot be read): only stores holding mail count.
        continue;
      }
      if (!source.Messages() || source.Messages()->Count() == 0) continue;
      // The file name (UTF-8) as the folder's name, kept as it is.
      const std::string stem = f.Name.substr(0, f.Name.size() - ExtractFileExt(f.Name).size());
      s.CurrentFolderName = stem;
      s.CurrentFolderIsFileName = true;
      s.CurrentFolderPath = {s.CurrentFolderName};
      s.CurrentStoreFile = file;
      s.FolderDefault = nullptr;
      if (!ChooseFolderProfile(nullptr, true) || !R.FEnv.CurrentProfile) return;
      R.FProgress.Caption = " " + stem + " ";
      R.FProgress.Folder = s.CurrentFolderName;
      ShowProgress();
      const TQVProfileData& p = ProfileData();
      if (IsArchivingSaveType(p.SaveType)) ProbeRoot(p.RootPath);
      if (p.SaveType == stStoreFileCopy) {
        const TCopyTarget target = StoreCopyTarget();
        CopyStoreInto(s.CurrentFolderName, file, target.Folder, target.Prefix + f.Name);
      } else {
        ReportUnreadRecords(s.CurrentFolderName, source, file);
        ArchiveMessages(*source.Messages());
      }
      R.FMailMessage.Clear();
      s.Unlisted.push_back("\"" + file + "\" archived as \"" + stem +
                           "\": no readable folder record names it");
      s.CurrentStoreFile.clear();
      s.CurrentFolderIsFileName = false;
    }
  }

  // Algorithm 1, steps 3 to 8 and the finishing steps.
  TArchiveResult Run(bool withSubfolders, TArchiveOptions runOptions);
  void ArchiveStoreFile();
};

// ---- TArchiveRun ----------------------------------------------------------------------------

TArchiveRun::TArchiveRun(TArchiveEnv& env) : FEnv(env) {}

TArchiveRun::~TArchiveRun() = default;

TQVProfile* TArchiveRun::RootGroup() const {
  if (!FEnv.Profiles) return nullptr;
  if (TQVProfile* p = FindProfileByName(*FEnv.Profiles, kRootGroupName, false)) return p;
  return FEnv.Profiles->Empty() ? nullptr : FEnv.Profiles->Items(0);
}

bool TArchiveRun::AutoRebuildIndex() const {
  return FEnv.AutoRebuildIndex ? *FEnv.AutoRebuildIndex : FOwnAutoRebuildIndex;
}

std::string TArchiveRun::LastRootPath() const {
  return FEnv.LastRootPath ? *FEnv.LastRootPath : FOwnLastRootPath;
}

void TArchiveRun::SaveCurrentMessage() {
  Impl impl(*this);
  try {
    FMailMessage.SetActive(true);
    TCustomMessageRec* rec = FMailMessage.Record();
    // Messages of MSN stores carry no state: they are all mail the user wants back. A flags
    // word that is damaged cannot say the message was not downloaded: its text decides.
    if (!rec || !(rec->InState(0) || IsMsnMessage(*rec) || FlagsDamaged(*rec))) return;
    const TQVProfileData& p = impl.ProfileData();
    const TSaveTypeInfo* type = FindSaveType(p.SaveType);
    if (type && type->Scope == TSaveScope::ssFolder) {
      // The folder's file (or Maildir) takes the message as the store holds it.
      impl.SetLastRootPath(p.RootPath);
      impl.GuardRoot(p.RootPath);
      if (!FFolderWriter) throw EArchiveError("The message has no folder to be saved into");
      std::string text;
      rec->GetContent(text);
      if (text.empty()) {
        impl.AddMessageError(
            "The message text is not in the store (the message is marked as "
            "downloaded, but its body is missing): nothing was written");
        return;
      }
      const std::string why = FFolderWriter->AddMessage(*rec, text);
      if (!why.empty()) impl.AddSaveError(why);
      return;
    }
    std::vector<std::string> targets;
    ComposeTargetNames(impl.NamingContext(rec), p.RootPath, p.SavingPattern + ".eml", targets);
    impl.SetLastRootPath(p.RootPath);
    impl.GuardRoot(p.RootPath);
    impl.ProbeRoot(p.RootPath);
    TMimeMsg* mime = nullptr;
    try {
      mime = FMailMessage.GetMime();
    } catch (const EDBXError& e) {
      throw EArchiveError(TextReadError(*rec, e.what()));
    } catch (const EReadError& e) {
      throw EArchiveError(TextReadError(*rec, e.what()));
    }
    if (!mime) return;
    if (mime->RegionView().empty() && FlagsDamaged(*rec) && !rec->InState(0)) return;
    // A chain that does not read as a chain of the store would give a file missing a part.
    if (const std::string problem = ChainProblem(*rec, mime->RegionView()); !problem.empty())
      throw EArchiveError(problem + ": nothing was written. " +
                          RecoveryHint(FState.CurrentStoreFile));
    if (mime->RegionView().empty()) {
      // Marked as downloaded, but the store holds no text for it: an empty file would pass
      // for the message.
      impl.AddMessageError(
          "The message text is not in the store (the message is marked as "
          "downloaded, but its body is missing): nothing was written");
      return;
    }
    if (!type) throw EArchiveError(kUnknownSaveType);
    const TSaveType saveType = static_cast<TSaveType>(type->Number);
    TArchiveSavePolicy policy({p, rec, Writer(), FState.FilesWritten, FState.BytesWritten,
                               FState.PendingBytes, FLastSavedFiles,
                               [&impl](const std::string& error) { impl.AddSaveError(error); },
                               &FLastCreatedFolders, &FMailFacts});
    TMimeSaver saver(ArchiveSaveOptions(p), &policy, &Writer());
    for (const std::string& target : targets) saver.SaveAs(*mime, target, saveType);
  } catch (const std::exception& e) {
    impl.AddMessageError(e.what());
  }
}

bool TArchiveRun::ChooseProfile(const std::string& caption, bool applyToAllEnabled,
                                bool useDefaultChecked) {
  Impl impl(*this);
  TChooseProfileRequest request;
  request.Caption = caption;
  request.ApplyToAllEnabled = applyToAllEnabled;
  request.UseDefaultChecked = useDefaultChecked;
  request.AutoRebuildIndex = AutoRebuildIndex();
  if (FEnv.Profiles) {
    CollectProfiles(*FEnv.Profiles, request.Profiles);
    std::stable_sort(
        request.Profiles.begin(), request.Profiles.end(),
        [](const TChooseProfileRequest::Item& a, const TChooseProfileRequest::Item& b) {
          return AnsiCompareText(a.Name, b.Name) < 0;
        });
  }
  // (While the dialog is shown the tree shows every folder's profile: the windows do that for
  // as long as the job runs.)
  TChooseProfileResult result = FEnv.Sink->ChooseProfile(request);
  if (!result.OK) {
    FEnv.CurrentProfile = nullptr;
    return false;
  }
  FState.UseDefaultProfiles = result.UseDefaultProfiles;
  FState.SetAsDefault = result.SetAsDefault && !result.UseDefaultProfiles;
  impl.SetAutoRebuildIndex(result.AutoRebuildIndex);
  FState.NoQuestions = result.NoQuestions;
  if (result.UseDefaultProfiles) {
    FEnv.CurrentProfile = nullptr;
    return true;
  }
  TQVProfile* chosen = FEnv.Profiles && result.ProfileID >= 0
                           ? FindProfileByID(*FEnv.Profiles, result.ProfileID, true)
                           : nullptr;
  if (!chosen || chosen->SaveType() == stGroup) {
    FEnv.CurrentProfile = nullptr;
    FEnv.Sink->Notice(kInternalProfileError);
    return false;
  }
  FEnv.CurrentProfile = chosen;
  return true;
}

TArchiveWriter& TArchiveRun::Writer() {
  if (!FWriter) FWriter = std::make_unique<TArchiveWriter>();
  return *FWriter;
}

bool TArchiveRun::CopyStoreFile(const std::string& source, const std::string& target) {
  std::string error;
  bool ok = CopyStoreFile(source, target, error);
  if (!ok && !error.empty()) FEnv.Sink->Notice(error);
  return ok;
}

bool TArchiveRun::CopyStoreFile(const std::string& source, const std::string& target,
                                std::string& error) {
  Impl impl(*this);
  IJobSink& host = *FEnv.Sink;
  error.clear();
  FProgress.Line3 = "To " + target;
  FProgress.File = source;
  impl.ShowProgress();

  // The same file, by name or by what it is on disk: nothing is replaced or copied.
  struct stat sst {
  }, dstat{};
  bool sourceKnown = ::stat(source.c_str(), &sst) == 0;
  if (LowerAscii(source) == LowerAscii(target) ||
      (sourceKnown && ::stat(target.c_str(), &dstat) == 0 && sst.st_dev == dstat.st_dev &&
       sst.st_ino == dstat.st_ino)) {
    error = target + "\r\ncould not be overwritten: it is the store file itself";
    return false;
  }
  const TEntryKind existing = TArchiveWriter::EntryKind(target);
  if (existing != ekMissing && existing != ekRegular) {
    error = target + "\r\ncould not be overwritten";
    return false;
  }

  // The store is only ever read; its date comes from the open file.
  struct stat ist {};
  // A link to a store is followed; only a regular file is opened (a FIFO or a device at the
  // name would block or mislead the copy).
  FdCloser in{TArchiveWriter::OpenRegularForReading(source, true, &ist)};
  if (in.fd < 0) {
    error = source + "\r\ncould not be read: " + std::strerror(errno);
    return false;
  }
  const int64_t size = ist.st_size;
  const TJobPhase phaseBefore = FProgress.Phase;
  struct RestorePhase {
    TJobProgress& P;
    TJobPhase Phase;
    ~RestorePhase() { P.Phase = Phase; }
  } restorePhase{FProgress, phaseBefore};
  FProgress.Phase = TJobPhase::jpCopyingStore;
  FProgress.ItemsDone = 0;
  FProgress.ItemsTotal = size;
  // The copy goes to a new file that replaces the previous copy only when it is complete.
  TArchiveWriter::TNewFile out(Writer());
  const std::vector<std::string> missing = MissingFoldersOf(target);
  const bool existed = existing != ekMissing;
  struct NoteFolders {
    const std::vector<std::string>& Missing;
    std::vector<std::string>& Created;
    ~NoteFolders() { NoteCreatedFolders(Missing, Created); }
  } noteFolders{missing, FLastCreatedFolders};
  if (int err = out.Open(target, true)) {
    error = target + "\r\ncould not be created: " + std::strerror(err);
    return false;
  }
  std::vector<char> buffer(kCopyBlockSize);
  int64_t copied = 0;
  const int64_t started = impl.Now();
  int64_t lastUpdate = started;
  for (;;) {
    ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = source + "\r\ncould not be read: " + std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    if (int err = out.Write(std::string_view(buffer.data(), static_cast<size_t>(n)))) {
      error = target + "\r\ncould not be written: " + std::strerror(err);
      return false;
    }
    copied += n;
    if (host.Cancel().Requested()) return false;  // the previous copy stays as it was
    int64_t now = impl.Now();
    if (now - lastUpdate > kCopyProgressInterval) {
      lastUpdate = now;
      int64_t rate = copied * 1000 / (now - started + 1);
      FProgress.ItemsDone = copied;
      FProgress.BytesPerSecond = rate;
      FProgress.Line1 = TrimBlanks(FProgress.Caption);
      FProgress.Line2 = CopyingLine(source, rate);
      FProgress.Position =
          size > 0 ? static_cast<int>(std::min<int64_t>(copied * 1000 / size, 1000)) : 0;
      impl.ShowProgress();
    }
  }
  if (int err = out.Commit(static_cast<int64_t>(ist.st_mtime))) {
    error = target + "\r\ncould not be written: " + std::strerror(err);
    return false;
  }
  ++FState.FilesWritten;
  FState.BytesWritten += copied;
  // A copy that replaced an earlier one is not this run's file to delete.
  if (!existed) FLastSavedFiles.push_back(target);
  return true;
}

int TArchiveRun::SaveAllStoreFiles(const std::string& targetFolder) {
  Impl impl(*this);
  IJobSink& host = *FEnv.Sink;
  std::string from = impl.StoreFolder();
  if (from.empty()) return 0;
  std::string to = FsWithSlash(targetFolder);
  if (Writer().MakeFolders(to) != 0) {
    host.Notice(targetFolder + "\r\ncould not be created");
    return 0;
  }
  TKRTSearchRecArray files;
  FindFiles(FsWithSlash(from) + "*", false, files);
  int count = 0;
  for (const TKRTSearchRec& f : files) {
    if (f.IsDirectory || (f.Attr & faSymLink)) continue;
    std::string source = FsWithSlash(from) + f.Name;
    std::string target = to + f.Name;
    if (TArchiveWriter::EntryKind(target) != ekMissing) {
      TMsgDlgBtn answer = host.Ask(ReplaceStoreFileQuestion(target));
      if (answer == mbCancel) break;
      if (answer != mbYes) continue;
    }
    // The copy of a store with the run's copy routine, without listing it among the files of
    // the last run.
    size_t listed = FLastSavedFiles.size();
    size_t folders = FLastCreatedFolders.size();
    if (CopyStoreFile(source, target)) ++count;
    FLastSavedFiles.resize(listed);
    FLastCreatedFolders.resize(folders);
    if (host.Cancel().Requested()) break;
  }
  return count;
}

std::string TArchiveRun::ShowErrorReport() {
  if (FArchiveErrors.empty()) return {};
  const std::string page = ErrorReportPage(FArchiveErrors, FEnv.Headless);
  const std::string name = WriteTempPage(page, "errors");
  FEnv.Sink->ShowPage(name);
  return name;
}

TArchiveMenuState ArchiveMenuStateOf(bool messageShown, bool anySourceActive,
                                     const TFolderTree* tree, size_t lastSavedFiles) {
  TArchiveMenuState m;
  m.SaveMessage = messageShown;
  m.SaveWholeFolder = anySourceActive;
  if (tree) {
    const TFolderNode* node = tree->Selected();
    m.SaveWholeFolderWithSubfolders = node && node->Folder() && node->Folder()->InState(3);
    m.SaveAllStoreFiles = true;
  }
  if (lastSavedFiles > 0) {
    m.DeleteLastSaved = true;
    m.DeleteLastSavedCaption = DeleteLastSavedCaption(lastSavedFiles);
  }
  return m;
}

TArchiveMenuState TArchiveRun::MenuState(bool messageShown, bool anySourceActive) const {
  return ArchiveMenuStateOf(messageShown, anySourceActive, FEnv.Tree, FLastSavedFiles.size());
}

TArchiveOptions TArchiveRun::ArchiveOnStartOptions(bool defaultProfiles, bool profileGiven,
                                                   bool treeShown) {
  if (defaultProfiles)
    return treeShown ? (aoUseDefaultProfiles | aoNoQuestions)
                     : TArchiveOptions(aoUseDefaultProfiles);
  if (profileGiven) return aoNoQuestions;
  return 0;
}

TArchiveResult TArchiveRun::ArchiveOnStart(bool withSubfolders, bool defaultProfiles,
                                           bool profileGiven) {
  return ArchiveFolders(withSubfolders,
                        ArchiveOnStartOptions(defaultProfiles, profileGiven, FEnv.Tree != nullptr));
}

TArchiveResult TArchiveRun::ArchiveFolders(bool withSubfolders, TArchiveOptions runOptions) {
  Impl impl(*this);
  return impl.Run(withSubfolders, runOptions);
}

TArchiveResult TArchiveRun::Impl::Run(bool withSubfolders, TArchiveOptions runOptions) {
  TArchiveResult result;
  TArchiveEnv& env = R.FEnv;
  IJobSink& host = Host();
  const bool treeShown = env.Tree != nullptr;
  if (!treeShown && env.StoreFile.empty()) return result;
  result.Started = true;

  TArchiveRunState& s = R.FState;
  s = TArchiveRunState{};
  s.RunOptions = runOptions;
  s.WithSubfolders = withSubfolders;
  R.FFolderProfileChanges.clear();
  try {
    if (env.FilterActive) {
      TMsgDlgBtn answer = host.Ask(ApplyFilterQuestion());
      if (answer == mbCancel) {
        result.Started = false;
        return result;
      }
      s.ApplyFilter = answer == mbYes;
    }
  } catch (const std::exception& e) {
    result.Failed = true;
    result.Message = e.what();
    return result;
  }
  s.SetAsDefault = false;
  s.UseDefaultProfiles = (runOptions & aoUseDefaultProfiles) != 0;
  s.NoQuestions = (s.UseDefaultProfiles && treeShown) || (runOptions & aoNoQuestions) != 0;

  bool normalEnd = false;
  try {
    R.FMailMessage.Clear();
    if (!treeShown) s.WithSubfolders = false;
    R.FArchiveErrors.clear();

    R.FLastSavedFiles.clear();
    R.FMailFacts.clear();
    R.FLastCreatedFolders.clear();
    R.FLastRunRoots.clear();
    // A writer of its own for each run: the folders it made and the numbers it gave are this
    // run's.
    R.FWriter = std::make_unique<TArchiveWriter>();
    R.FProgress = TJobProgress{};
    R.FProgress.Caption = kArchivingCaption;
    R.FProgress.Phase = TJobPhase::jpArchiving;
    R.FProgress.Line1 = "---";
    R.FProgress.Line2 = "---";
    R.FProgress.Line3 = "---";
    R.FMailMessage.SetActive(true);
    s.CopiedStoreFiles.clear();
    host.Cancel().Reset();
    s.StartTick = Now();
    s.LastProgressTick = s.StartTick;

    if (treeShown) {
      std::vector<std::string> named;
      const bool recordsLost = ReportFolderList(named);
      std::vector<TFolderNode*> selection = env.Tree->Selection();
      for (TFolderNode* node : selection) {
        if (Cancelled()) break;
        ArchiveNode(node);
      }
      // The folders whose records were lost are not in the tree: their stores are found by
      // their files when the run takes the sub-folders.
      if (recordsLost && s.WithSubfolders && !Cancelled()) ArchiveUnlistedStores(named);
    } else {
      ArchiveStoreFile();
    }
    normalEnd = true;
  } catch (const std::exception& e) {
    result.Failed = true;
    result.Message = e.what();
    R.FMailMessage.Clear();
  }

  // Finishing, also after an error.
  R.FMailMessage.SetActive(false);
  R.FProgress.Line2Visible = false;
  R.FProgress.Line3Visible = false;
  R.FProgress.Line1 = "Building mailarchive.html";
  R.FProgress.Phase = TJobPhase::jpBuildingIndex;
  try {
    RecordManifests();
    ShowProgress();
    if (normalEnd) {
      host.Event({TJobEvent::jeFolderStopped, {}});
      std::string root = R.LastRootPath();
      if (R.AutoRebuildIndex() && !R.FLastSavedFiles.empty() && DirectoryExists(root)) {
        host.Balloon("Corvana", "Building Archive Index");
        RebuildIndex();
      }
    }
    R.FMailFacts.clear();
  } catch (const std::exception& e) {
    if (!result.Failed) {
      result.Failed = true;
      result.Message = e.what();
    }
  }
  try {
    R.FProgress.Visible = false;
    ShowProgress();
    RefreshTree();
    result.IndexPath = ShowArchive(host, R.LastRootPath(), env.DataFolder);
    // A run that stopped on an error did not complete.
    if (!result.Failed)
      host.Balloon("Corvana", result.Cancelled || host.Cancel().Requested()
                                  ? "Archiving cancelled"
                                  : "Archiving completed");
    result.ReportPath = R.ShowErrorReport();
  } catch (const std::exception& e) {
    if (!result.Failed) {
      result.Failed = true;
      result.Message = e.what();
    }
  }
  result.Cancelled = host.Cancel().Requested();
  result.MessagesDone = s.MessagesDone;
  result.FilesWritten = s.FilesWritten;
  result.BytesWritten = s.BytesWritten;
  result.ErrorCount = s.ErrorCount;
  result.Skipped = s.Skipped;
  result.Unlisted = s.Unlisted;
  return result;
}

// The store file opened on its own (no tree): read through a source of the run's own.
void TArchiveRun::Impl::ArchiveStoreFile() {
  TArchiveRunState& s = R.FState;
  TArchiveEnv& env = R.FEnv;
  const std::string file = env.StoreFile;
  // The store's file name (UTF-8) is the folder's name, kept as it is whatever the code page.
  std::string fileName = ExtractFileName(file);
  fileName.resize(fileName.size() - ExtractFileExt(fileName).size());
  s.CurrentFolderName = fileName;
  s.CurrentFolderIsFileName = true;
  if (Cancelled()) return;
  TMessageSource source;
  s.CurrentStoreFile = file;
  if (!OpenStore(source, file, s.CurrentFolderName, "Store \"" + file + "\"")) return;
  s.FolderDefault = nullptr;
  const bool hasMessages = source.MessageCount() > 0;
  if (!ChooseFolderProfile(nullptr, hasMessages) || !env.CurrentProfile) return;
  R.FProgress.Caption = " " + FolderText(s.CurrentFolderName) + " ";
  R.FProgress.Visible = true;
  R.FProgress.Folder = s.CurrentFolderName;
  ShowProgress();
  const TQVProfileData& p = ProfileData();
  s.CurrentFolderPath = {s.CurrentFolderName};
  if (IsArchivingSaveType(p.SaveType)) ProbeRoot(p.RootPath);
  const TSaveTypeInfo* type = FindSaveType(p.SaveType);
  if (type && type->Scope == TSaveScope::ssFolder && source.Messages()) {
    ReportUnreadRecords(s.CurrentFolderName, source, file);
    std::unique_ptr<TFolderWriter> writer =
        MakeFolderWriter(p.SaveType, R.Writer(), FolderReport(), TFolderWriteMode::fwFolder);
    ArchiveFolderInto(*writer, {p.RootPath, {s.CurrentFolderName}, file, true}, s.CurrentFolderName,
                      source.Messages());
  } else if (p.SaveType == stStoreFileCopy) {
    // The store file opened on its own is the one to copy.
    const TCopyTarget target = StoreCopyTarget();
    CopyStoreInto(s.CurrentFolderName, file, target.Folder,
                  target.Prefix + file.substr(FsFolderOf(file).size()));
  } else if (source.Messages()) {
    ReportUnreadRecords(s.CurrentFolderName, source, file);
    ArchiveMessages(*source.Messages());
  }
  R.FMailMessage.Clear();
}

TArchiveResult TArchiveRun::SaveMessage(TCustomMessageRec* shown,
                                        const TCustomFolderRec* selectedFolder) {
  Impl impl(*this);
  TArchiveResult result;
  FFolderProfileChanges.clear();
  try {
    if (!ChooseProfile("Archiving profile", false, false)) return result;
    result.Started = true;
    FLastSavedFiles.clear();
    FMailFacts.clear();
    FLastCreatedFolders.clear();
    FLastRunRoots.clear();
    FArchiveErrors.clear();
    FState.FilesWritten = 0;
    FState.BytesWritten = 0;
    FState.ErrorCount = 0;
    FState.Skipped.clear();
    FWriter = std::make_unique<TArchiveWriter>();
    FState.CurrentFolderName.clear();
    FState.CurrentFolderIsFileName = false;
    FState.CurrentFolderPath.clear();
    FState.ProbedRoots.clear();
    if (selectedFolder) {
      FState.CurrentFolderName = impl.ProfileData().IncludeParentFolderNames
                                     ? selectedFolder->GetFolderPath(true)
                                     : selectedFolder->Data.Name;
      FState.CurrentFolderPath = FolderTreePath(*selectedFolder);
    }
    if (shown && FMailMessage.Record() != shown) FMailMessage.SetRecord(shown);
    // Under a per-folder save type the message goes into its folder's file, as a run puts it.
    std::unique_ptr<TFolderWriter> folderWriter;
    std::string folderError;
    const TQVProfileData& p = impl.ProfileData();
    const TSaveTypeInfo* type = FindSaveType(p.SaveType);
    if (type && type->Scope == TSaveScope::ssFolder) {
      TFolderTarget target;
      target.Root = p.RootPath;
      if (selectedFolder) {
        target.Path = FolderTreePath(*selectedFolder);
        // The store file as a run names it: the mailbox it wrote is known by it.
        target.StoreFile = impl.FolderStoreFile(*selectedFolder);
        if (target.StoreFile.empty())
          target.StoreFile = FsWithSlash(impl.StoreFolder()) +
                             AnsiToUtf8(ExtractFileName(selectedFolder->Data.FileName));
      } else {
        std::string name = ExtractFileName(FEnv.StoreFile);
        name.resize(name.size() - ExtractFileExt(name).size());
        // The store's file name (UTF-8) names the folder file, as a run names it.
        target.Path = {name.empty() ? std::string("Saved messages") : name};
        target.PathIsFileName = true;
        target.StoreFile = FEnv.StoreFile;
      }
      folderWriter = MakeFolderWriter(p.SaveType, Writer(), impl.FolderReport(),
                                      TFolderWriteMode::fwOneMessage);
      impl.GuardRoot(p.RootPath);
      folderError = folderWriter->BeginFolder(target);
      if (folderError.empty()) FFolderWriter = folderWriter.get();
    }
    // The handlers are on the saved message only while it is saved.
    bool wasActive = FMailMessage.Active();
    if (folderError.empty()) SaveCurrentMessage();
    if (!wasActive) FMailMessage.SetActive(false);
    if (folderWriter) {
      FFolderWriter = nullptr;
      if (folderError.empty()) folderError = folderWriter->Commit();
      if (!folderError.empty()) impl.AddSaveError(folderError);
    }
    impl.RecordManifests();
    impl.RebuildIndex();
  } catch (const std::exception& e) {
    FFolderWriter = nullptr;
    result.Started = true;
    result.Failed = true;
    result.Message = e.what();
  }
  try {
    result.ReportPath = ShowErrorReport();
  } catch (const std::exception& e) {
    if (!result.Failed) {
      result.Failed = true;
      result.Message = e.what();
    }
  }
  result.FilesWritten = FState.FilesWritten;
  result.BytesWritten = FState.BytesWritten;
  result.ErrorCount = FState.ErrorCount;
  result.Skipped = FState.Skipped;
  return result;
}

std::string ErrorReportPage(const std::string& errors, bool headless) {
  return "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\">"
         "<title>Corvana: errors were reported</title></head><body>\r\n" +
         std::string(headless ? kHeadlessErrorReportHeading : kErrorReportHeading) + errors +
         "\r\n</body></html>\r\n";
}

TQuestion ApplyFilterQuestion() {
  return {TQuestionKind::qkApplyFilter, kFilterQuestion, TMsgDlgType::mtInformation, mbYesNoCancel};
}

TQuestion ReplaceStoreFileQuestion(const std::string& target) {
  return {TQuestionKind::qkReplaceStoreFile, target + "\r\nalready exists. Replace it ?",
          TMsgDlgType::mtConfirmation, mbYesNoCancel};
}

}  // namespace corvana
