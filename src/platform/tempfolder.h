#pragma once
// The program's temporary folder: a folder of this running program alone (mode 0700, owned by
// the user, never a symbolic link), made on first use, holding viewer, merge, attachment and
// drag-out files. It lies inside the user's private folder: under $XDG_RUNTIME_DIR
// ("corvana") when that folder is set and private, else under $TMPDIR or /tmp
// ("corvana-<uid>"). Each running copy of the program has its own "run-XXXXXX" folder there,
// locked (flock) for as long as the program runs, so that two copies never share a file name
// and one copy's emptying never touches the other's files. Paths here are file-system paths.
#include <string>

#include "platform/error.h"

namespace corvana {

// A private folder that cannot be made or checked.
class ETempFolderError : public Exception {
public:
  using Exception::Exception;
};

// This program's temporary folder, ending in '/'. Made on first use and remembered; made again
// when it has gone. Raises ETempFolderError when no private folder can be made.
std::string TempFolder();

// Deletes every file inside this program's temporary folder and its sub-folders, at any depth
// (the folders stay), and the whole folders of copies of the program that no longer run. The
// folders of running copies are left alone. Symbolic links are removed themselves, never
// followed. Nothing when the folder was never made.
void EmptyTempFolder();

// The pieces, for other bases (and tests):
// base + "/" + name as a private folder: made with mode 0700, or, when it exists, accepted only
// as a real directory (not a link) owned by the user with no access for others; otherwise a
// fresh folder base + "/" + name + "-XXXXXX" is made (mkdtemp). Returns the folder with a
// trailing '/'. Raises ETempFolderError when neither works.
std::string MakePrivateFolder(const std::string& base, const std::string& name);
// True when the path is a real directory (lstat) owned by the user with no access for others.
bool IsPrivateFolder(const std::string& path);
// Deletes every file below the folder at any depth, keeping the folders; links are removed,
// never followed (the folder itself must be a real directory). Failures are passed over.
void EmptyFolder(const std::string& folder);
// A new folder of one running program inside base (a private folder): base + "/run-XXXXXX/",
// locked through the descriptor returned in lockFd (kept open while the program runs; closing
// it, or the program's end, releases the folder). Raises ETempFolderError.
std::string MakeInstanceFolder(const std::string& base, int& lockFd);
// Removes, inside base, the whole "run-" folders whose program no longer runs (their lock is
// free) and half-made "new-" folders older than a minute. Failures are passed over.
void RemoveDeadInstanceFolders(const std::string& base);

}  // namespace corvana
