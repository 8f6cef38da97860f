#pragma once
// The archive index and the maintenance commands that delete from the archive.
//
// The archive is a plain directory tree; its root holds "archiveindex.html" (one link per
// top-level directory), one page per top-level directory (named after it with ".html") that
// shows the directory and all its subdirectories as table rows with a link per file,
// "folder.gif" and the directory "pngs" with one type icon per file extension.
//
// Paths are file-system paths: UTF-8, '/' between folders ('\' is an ordinary character of a
// name), e.g. the archive root "/home/u/Mail Archive/". Pages and pictures are written through
// an archive writer guarding the root: nothing is created through a symbolic link below it, only
// regular files are ever opened, and a file of the user's that merely has the name of a page is
// never replaced. The rebuild reports through the job sink.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/job.h"

namespace corvana {

class TArchiveWriter;
class TTypeIcons;
class TQVProfileList;

// What the index and the maintenance commands work on.
struct TArchiveIndexOptions {
  // The archive root (the setting LastRootPath); a delimiter is added when it has none at the
  // end. Empty: the current directory.
  std::string Root;
  // "Show Images  as Thumbnails": image files are shown by themselves at 80 x 50.
  bool BuildIndexWithImages = false;
  // The program's folder, which holds the start page "Default.htm".
  std::string DataFolder;
  // The type-icon lookup; none: the desktop's (TTypeIcons::Default()).
  TTypeIcons* Icons = nullptr;
  // The writer of the run; none: one guarding the root is made for the rebuild.
  TArchiveWriter* Writer = nullptr;
  // The type icons already looked at (a rebuild sets it, so each is looked at once).
  std::set<std::string>* KnownIcons = nullptr;
  // Type icons that could not be written during a rebuild (one text each); the pages are
  // written all the same, and the rebuild returns these with the pages it left alone.
  std::set<std::string>* IconProblems = nullptr;
};

// A page or the folder picture that cannot be written: "Cannot create file "<name>". <reason>".
class EArchiveIndexError : public Exception {
public:
  using Exception::Exception;
};

inline constexpr const char* kArchiveIndexPage = "archiveindex.html";
inline constexpr const char* kFolderPictureName = "folder.gif";
inline constexpr const char* kTypeIconFolder = "pngs";
inline constexpr const char* kStartPage = "Default.htm";
// The width of a progress line, in characters, for paths shortened to fit it.
constexpr size_t kProgressLineChars = 60;

// An entry of a directory of the archive.
struct TArchiveDirEntry {
  std::string Name;
  bool IsDirectory = false;
};
// The entries of an open directory sorted by name without regard to case; hidden entries only
// when asked for. Symbolic links are never taken for directories. For the index, a link to a
// regular file counts as a file and any other link, or anything that is neither a file nor a
// folder, is left out; forDeletion lists every entry (links themselves are removed).
std::vector<TArchiveDirEntry> ListArchiveDirectory(int dirfd, bool includeHidden, bool forDeletion);

// The root the operations use: Root with a trailing delimiter, or the current directory.
std::string EffectiveArchiveRoot(const TArchiveIndexOptions& options);

// Link text of a path relative to the root: "!", "#", "$", "%", "(" to ";" ('/' among them),
// "=" and "?" to code 127 stay, except '\', an ordinary character of a name; every other byte
// becomes "%XX" (upper-case hex).
std::string UrlPath(std::string_view relativePath);

// Today's date in the short date format of the user's locale (LC_ALL / LC_TIME).
std::string TodayShortDate();
// The page header with today's date, and the page footer.
std::string IndexPageHeader();
std::string IndexPageFooter();

// The rows of a directory (and, when recursive, of its whole subtree, depth first). Level is
// the nesting below the page's top directory (0 for the top row).
std::string IndexRows(const TArchiveIndexOptions& options, const std::string& directory,
                      bool recursive, int level);
// Writes header, IndexRows(directory, recursive, 0) and footer to pageFile, replacing an index
// page of that name (a regular file that begins as index pages begin) when the new one is
// complete. Anything else at that name is left as it is: the page is not written and the text
// given back says why. "" when the page was written.
std::string WriteIndexPage(const TArchiveIndexOptions& options, const std::string& directory,
                           const std::string& pageFile, bool recursive);
// Whether the file at path is a page of the index (a regular file beginning as they begin).
bool IsIndexPage(const std::string& path);
// The type icon "pngs\<extension>.png" of the root for the file's extension, written once.
void MakeTypeIcon(const TArchiveIndexOptions& options, const std::string& fileName);
// The type icon "pngs\<iconName>.png" of the root, the picture of files ending in typeExtension
// (with its dot, or empty), written once.
void MakeTypeIconOf(const TArchiveIndexOptions& options, const std::string& iconName,
                    const std::string& typeExtension);
// The icon name of the mailbox files of an mbox tree ("pngs/mbox.png", the type of "*.mbox").
inline constexpr const char* kMailboxIconName = "mbox";
// Writes the folder picture when it is missing, the page of every directory of the root and
// "archiveindex.html", then shows "archiveindex.html". Gives back one text per page that was
// not written because something else stands at its name.
std::vector<std::string> RebuildArchiveIndex(IJobSink& host, const TArchiveIndexOptions& options);
// Shows root + "archiveindex.html", or the start page of dataFolder when there is no index;
// returns the index page shown ("" when the start page was shown).
std::string ShowArchive(IJobSink& host, const std::string& root, const std::string& dataFolder);

// A path shortened in the middle to maxLength characters: its beginning up to the first
// delimiter, "..." and as much of its end as fits, starting at a delimiter when one is there.
std::string ShortenPathText(const std::string& path, size_t maxLength);

}  // namespace corvana
