#pragma once
// Packed DOS dates, file dates as local date-times, searching folders by mask, and the system
// temporary path.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/datetime.h"

namespace corvana {

// The system temporary path ($TMPDIR, else /tmp), at most 259 characters; the program's own
// private folder below it is platform/tempfolder.h.
std::string ExpandedTempPath();
TDateTime DosDateTimeToDateTime(uint32_t dosDateTime);
// Packed DOS date and time of a local date-time (2-second resolution).
uint32_t DateTimeToDosDateTime(TDateTime dt);
// The modification date of a file as a local date-time, to 2 seconds; 0 or an errno (a file the
// program may not write is an error too). Never through a link at the name.
int GetFileDateTime(const std::string& fileName, TDateTime& dateTime);
// Sets the modification date of a file, to 2 seconds; 0 or an errno. Not through a link.
int SetFileDateTime(const std::string& fileName, TDateTime dateTime);

struct TKRTSearchRec {
  std::string Name;  // the entry's name
  bool IsDirectory = false;
  TDateTime CreationTime = 0, LastAccessTime = 0, LastWriteTime = 0;
  int32_t Size = 0;
  int32_t Attr = 0;
  std::string FullPath;
};
using TKRTSearchRecArray = std::vector<TKRTSearchRec>;

// File attribute bits as the program knows them.
constexpr int32_t faReadOnly = 0x01, faHidden = 0x02, faSysFile = 0x04, faDirectory = 0x10,
                  faArchive = 0x20, faSymLink = 0x400, faAnyFile = 0x1FFF;

// Entries matching Mask ("dir\*.ext" or "dir/*.ext"; '*' and '?' wildcards in the name part).
void FindFiles(const std::string& mask, bool recursive, TKRTSearchRecArray& results);

}  // namespace corvana
