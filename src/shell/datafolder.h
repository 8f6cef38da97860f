#pragma once
// Where the program keeps its files.
//
// A copy of the program is one of three kinds:
// - an installed program: its file lies in PREFIX/bin (or the install's binary folder), its
//   pages in PREFIX/share/corvana;
// - a build copy: the program in a build folder (a "CMakeCache.txt" beside it);
// - a portable copy: a "portable" file beside the program, or data files beside it already
//   (its settings, profile sets, "profiles.qvp" or "AddressBook.adb"), so that a copy used
//   that way keeps its data.
// Any other copy is taken as installed.
//
// The data folder holds the settings (program name + ".ini"), the profile sets (program name
// + ".fpr"), "profiles.qvp" with its backup and "AddressBook.adb". It is the program's own
// folder for a build or portable copy whose folder is writable; otherwise (an installed
// program always, also when run as root) $XDG_CONFIG_HOME/corvana (by default
// ~/.config/corvana), made with mode 0700. "-data DIR" overrides both.
//
// The pages (start page, help, images): a build or portable copy looks beside itself first
// ("htdocs" in its folder), then in the install's page folder; an installed program only in
// the install's page folder, so it never shows a build's pages and a build never an older
// install's.
#include <string>

#include "store/identities.h"

namespace corvana {

inline constexpr const char* kReadOnlyTestFile = "qvreadonlytest.txt";
inline constexpr const char* kReadOnlyTestText =
    "This file was created to check if Corvana is stored in a read-only folder";
// The file beside the program that makes it a portable copy.
inline constexpr const char* kPortableMarkerFile = "portable";
// The name of the kept error report.
inline constexpr const char* kKeptErrorReportName = "archiveerrors.html";

// The full path of the running program file (from /proc/self/exe, else argv0 made absolute).
std::string CurrentProgramPath(const char* argv0);

enum class TCopyKind { ckInstalled, ckBuild, ckPortable };

// The page folder of an install relative to its binary folder (for instance
// "../share/corvana"), as the build configured it.
std::string InstalledPagesFromBinary();

struct TProgramLayout {
  TCopyKind Kind = TCopyKind::ckInstalled;
  std::string ProgramFolder;  // absolute, ending in '/'
  // The folder holding "Default.htm" and "Help/", absolute, ending in '/'; "" when no page
  // folder was found (MissingPagesText then says where the program looked).
  std::string PagesFolder;
  std::string MissingPagesText;
};

// The kind of copy and its page folder. pagesFromBinary: the install's page folder relative
// to the binary folder (InstalledPagesFromBinary() when empty).
TProgramLayout ProgramLayout(const std::string& programPath,
                             const std::string& pagesFromBinary = "");

// The data folder, absolute and ending in '/'. dataParam: the value of "-data" ("" when not
// given), made absolute against the current directory and created (0700) when missing. The
// XDG folder is created when it is chosen; a folder that cannot be made is returned all the same
// (the read-only test then fails and nothing is saved).
std::string ChooseDataFolder(const std::string& programPath, const std::string& dataParam,
                             const TEnvLookup& env = {});

// Where the error report of the last run is kept: the data folder for a build or portable
// copy, $XDG_CACHE_HOME/corvana (by default ~/.cache/corvana, made 0700) for an installed
// program. "" when there is no such folder.
std::string ErrorReportFolder(const std::string& programPath, const std::string& dataFolder,
                              const TEnvLookup& env = {});

// Writes the one-line test file into the folder and deletes it again; false when either fails.
// An existing link of that name is not followed.
bool CheckFolderWritable(const std::string& folder);

// Makes a folder and its missing parents; the folders made get the given mode. False on failure.
bool MakeFolders(const std::string& folder, unsigned mode);

}  // namespace corvana
