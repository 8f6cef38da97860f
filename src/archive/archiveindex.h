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
#include <unordered_map>
#include <vector>

#include "platform/error.h"
#include "platform/job.h"

namespace corvana {

class TArchiveWriter;
class TTypeIcons;
class TQVProfileList;

// What the index shows of a mail file from its header: the sender as a person reads it and the
// Date field as it stands. A run that wrote the file knows them from the text it wrote, with the
// size and stamped time (nanoseconds since 1970) the file had then; the index takes them instead
// of reading the file again only while the file still has that size and time.
struct TIndexMailFacts {
  int64_t Size = -1;
  int64_t MTimeNs = -1;
  std::string From, Date;
  // The file was found with that size and time after the run (as its files were recorded): the
  // index takes the facts without looking at the file again.
  bool Confirmed = false;
};
// The facts of a mail file whose text begins with fileStart (its first bytes, at least 8 KB of
// them when it is that long), as the index reads them from the file; the Date field only when
// the file's name (a path or the name alone) shows no date of its own.
TIndexMailFacts IndexMailFactsOf(std::string_view fileStart, const std::string& fileName);
// Whether the index shows the sender and date of a file of this name from its header.
bool IndexReadsHeaderOf(const std::string& fileName);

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
  // The most file rows on one page of the index; 0: kIndexFilesPerPage.
  size_t FilesPerPage = 0;
  // Mail files the run wrote, by file-system path (root + path below it).
  const std::unordered_map<std::string, TIndexMailFacts>* KnownMails = nullptr;
};

// File rows per page: a page of this size opens at once in a browser.
constexpr size_t kIndexFilesPerPage = 1000;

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

// Link text of a path relative to the root: letters, digits, '/' between components and
// - . _ ~ ! $ ( ) * + , = @ stay; every other byte ("#", "%", "?", "&", ":", blanks, '\\',
// bytes from 128) becomes "%XX" (upper-case hex), so that every name reaches its file.
std::string UrlPath(std::string_view relativePath);

// Today's date in the short date format of the user's locale (LC_ALL / LC_TIME).
std::string TodayShortDate();

// A name that begins with a date as the naming writes it ("2002_05_21 14.30 - Lunch",
// "2002.05.21", "20020521 1430", with seconds after two blanks): the date as "2002-05-21 14:30"
// and, in rest, what follows it (without " - "); "" and the name itself otherwise.
std::string DateShownByName(const std::string& stem, std::string& rest);

// Whether the file at path is a page of the index (a regular file beginning as they begin, or
// as the pages of earlier versions began).
bool IsIndexPage(const std::string& path);
// The type icon "pngs\<extension>.png" of the root for the file's extension, written once.
void MakeTypeIcon(const TArchiveIndexOptions& options, const std::string& fileName);
// Writes the folder picture when it is missing, the pages of every directory of the root that
// holds files and "archiveindex.html", removes the pages of earlier rebuilds it did not write
// again, records what it wrote in the root's manifest, then shows "archiveindex.html". Gives back
// one text per page that was not written because something else stands at its name. A root that
// is not known (empty) raises EArchiveIndexError: the working folder is never indexed.
//
// The pages are UTF-8 pages in the look of the program's own pages: a top-level folder's page
// shows the folder and every folder of its subtree as a section (unique anchors, message counts,
// links to the sub-folders' sections), each file a row with a badge of its kind, its name and,
// where the name or the mail's header shows them, date and sender. A folder holding more than
// FilesPerPage files in its tree is split over pages "<folder>.html", "<folder>;2.html", ...
// Every link is percent-encoded, component by component.
std::vector<std::string> RebuildArchiveIndex(IJobSink& host, const TArchiveIndexOptions& options);
// Shows root + "archiveindex.html", or the start page of dataFolder when there is no index;
// returns the index page shown ("" when the start page was shown).
std::string ShowArchive(IJobSink& host, const std::string& root, const std::string& dataFolder);

// A path shortened in the middle to maxLength characters: its beginning up to the first
// delimiter, "..." and as much of its end as fits, starting at a delimiter when one is there.
std::string ShortenPathText(const std::string& path, size_t maxLength);

}  // namespace corvana
