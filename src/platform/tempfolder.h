#pragma once
// The program's temporary folder: a private folder of the user (mode 0700, owned by the user,
// never a symbolic link), made on first use, holding viewer, merge, attachment and drag-out
// files. It lies under $XDG_RUNTIME_DIR ("corvana") when that folder is set and private, else
// under $TMPDIR or /tmp ("corvana-<uid>"). Paths here are file-system paths.
#include <string>

#include "platform/error.h"

namespace corvana {

// A private folder that cannot be made or checked.
class ETempFolderError : public Exception {
public:
  using Exception::Exception;
};

// The temporary folder, ending in '/'. Made on first use and remembered; made again when it has
// gone. Raises ETempFolderError when no private folder can be made.
std::string TempFolder();

// Deletes every file inside the temporary folder and its sub-folders, at any depth; the folders
// stay. Symbolic links are removed themselves, never followed. Nothing when it was never made.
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

}  // namespace corvana
