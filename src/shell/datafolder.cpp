/*
 * Finds the folder for the program's files and tests whether it can be written. CurrentProgramPath
 * supplies the program's path, ChooseDataFolder weighs the given folder, the program's own folder
 * and the user's configuration folder in that order, and CheckFolderWritable probes a folder by
 * really creating and deleting a file there. Nothing is cached, so each call looks at the file
 * system afresh.
 */
#include "shell/datafolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string_view>

#include "platform/fsio.h"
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

}  // namespace

std::string CurrentProgramPath(const char* argv0) {
  char buffer[PATH_MAX];
  // readlink does not terminate the buffer, so the string is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n > 0) return std::string(buffer, static_cast<size_t>(n));
  return Absolute(argv0 ? argv0 : "corvana");
}

bool MakeFolders(const std::string& folder, unsigned mode) {
  return !folder.empty() && ForceDirectories(folder, mode) == 0;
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
  // A relative XDG_CONFIG_HOME is passed over and HOME is tried instead.
  if (auto xdg = lookup("XDG_CONFIG_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/') {
    base = *xdg;
  } else if (auto home = lookup("HOME"); home && !home->empty()) {
    base = WithSlash(*home) + ".config";
  } else {
    base = "/tmp";
  }
  // With HOME=/home/user and no XDG_CONFIG_HOME this gives "/home/user/.config/corvana/".
  std::string folder = WithSlash(WithSlash(base) + "corvana");
  MakeFolders(folder, 0700);
  return folder;
}

bool CheckFolderWritable(const std::string& folder) {
  std::string name = WithSlash(folder) + kReadOnlyTestFile;
  // A test file left by an earlier run is the program's own: it goes first.
  ::unlink(name.c_str());
  if (WriteNewFile(name, std::string(kReadOnlyTestText) + "\r\n") != 0) return false;
  return ::unlink(name.c_str()) == 0;
}

}  // namespace corvana
