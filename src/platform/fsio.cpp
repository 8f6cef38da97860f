/*
 * Writes files so that the target name shows either what was there before or the complete new
 * contents. Data goes from TPendingFile::Open through Write into an unnamed or temporary file, and
 * Commit stamps it and gives it its name under the chosen overwrite rule; devices are written in
 * place instead. TArchiveWriter builds on this with folder creation that refuses links below its
 * roots, remembered folders and numbers, and content comparison. The writing calls return 0 or an
 * errno value, except WriteTempPage, which throws.
 */
#include "platform/fsio.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/error.h"
#include "platform/tempfolder.h"

namespace corvana {

namespace {

// A lone "/" stays, so the root folder does not become an empty path.
std::string StripSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Works on the text alone: "a/b" gives "a", "/a" gives "/" and a bare "a" gives ".". A trailing
// slash must be stripped first, since "a/" gives "a".
std::string ParentOf(const std::string& path) {
  size_t p = path.rfind('/');
  if (p == std::string::npos) return ".";
  if (p == 0) return "/";
  return path.substr(0, p);
}

int StampFd(int fd, int64_t mtime) {
  // A negative time means the file keeps the time of its last write; CopyFile passes -1 when
  // keepTime is false.
  if (mtime < 0) return 0;
  struct timespec t[2];
  t[0].tv_sec = t[1].tv_sec = static_cast<time_t>(mtime);
  t[0].tv_nsec = t[1].tv_nsec = 0;
  return ::futimens(fd, t) == 0 ? 0 : errno;
}

// Whether unnamed files linked in through /proc work on this system (checked once).
std::atomic<int> gProcLinks{-1};

bool ProcLinksAvailable() {
  int v = gProcLinks.load(std::memory_order_relaxed);
  if (v < 0) {
    v = ::access("/proc/self/fd", F_OK) == 0 ? 1 : 0;
    gProcLinks.store(v, std::memory_order_relaxed);
  }
  return v == 1;
}

// Opens an unnamed file in folder; -1 when the file system cannot (the caller falls back to a
// named temporary file).
int OpenUnnamed(const std::string& folder) {
#ifdef O_TMPFILE
  if (!ProcLinksAvailable()) return -1;
  // O_EXCL must stay out of these flags: with O_TMPFILE it forbids linking the file in later,
  // which LinkUnnamed depends on.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0) return fd;
    // The folder itself failing (missing, not allowed) is reported by the named fallback.
#endif
  (void)folder;
  return -1;
}

// Gives an unnamed file its name, never replacing anything.
int LinkUnnamed(int fd, const std::string& path) {
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  // AT_SYMLINK_FOLLOW leads through the /proc entry, itself a link, to the open file. A taken name
  // fails with EEXIST, so checking and naming are one step.
  if (::linkat(AT_FDCWD, proc, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

// A named temporary file beside path, created with the final mode.
int OpenNamedTemp(const std::string& path, std::string& temp) {
  static std::atomic<unsigned> counter{0};
  // The same folder as the target, so the later rename stays within one file system.
  std::string folder = ParentOf(path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    // The counter keeps names apart between threads, the process id between processes. O_EXCL
    // catches a leftover of the same name, and the next attempt takes a new number.
    std::snprintf(name, sizeof name, "/.corvana-%ld-%u.tmp", static_cast<long>(::getpid()),
                  counter.fetch_add(1));
    temp = (folder == "/" ? std::string() : folder) + name;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
      // An empty temp tells Discard that there is nothing to unlink.
      temp.clear();
      return -1;
    }
  }
  temp.clear();
  errno = EEXIST;
  return -1;
}

// Moves temp to path unless something is there.
int RenameNoReplace(const std::string& temp, const std::string& path) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL comes from a file system without this flag, ENOSYS from a kernel without the call; only
  // these two go on to the ways below.
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  // link also refuses an existing name in one step; for a moment the file has both names.
  if (::link(temp.c_str(), path.c_str()) == 0) {
    ::unlink(temp.c_str());
    return 0;
  }
  if (errno == EEXIST) return EEXIST;
  // A file system without links: the check and the rename are not one step here.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return EEXIST;
  return ::rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
}

// A file-size limit must give a write error, not end the program.
void IgnoreFileSizeSignal() {
  static const bool done = [] {
    struct sigaction sa {};
    // Only the default action is changed, so a handler installed elsewhere stays. With the signal
    // ignored, write fails with EFBIG, which WriteAll returns.
    if (::sigaction(SIGXFSZ, nullptr, &sa) == 0 && sa.sa_handler == SIG_DFL) {
      sa.sa_handler = SIG_IGN;
      ::sigaction(SIGXFSZ, &sa, nullptr);
    }
    return true;
  }();
  (void)done;
}

// The file a chain of symbolic links at path ends on (the last link's target when it names
// nothing); ELOOP after too many links.
int FollowLinks(const std::string& path, std::string& target) {
  target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    // One byte more than lstat reported, so a completely filled buffer shows that the link grew in
    // between and may be cut off. Links reporting size 0 get 4096 bytes.
    std::string buffer(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 4096, '\0');
    ssize_t n = ::readlink(target.c_str(), buffer.data(), buffer.size());
    if (n < 0) return errno;
    if (static_cast<size_t>(n) >= buffer.size()) return ENAMETOOLONG;
    buffer.resize(static_cast<size_t>(n));
    if (buffer.empty()) return ENOENT;
    if (buffer[0] == '/') {
      target = buffer;
    } else {
      // A relative target counts from the folder of the link: "/a/link" pointing to "b/c" becomes
      // "/a/b/c".
      size_t slash = target.rfind('/');
      target = slash == std::string::npos ? buffer : target.substr(0, slash + 1) + buffer;
    }
  }
  return ELOOP;
}

// Makes a rename in this folder last through a crash. Errors are ignored because the new file is
// already in place by then.
void SyncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Tries the deepest folder first and climbs only on ENOENT. With just "a" present, "a/b/c" fails,
// the recursion makes "a/b", and the second mkdir makes "a/b/c".
int ForceDirectoriesAt(const std::string& folder, mode_t mode, int depth) {
  if (folder.empty() || folder == "/" || folder == ".") return 0;
  if (depth > 4096) return ENAMETOOLONG;
  int err = ::mkdir(folder.c_str(), mode) == 0 ? 0 : errno;
  if (err == ENOENT) {
    if (int r = ForceDirectoriesAt(ParentOf(folder), mode, depth + 1)) return r;
    err = ::mkdir(folder.c_str(), mode) == 0 ? 0 : errno;
  }
  if (err == EEXIST) {
    // stat follows links, so a link to a folder is accepted here; EnsureFolder is stricter below
    // its roots.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  }
  return err;
}

}  // namespace

// ---- free functions -------------------------------------------------------------------------

int WriteAll(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    // A short write moves done on and the loop sends the rest. With the cap of 1 GiB per call, 2.5
    // GiB take at least three calls.
    ssize_t w =
        ::write(fd, data.data() + done, std::min<size_t>(data.size() - done, size_t{1} << 30));
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // No progress on a non-empty request; without this the loop could spin for ever.
    if (w == 0) return EIO;
    done += static_cast<size_t>(w);
  }
  return 0;
}

TPendingFile::~TPendingFile() { Discard(); }

// Closing is enough to drop an unnamed file, while a named one is unlinked too. A second call does
// nothing, so Open, Commit and the destructor can all use it.
void TPendingFile::Discard() {
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
  if (!FTemp.empty()) ::unlink(FTemp.c_str());
  FTemp.clear();
  FSize = 0;
}

// Drops a file still pending before it starts a new one. FFd is 0 or more only from a successful
// Open until Commit or Discard; outside that, Write and Commit return EBADF.
int TPendingFile::Open(const std::string& path, TOverwrite rule) {
  Discard();
  IgnoreFileSizeSignal();
  if (path.empty() || path.back() == '/') return EISDIR;
  FPath = path;
  FRule = rule;
  FInPlace = false;
  switch (rule) {
    case TOverwrite::Never:
      // An unnamed file leaves nothing behind if the program dies. A name already taken then shows
      // only at Commit, so callers must expect EEXIST from there too.
      FFd = OpenUnnamed(ParentOf(path));
      if (FFd >= 0) return 0;
      // Only an early answer: the name may still be taken later, so RenameNoReplace checks again
      // at Commit.
      if (TArchiveWriter::EntryKind(path) != ekMissing) return EEXIST;
      break;
    case TOverwrite::ReplaceRegular: break;
    case TOverwrite::Replace: {
      // FPath becomes the file behind the links, so the rename in Commit replaces that file and
      // the links stay.
      if (int err = FollowLinks(path, FPath)) return err;
      struct stat st {};
      if (::lstat(FPath.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return EISDIR;
        // A FIFO or a socket at the name is never opened: the open (or the writes) would wait
        // for a reader for ever.
        if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return EINVAL;
        // What is left is a device such as /dev/null. It is written directly, since a rename would
        // put a plain file in place of the device node.
        if (!S_ISREG(st.st_mode)) {
          FFd = ::open(FPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
          if (FFd < 0) return errno;
          FInPlace = true;
          return 0;
        }
        // The replacement takes over the permission bits of the existing file before any data is
        // written.
        FFd = OpenNamedTemp(FPath, FTemp);
        if (FFd < 0) return errno;
        ::fchmod(FFd, st.st_mode & 07777);
        return 0;
      }
      break;
    }
  }
  FFd = OpenNamedTemp(FPath, FTemp);
  return FFd >= 0 ? 0 : errno;
}

int TPendingFile::Write(std::string_view data) {
  if (FFd < 0) return EBADF;
  int err = WriteAll(FFd, data);
  // Only data written in full is counted. A failed write is not remembered, so the caller must
  // skip Commit after one, or a cut file would get the name.
  if (!err) FSize += static_cast<int64_t>(data.size());
  return err;
}

// Ends the pending file either way: on success it has its name, on failure Discard removes the
// temporary one. The time is set before the name is given, so the file never appears with a wrong
// date.
int TPendingFile::Commit(int64_t mtime) {
  if (FFd < 0) return EBADF;
  int err = 0;
  if (!FInPlace) err = StampFd(FFd, mtime);
  // The old contents are about to go, so the new data must reach the disk before the rename;
  // otherwise a crash could leave the name on an empty file.
  if (!err && FRule == TOverwrite::Replace && !FInPlace && ::fsync(FFd) != 0) err = errno;
  const bool unnamed = FTemp.empty() && !FInPlace;
  bool linked = false;
  // This must come before close, because an unnamed file vanishes with its last descriptor.
  if (!err && unnamed) {
    err = LinkUnnamed(FFd, FPath);
    linked = !err;
  }
  if (::close(FFd) != 0 && !err) {
    // close can report a late write error, as on NFS; a name just linked is then taken back.
    err = errno;
    if (linked) ::unlink(FPath.c_str());
  }
  FFd = -1;
  if (!err && !FTemp.empty()) {
    switch (FRule) {
      case TOverwrite::Never: err = RenameNoReplace(FTemp, FPath); break;
      case TOverwrite::ReplaceRegular: {
        // EntryKind does not follow links, so a link at the name gives EEXIST instead of being
        // replaced.
        TEntryKind k = TArchiveWriter::EntryKind(FPath);
        if (k != ekMissing && k != ekRegular) err = EEXIST;
        else if (::rename(FTemp.c_str(), FPath.c_str()) != 0) err = errno;
        break;
      }
      case TOverwrite::Replace:
        if (::rename(FTemp.c_str(), FPath.c_str()) != 0) err = errno;
        else SyncFolder(ParentOf(FPath));
        break;
    }
  }
  if (err) {
    Discard();
    return err;
  }
  // The temporary name no longer exists, and clearing it keeps a later Discard from unlinking that
  // path.
  FTemp.clear();
  FSize = 0;
  return 0;
}

int ReplaceFileContents(const std::string& path, std::string_view data) {
  // A file that holds data already stays as it is (settings saved unchanged cost no write and
  // no flush to the disk).
  struct stat st {};
  // Links are followed as TOverwrite::Replace follows them, so the file compared is the one that
  // would be replaced.
  if (const int fd = TArchiveWriter::OpenRegularForReading(path, true, &st); fd >= 0) {
    // Contents above 16 777 216 bytes are not compared but written anew.
    bool same = static_cast<uint64_t>(st.st_size) == data.size() && data.size() <= (1u << 24);
    if (same) {
      std::string buf(std::max<size_t>(data.size(), 1), '\0');
      size_t done = 0;
      while (done < data.size()) {
        const ssize_t r = ::read(fd, buf.data() + done, data.size() - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += static_cast<size_t>(r);
      }
      char extra;
      // The extra read must meet the end of the file, which may have grown since its size was
      // taken.
      same = done == data.size() && std::memcmp(buf.data(), data.data(), done) == 0 &&
             ::read(fd, &extra, 1) == 0;
    }
    ::close(fd);
    if (same) return 0;
  }
  TPendingFile file;
  int err = file.Open(path, TOverwrite::Replace);
  if (!err) err = file.Write(data);
  if (!err) err = file.Commit();
  return err;
}

int WriteNewFile(const std::string& path, std::string_view data, int64_t mtime) {
  TPendingFile file;
  int err = file.Open(path, TOverwrite::Never);
  if (!err) err = file.Write(data);
  if (!err) err = file.Commit(mtime);
  return err;
}

int CopyFile(const std::string& source, const std::string& target, TOverwrite rule, bool keepTime) {
  struct stat st {};
  int in = TArchiveWriter::OpenRegularForReading(source, true, &st);
  if (in < 0) return errno;
  TPendingFile file;
  int err = file.Open(target, rule);
  std::string buffer(size_t{1} << 16, '\0');
  while (!err) {
    ssize_t r = ::read(in, buffer.data(), buffer.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) err = errno;
    if (r <= 0) break;
    err = file.Write(std::string_view(buffer.data(), static_cast<size_t>(r)));
  }
  ::close(in);
  // st was filled from the open descriptor, so the time belongs to the file whose bytes were
  // copied. After an error Commit is skipped and the destructor of file removes the partial copy.
  if (!err) err = file.Commit(keepTime ? static_cast<int64_t>(st.st_mtime) : -1);
  return err;
}

int ForceDirectories(const std::string& folder, unsigned mode) {
  return ForceDirectoriesAt(StripSlashes(folder), static_cast<mode_t>(mode), 0);
}

// Tries "x.old", then "x.old.2", "x.old.3" and so on for path "x" and suffix ".old". An empty
// result means failure, with the reason in errno.
std::string MoveAside(const std::string& path, const std::string& suffix) {
  for (int n = 1; n < 10000; ++n) {
    std::string aside = path + suffix + (n == 1 ? std::string() : "." + std::to_string(n));
    int err = RenameNoReplace(path, aside);
    if (!err) return aside;
    if (err != EEXIST) {
      errno = err;
      return {};
    }
  }
  errno = EEXIST;
  return {};
}

// Gives -1 for a missing name, a link or anything else that is not a regular file.
int64_t FileModTime(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_mtime);
}

// A negative mtime is set as a date before 1970 here; it does not mean "leave it" as in StampFd.
int SetFileModTime(const std::string& path, int64_t mtime) {
  struct timespec t[2];
  t[0].tv_sec = t[1].tv_sec = static_cast<time_t>(mtime);
  t[0].tv_nsec = t[1].tv_nsec = 0;
  return ::utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WriteTempPage(std::string_view page, const std::string& stem) {
  const std::string folder = TempFolder();
  for (int n = 0; n < 1000; ++n) {
    // Stem "page" gives "page.html", then "page-1.html" up to "page-999.html". WriteNewFile never
    // replaces, so each EEXIST simply moves on to the next name.
    const std::string name =
        folder + stem + (n ? "-" + std::to_string(n) : std::string()) + ".html";
    const int err = WriteNewFile(name, page);
    if (err == EEXIST) continue;
    if (err != 0) throw Exception("Cannot create file \"" + name + "\". " + std::strerror(err));
    return name;
  }
  throw Exception("No free name for a page in " + folder);
}

// ---- TArchiveWriter -------------------------------------------------------------------------

TArchiveWriter::TArchiveWriter(std::string root, bool remember) : FRemember(remember) {
  IgnoreFileSizeSignal();
  if (!root.empty()) AddRoot(root);
}

void TArchiveWriter::AddRoot(const std::string& root) {
  if (root.empty()) return;
  // Stripped so that "/out/" and "/out" count as one root and GuardRoot can compare plain
  // prefixes.
  std::string r = StripSlashes(root);
  for (const auto& known : FRoots)
    if (known == r) return;
  FRoots.push_back(std::move(r));
}

// Finds the longest root strictly above path, or null. The slash test keeps root "/out" from
// covering "/output", and a root is not below itself. Root "/" needs its own test because its
// slash is the whole prefix.
const std::string* TArchiveWriter::GuardRoot(const std::string& path) const {
  const std::string* best = nullptr;
  for (const auto& r : FRoots) {
    bool below = r == "/" ? (path.size() > 1 && path[0] == '/')
                          : (path.size() > r.size() && path.compare(0, r.size(), r) == 0 &&
                             path[r.size()] == '/');
    if (below && (!best || r.size() > best->size())) best = &r;
  }
  return best;
}

int TArchiveWriter::MakeFolders(const std::string& folder) {
  if (folder.empty()) return 0;
  return EnsureFolder(StripSlashes(folder), 0);
}

int TArchiveWriter::EnsureFolder(const std::string& folder, int depth) {
  if (folder.empty() || folder == "/" || folder == ".") return 0;
  // A remembered folder costs no system call; if it has been removed since, the write fails with
  // ENOENT and WriteNew tries again.
  if (FRemember && FKnownFolders.count(folder)) return 0;
  if (depth > 4096) return ENAMETOOLONG;
  const bool guarded = GuardRoot(folder) != nullptr;
  // For root "/out", the folder "/out/a/b" recurses to "/out/a" and then "/out". The root itself
  // is unguarded and goes to ForceDirectoriesAt, so it may be a link.
  if (guarded) {
    // Below a root every level is checked from the top, so no level is passed through a link.
    if (int r = EnsureFolder(ParentOf(folder), depth + 1)) return r;
    if (::mkdir(folder.c_str(), 0777) != 0) {
      int err = errno;
      if (err != EEXIST) return err;
      struct stat st {};
      if (::lstat(folder.c_str(), &st) != 0) return errno;
      // A link could lead writes out of the root, so it is refused even when it points to a
      // folder.
      if (S_ISLNK(st.st_mode)) return ELOOP;
      if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    } else if (FRemember) {
      // Holds only folders that mkdir really created here, not those found in place.
      FMadeFolders.insert(folder);
    }
  } else if (int err = ForceDirectoriesAt(folder, 0777, depth)) {
    return err;
  }
  if (FRemember) FKnownFolders.insert(folder);
  return 0;
}

int TArchiveWriter::WriteNew(const std::string& path, std::string_view data, int64_t mtime) {
  if (path.empty() || path.back() == '/') return EISDIR;
  int err = WriteNewOnce(path, data, mtime);
  // Tried again once only; a second ENOENT goes back to the caller.
  if (err == ENOENT && !FKnownFolders.empty()) {
    // A folder made earlier has gone since: make it again.
    ForgetFolders();
    err = WriteNewOnce(path, data, mtime);
  }
  if (!err) {
    Counted(static_cast<int64_t>(data.size()));
    FLastWrite.Path = path;
    FLastWrite.Size = static_cast<int64_t>(data.size());
    FLastWrite.MTime = mtime;
  }
  return err;
}

int TArchiveWriter::WriteNewOnce(const std::string& path, std::string_view data, int64_t mtime) {
  if (int err = MakeFolders(ParentOf(path))) return err;
  return WriteNewFile(path, data, mtime);
}

// ---- TNewFile -------------------------------------------------------------------------------

int TArchiveWriter::TNewFile::Open(const std::string& path, bool replace) {
  FFile.Discard();
  if (path.empty() || path.back() == '/') return EISDIR;
  if (int err = FWriter.MakeFolders(ParentOf(path))) return err;
  return FFile.Open(path, replace ? TOverwrite::ReplaceRegular : TOverwrite::Never);
}

int TArchiveWriter::TNewFile::Commit(int64_t mtime) {
  // Taken before Commit, which sets the size back to 0.
  const int64_t size = FFile.Size();
  int err = FFile.Commit(mtime);
  if (!err) FWriter.Counted(size);
  return err;
}

// ---- numbering and inspection ---------------------------------------------------------------

int TArchiveWriter::NextFreeNumber(const std::string& key, int first,
                                   const std::function<std::string(int)>& nameOf) {
  auto it = FNextNumbers.find(key);
  // Starts at the number found last, so a long series is not probed from first again. With 1 and 2
  // taken the result is 3, and 3 is stored: asking again gives 3 until that name exists.
  int n = it == FNextNumbers.end() ? first : std::max(first, it->second);
  while (EntryKind(nameOf(n)) != ekMissing) ++n;
  if (FRemember) FNextNumbers[key] = n;
  return n;
}

// Looks at the name itself, so a link is ekOther whatever it points to. Any lstat failure counts
// as ekMissing.
TEntryKind TArchiveWriter::EntryKind(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return ekMissing;
  if (S_ISREG(st.st_mode)) return ekRegular;
  if (S_ISDIR(st.st_mode)) return ekFolder;
  return ekOther;
}

int TArchiveWriter::OpenRegularForReading(const std::string& path, bool followLink,
                                          struct stat* info) {
  int fd = ::open(path.c_str(),
                  O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (followLink ? 0 : O_NOFOLLOW));
  if (fd < 0) return -1;
  struct stat own {};
  struct stat& st = info ? *info : own;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    // Set after close, which could change errno. A folder or device thus reports EINVAL, and the
    // caller owns the descriptor only on success.
    errno = EINVAL;
    return -1;
  }
  // O_NONBLOCK kept the open of a FIFO from waiting; on a regular file it changes nothing.
  return fd;
}

namespace {
// Hashes in words of 8 bytes, with the same result however the data is split between Add calls.
// Between calls Pending holds 0 to 7 bytes: adding 3 and then 10 bytes mixes one word and leaves
// 5. Words are read in the machine's byte order, so values differ between byte orders.
struct THasher {
  uint64_t H = 0x9E3779B97F4A7C15ull;
  uint64_t Len = 0;
  unsigned char Pending[8];
  unsigned PendingLen = 0;
  static uint64_t Mix(uint64_t h, uint64_t w) {
    h ^= w * 0xBF58476D1CE4E5B9ull;
    h = (h << 31) | (h >> 33);
    return h * 0x94D049BB133111EBull;
  }
  void Add(std::string_view d) {
    Len += d.size();
    size_t i = 0;
    // Fills up the word left by the last call first; the loop over whole words may start only once
    // Pending is empty or the data is used up.
    while (PendingLen && i < d.size()) {
      Pending[PendingLen++] = static_cast<unsigned char>(d[i++]);
      if (PendingLen == 8) {
        uint64_t w;
        std::memcpy(&w, Pending, 8);
        H = Mix(H, w);
        PendingLen = 0;
      }
    }
    for (; i + 8 <= d.size(); i += 8) {
      uint64_t w;
      std::memcpy(&w, d.data() + i, 8);
      H = Mix(H, w);
    }
    for (; i < d.size(); ++i) Pending[PendingLen++] = static_cast<unsigned char>(d[i]);
  }
  uint64_t Done() {
    uint64_t w = 0;
    std::memcpy(&w, Pending, PendingLen);
    // The count of leftover bytes and the total length go in as well, so a tail of zero bytes
    // still changes the input.
    uint64_t h = Mix(H, w ^ (static_cast<uint64_t>(PendingLen) << 56));
    h = Mix(h, Len);
    return h ^ (h >> 29);
  }
};
}  // namespace

uint64_t TArchiveWriter::HashBytes(std::string_view data) {
  THasher h;
  h.Add(data);
  return h.Done();
}

bool TArchiveWriter::HashFile(const std::string& path, uint64_t& hash, int64_t& size) {
  bool same = false;
  return CompareFile(path, {}, hash, size, same);
}

// Hashes the file and compares it with data in one pass. A link at path gives false. hash is set
// only when the result is true, while size and same may already have changed on a read error.
bool TArchiveWriter::CompareFile(const std::string& path, std::string_view data, uint64_t& hash,
                                 int64_t& size, bool& same) {
  struct stat st {};
  int fd = OpenRegularForReading(path, false, &st);
  if (fd < 0) return false;
  // Read up to the size the file has (no read more to meet its end).
  const int64_t known = static_cast<int64_t>(st.st_size);
  THasher h;
  std::string buf(1 << 16, '\0');
  size = 0;
  same = true;
  bool ok = true;
  while (true) {
    ssize_t r = ::read(fd, buf.data(), buf.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      ok = false;
      break;
    }
    if (r == 0) break;
    const size_t n = static_cast<size_t>(r);
    h.Add(std::string_view(buf.data(), n));
    // The length test comes first and keeps memcmp inside data. After a difference the loop goes
    // on, since the hash needs the whole file.
    if (same && (static_cast<size_t>(size) + n > data.size() ||
                 std::memcmp(buf.data(), data.data() + size, n) != 0))
      same = false;
    size += r;
    if (size == known) break;
  }
  ::close(fd);
  if (!ok) return false;
  hash = h.Done();
  // Catches a file that is only the beginning of data: "hel" against "hello" passes each block but
  // has size 3, not 5.
  same = same && static_cast<size_t>(size) == data.size();
  return true;
}

// One writer shared by the whole process, with no roots and no memory: folders may be reached
// through links, and each call checks the disk again. WriteNew still updates its FLastWrite for
// all users.
TArchiveWriter& DefaultArchiveWriter() {
  static TArchiveWriter writer("", false);
  return writer;
}

}  // namespace corvana
