#include "platform/tempfolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace corvana {
namespace {

std::mutex gTempMutex;
std::string gTempFolder;  // remembered after the first use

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

std::string ChooseTempFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/' && IsPrivateFolder(runtime)) {
    try {
      return MakePrivateFolder(WithoutTrailingSlash(runtime), "corvana");
    } catch (const ETempFolderError&) {
      // fall back to the system temporary path
    }
  }
  return MakePrivateFolder(SystemTempPath(), "corvana-" + std::to_string(::geteuid()));
}

// Maximum folder depth walked when emptying (each level holds one descriptor).
constexpr int kMaxDepth = 200;

void EmptyDirectoryFd(int dirfd, int depth) {
  DIR* dir = ::fdopendir(dirfd);
  if (dir == nullptr) {
    ::close(dirfd);
    return;
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  for (const std::string& name : names) {
    struct stat st;
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (depth >= kMaxDepth) continue;
      int sub = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) EmptyDirectoryFd(sub, depth + 1);
    } else {
      ::unlinkat(dirfd, name.c_str(), 0);  // a link is removed itself
    }
  }
  ::closedir(dir);  // closes dirfd
}

}  // namespace

bool IsPrivateFolder(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

std::string MakePrivateFolder(const std::string& base, const std::string& name) {
  std::string path = WithoutTrailingSlash(base) + "/" + name;
  if (::mkdir(path.c_str(), 0700) == 0 || (errno == EEXIST && IsPrivateFolder(path))) {
    if (IsPrivateFolder(path)) return path + "/";
  }
  // The name is taken by something that is not ours alone: a fresh folder instead.
  std::string pattern = path + "-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) != nullptr) return std::string(buf.data()) + "/";
  throw ETempFolderError("Cannot create the temporary folder " + path + ": " +
                         std::strerror(errno));
}

std::string TempFolder() {
  std::lock_guard<std::mutex> lock(gTempMutex);
  if (gTempFolder.empty() || !IsPrivateFolder(WithoutTrailingSlash(gTempFolder)))
    gTempFolder = ChooseTempFolder();
  return gTempFolder;
}

void EmptyTempFolder() {
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(gTempMutex);
    folder = gTempFolder;
  }
  if (!folder.empty()) EmptyFolder(folder);
}

void EmptyFolder(const std::string& folder) {
  int fd =
      ::open(WithoutTrailingSlash(folder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) EmptyDirectoryFd(fd, 0);
}

}  // namespace corvana
