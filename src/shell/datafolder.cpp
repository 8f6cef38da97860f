#include "shell/datafolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string_view>

#include "platform/fsio.h"
#include "platform/paths.h"

#ifndef CORVANA_PAGES_FROM_BINARY
#define CORVANA_PAGES_FROM_BINARY "../share/corvana"
#endif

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

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode));
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The program's name without its extension ("corvana").
std::string ProgramBaseName(const std::string& programPath) {
  std::string name = ExtractFileName(programPath);
  return name.substr(0, name.size() - ExtractFileExt(name).size());
}

// Data files the program keeps, beside it: a copy used as a portable one.
bool HasDataFilesBeside(const std::string& folder, const std::string& programPath) {
  const std::string base = ProgramBaseName(programPath);
  for (const std::string& name :
       {base + ".ini", base + ".fpr", std::string("profiles.qvp"), std::string("AddressBook.adb")})
    if (IsFile(folder + name)) return true;
  return false;
}

// A folder with a start page is a page folder.
bool IsPagesFolder(const std::string& folder) { return IsFile(folder + "Default.htm"); }

// A base folder of the XDG rules: the variable when it holds an absolute path, else
// $HOME/fallback, else "".
std::string XdgBase(const TEnvLookup& env, const char* variable, const char* fallback) {
  if (auto value = env(variable); value && !value->empty() && (*value)[0] == '/')
    return WithSlash(*value);
  if (auto home = env("HOME"); home && !home->empty() && (*home)[0] == '/')
    return WithSlash(WithSlash(*home) + fallback);
  return {};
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

std::string InstalledPagesFromBinary() { return CORVANA_PAGES_FROM_BINARY; }

TProgramLayout ProgramLayout(const std::string& programPath, const std::string& pagesFromBinary) {
  TProgramLayout layout;
  const std::string folder = ExtractFilePath(programPath);
  layout.ProgramFolder = folder.empty() ? std::string() : WithSlash(Absolute(folder));
  const std::string& here = layout.ProgramFolder;
  const std::string relative =
      pagesFromBinary.empty() ? InstalledPagesFromBinary() : pagesFromBinary;
  const std::string installed =
      relative[0] == '/' ? WithSlash(relative) : WithSlash(Absolute(here + relative));
  if (!here.empty() && IsFile(here + kPortableMarkerFile)) layout.Kind = TCopyKind::ckPortable;
  else if (!here.empty() && IsFile(here + "CMakeCache.txt")) layout.Kind = TCopyKind::ckBuild;
  // Data files beside a copy that is not part of an install (its prefix holds no pages) make
  // it a portable one; beside an installed program they are an earlier version's, and the
  // program keeps to its XDG folders (never its bin folder, also when run as root).
  else if (!here.empty() && HasDataFilesBeside(here, programPath) &&
           !(IsFolder(installed) && IsPagesFolder(installed)))
    layout.Kind = TCopyKind::ckPortable;
  std::vector<std::string> candidates;
  if (layout.Kind != TCopyKind::ckInstalled) candidates.push_back(here + "htdocs/");
  candidates.push_back(installed);
  for (const std::string& c : candidates)
    if (IsFolder(c) && IsPagesFolder(c)) {
      layout.PagesFolder = c;
      return layout;
    }
  std::string looked;
  for (const std::string& c : candidates) looked += (looked.empty() ? "" : " or ") + c;
  layout.MissingPagesText = "The program's pages (start page and help) were not found in " + looked;
  return layout;
}

std::string ChooseDataFolder(const std::string& programPath, const std::string& dataParam,
                             const TEnvLookup& env) {
  if (!dataParam.empty()) {
    std::string folder = WithSlash(Absolute(dataParam));
    MakeFolders(folder, 0700);
    return folder;
  }
  const TProgramLayout layout = ProgramLayout(programPath);
  if (layout.Kind != TCopyKind::ckInstalled && !layout.ProgramFolder.empty() &&
      ::access(layout.ProgramFolder.c_str(), W_OK) == 0)
    return layout.ProgramFolder;

  TEnvLookup lookup = env ? env : ProcessEnvironment();
  std::string base = XdgBase(lookup, "XDG_CONFIG_HOME", ".config");
  if (base.empty()) base = "/tmp/";
  std::string folder = base + "corvana/";
  MakeFolders(folder, 0700);
  return folder;
}

std::string ErrorReportFolder(const std::string& programPath, const std::string& dataFolder,
                              const TEnvLookup& env) {
  if (ProgramLayout(programPath).Kind != TCopyKind::ckInstalled)
    return dataFolder.empty() ? std::string() : WithSlash(dataFolder);
  TEnvLookup lookup = env ? env : ProcessEnvironment();
  const std::string base = XdgBase(lookup, "XDG_CACHE_HOME", ".cache");
  if (base.empty()) return {};
  const std::string folder = base + "corvana/";
  return MakeFolders(folder, 0700) ? folder : std::string();
}

bool CheckFolderWritable(const std::string& folder) {
  std::string name = WithSlash(folder) + kReadOnlyTestFile;
  // A test file left by an earlier run is the program's own: it goes first.
  ::unlink(name.c_str());
  if (WriteNewFile(name, std::string(kReadOnlyTestText) + "\r\n") != 0) return false;
  return ::unlink(name.c_str()) == 0;
}

}  // namespace corvana
