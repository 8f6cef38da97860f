#pragma once
// The data folder: where the program keeps its settings (program name + ".ini"), profile sets
// (program name + ".fpr"), "profiles.qvp" with its backup and "AddressBook.adb".
//
// It is the program's own folder when that folder is writable (a portable copy keeps its files
// beside it), else $XDG_CONFIG_HOME/corvana (by default ~/.config/corvana), made with mode 0700.
// "-data DIR" overrides both.
#include <string>

#include "store/identities.h"

namespace corvana {

inline constexpr const char* kReadOnlyTestFile = "qvreadonlytest.txt";
inline constexpr const char* kReadOnlyTestText =
    "This file was created to check if Corvana is stored in a read-only folder";

// The full path of the running program file (from /proc/self/exe, else argv0 made absolute).
std::string CurrentProgramPath(const char* argv0);

// The data folder, absolute and ending in '/'. dataParam: the value of "-data" ("" when not
// given), made absolute against the current directory and created (0700) when missing. The
// XDG folder is created when it is chosen; a folder that cannot be made is returned all the same
// (the read-only test then fails and nothing is saved).
std::string ChooseDataFolder(const std::string& programPath, const std::string& dataParam,
                             const TEnvLookup& env = {});

// Writes the one-line test file into the folder and deletes it again; false when either fails.
// An existing link of that name is not followed.
bool CheckFolderWritable(const std::string& folder);

// Makes a folder and its missing parents; the folders made get the given mode. False on failure.
bool MakeFolders(const std::string& folder, unsigned mode);

}  // namespace corvana
