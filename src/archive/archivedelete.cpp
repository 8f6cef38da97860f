#include "archive/archivedelete.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "archive/qvprofiles.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace corvana {
namespace {

std::string WithDelimiter(const std::string& path) {
  if (!path.empty() && path.back() == '/') return path;
  return path + "/";
}

// The last path component without a trailing delimiter.
std::string NameOf(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  size_t p = path.find_last_of('/');
  return p == std::string::npos ? path : path.substr(p + 1);
}

using TEntry = TArchiveDirEntry;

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

// Maximum folder depth that deletion walks (each level holds one descriptor).
constexpr int kMaxDeleteDepth = 200;

// Deletes the contents of the open directory `dirfd` shown as `shown` (with a trailing
// delimiter); closes dirfd. False when cancelled.
bool DeleteContentsFd(IJobSink& host, TJobProgress& state, int dirfd, const std::string& shown,
                      int depth) {
  state.Line1 = ShortenPathText(shown, kProgressLineChars);
  state.Line2.clear();
  state.Position = 0;
  host.Progress(state);
  std::vector<TEntry> entries = ListArchiveDirectory(dirfd, true, true);
  const int last = static_cast<int>(entries.size()) - 1;
  bool cancelled = false;
  for (int i = last; i >= 0 && !cancelled; --i) {
    if (entries[static_cast<size_t>(i)].IsDirectory) continue;
    ::unlinkat(dirfd, entries[static_cast<size_t>(i)].Name.c_str(), 0);  // failures pass
    state.File = shown + entries[static_cast<size_t>(i)].Name;
    ++state.ItemsDone;
    state.Position = last > 0 ? (last - i) * 1000 / last : 1000;
    host.Progress(state);
    cancelled = host.Cancel().Requested();
  }
  for (int i = last; i >= 0 && !cancelled; --i) {
    const TEntry& e = entries[static_cast<size_t>(i)];
    if (!e.IsDirectory || depth >= kMaxDeleteDepth) continue;
    int sub = ::openat(dirfd, e.Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) continue;
    if (!DeleteContentsFd(host, state, sub, shown + e.Name + "/", depth + 1)) {
      cancelled = true;
      break;
    }
    ::unlinkat(dirfd, e.Name.c_str(), AT_REMOVEDIR);  // only when empty
    cancelled = host.Cancel().Requested();
  }
  ::close(dirfd);
  return !cancelled;
}

}  // namespace

bool DeleteFolderContents(IJobSink& host, TJobProgress& state, const std::string& path) {
  if (path.empty() || host.Cancel().Requested()) return !host.Cancel().Requested();
  const std::string shown = WithDelimiter(path);
  const std::string& native = shown;
  // The folder itself is the one named (it may be reached through a link); nothing inside it
  // is ever followed.
  int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;
  if (!DeleteContentsFd(host, state, fd, shown, 0)) return false;
  ::rmdir(native.c_str());  // only when empty
  return !host.Cancel().Requested();
}

std::string ClearArchiveRefusal(const std::string& root, const std::string& home) {
  char* resolved = ::realpath(root.c_str(), nullptr);
  if (!resolved) return {};  // nothing there to delete
  std::string real = resolved;
  std::free(resolved);
  const std::string text = "Corvana does not clear " + root + ": ";
  if (real == "/") return text + "it is the root of the file system.";
  struct stat self {
  }, parent{};
  if (::stat(real.c_str(), &self) == 0 && ::stat((real + "/..").c_str(), &parent) == 0 &&
      self.st_dev != parent.st_dev)
    return text + "it is the root of a file system.";
  if (!home.empty()) {
    if (char* h = ::realpath(home.c_str(), nullptr)) {
      const std::string realHome = h;
      std::free(h);
      if (realHome == real) return text + "it is your home folder.";
      if (realHome.compare(0, real.size() + 1, real + "/") == 0)
        return text + "it holds your home folder.";
    }
  }
  return {};
}

int ClearArchive(IJobSink& host, const std::vector<TArchiveRootEntry>& profiles,
                 const std::string& dataFolder) {
  host.Cancel().Reset();
  const char* home = std::getenv("HOME");
  std::set<std::string> met;
  int cleared = 0;
  for (const TArchiveRootEntry& p : profiles) {
    if (!IsArchivingSaveType(p.SaveType)) continue;
    if (!met.insert(LowerAscii(p.RootPath)).second) continue;
    if (p.RootPath.empty()) continue;  // nothing to delete, nothing to ask
    if (const std::string refusal = ClearArchiveRefusal(p.RootPath, home ? home : "");
        !refusal.empty()) {
      host.Notice(refusal);
      continue;
    }
    if (host.Ask(ClearArchiveRootQuestion(p.RootPath)) != mbYes) continue;
    TJobProgress state = DeletionProgress("Deleting files from archive");
    host.Progress(state);
    bool done;
    try {
      done = DeleteFolderContents(host, state, p.RootPath);
    } catch (...) {
      HideProgress(host, state);
      throw;
    }
    HideProgress(host, state);
    ++cleared;
    host.ShowPage(IncludeTrailingDelimiter(dataFolder) + kStartPage);
    if (!done || host.Cancel().Requested()) break;
  }
  return cleared;
}

namespace {
void CollectRoots(const TQVProfileList& list, std::vector<TArchiveRootEntry>& out, int depth) {
  if (depth > kMaxProfileDepth) return;
  for (int i = 0; i < list.Count(); ++i) {
    const TQVProfile* p = list.Items(i);
    out.push_back(TArchiveRootEntry{p->SaveType(), p->RootPath()});
    CollectRoots(p->SubProfiles(), out, depth + 1);
  }
}
}  // namespace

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
    if (part == "." || part == "..") return false;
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

size_t DepthOf(const std::string& path) {
  return static_cast<size_t>(std::count(path.begin(), path.end(), '/'));
}

}  // namespace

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
      state.Position = static_cast<int>(i * 1000 / count);
      state.Line2 = NameOf(file);
      state.File = file;
      state.ItemsDone = static_cast<int64_t>(i);
      host.Progress(state);
      if (host.Cancel().Requested()) {
        HideProgress(host, state);
        return false;
      }
      RemoveBelowRoot(runRoots, file, false);
    }
    state.Line1 = "Removing Directories";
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
      if (host.Cancel().Requested()) {
        HideProgress(host, state);
        return false;
      }
    }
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

TQuestion ClearArchiveRootQuestion(const std::string& root) {
  return {TQuestionKind::qkClearArchiveRoot,
          "This will delete all files in \r\n" + root + "\r\n\r\nContinue ?",
          TMsgDlgType::mtConfirmation, mbYesNo};
}

TQuestion DeleteLastSavedQuestion() {
  return {TQuestionKind::qkDeleteLastSaved,
          "This will delete all files created during the last archiving.\r\n\r\nContinue ?",
          TMsgDlgType::mtConfirmation, mbYesNo};
}

}  // namespace corvana
