/*
 * Creates, locks and cleans up the temporary folders of running programs. TempFolder picks a
 * private base, makes an instance folder in it and remembers both, with the lock descriptor, in
 * globals guarded by one mutex. EmptyTempFolder copies those paths, deletes the files of this
 * instance and then sweeps the base for folders whose lock is free. The deleting code works
 * relative to open directory descriptors and opens folders without following links.
 */
#include "platform/tempfolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace corvana {
namespace {

// Guards the three variables below, which have to change together.
std::mutex gTempMutex;
std::string gTempBase;    // the user's private folder, remembered after the first use
std::string gTempFolder;  // this program's folder inside it
int gTempLock = -1;       // the lock on gTempFolder, held while the program runs

std::string WithoutTrailingSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// The system temporary path: $TMPDIR, else /tmp.
std::string SystemTempPath() {
  const char* t = std::getenv("TMPDIR");
  std::string s = (t && *t == '/') ? t : "/tmp";
  return WithoutTrailingSlash(s);
}

// The runtime folder is tried first, but a failure there is not final: the user's folder under the
// system temporary path comes next. An error from that second attempt goes to the caller.
std::string ChooseTempBase() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/' && IsPrivateFolder(runtime)) {
    try {
      return MakePrivateFolder(WithoutTrailingSlash(runtime), "corvana");
    } catch (const ETempFolderError&) {
      // fall back to the system temporary path
    }
  }
  // The user id in the name keeps users who share one temporary path apart.
  return MakePrivateFolder(SystemTempPath(), "corvana-" + std::to_string(::geteuid()));
}

// Maximum folder depth walked when emptying (each level holds one descriptor).
constexpr int kMaxDepth = 200;

// Takes over dirfd and closes it on each way out, so the caller must not use it afterwards.
void EmptyDirectoryFd(int dirfd, int depth) {
  DIR* dir = ::fdopendir(dirfd);
  if (dir == nullptr) {
    ::close(dirfd);
    return;
  }
  // The names are gathered before anything is deleted, because changing a directory while readdir
  // walks it may make it skip entries.
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  for (const std::string& name : names) {
    struct stat st;
    // Looks at the entry itself, so a link to a folder is not taken for a folder and is unlinked
    // below.
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (depth >= kMaxDepth) continue;
      // O_NOFOLLOW makes this fail if a link has taken the folder's place since the check above.
      int sub = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) EmptyDirectoryFd(sub, depth + 1);
    } else {
      ::unlinkat(dirfd, name.c_str(), 0);  // a link is removed itself
    }
  }
  ::closedir(dir);  // closes dirfd
}

// Removes a whole folder below dirfd: its files, its folders, itself (links removed, never
// followed).
void RemoveTreeAt(int dirfd, const std::string& name) {
  // The directory is opened here, emptied through its own descriptor and then removed by name from
  // the parent. If something inside could not be deleted, the final removal fails and the folder
  // stays.
  int sub = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (sub < 0) return;
  DIR* dir = ::fdopendir(sub);
  if (dir == nullptr) {
    ::close(sub);
    return;
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  for (const std::string& n : names) {
    struct stat st;
    if (::fstatat(sub, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) RemoveTreeAt(sub, n);
    else ::unlinkat(sub, n.c_str(), 0);
  }
  ::closedir(dir);
  ::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

bool IsPrivateFolder(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  // The mask 077 covers the group's and others' bits: mode 0700 passes, while 0750 leaves 050 and
  // is refused.
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

std::string MakePrivateFolder(const std::string& base, const std::string& name) {
  std::string path = WithoutTrailingSlash(base) + "/" + name;
  // An existing folder is accepted just when it passes the check, and a new one is checked too
  // before its path is returned.
  if (::mkdir(path.c_str(), 0700) == 0 || (errno == EEXIST && IsPrivateFolder(path))) {
    if (IsPrivateFolder(path)) return path + "/";
  }
  // The name is taken by something that is not ours alone: a fresh folder instead.
  std::string pattern = path + "-XXXXXX";
  // mkdtemp changes its argument in place, so it needs a writable buffer with a closing zero.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) != nullptr) return std::string(buf.data()) + "/";
  throw ETempFolderError("Cannot create the temporary folder " + path + ": " +
                         std::strerror(errno));
}

std::string MakeInstanceFolder(const std::string& base, int& lockFd) {
  // Made under a name no one looks at, locked, then given its "run-" name: a folder under that
  // name is always locked while its program runs.
  const std::string dir = WithoutTrailingSlash(base);
  std::string pattern = dir + "/new-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr)
    throw ETempFolderError("Cannot create a temporary folder in " + dir + ": " +
                           std::strerror(errno));
  const std::string made = buf.data();
  // O_CLOEXEC keeps the lock out of programs started from here; an inherited descriptor would hold
  // it after this program ended.
  int fd = ::open(made.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved before close and rmdir can overwrite it.
    const int err = errno;
    if (fd >= 0) ::close(fd);
    ::rmdir(made.c_str());
    throw ETempFolderError("Cannot lock the temporary folder " + made + ": " + std::strerror(err));
  }
  // mkdtemp replaces the last six characters, so "new-Ab12Cd" becomes "run-Ab12Cd".
  const std::string suffix = made.substr(made.size() - 6);
  const std::string named = dir + "/run-" + suffix;
  // The lock belongs to the open directory and not to its name, so it survives the rename.
  if (::rename(made.c_str(), named.c_str()) != 0) {
    const int err = errno;
    ::close(fd);
    ::rmdir(made.c_str());
    throw ETempFolderError("Cannot name the temporary folder " + named + ": " + std::strerror(err));
  }
  // Set just on success; after an error the caller's descriptor is unchanged.
  lockFd = fd;
  return named + "/";
}

void RemoveDeadInstanceFolders(const std::string& base) {
  int fd =
      ::open(WithoutTrailingSlash(base).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.rfind("run-", 0) == 0 || name.rfind("new-", 0) == 0) names.push_back(name);
  }
  for (const std::string& name : names) {
    struct stat st;
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
      continue;
    if (name.rfind("new-", 0) == 0) {
      // A young "new-" folder may belong to a program that is between making and renaming it, so
      // it gets a minute.
      if (std::time(nullptr) - st.st_mtime > 60) RemoveTreeAt(fd, name);
      continue;
    }
    // A flock through a new descriptor also conflicts with a lock held by this same process, so
    // the sweep skips this program's own folder.
    int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) continue;
    // Free lock: its program has ended. The lock is held while removing.
    if (::flock(sub, LOCK_EX | LOCK_NB) == 0) RemoveTreeAt(fd, name);
    ::close(sub);
  }
  ::closedir(dir);  // closes fd
}

std::string TempFolder() {
  std::lock_guard<std::mutex> lock(gTempMutex);
  // The remembered folder is checked on each call, since it may have been deleted or had its mode
  // changed meanwhile.
  if (gTempFolder.empty() || !IsPrivateFolder(WithoutTrailingSlash(gTempFolder))) {
    if (gTempBase.empty() || !IsPrivateFolder(WithoutTrailingSlash(gTempBase)))
      gTempBase = ChooseTempBase();
    // The old lock is released first; its descriptor would otherwise be lost when gTempLock is set
    // anew.
    if (gTempLock >= 0) ::close(gTempLock);
    gTempLock = -1;
    gTempFolder = MakeInstanceFolder(gTempBase, gTempLock);
  }
  return gTempFolder;
}

void EmptyTempFolder() {
  std::string folder, base;
  {
    // The paths are copied under the mutex and the deleting is done outside it, so a long clean-up
    // does not hold up TempFolder.
    std::lock_guard<std::mutex> lock(gTempMutex);
    folder = gTempFolder;
    base = gTempBase;
  }
  if (!folder.empty()) EmptyFolder(folder);
  if (!base.empty()) RemoveDeadInstanceFolders(base);
}

void EmptyFolder(const std::string& folder) {
  int fd =
      ::open(WithoutTrailingSlash(folder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) EmptyDirectoryFd(fd, 0);
}

}  // namespace corvana
