/*
 * Deletes archived files in two ways: clearing whole archive roots, and undoing the last archiving
 * run. Clearing flattens the profile tree into a list of roots, then checks, plans and asks about
 * each root in turn before deleting the files its manifest lists as written and unchanged. The
 * undo works from the lists of files and folders its caller holds, then rebuilds the index. Both
 * delete files before folders, deepest folder first, and walk down from an opened root folder
 * without following links below it. Both report through the job sink and poll its cancel flag,
 * which they reset themselves.
 */
#include "archive/archivedelete.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "archive/archivemanifest.h"
#include "archive/qvprofiles.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace corvana {
namespace {

// An empty path becomes "/", so SplitBelowRoot can reject an empty root and "/" with the same size
// test.
std::string WithDelimiter(const std::string& path) {
  if (!path.empty() && path.back() == '/') return path;
  return path + "/";
}

// The last path component without a trailing delimiter.
std::string NameOf(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  // Works on the stripped path: "/arc/in/" gives "in", and "/" gives an empty name.
  size_t p = path.find_last_of('/');
  return p == std::string::npos ? path : path.substr(p + 1);
}

using TEntry = TArchiveDirEntry;

// Turns all three lines back on while hiding the window, which undoes the hidden third line of
// DeletionProgress.
void HideProgress(IJobSink& host, TJobProgress& state) {
  state.Visible = false;
  state.Line1Visible = state.Line2Visible = state.Line3Visible = true;
  host.Progress(state);
}

// The progress window of a deletion: two lines shown.
TJobProgress DeletionProgress(const char* caption) {
  TJobProgress state;
  state.Caption = caption;
  state.Phase = TJobPhase::jpDeleting;
  state.Line3Visible = false;
  state.Visible = true;
  return state;
}

}  // namespace

// An empty result means there is no objection. The tests use the resolved path, so a root that is
// a link to "/" or to the home folder is refused like the folder itself; the message names the
// path as the profile gives it.
std::string ClearArchiveRefusal(const std::string& root, const std::string& home) {
  // With a null buffer realpath allocates the result, which has to be freed here once it is
  // copied.
  char* resolved = ::realpath(root.c_str(), nullptr);
  if (!resolved) return {};  // nothing there to delete
  std::string real = resolved;
  std::free(resolved);
  const std::string text = "Corvana does not clear " + root + ": ";
  if (real == "/") return text + "it is the root of the file system.";
  struct stat self {
  }, parent{};
  // A folder whose device number differs from its parent's is a mount point, such as a separate
  // disk mounted at /mnt/disk.
  if (::stat(real.c_str(), &self) == 0 && ::stat((real + "/..").c_str(), &parent) == 0 &&
      self.st_dev != parent.st_dev)
    return text + "it is the root of a file system.";
  if (!home.empty()) {
    if (char* h = ::realpath(home.c_str(), nullptr)) {
      const std::string realHome = h;
      std::free(h);
      if (realHome == real) return text + "it is your home folder.";
      // The added '/' makes the match end at a component. With real "/home" and home "/home/user"
      // the first 6 characters are "/home/" on both sides, so it matches; "/home/us" compares
      // "/home/us/" with "/home/use" and does not. Equal paths cannot match here, hence the
      // separate test above.
      if (realHome.compare(0, real.size() + 1, real + "/") == 0)
        return text + "it holds your home folder.";
    }
  }
  return {};
}

namespace {

// Removes the entry at a relative path below rootfd, no link followed on the way; folder: only
// an empty folder goes. A file goes only while it still has the recorded size and time.
bool RemoveListed(int rootfd, const std::string& relative, const TManifestEntry* recorded) {
  const std::vector<std::string> parts = ManifestPathComponents(relative);
  // A duplicate, because the loop closes each descriptor it leaves and the caller still needs
  // rootfd.
  int fd = ::dup(rootfd);
  // Stops before the last component: for "a/b/1.eml" it opens "a", then "b", and the name "1.eml"
  // is removed relative to "b". A component that is missing, a link or not a folder makes fd -1
  // and ends the walk.
  for (size_t k = 0; fd >= 0 && k + 1 < parts.size(); ++k) {
    int sub = ::openat(fd, parts[k].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(fd);
    fd = sub;
  }
  if (fd < 0) return false;
  bool removed = false;
  if (recorded) {
    struct stat st;
    // The entry itself is examined, not a link's target, so a link now standing at the recorded
    // name is not a regular file and stays. The time is compared in nanoseconds: 5 s and 20 ns
    // make 5000000020.
    if (::fstatat(fd, parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        static_cast<int64_t>(st.st_size) == recorded->Size &&
        static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec ==
            recorded->MTimeNs)
      removed = ::unlinkat(fd, parts.back().c_str(), 0) == 0;
  } else {
    // The system refuses to remove a folder that still holds something, so a folder with files of
    // the user's own stays.
    removed = ::unlinkat(fd, parts.back().c_str(), AT_REMOVEDIR) == 0;
  }
  ::close(fd);
  return removed;
}

// Deletes the planned files of one root, then the folders left empty (deepest first), keeps in
// the manifest what was not reached (a cancel) and removes the manifest and the root when
// nothing is left. False when cancelled.
bool ClearRoot(IJobSink& host, TJobProgress& state, const std::string& root,
               const TClearPlan& plan) {
  const std::string base = WithDelimiter(root);
  TArchiveManifest manifest;
  // True means "not cancelled" rather than "deleted": the caller goes on with the next root.
  if (LoadArchiveManifest(base, manifest) != 1) return true;
  int rootfd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootfd < 0) return true;
  state.Line1 = ShortenPathText(base, kProgressLineChars);
  state.ItemsTotal = static_cast<int64_t>(plan.Delete.size());
  std::set<std::string> folders;
  // Holds the paths the loop got to, whether or not the removal succeeded.
  std::set<std::string> handled;
  bool cancelled = false;
  const size_t count = plan.Delete.size();
  for (size_t i = 0; i < count; ++i) {
    if (host.Cancel().Requested()) {
      cancelled = true;
      break;
    }
    const std::string& rel = plan.Delete[i];
    auto it = manifest.Entries.find(rel);
    // The manifest was loaded again after the question, so a planned path it no longer lists is
    // not deleted.
    if (it != manifest.Entries.end()) RemoveListed(rootfd, rel, &it->second);
    handled.insert(rel);
    // Collects every folder above the file: "a/b/1.eml" adds "a/b", then "a". The test p > 0 keeps
    // p - 1 from wrapping around.
    for (size_t p = rel.rfind('/'); p != std::string::npos && p > 0; p = rel.rfind('/', p - 1))
      folders.insert(rel.substr(0, p));
    state.Line2 = NameOf(rel);
    state.File = base + rel;
    state.ItemsDone = static_cast<int64_t>(i + 1);
    // In thousandths: the third of 4 files gives 3 * 1000 / 4 = 750.
    state.Position = static_cast<int>((i + 1) * 1000 / count);
    host.Progress(state);
  }
  std::vector<std::string> dirs(folders.begin(), folders.end());
  // More slashes means deeper: "a/b/c" comes before "a/b", and that before "a". A parent can only
  // become empty after its subfolders are gone.
  std::stable_sort(dirs.begin(), dirs.end(), [](const std::string& a, const std::string& b) {
    return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
  });
  // Also runs after a cancel, so folders emptied up to then do not stay behind.
  for (const std::string& d : dirs) RemoveListed(rootfd, d, nullptr);  // only when empty
  // Entries handled, or whose file is gone or changed, leave the manifest; the rest stays.
  for (auto it = manifest.Entries.begin(); it != manifest.Entries.end();) {
    TManifestEntry now;
    const bool same = StatBelowRoot(rootfd, it->first, now) && now.Size == it->second.Size &&
                      now.MTimeNs == it->second.MTimeNs;
    // erase returns the next entry, so the iterator advances in just one of the two branches.
    if (handled.count(it->first) || !same) it = manifest.Entries.erase(it);
    else ++it;
  }
  // The manifest lies in the root itself and has to go before rmdir can succeed.
  if (manifest.Entries.empty()) ::unlinkat(rootfd, kArchiveManifestName, 0);
  else SaveArchiveManifest(base, manifest);
  ::close(rootfd);
  ::rmdir(base.c_str());  // only when nothing is left
  return !cancelled;
}

}  // namespace

TQuestion ClearArchiveRootQuestion(const std::string& root, const TClearPlan& plan) {
  // Gives "1 file", but "0 files" and "2 files".
  const auto files = [](int64_t n) { return std::to_string(n) + (n == 1 ? " file" : " files"); };
  TQuestion q{TQuestionKind::qkClearArchiveRoot,
              "This will delete " + files(static_cast<int64_t>(plan.Delete.size())) +
                  " that Corvana wrote in \r\n" + root + "\r\nand leave " + files(plan.Leave) +
                  " it did not write or that were changed since.\r\n\r\nContinue ?",
              TMsgDlgType::mtConfirmation, mbYesNo};
  q.DefaultButton = mbNo;
  return q;
}

// Yes to this question deletes nothing; ClearArchive then just opens the folder.
TQuestion OpenArchiveFolderQuestion(const std::string& root) {
  TQuestion q{TQuestionKind::qkOpenArchiveFolder,
              "Corvana does not clear \r\n" + root +
                  "\r\nIt holds no list of the files Corvana wrote there (" + kArchiveManifestName +
                  "): it was written by an earlier version of the program or is not an "
                  "archive, and Corvana cannot tell its files from yours.\r\n\r\nOpen the "
                  "folder in the file manager to delete what you want there ?",
              TMsgDlgType::mtInformation, mbYesNo};
  q.DefaultButton = mbNo;
  return q;
}

int ClearArchive(IJobSink& host, const std::vector<TArchiveRootEntry>& profiles,
                 const std::string& dataFolder) {
  // Without this a cancel left from an earlier job would end the run at its first file.
  host.Cancel().Reset();
  const char* home = std::getenv("HOME");
  std::set<std::string> met;
  int cleared = 0;
  for (const TArchiveRootEntry& p : profiles) {
    if (!IsArchivingSaveType(p.SaveType)) continue;
    // Profiles sharing a root are asked about once, and paths differing only in ASCII case count
    // as shared. The save type is tested first, so a profile that does not archive cannot use up
    // the root of one that does.
    if (!met.insert(LowerAscii(p.RootPath)).second) continue;
    if (p.RootPath.empty()) continue;  // nothing to delete, nothing to ask
    // Without HOME the empty string is passed, which skips the home folder tests.
    if (const std::string refusal = ClearArchiveRefusal(p.RootPath, home ? home : "");
        !refusal.empty()) {
      host.Notice(refusal);
      continue;
    }
    const TClearPlan plan = PlanClearArchive(p.RootPath);
    if (!plan.RootExists) continue;  // nothing there
    if (!plan.HasManifest) {
      if (host.Ask(OpenArchiveFolderQuestion(p.RootPath)) == mbYes) host.OpenFolder(p.RootPath);
      continue;
    }
    if (plan.Delete.empty()) {
      host.Notice("Corvana finds no file it wrote in " + p.RootPath +
                  " that is unchanged since: nothing is deleted there.");
      continue;
    }
    if (host.Ask(ClearArchiveRootQuestion(p.RootPath, plan)) != mbYes) continue;
    TJobProgress state = DeletionProgress("Deleting files from archive");
    host.Progress(state);
    bool done;
    try {
      done = ClearRoot(host, state, p.RootPath, plan);
    } catch (...) {
      // The window must not stay open when an exception leaves this function.
      HideProgress(host, state);
      throw;
    }
    HideProgress(host, state);
    ++cleared;
    host.ShowPage(IncludeTrailingDelimiter(dataFolder) + kStartPage);
    // A cancel that arrives after ClearRoot's last poll leaves done true; reading the flag again
    // stops the remaining roots here too. The root just worked on is already counted.
    if (!done || host.Cancel().Requested()) break;
  }
  return cleared;
}

namespace {
void CollectRoots(const TQVProfileList& list, std::vector<TArchiveRootEntry>& out, int depth) {
  // Bounds the recursion. Each profile is added before its subprofiles, so parents come first in
  // the list.
  if (depth > kMaxProfileDepth) return;
  for (int i = 0; i < list.Count(); ++i) {
    const TQVProfile* p = list.Items(i);
    out.push_back(TArchiveRootEntry{p->SaveType(), p->RootPath()});
    CollectRoots(p->SubProfiles(), out, depth + 1);
  }
}
}  // namespace

// Duplicates, empty roots and profiles of other save types are kept; ClearArchive sorts them out.
std::vector<TArchiveRootEntry> ArchiveRootsOf(const TQVProfileList& profiles) {
  std::vector<TArchiveRootEntry> roots;
  CollectRoots(profiles, roots, 0);
  return roots;
}

int ClearArchive(IJobSink& host, const TQVProfileList& profiles, const std::string& dataFolder) {
  return ClearArchive(host, ArchiveRootsOf(profiles), dataFolder);
}

namespace {

// The path's components below the root (with a trailing delimiter) that holds it; false when
// no root holds it, when it is a root itself or when a component is "." or "..".
bool SplitBelowRoot(const std::vector<std::string>& roots, const std::string& path,
                    std::string& root, std::vector<std::string>& parts) {
  // The longest matching root wins: with roots "/arc" and "/arc/mail", "/arc/mail/in/1.eml" splits
  // into "/arc/mail/" and the parts "in" and "1.eml".
  std::string best;
  for (const std::string& r : roots) {
    const std::string withSlash = WithDelimiter(r);
    if (withSlash.size() > 1 && path.size() > withSlash.size() &&
        path.compare(0, withSlash.size(), withSlash) == 0 && withSlash.size() > best.size())
      best = withSlash;
  }
  if (best.empty()) return false;
  parts.clear();
  size_t pos = best.size();
  while (pos < path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    std::string part = path.substr(pos, next - pos);
    // The root was matched as text, so a ".." could lead out of it again.
    if (part == "." || part == "..") return false;
    // Doubled slashes give empty parts, which are dropped: "in//1.eml" has two parts.
    if (!part.empty()) parts.push_back(std::move(part));
    pos = next + 1;
  }
  if (parts.empty()) return false;
  root = best;
  return true;
}

// Removes the last component of path below its root without following any symbolic link on
// the way (a link at the name itself is removed, not what it names). folder: only an empty
// folder goes.
void RemoveBelowRoot(const std::vector<std::string>& roots, const std::string& path, bool folder) {
  std::string root;
  std::vector<std::string> parts;
  if (!SplitBelowRoot(roots, path, root, parts)) return;
  // The root itself may be a link; O_NOFOLLOW applies from the first component below it.
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (size_t k = 0; fd >= 0 && k + 1 < parts.size(); ++k) {
    int sub = ::openat(fd, parts[k].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(fd);
    fd = sub;
  }
  if (fd < 0) return;
  ::unlinkat(fd, parts.back().c_str(), folder ? AT_REMOVEDIR : 0);  // failures pass
  ::close(fd);
}

// Expects no trailing slash: "/arc/in/" would count 3, as deep as "/arc/in/x".
size_t DepthOf(const std::string& path) {
  return static_cast<size_t>(std::count(path.begin(), path.end(), '/'));
}

}  // namespace

// False when the user declines or cancels. Both lists then stay complete, so the deletion can be
// started again; files already gone are passed over.
bool DeleteLastSaved(IJobSink& host, const TArchiveIndexOptions& options,
                     std::vector<std::string>& lastSavedFiles,
                     std::vector<std::string>& createdFolders,
                     const std::vector<std::string>& runRoots) {
  if (host.Ask(DeleteLastSavedQuestion()) != mbYes) return false;
  TJobProgress state = DeletionProgress("Last Archived Files Deletion");
  host.Cancel().Reset();
  state.Line1 = "Removing Files";
  host.Progress(state);
  try {
    const size_t count = lastSavedFiles.size();
    state.ItemsTotal = static_cast<int64_t>(count);
    for (size_t i = 0; i < count; ++i) {
      const std::string& file = lastSavedFiles[i];
      // Counts the files finished before this one: 4 files show 0, 250, 500 and 750. The folder
      // loop below counts the current one and ends at 1000.
      state.Position = static_cast<int>(i * 1000 / count);
      state.Line2 = NameOf(file);
      state.File = file;
      state.ItemsDone = static_cast<int64_t>(i);
      host.Progress(state);
      // Polled before the removal, so the file on display is still there after a cancel.
      if (host.Cancel().Requested()) {
        HideProgress(host, state);
        return false;
      }
      RemoveBelowRoot(runRoots, file, false);
    }
    state.Line1 = "Removing Directories";
    // Trimmed and sorted as a copy, which leaves createdFolders untouched if the user cancels.
    std::vector<std::string> dirs = createdFolders;
    for (std::string& d : dirs)
      while (d.size() > 1 && d.back() == '/') d.pop_back();
    std::stable_sort(dirs.begin(), dirs.end(), [](const std::string& a, const std::string& b) {
      return DepthOf(a) > DepthOf(b);
    });
    const size_t n = dirs.size();
    for (size_t k = 0; k < n; ++k) {
      state.Position = static_cast<int>((k + 1) * 1000 / n);
      state.Line2 = dirs[k];
      host.Progress(state);
      RemoveBelowRoot(runRoots, dirs[k], true);  // only empty folders go
      // A cancel during the last folder still returns false, with the lists kept and the index not
      // rebuilt.
      if (host.Cancel().Requested()) {
        HideProgress(host, state);
        return false;
      }
    }
    // Emptied before the rebuild: if that throws, the lists no longer name files that are already
    // deleted.
    lastSavedFiles.clear();
    createdFolders.clear();
    state.Line1 = "Rebuilding Archive Index";
    state.Line2.clear();
    state.Phase = TJobPhase::jpBuildingIndex;
    host.Progress(state);
    RebuildArchiveIndex(host, options);
  } catch (...) {
    HideProgress(host, state);
    throw;
  }
  HideProgress(host, state);
  return true;
}

// The single confirmation for the whole run; DeleteLastSaved asks nothing per file or folder.
TQuestion DeleteLastSavedQuestion() {
  return {TQuestionKind::qkDeleteLastSaved,
          "This will delete all files created during the last archiving.\r\n\r\nContinue ?",
          TMsgDlgType::mtConfirmation, mbYesNo};
}

}  // namespace corvana
