#pragma once
// The archive manifest: the list, kept in the archive root as ".corvana-archive", of the files
// this program wrote below that root, each with the size and modification time it had when the
// program was done with it (after the file dates were stamped). "Clear Archive" deletes only
// files listed there that still have that size and time, so a file of the user's in a root, or
// a written file the user changed since, is never deleted.
//
// The manifest is outside input when it is read: every entry must be a relative path staying
// inside the root ("." and ".." never count as names, an absolute path is no entry), and no
// symbolic link is followed on the way to a listed file.
//
// Text form: a first line "# Corvana archive manifest 1", then one line per file: its size in
// bytes, a space, its modification time in nanoseconds since 1970, a space and its path below
// the root with '/' between folders ('%', CR and LF written as %25, %0D, %0A). A file written
// for one source (a mailbox for the store file of its folder) has a second line after its own:
// "source ", then that source written the same way. A reader that knows no source lines passes
// them over, as it passes over every line that is no entry.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace corvana {

inline constexpr const char* kArchiveManifestName = ".corvana-archive";
inline constexpr const char* kArchiveManifestHeader = "# Corvana archive manifest 1";

struct TManifestEntry {
  int64_t Size = 0;
  int64_t MTimeNs = 0;
  // What the file was written from (a mailbox: its folder's store file); empty when not known.
  std::string Source;
};

class TArchiveManifest {
public:
  // The entries by path below the root.
  std::map<std::string, TManifestEntry> Entries;

  // Reads the manifest text; lines that are no valid entry are left out. False when the text
  // does not begin with the header.
  bool Parse(const std::string& text);
  std::string Text() const;

  // Whether a relative path may be an entry: not empty, not absolute, no empty, "." or ".."
  // component, no NUL, not the manifest itself.
  static bool ValidEntryPath(const std::string& relative);
};

// Reads root's manifest. 1: read; 0: there is none; -1: something of that name is there that is
// not a manifest (a folder, a link, another file), which is then never replaced.
int LoadArchiveManifest(const std::string& root, TArchiveManifest& manifest);
// Writes root's manifest whole (replacing the previous one, never anything else). 0 or an errno.
int SaveArchiveManifest(const std::string& root, const TArchiveManifest& manifest);

// Adds (or updates) the files, file-system paths below root, with their present size and time;
// a path not below root, or no longer a regular file reached without links, is left out. The
// manifest is made when the root has none. 0 or an errno (the manifest is then as it was).
int RecordArchiveFiles(const std::string& root, const std::vector<std::string>& files);
// Adds (or updates) one file as RecordArchiveFiles does, with the source it was written from.
int RecordArchiveFile(const std::string& root, const std::string& file, const std::string& source);
// The size and time a file was recorded with, told as it is recorded.
using TRecordedFile = std::function<void(const std::string& file, const TManifestEntry& entry)>;
// The same for files below several roots: each file goes to the manifest of the longest root
// that holds it; recorded (when given) learns each file's size and time as they were recorded.
void RecordArchiveFilesBelowRoots(const std::vector<std::string>& roots,
                                  const std::vector<std::string>& files,
                                  const TRecordedFile& recorded = {});

// The components of a relative path, split at every '/' (empty ones kept).
std::vector<std::string> ManifestPathComponents(const std::string& relative);

// The size and time of the regular file at a relative path below the root directory rootfd,
// no link followed on the way or at the name. False when it is no such file.
bool StatBelowRoot(int rootfd, const std::string& relative, TManifestEntry& out);

// Whether the file at a relative path below the root directory rootfd is listed in the manifest
// and still has its recorded size and time (reached without links): its entry, else null.
const TManifestEntry* ListedUnchanged(int rootfd, const TArchiveManifest& manifest,
                                      const std::string& relative);

// What "Clear Archive" would do in a root.
struct TClearPlan {
  bool HasManifest = false;
  bool RootExists = false;
  // Listed files that still have their recorded size and time (relative paths).
  std::vector<std::string> Delete;
  // Regular files and links below the root that stay (the manifest itself not counted).
  int64_t Leave = 0;
};
TClearPlan PlanClearArchive(const std::string& root);

}  // namespace corvana
