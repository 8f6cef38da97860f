#pragma once
// Writing files. The program's own files (settings, profiles, contacts, a message saved where
// the user chose) are replaced atomically through ReplaceFileContents or a TPendingFile with
// TOverwrite::Replace; files that must never replace anything go through WriteNewFile. Every
// file the program writes into an archive or an export folder goes through a TArchiveWriter,
// which keeps these promises:
//   - a new file appears whole or not at all (a failed or interrupted write leaves nothing);
//   - an existing entry is never replaced, except by a complete copy written in the replacing
//     mode (store copies over the copy of the same source), and then only a regular file;
//   - nothing is created through a symbolic link met below an archive root (the root itself
//     may be reached through links);
//   - only regular files are opened, so a FIFO or a device at a name never blocks the run;
//   - each folder is made once per writer, so writing many files costs about what copying them
//     costs.
// Paths are file-system paths (UTF-8 bytes, '/' between folders, '\' an ordinary character).
// Errors come back as errno values; nothing here raises but WriteTempPage.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvana {

// What is at a path, without following a link there.
enum TEntryKind { ekMissing = 0, ekRegular = 1, ekFolder = 2, ekOther = 3 };

// ---- Files of the program's own (settings, lists, saved messages) and the pieces the archive
// writer is made of. Each function keeps one overwrite rule, given with it. 0 or an errno.

// Writes all of data to fd, going on after short writes and interrupted calls. EIO when the
// system accepts nothing.
int WriteAll(int fd, std::string_view data);

// How a file written through a temporary file meets what is at its name.
enum class TOverwrite {
  // Never replaces anything: EEXIST when any entry has the name.
  Never,
  // Replaces the content atomically: the new file is written beside the old one, flushed to
  // the disk and renamed over it, so a failed write leaves the old file whole. A symbolic link
  // at the name keeps pointing where it did: the file it names is the one replaced. The
  // replaced file's permission bits are kept. Something that is not a regular file (a device,
  // a FIFO) is written into as it is, there being no content to keep; a folder is EISDIR.
  Replace,
  // Renames the complete file over an existing regular file only (never over a link, a folder
  // or anything else: EEXIST then). The archive's rule for copies written again.
  ReplaceRegular,
};

// A file written in pieces through a temporary file in the target's folder (made with
// O_EXCL|O_NOFOLLOW, so no link is followed to it, or unnamed where the system allows). Nothing
// appears at the name before Commit; a file never committed leaves nothing. Makes no folders.
class TPendingFile {
public:
  TPendingFile() = default;
  ~TPendingFile();
  TPendingFile(const TPendingFile&) = delete;
  TPendingFile& operator=(const TPendingFile&) = delete;
  int Open(const std::string& path, TOverwrite rule);
  int Write(std::string_view data);
  // Stamps the file with mtime (seconds since 1970) when mtime >= 0 and gives it its name.
  int Commit(int64_t mtime = -1);
  // Gives the file up (also done by the destructor).
  void Discard();
  int64_t Size() const { return FSize; }
  bool IsOpen() const { return FFd >= 0; }

private:
  std::string FPath;  // where the file goes (a link at the name already followed for Replace)
  std::string FTemp;  // the named temporary file; empty for an unnamed one or in place
  int FFd = -1;
  TOverwrite FRule = TOverwrite::Never;
  bool FInPlace = false;  // Replace of something that is not a regular file
  int64_t FSize = 0;
};

// Replaces (or makes) the file at path with data; the TOverwrite::Replace rule.
int ReplaceFileContents(const std::string& path, std::string_view data);
// Writes a new file holding data, never replacing anything (EEXIST when the name is taken);
// stamped with mtime when mtime >= 0. Nothing is left behind on failure. Makes no folders.
int WriteNewFile(const std::string& path, std::string_view data, int64_t mtime = -1);
// Copies a regular file (a link at source is followed) to target under rule, keeping its
// modification time when keepTime. EINVAL when source is not a regular file.
int CopyFile(const std::string& source, const std::string& target, TOverwrite rule,
             bool keepTime = false);
// Makes a folder and its parents with mode (less the umask); links on the way are followed.
// ENOTDIR when something other than a folder is in the way.
int ForceDirectories(const std::string& folder, unsigned mode = 0777);
// Moves path aside to path + suffix, or path + suffix + ".2", ".3", ..., the first name that is
// free, never over another entry. The new name; "" when it could not be moved (errno tells).
std::string MoveAside(const std::string& path, const std::string& suffix);
// The modification time of a regular file in seconds since 1970, not through a link; -1 when
// it is missing or not a regular file.
int64_t FileModTime(const std::string& path);
// Sets the modification (and access) time of an entry in seconds since 1970, not through a
// link.
int SetFileModTime(const std::string& path, int64_t mtime);

// True when path names a regular file (a link there is followed): what "the file exists" means
// everywhere in the program. A folder is no file; FolderExists tells folders.
bool FileExists(const std::string& path);
// True when path names a folder (a link there is followed).
bool FolderExists(const std::string& path);

// A page the program shows (an error report, a folder listing) written as a new file of the
// temporary folder: stem + ".html", or stem + "-1.html", "-2.html", ... the first name that is
// free, never over anything there. The file's path. Raises Exception naming the file and the
// reason when it cannot be written (ETempFolderError when there is no temporary folder).
std::string WriteTempPage(std::string_view page, const std::string& stem);

class TArchiveWriter {
public:
  // remember: keep what was learnt of folders and numbered names for the writer's life (a run);
  // a writer that lives longer than a run (the default one) looks again each time.
  explicit TArchiveWriter(std::string root = "", bool remember = true);
  TArchiveWriter(const TArchiveWriter&) = delete;
  TArchiveWriter& operator=(const TArchiveWriter&) = delete;

  // Adds a root below which no symbolic link is ever followed while folders are made or files
  // written. A path below several roots is guarded from the longest one.
  void AddRoot(const std::string& root);
  const std::vector<std::string>& Roots() const { return FRoots; }

  // Makes a folder and its parents. 0, or an errno: ELOOP when a symbolic link stands below a
  // root, ENOTDIR when something other than a folder is in the way.
  int MakeFolders(const std::string& folder);

  // Writes a new regular file holding data (mode 0666 less the umask); stamps it with mtime
  // (seconds since 1970) when mtime >= 0. Makes the folders. 0; EEXIST when an entry of that
  // name exists, whatever its kind; or another errno (nothing is left behind then).
  int WriteNew(const std::string& path, std::string_view data, int64_t mtime = -1);

  // A file written in pieces. Nothing appears at the path before Commit; a file never committed
  // leaves nothing. With replace, Commit renames the complete file over an existing regular file
  // of that name (never over a link, folder or anything else: EEXIST then). Makes the folders.
  class TNewFile {
  public:
    explicit TNewFile(TArchiveWriter& writer) : FWriter(writer) {}
    TNewFile(const TNewFile&) = delete;
    TNewFile& operator=(const TNewFile&) = delete;
    int Open(const std::string& path, bool replace);
    int Write(std::string_view data) { return FFile.Write(data); }
    int Commit(int64_t mtime = -1);
    // Gives the file up (also done by the destructor).
    void Discard() { FFile.Discard(); }
    int64_t Size() const { return FFile.Size(); }

  private:
    TArchiveWriter& FWriter;
    TPendingFile FFile;
  };

  // The first n >= first for which nameOf(n) names nothing on disk. The writer remembers how far
  // each key got, so numbering many files of one name is linear.
  int NextFreeNumber(const std::string& key, int first,
                     const std::function<std::string(int)>& nameOf);

  // Numbered variants of a name ("a.eml", "a_001.eml", ...) met or written by this writer, with
  // what is known of each, so that finding an identical existing file or the next free number
  // looks at each variant on disk once.
  struct TVariant {
    int Number = 0;
    int64_t MTime = -1;  // seconds; -1 unknown
    int64_t Size = -1;   // -1: not a regular file
    uint64_t Hash = 0;   // of the whole content, when Hashed
    bool Hashed = false;
  };
  struct TVariantGroup {
    std::vector<TVariant> Variants;  // in number order, each one examined on disk
    int NextNumber = 0;              // the first number not examined yet
  };
  TVariantGroup& Group(const std::string& key) {
    if (!FRemember) return FScratchGroup = TVariantGroup();
    return FGroups[key];
  }

  // The last file WriteNew put on disk: its path, its size and the time (seconds since 1970) it
  // was stamped with, -1 when it was not stamped.
  struct TLastWrite {
    std::string Path;
    int64_t Size = -1;
    int64_t MTime = -1;
  };
  const TLastWrite& LastWrite() const { return FLastWrite; }

  // What reached the disk through this writer.
  int64_t FilesWritten() const { return FFilesWritten; }
  int64_t BytesWritten() const { return FBytesWritten; }

  // Forgets the folders made (the next write checks them again); called when a write met a
  // folder that vanished.
  void ForgetFolders() {
    FKnownFolders.clear();
    FMadeFolders.clear();
  }
  // Whether this writer made or met the folder (a path without trailing '/') in this run.
  bool KnowsFolder(const std::string& folder) const { return FKnownFolders.count(folder) != 0; }
  // Whether this writer made the folder below a root in this run: every entry in it came
  // through this writer. Distrust drops that when a name there was taken all the same (true
  // when it was trusted).
  bool MadeFolder(const std::string& folder) const { return FMadeFolders.count(folder) != 0; }
  bool DistrustFolder(const std::string& folder) { return FMadeFolders.erase(folder) != 0; }
  // Forgets everything learnt of the disk (folders and numbered names).
  void Forget() {
    FKnownFolders.clear();
    FMadeFolders.clear();
    FNextNumbers.clear();
    FGroups.clear();
  }

  static TEntryKind EntryKind(const std::string& path);
  // Opens an existing regular file for reading: never opens a FIFO or a device, and never
  // follows a link at the name unless followLink. -1 with errno (ELOOP for a link, EINVAL for
  // another kind) on failure; info receives what the open file is.
  static int OpenRegularForReading(const std::string& path, bool followLink = false,
                                   struct stat* info = nullptr);
  // FileModTime and SetFileModTime.
  static int64_t ModTime(const std::string& path) { return FileModTime(path); }
  static int SetModTime(const std::string& path, int64_t mtime) {
    return SetFileModTime(path, mtime);
  }
  // A hash of bytes (the same function the variants use).
  static uint64_t HashBytes(std::string_view data);
  // The hash of a regular file's content; false when it cannot be read.
  static bool HashFile(const std::string& path, uint64_t& hash, int64_t& size);
  // Reads a regular file once, hashing it and comparing it with data as it is read: its hash
  // and size, and whether it holds exactly data. False when it cannot be read.
  static bool CompareFile(const std::string& path, std::string_view data, uint64_t& hash,
                          int64_t& size, bool& same);

private:
  int EnsureFolder(const std::string& folder, int depth);
  int WriteNewOnce(const std::string& path, std::string_view data, int64_t mtime);
  const std::string* GuardRoot(const std::string& path) const;
  void Counted(int64_t bytes) {
    ++FFilesWritten;
    FBytesWritten += bytes;
  }

  std::vector<std::string> FRoots;  // without trailing '/'
  std::unordered_set<std::string> FKnownFolders;
  std::unordered_set<std::string> FMadeFolders;
  std::unordered_map<std::string, int> FNextNumbers;
  std::unordered_map<std::string, TVariantGroup> FGroups;
  TVariantGroup FScratchGroup;
  TLastWrite FLastWrite;
  bool FRemember = true;
  int64_t FFilesWritten = 0;
  int64_t FBytesWritten = 0;

  friend class TNewFile;
};

// The writer used where no run gives one (no root guard; it remembers the folders it made).
TArchiveWriter& DefaultArchiveWriter();

}  // namespace corvana
