/*
 * Reads and edits an INI file as a list of sections made of raw lines, so that comments, blank
 * lines and unreadable lines survive a rewrite. The read methods start with Refresh, which parses
 * the file again only when its stamp on disk has changed. Edits alter the lines in memory and end
 * in Changed, which writes at once or, between BeginUpdate and EndUpdate, leaves the write to the
 * outermost EndUpdate. While dirty_ is set, memory wins over the disk, so reads see the gathered
 * changes. Section and key names match without regard to ASCII case, and the first match counts.
 */
#include "platform/inifile.h"
#include "platform/fsio.h"
#include "platform/text.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unordered_set>

namespace corvana {
namespace {

std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsIniBlank(s[b])) ++b;
  while (e > b && IsIniBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// The length 3 is given because a view made from the bare literal would end before the NUL.
bool HasLineBreakOrNul(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The value as GetPrivateProfileString hands it over: a matching pair of quotes is dropped.
std::string Unquote(std::string_view v) {
  // The size check keeps a lone quote as it is, since there the first and last character are the
  // same one. Only one pair goes: ""a"" becomes "a" with its inner quotes.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return std::string(v.substr(1, v.size() - 2));
  return std::string(v);
}

// Returns a view into the caller's text, trimmed. Parse ends a name at the first ']', so a name
// holding one would come back shortened.
std::string_view ValidSection(std::string_view section) {
  std::string_view s = Trim(section);
  if (s.empty()) throw EIniFileError("Invalid section name: it is empty");
  if (s.find(']') != std::string_view::npos || HasLineBreakOrNul(s))
    throw EIniFileError("Invalid section name \"" + std::string(s) +
                        "\": a section name cannot hold ']' or a line break");
  return s;
}

// Refuses what Parse would read back differently: it splits a line at the first '=', and takes a
// leading '[' for a header or an unreadable line.
std::string_view ValidKey(std::string_view key) {
  std::string_view k = Trim(key);
  if (k.empty()) throw EIniFileError("Invalid key name: it is empty");
  if (k.find('=') != std::string_view::npos || k.front() == '[' || HasLineBreakOrNul(k))
    throw EIniFileError("Invalid key name \"" + std::string(k) +
                        "\": a key cannot hold '=' or a line break, nor begin with '['");
  return k;
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

TIniFile::~TIniFile() = default;

// When stat fails, the stamp stays at its defaults with exists unset, so a file that remains
// missing is not parsed again. Device and inode reveal a file replaced by renaming even if size
// and times agree.
TIniFile::Stamp TIniFile::CurrentStamp() const {
  Stamp s;
  struct stat st;
  if (::stat(fileName_.c_str(), &st) != 0) return s;
  s.exists = true;
  s.size = static_cast<uint64_t>(st.st_size);
  s.dev = static_cast<uint64_t>(st.st_dev);
  s.ino = static_cast<uint64_t>(st.st_ino);
  s.mtimeSec = st.st_mtim.tv_sec;
  s.mtimeNsec = st.st_mtim.tv_nsec;
  s.ctimeSec = st.st_ctim.tv_sec;
  s.ctimeNsec = st.st_ctim.tv_nsec;
  return s;
}

// May rebuild sections_, so Section and Line pointers obtained before a call must not be used
// after it. The stamp is taken before reading: a change made during the read then shows up as a
// difference at the next call.
void TIniFile::Refresh() const {
  if (dirty_) return;  // gathered changes win until they are written or dropped
  Stamp now = CurrentStamp();
  if (loaded_ && now == stamp_) return;
  std::string text;
  std::error_code ec;
  // Only a regular file is read: a device or a pipe in its place reads as an empty file.
  if (now.exists && std::filesystem::is_regular_file(fileName_, ec)) {
    if (FILE* f = std::fopen(fileName_.c_str(), "rb")) {
      char buf[65536];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
      std::fclose(f);
    }
  }
  Parse(text);
  stamp_ = now;
  loaded_ = true;
}

void TIniFile::Parse(std::string_view text) const {
  sections_.clear();
  // This first section has no header, so FindSection passes over it. Its lines can't be looked up,
  // but Flush writes them back.
  sections_.push_back(Section{});  // lines before the first section
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    pos = end;
    // CRLF counts as one break, and a lone CR or LF also ends a line. A break at the very end of
    // the text adds no empty line.
    if (pos < text.size()) {
      if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') pos += 2;
      else ++pos;
    }
    Line line;
    line.raw = std::string(raw);
    std::string_view t = Trim(raw);
    // A UTF-8 byte-order mark before the first line is no part of it (it stays in the file).
    if (raw.data() == text.data() && t.substr(0, 3) == "\xEF\xBB\xBF") t = Trim(t.substr(3));
    if (!t.empty() && t.front() == '[') {
      // Text after the ']' does not enter the name but stays in raw: "[Mail] x" opens the section
      // Mail.
      size_t close = t.find(']');
      if (close != std::string_view::npos) {
        Section s;
        s.header = true;
        s.name = std::string(Trim(t.substr(1, close - 1)));
        s.lines.push_back(std::move(line));  // the header line itself
        sections_.push_back(std::move(s));
        continue;
      }
      // "[" without "]": an unreadable line, kept as it is.
    } else if (!t.empty()) {
      // The first '=' divides the line, so "a=b=c" gives key a and value b=c. A line with nothing
      // before the '=' is kept but is no entry.
      size_t eq = t.find('=');
      if (eq != std::string_view::npos && !Trim(t.substr(0, eq)).empty()) {
        line.entry = true;
        line.key = std::string(Trim(t.substr(0, eq)));
        line.value = std::string(Trim(t.substr(eq + 1)));
      }
    }
    sections_.back().lines.push_back(std::move(line));
  }
}

TIniFile::Section* TIniFile::FindSection(std::string_view name) const {
  std::string_view n = Trim(name);
  for (Section& s : sections_)
    if (s.header && SameTextAscii(s.name, n)) return &s;
  return nullptr;
}

TIniFile::Line* TIniFile::FindEntry(Section& section, std::string_view key) const {
  std::string_view k = Trim(key);
  for (Line& l : section.lines)
    if (l.entry && SameTextAscii(l.key, k)) return &l;
  return nullptr;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
  Refresh();
  if (Section* s = FindSection(section))
    if (Line* l = FindEntry(*s, key)) return Unquote(l->value);
  return std::string(defaultValue);
}

// Strict form: the whole trimmed text must be a number, otherwise the result is false and value is
// left alone. "12abc" fails here, while ParseLeadingInteger takes 12 from it.
bool TIniFile::ParseInteger(std::string_view text, int32_t& value) {
  std::string_view t = Trim(text);
  size_t prefix = 0;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) prefix = 2;
  else if (t.size() > 1 && t[0] == '$') prefix = 1;  // the program's own hexadecimal form
  if (prefix) {
    std::string_view h = t.substr(prefix);
    if (h.size() > 8) {
      // Leading zeros do not count against the width.
      size_t nz = h.find_first_not_of('0');
      // All digits are zero: one is kept, so the result is 0.
      if (nz == std::string_view::npos) nz = h.size() - 1;
      h = h.substr(nz);
      if (h.size() > 8) return false;
    }
    uint32_t v = 0;
    for (char c : h) {
      int d = HexValue(c);
      if (d < 0) return false;
      v = v * 16 + static_cast<uint32_t>(d);
    }
    // Eight hexadecimal digits fill the 32 bits, so "0xFFFFFFFF" gives -1.
    value = static_cast<int32_t>(v);
    return true;
  }
  size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  if (i >= t.size()) return false;
  int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
    // Checked at each digit, so v can't overflow however long the text is. The limit is one above
    // the largest int32_t to let -2147483648 through; the check after the sign is applied refuses
    // the positive 2147483648.
    if (v > 2147483648LL) return false;
  }
  if (neg) v = -v;
  if (v > 2147483647LL) return false;
  value = static_cast<int32_t>(v);
  return true;
}

// Lenient form: reads digits up to the first character that doesn't fit the base and ignores the
// rest. It fails only when there is no digit at all.
bool TIniFile::ParseLeadingInteger(std::string_view text, int32_t& value) {
  std::string_view t = Trim(text);
  size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  uint32_t base = 10;
  // The prefix counts only with a hexadecimal digit behind it; "0xg" is read as decimal and gives
  // 0.
  if (i + 2 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X') &&
      HexValue(t[i + 2]) >= 0) {
    base = 16;
    i += 2;
  }
  uint32_t v = 0;  // wraps like the system's conversion
  size_t digits = 0;
  for (; i < t.size(); ++i, ++digits) {
    int d = HexValue(t[i]);
    if (d < 0 || static_cast<uint32_t>(d) >= base) break;
    v = v * base + static_cast<uint32_t>(d);
  }
  if (digits == 0) return false;
  // Negating in unsigned arithmetic avoids signed overflow. Values wrap modulo 2^32, so
  // "4294967297" gives 1.
  value = static_cast<int32_t>(neg ? 0u - v : v);
  return true;
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key,
                              int32_t defaultValue) const {
  int32_t v;
  // v is set only when the parse succeeds; text that is no integer gives the default.
  return ParseInteger(ReadString(section, key, ""), v) ? v : defaultValue;
}

int32_t TIniFile::ReadProfileInt(std::string_view section, std::string_view key,
                                 int32_t defaultValue) const {
  int32_t v;
  return ParseLeadingInteger(ReadString(section, key, ""), v) ? v : defaultValue;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
  // Any integer but 0 is true. A word such as "true" is no integer and therefore gives
  // defaultValue.
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool TIniFile::SectionExists(std::string_view section) const {
  Refresh();
  return FindSection(section) != nullptr;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  Refresh();
  Section* s = FindSection(section);
  return s && FindEntry(*s, key);
}

std::vector<std::string> TIniFile::ReadSections() const {
  Refresh();
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  for (const Section& s : sections_) {
    if (!s.header || s.name.empty()) continue;
    std::string folded = s.name;
    for (char& c : folded) c = LowerAscii(c);
    // Of names differing only in ASCII case the first spelling is listed, which is also the
    // section FindSection returns.
    if (seen.insert(std::move(folded)).second) names.push_back(s.name);
  }
  return names;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  Refresh();
  std::vector<std::string> keys;
  if (Section* s = FindSection(section))
    for (const Line& l : s->lines)
      if (l.entry && l.key.front() != ';') keys.push_back(l.key);
  return keys;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // The names and the value are checked before anything is touched, so a refused call leaves
  // memory and file as they were.
  std::string_view sec = ValidSection(section);
  std::string_view k = ValidKey(key);
  if (HasLineBreakOrNul(value))
    throw EIniFileError("Invalid value for key \"" + std::string(k) +
                        "\": a value cannot hold a line break");
  size_t lead = 0;
  while (lead < value.size() && IsIniBlank(value[lead])) ++lead;
  // Leading blanks are dropped, but trailing ones are written to the file; reading trims them
  // unless quotes enclose them.
  value.remove_prefix(lead);
  Refresh();
  Section* s = FindSection(sec);
  if (!s) {
    Section added;
    added.header = true;
    added.name = std::string(sec);
    Line header;
    header.raw = "[" + added.name + "]";
    added.lines.push_back(std::move(header));
    sections_.push_back(std::move(added));
    s = &sections_.back();
  }
  if (Line* found = FindEntry(*s, k)) {
    // Same value: the file stays untouched, as with the system function.
    if (found->raw == found->key + "=" + std::string(value)) return;
    // The key keeps the spelling it has in the file, while blanks around '=' go: writing 2 to
    // "Size = 1" as "size" gives "Size=2".
    found->raw = found->key + "=" + std::string(value);
    found->value = std::string(Trim(value));
  } else {
    // After the last key (or the header), so blank lines ending the section stay at its end.
    size_t at = 1;
    // Comments and unreadable lines count as content as well. With the lines "[A]", "x=1", ";
    // note" and a blank one, at ends as 3 and the new key goes between the note and the blank
    // line.
    for (size_t i = 0; i < s->lines.size(); ++i)
      if (s->lines[i].entry || !Trim(s->lines[i].raw).empty()) at = i + 1;
    Line l;
    l.raw = std::string(k) + "=" + std::string(value);
    l.entry = true;
    l.key = std::string(k);
    l.value = std::string(Trim(value));
    s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(l));
  }
  Changed();
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TIniFile::EraseSection(std::string_view section) {
  Refresh();
  std::string_view n = Trim(section);
  size_t before = sections_.size();
  // Removes all sections of that name; were only the first removed, FindSection would then find a
  // later duplicate.
  std::erase_if(sections_, [&](const Section& s) { return s.header && SameTextAscii(s.name, n); });
  if (sections_.size() != before) Changed();
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  Refresh();
  Section* s = FindSection(section);
  if (!s) return;
  std::string_view k = Trim(key);
  size_t before = s->lines.size();
  // Duplicates of the key go too, or the next one would become the value read. Only the first
  // section of that name is searched, the same one the reads use.
  std::erase_if(s->lines, [&](const Line& l) { return l.entry && SameTextAscii(l.key, k); });
  if (s->lines.size() != before) Changed();
}

void TIniFile::BeginUpdate() { ++updateDepth_; }

void TIniFile::EndUpdate() {
  // Only the call that brings the depth back to 0 writes, and only if something changed. An
  // EndUpdate without a matching BeginUpdate does nothing.
  if (updateDepth_ > 0 && --updateDepth_ == 0 && dirty_) Flush();
}

// Ends all nested levels at once, so EndUpdate calls still to come have no effect. Clearing
// loaded_ makes the next Refresh read the file again even if its stamp is unchanged, which drops
// the edits from memory.
void TIniFile::DiscardUpdate() {
  updateDepth_ = 0;
  dirty_ = false;
  loaded_ = false;
}

// Writes gathered changes even inside an open update, whose depth stays as it is.
void TIniFile::UpdateFile() {
  if (dirty_) Flush();
}

void TIniFile::Changed() {
  dirty_ = true;
  if (updateDepth_ == 0) Flush();
}

// Lines are joined with CRLF whatever break they had, so a file with bare LF changes throughout at
// its first write.
void TIniFile::Flush() {
  std::string text;
  for (const Section& s : sections_)
    for (const Line& l : s.lines) {
      text += l.raw;
      text += "\r\n";
    }
  // Replaced whole or not at all; a symbolic link keeps pointing at the file it names.
  if (const int err = ReplaceFileContents(fileName_, text); err != 0)
    throw EIniFileError("Unable to write to " + fileName_ + ": " + std::strerror(err));
  // Reached only after a successful write. When the write throws, dirty_ stays set, so the changes
  // remain in memory and a later UpdateFile tries again.
  dirty_ = false;
  // Taking the new stamp keeps the next Refresh from parsing what was just written.
  stamp_ = CurrentStamp();
  loaded_ = true;
}

}  // namespace corvana
