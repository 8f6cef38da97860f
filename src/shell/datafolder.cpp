#include "shell/datafolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <string_view>

#include "platform/paths.h"

namespace corvana {
namespace {

std::string Absolute(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  if (ec) return path;
  return p.lexically_normal().string();
}

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string CurrentProgramPath(const char* argv0) {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n > 0) return std::string(buffer, static_cast<size_t>(n));
  return Absolute(argv0 ? argv0 : "corvana");
}

bool MakeFolders(const std::string& folder, unsigned mode) {
  if (folder.empty()) return false;
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (IsDirectory(path)) return true;
  size_t pos = 0;
  while (true) {
    pos = path.find('/', pos + 1);
    std::string part = path.substr(0, pos);
    if (!part.empty() && !IsDirectory(part)) {
      if (::mkdir(part.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return false;
    }
    if (pos == std::string::npos) break;
  }
  return IsDirectory(path);
}

std::string ChooseDataFolder(const std::string& programPath, const std::string& dataParam,
                             const TEnvLookup& env) {
  if (!dataParam.empty()) {
    std::string folder = WithSlash(Absolute(dataParam));
    MakeFolders(folder, 0700);
    return folder;
  }
  std::string programFolder = ExtractFilePath(programPath);
  if (!programFolder.empty() && ::access(programFolder.c_str(), W_OK) == 0)
    return WithSlash(Absolute(programFolder));

  TEnvLookup lookup = env ? env : ProcessEnvironment();
  std::string base;
  if (auto xdg = lookup("XDG_CONFIG_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/') {
    base = *xdg;
  } else if (auto home = lookup("HOME"); home && !home->empty()) {
    base = WithSlash(*home) + ".config";
  } else {
    base = "/tmp";
  }
  std::string folder = WithSlash(WithSlash(base) + "corvana");
  MakeFolders(folder, 0700);
  return folder;
}

bool CheckFolderWritable(const std::string& folder) {
  std::string name = WithSlash(folder) + kReadOnlyTestFile;
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::string text = std::string(kReadOnlyTestText) + "\r\n";
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = (::close(fd) == 0) && ok;
  ok = (::unlink(name.c_str()) == 0) && ok;
  return ok;
}

}  // namespace corvana
