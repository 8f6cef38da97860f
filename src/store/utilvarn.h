#pragma once
// Shared string, date and file helpers. Strings are byte strings with 1-based positions,
// as everywhere in the program: a position of 0 means "not found".
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datetime.h"

namespace corvana {

constexpr int kPosMax = 2147483647;

int PosOrMax(std::string_view sub, std::string_view s);
int NthPos(std::string_view sub, std::string_view s, int n);
int LastPos(std::string_view sub, std::string_view s);
int PosFrom(std::string_view sub, std::string_view s, int from);
int CharPosFrom(char c, std::string_view s, int from);
int ParenDepthAt(int n, std::string_view s);
bool InsideParentheses(int n, std::string_view s);
void SplitString(std::string_view s, std::string_view sep, std::vector<std::string>& parts);
uint32_t HexToLongword(std::string_view s);  // raises EConvertError
inline const std::string& IfThenStr(bool cond, const std::string& a, const std::string& b) {
  return cond ? a : b;
}
int CompareIntegers(int32_t a, int32_t b);
// The system temporary path ($TMPDIR, else /tmp), at most 259 characters; the program's own
// private folder below it is platform/tempfolder.h.
std::string ExpandedTempPath();
TDateTime DosDateTimeToDateTime(uint32_t dosDateTime);
// Packed DOS date and time of a local date-time (2-second resolution).
uint32_t DateTimeToDosDateTime(TDateTime dt);
int GetFileDateTime(const std::string& fileName, TDateTime& dateTime);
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
