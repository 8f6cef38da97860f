#pragma once
// Initialisation files ("[Section]" lines followed by "Key=Value" lines), read and written with
// the behaviour of the Windows private-profile functions the program was built on:
// - section names and keys compare without regard to case (ASCII folding) and are trimmed;
// - values read back trimmed, and a value enclosed in a matching pair of '"' or '\'' quotes
//   loses them on read (so "\"x\"" written reads back as "x");
// - a new key goes after the last key of its section, a new section at the end of the file;
// - an existing key is replaced in place; every other line of the file (comments, blank lines,
//   lines without '=') is kept as it was;
// - when a section or key is listed twice, the first one counts for reading and writing.
// Text is bytes: nothing is converted. Lines may end with CR LF, LF or CR; the file is written
// with CR LF.
//
// Writes reach the disk at once (a temporary file beside the target, then renamed over it), like
// WritePrivateProfileString. Between BeginUpdate and the matching EndUpdate they are gathered in
// memory and written once by EndUpdate. Reads see changes another writer made to the file in the
// meantime (the file is read again when its size, time or identity changed).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace corvana {

// A key, section name or value the file format cannot hold, or a file that cannot be written.
class EIniFileError : public Exception {
public:
  using Exception::Exception;
};

class TIniFile {
public:
  explicit TIniFile(std::string fileName);
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;
  ~TIniFile();

  const std::string& FileName() const { return fileName_; }

  // The value as written (trimmed, quotes stripped), or Default when the key is missing.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  // The whole value as a 32-bit integer: decimal with an optional sign, or "0x"/"0X" followed
  // by up to 8 hexadecimal digits (so "0xFFFFFFFF" is -1; "$FF" is read too). Anything else
  // gives Default.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
  // GetPrivateProfileInt: leading blanks, an optional sign, then the leading digits ("0x" for
  // hexadecimal); "12abc" reads 12. A missing key or a value without digits gives Default.
  int32_t ReadProfileInt(std::string_view section, std::string_view key,
                         int32_t defaultValue) const;
  // ReadInteger != 0.
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  // Section names in file order (each name once, first spelling).
  std::vector<std::string> ReadSections() const;
  // Keys of a section in file order. Lines without '=' are no keys; keys beginning with ';'
  // (comments) can be read but are not listed.
  std::vector<std::string> ReadSection(std::string_view section) const;

  // Raise EIniFileError when a key holds '=', begins with '[' or is empty, when a section name
  // holds ']' or is empty, when any of them or a value holds CR, LF or NUL, or when the file
  // cannot be written. Leading blanks of a value are dropped, as the system does.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int32_t value);
  void WriteBool(std::string_view section, std::string_view key, bool value);
  // Remove every section of that name with its keys; nothing happens when there is none.
  void EraseSection(std::string_view section);
  // Remove the key from its section; nothing happens when it is missing.
  void DeleteKey(std::string_view section, std::string_view key);

  // Gather writes in memory until the matching EndUpdate, which writes the file once (when
  // anything changed). DiscardUpdate drops the gathered changes instead.
  void BeginUpdate();
  void EndUpdate();
  void DiscardUpdate();
  // Writes pending changes now (also inside an update).
  void UpdateFile();
  // Changes not in the file yet: gathered in an update, or kept after a write that failed.
  bool Modified() const { return dirty_; }

  // Whole-text parsers used by the readers (exposed for callers with values of their own).
  static bool ParseInteger(std::string_view text, int32_t& value);
  static bool ParseLeadingInteger(std::string_view text, int32_t& value);

private:
  struct Line {
    std::string raw;     // the line as in the file, without its end
    bool entry = false;  // a "key=value" line
    std::string key;     // trimmed (entries only)
    std::string value;   // trimmed (entries only)
  };
  struct Section {
    bool header = false;  // false only for the lines before the first section
    std::string name;     // trimmed
    std::vector<Line> lines;
  };
  struct Stamp {
    bool exists = false;
    uint64_t size = 0, dev = 0, ino = 0;
    int64_t mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
    bool operator==(const Stamp&) const = default;
  };

  void Refresh() const;
  void Parse(std::string_view text) const;
  Section* FindSection(std::string_view name) const;
  Line* FindEntry(Section& section, std::string_view key) const;
  void Changed();
  void Flush();
  Stamp CurrentStamp() const;

  std::string fileName_;
  mutable std::vector<Section> sections_;
  mutable Stamp stamp_;
  mutable bool loaded_ = false;
  bool dirty_ = false;
  int updateDepth_ = 0;
};

}  // namespace corvana
