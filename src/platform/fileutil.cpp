/*
 * Converts between date-times and packed DOS dates, reads and sets file dates, and lists folder
 * entries that match a mask. File times go through the packed form and back, so GetFileDateTime,
 * SetFileDateTime and FindFiles all work in the same 2-second steps. FindFiles splits the mask,
 * and FindInto reads the folders and adds to one shared result list.
 */
#include "platform/fileutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/fsio.h"
#include "platform/paths.h"

namespace corvana {

std::string ExpandedTempPath() {
  const char* t = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string s = (t && *t) ? t : "/tmp";
  if (s.size() > 259) s.resize(259);
  return s;
}

TDateTime DosDateTimeToDateTime(uint32_t d) {
  int year = 1980 + static_cast<int>((d >> 25) & 0x7F);
  int month = static_cast<int>((d >> 21) & 0x0F);
  int day = static_cast<int>((d >> 16) & 0x1F);
  int hour = static_cast<int>((d >> 11) & 0x1F);
  int minute = static_cast<int>((d >> 5) & 0x3F);
  int second = 2 * static_cast<int>(d & 0x1F);
  TDateTime dt = 0;
  // A packed value of 0 has month 0 and so gives 0.
  if (!TryEncodeDateTime(year, month, day, hour, minute, 0, 0, dt)) return 0;
  // The seconds are added separately because five bits can hold up to 62, which TryEncodeDateTime
  // would reject. The extra 499 ms stays below half a second, so 10 s becomes 10.499 s and still
  // decodes and rounds to 10.
  return dt + (second * 1000.0 + 499.0) / kMSecsPerDay;
}

uint32_t DateTimeToDosDateTime(TDateTime dt) {
  DateTimeParts p = DecodeDateTime(dt);
  if (p.year < 1980) return (1u << 21) | (1u << 16);  // 1980-01-01 00:00
  // The year field has seven bits, enough for 1980 + 127.
  if (p.year > 2107) p.year = 2107;
  // Odd seconds go down: 11 is stored as 5 and read back as 10.
  return (static_cast<uint32_t>(p.year - 1980) << 25) | (static_cast<uint32_t>(p.month) << 21) |
         (static_cast<uint32_t>(p.day) << 16) | (static_cast<uint32_t>(p.hour) << 11) |
         (static_cast<uint32_t>(p.minute) << 5) | static_cast<uint32_t>(p.second / 2);
}

int GetFileDateTime(const std::string& fileName, TDateTime& dateTime) {
  std::string native = ToNativePath(fileName);
  // Opened for writing, as the program always did: a file it may not write reports an error.
  int fd = ::open(native.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno;
  struct stat st {};
  int rc = ::fstat(fd, &st);
  // Saved before close, which may change errno.
  int err = errno;
  ::close(fd);
  if (rc != 0) return err;
  dateTime = DosDateTimeToDateTime(DateTimeToDosDateTime(UnixToLocalDateTime(st.st_mtime)));
  return 0;
}

int SetFileDateTime(const std::string& fileName, TDateTime dateTime) {
  std::string native = ToNativePath(fileName);
  // To 2-second resolution, as the packed form holds it.
  TDateTime dos = DosDateTimeToDateTime(DateTimeToDosDateTime(dateTime));
  // LocalDateTimeToUnix drops the 499 ms added by the unpacking.
  return SetFileModTime(native, LocalDateTimeToUnix(dos));
}

namespace {

void FindInto(const std::string& dir, const std::string& pattern, bool recursive,
              TKRTSearchRecArray& results, int depth) {
  if (depth > 64) return;  // a directory loop cannot come through here (no links followed)
  DIR* d = ::opendir(ToNativePath(dir.empty() ? "." : dir).c_str());
  if (!d) return;
  std::vector<std::string> names;
  // The names are collected and the handle closed before going deeper, so nested calls do not pile
  // up open directories.
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  std::string prefix = dir.empty() ? std::string() : IncludeTrailingDelimiter(dir);
  for (const std::string& name : names) {
    std::string full = prefix + name;
    struct stat st {};
    // lstat describes a link itself, so a link to a folder is not a directory here and is not
    // entered. An entry removed since the listing is skipped.
    if (::lstat(ToNativePath(full).c_str(), &st) != 0) continue;
    bool isDir = S_ISDIR(st.st_mode);
    // FNM_PERIOD keeps wildcards from matching a leading dot, but "*.*" takes every name, even one
    // without a dot.
    bool matches = ::fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) == 0 || pattern == "*.*";
    if (!matches) continue;
    {
      TKRTSearchRec r;
      r.Name = name;
      r.IsDirectory = isDir;
      r.Size = static_cast<int32_t>(st.st_size & 0xFFFFFFFF);
      // A link gets faArchive as well as faSymLink. A hidden read-only file gets 0x20 + 0x02 +
      // 0x01 = 0x23.
      r.Attr = (isDir ? faDirectory : faArchive) | (S_ISLNK(st.st_mode) ? faSymLink : 0) |
               (name[0] == '.' ? faHidden : 0) | ((st.st_mode & S_IWUSR) ? 0 : faReadOnly);
      auto conv = [](time_t t) {
        return DosDateTimeToDateTime(DateTimeToDosDateTime(UnixToLocalDateTime(t)));
      };
      r.CreationTime = conv(st.st_ctime);
      r.LastAccessTime = conv(st.st_atime);
      r.LastWriteTime = conv(st.st_mtime);
      r.FullPath = full;
      if (r.Attr & faAnyFile) results.push_back(r);
    }
    if (recursive && isDir) FindInto(full, pattern, recursive, results, depth + 1);
  }
}

}  // namespace

void FindFiles(const std::string& mask, bool recursive, TKRTSearchRecArray& results) {
  results.clear();
  results.reserve(32);
  std::string dir = ExtractFilePath(mask);
  std::string pattern = ExtractFileName(mask);
  // The separator comes off, except from a lone "/", which is the root.
  if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/') && dir.size() > 1) dir.pop_back();
  if (pattern.empty()) return;
  FindInto(dir, pattern, recursive, results, 0);
}

}  // namespace corvana
