#include "platform/registry.h"
#include "platform/text.h"

#include <cstdio>
#include <filesystem>

#include "platform/codepage.h"

namespace corvana {
namespace {

// The result is a view into the caller's text and must not outlive it.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsWhiteSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsWhiteSpace(s.back())) s.remove_suffix(1);
  return s;
}

// A hexadecimal number of 1 to 8 digits; false for anything else.
bool ParseHex32(std::string_view digits, uint32_t& value) {
  if (digits.empty() || digits.size() > 8) return false;
  value = 0;
  for (char c : digits) {
    if (HexValue(c) < 0) return false;
    value = value * 16 + static_cast<uint32_t>(HexValue(c));
  }
  return true;
}

// UTF-16 code units to UTF-8; a lone surrogate keeps its value (so the way back is exact).
std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    AppendUtf8(out, c);
  }
  return out;
}

// One UTF-8 sequence at s[i]; false (and nothing consumed) when it is not well formed.
bool DecodeUtf8At(std::string_view s, size_t& i, char32_t& cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t len;
  if (c < 0x80) {
    cp = c;
    ++i;
    return true;
  }
  if ((c & 0xE0) == 0xC0) {
    cp = c & 0x1F;
    len = 2;
  } else if ((c & 0xF0) == 0xE0) {
    cp = c & 0x0F;
    len = 3;
  } else if ((c & 0xF8) == 0xF0) {
    cp = c & 0x07;
    len = 4;
  } else return false;
  if (i + len > s.size()) return false;
  char32_t v = cp;
  for (size_t k = 1; k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return false;
    v = (v << 6) | (cc & 0x3F);
  }
  if ((len == 2 && v < 0x80) || (len == 3 && v < 0x800) ||
      (len == 4 && (v < 0x10000 || v > 0x10FFFF)))
    return false;
  cp = v;
  i += len;
  return true;
}

// Reverses the pairing in Utf16ToUtf8: 0x1F600 less 0x10000 is 0xF600, whose upper bits 0x3D give
// D83D and lower bits 0x200 give DE00. A lone surrogate is below 0x10000 and goes out unchanged.
void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

// UTF-8 to UTF-16; a byte that starts no well-formed sequence stands for itself (Latin-1).
std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp;
    if (DecodeUtf8At(s, i, cp)) AppendUtf16(out, cp);
    else out.push_back(static_cast<unsigned char>(s[i++]));
  }
  return out;
}

// Low byte first, whatever the machine's own byte order: 0x20AC becomes AC 20. StringDataUtf8
// relies on this order when it reads the data back.
std::string Utf16Bytes(std::u16string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (char16_t c : s) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

std::u16string Utf16FromBytes(std::string_view b, bool bigEndian = false) {
  std::u16string out;
  out.reserve(b.size() / 2);
  // The bound i + 1 drops an odd last byte instead of reading past the end.
  for (size_t i = 0; i + 1 < b.size(); i += 2) {
    auto lo = static_cast<unsigned char>(b[bigEndian ? i + 1 : i]);
    auto hi = static_cast<unsigned char>(b[bigEndian ? i : i + 1]);
    out.push_back(static_cast<char16_t>(lo | (hi << 8)));
  }
  return out;
}

}  // namespace

// Reads the lines of a file into the key tree.
class TRegistryParser {
public:
  TRegistryParser(TRegistryFile& file, bool utf8Text) : file_(file), utf8Text_(utf8Text) {}

  void Run(std::string_view text) {
    size_t pos = 0;
    bool headerSeen = false;
    std::string joined;
    while (pos < text.size()) {
      size_t end = text.find_first_of("\r\n", pos);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = Trim(text.substr(pos, end - pos));
      // Steps over one character of the line break only; the '\n' of a "\r\n" then shows up as an
      // empty line and is skipped.
      pos = end < text.size() ? end + 1 : end;
      if (line.empty()) continue;
      if (!headerSeen) {
        headerSeen = true;  // the header line, checked before
        continue;
      }
      // Data continued on the next line ("hex:01,02,\").
      if (line.back() == '\\' && IsValueLine(line) && IsHexData(line)) {
        // Only hex data is joined; any other line ending in '\' would swallow the line after it.
        // The pieces are gathered without their backslashes, so "hex:01,\" and "03" become
        // "hex:01,03". If the text ends in the middle, what was gathered is still used.
        joined.assign(line.substr(0, line.size() - 1));
        while (pos < text.size()) {
          size_t e = text.find_first_of("\r\n", pos);
          if (e == std::string_view::npos) e = text.size();
          std::string_view next = Trim(text.substr(pos, e - pos));
          pos = e < text.size() ? e + 1 : e;
          if (next.empty()) continue;
          bool more = next.back() == '\\';
          if (more) next.remove_suffix(1);
          joined.append(next);
          if (!more) break;
        }
        ValueLine(joined);
        continue;
      }
      if (line.front() == '[') KeyLine(line);
      else if (IsValueLine(line)) ValueLine(line);
      // Anything else (comments, "#time=", garbage) is skipped.
    }
  }

private:
  bool Wine() const { return file_.kind_ == TRegFileKind::rfWineUserReg; }

  static bool IsValueLine(std::string_view line) {
    return line.front() == '"' || line.front() == '@';
  }

  // Parses the whole name first, so an '=' or "hex" inside the quotes is not mistaken for the
  // data.
  bool IsHexData(std::string_view line) const {
    std::string name;
    size_t start = DataStart(line, name);
    return start != std::string_view::npos && line.substr(start, 3) == "hex";
  }

  // Where the data of a value line begins (after its name and '='), npos when it is unreadable;
  // the name (UTF-8) goes to Name.
  size_t DataStart(std::string_view line, std::string& name) const {
    // Starts after the opening quote or the '@'. For '@' the name is left empty, which is how the
    // default value is stored.
    size_t i = 1;
    if (line.front() != '@') {
      if (Wine()) {
        std::u16string w;
        if (!ParseWineString(line, i, '"', w)) return std::string_view::npos;
        name = Utf16ToUtf8(w);
      } else {
        std::string n;
        if (!ParseExportString(line, i, n)) return std::string_view::npos;
        name = NameToUtf8(n);
      }
    }
    while (i < line.size() && IsWhiteSpace(line[i])) ++i;
    if (i >= line.size() || line[i] != '=') return std::string_view::npos;
    ++i;
    while (i < line.size() && IsWhiteSpace(line[i])) ++i;
    // This can equal the length of the line when nothing follows the '='; ParseData then refuses
    // the empty data.
    return i;
  }

  // A key name as text of the file to UTF-8.
  std::string NameToUtf8(std::string_view s) const {
    return utf8Text_ ? std::string(s) : AnsiToUtf8(s);
  }

  // Wine's escaped text up to an end character; false when the end character is missing.
  static bool ParseWineString(std::string_view s, size_t& i, char endChar, std::u16string& out) {
    static const char kEscapes[] = "abefnrtv";
    static const char16_t kValues[] = {'\a', '\b', 0x1B, '\f', '\n', '\r', '\t', '\v'};
    while (i < s.size() && s[i] != endChar) {
      char c = s[i];
      if (c != '\\') {
        char32_t cp;
        if (static_cast<unsigned char>(c) >= 0x80 && DecodeUtf8At(s, i, cp)) {
          AppendUtf16(out, cp);
        } else {
          out.push_back(static_cast<unsigned char>(c));
          ++i;
        }
        continue;
      }
      ++i;
      if (i >= s.size()) return false;
      c = s[i];
      const char* esc = std::char_traits<char>::find(kEscapes, 8, c);
      if (esc) {
        out.push_back(kValues[esc - kEscapes]);
        ++i;
      } else if (c == 'x') {
        ++i;
        if (i >= s.size() || HexValue(s[i]) < 0) {
          out.push_back(u'x');
          continue;
        }
        unsigned v = 0;
        for (int k = 0; k < 4 && i < s.size() && HexValue(s[i]) >= 0; ++k, ++i)
          v = v * 16 + static_cast<unsigned>(HexValue(s[i]));
        out.push_back(static_cast<char16_t>(v));
      } else if (c >= '0' && c <= '7') {
        unsigned v = 0;
        for (int k = 0; k < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++k, ++i)
          v = v * 8 + static_cast<unsigned>(s[i] - '0');
        out.push_back(static_cast<char16_t>(v));
      } else {
        char32_t cp;
        if (static_cast<unsigned char>(c) >= 0x80 && DecodeUtf8At(s, i, cp)) {
          AppendUtf16(out, cp);
        } else {
          out.push_back(static_cast<unsigned char>(c));
          ++i;
        }
      }
    }
    if (i >= s.size()) return false;
    ++i;  // the end character
    return true;
  }

  // An export's quoted text ('\\' and '\"' escaped) up to the closing quote.
  static bool ParseExportString(std::string_view s, size_t& i, std::string& out) {
    while (i < s.size() && s[i] != '"') {
      // Skipping the backslash makes the next character literal, so an escaped quote does not end
      // the text.
      if (s[i] == '\\' && i + 1 < s.size()) ++i;
      out.push_back(s[i++]);
    }
    if (i >= s.size()) return false;
    ++i;
    return true;
  }

  int Child(int parent, const std::string& utf8Name) {
    std::string folded = UpperAscii(utf8Name);
    // This reference points into nodes_, and the push_back below may move the nodes. The child
    // must therefore be entered in the map before the new node is appended. The index is taken
    // beforehand too, as the size then equals the position the node will get.
    auto& children = file_.nodes_[static_cast<size_t>(parent)].children;
    auto it = children.find(folded);
    // A key that appears again, or as the parent of several keys, keeps its one node and the
    // spelling it was first given.
    if (it != children.end()) return it->second;
    int index = static_cast<int>(file_.nodes_.size());
    children.emplace(std::move(folded), index);
    TRegistryFile::Node node;
    node.name = utf8Name;
    file_.nodes_.push_back(std::move(node));
    return index;
  }

  void KeyLine(std::string_view line) {
    current_ = -1;  // values of a key we cannot place are skipped
    std::vector<std::string> parts;
    if (Wine()) {
      size_t i = 1;
      std::u16string path;
      // Parsing stops at the first unescaped ']', so whatever follows it on the line is ignored.
      // The escaped "\\" between keys has become a single '\' by now, which is what the loop below
      // splits on.
      if (!ParseWineString(line, i, ']', path)) return;
      size_t start = 0;
      for (size_t k = 0; k <= path.size(); ++k)
        if (k == path.size() || path[k] == u'\\') {
          // Empty parts from leading, trailing or doubled delimiters are dropped.
          if (k > start) parts.push_back(Utf16ToUtf8(path.substr(start, k - start)));
          start = k + 1;
        }
    } else {
      // Searches from the right because key names in an export are not escaped and may contain ']'
      // themselves.
      size_t close = line.rfind(']');
      if (close == std::string_view::npos || close < 1) return;
      std::string_view path = line.substr(1, close - 1);
      if (!path.empty() && path.front() == '-') return;  // a deletion
      size_t start = 0;
      for (size_t k = 0; k <= path.size(); ++k)
        if (k == path.size() || path[k] == '\\') {
          if (k > start) parts.push_back(NameToUtf8(path.substr(start, k - start)));
          start = k + 1;
        }
      if (parts.empty() || !SameTextAscii(parts.front(), "HKEY_CURRENT_USER")) return;
      // The root's name is removed because node 0 already stands for it; Wine paths have no such
      // part.
      parts.erase(parts.begin());
    }
    int node = 0;
    // Creates missing levels on the way, so a key whose parents have no line of their own is still
    // reachable.
    for (const std::string& p : parts) node = Child(node, p);
    current_ = node;
  }

  bool ParseHexBytes(std::string_view s, std::string& out) {
    size_t i = 0;
    while (i < s.size()) {
      while (i < s.size() && (IsWhiteSpace(s[i]) || s[i] == ',')) ++i;
      if (i >= s.size()) break;
      int hi = HexValue(s[i]);
      if (hi < 0) return false;
      ++i;
      int v = hi;
      if (i < s.size() && HexValue(s[i]) >= 0) v = v * 16 + HexValue(s[i++]);
      out.push_back(static_cast<char>(v));
      if (i < s.size() && !IsWhiteSpace(s[i]) && s[i] != ',') return false;
    }
    return true;
  }

  void ValueLine(std::string_view line) {
    // Covers values before the first key line as well as those under a key that KeyLine refused.
    if (current_ < 0) return;
    TRegistryFile::Value value;
    size_t i = DataStart(line, value.name);
    if (i == std::string_view::npos) return;
    std::string_view data = line.substr(i);
    // The value is built completely before the node is touched, so data that fails to parse leaves
    // an earlier value of that name in place.
    if (!ParseData(data, value)) return;
    auto& node = file_.nodes_[static_cast<size_t>(current_)];
    // The position is valueIndex's guess for a new name: with two values stored, a third gets 2,
    // which the push_back then makes true. A repeated name keeps its old position but takes over
    // the new spelling, type and data. Values are not removed, so stored positions stay valid.
    auto [it, added] = node.valueIndex.emplace(UpperAscii(value.name), node.values.size());
    if (added) node.values.push_back(std::move(value));
    else node.values[it->second] = std::move(value);  // a later assignment wins
  }

  bool QuotedString(std::string_view data, TRegistryFile::Value& value) {
    // Skips the opening quote; text after the closing one is ignored.
    size_t i = 1;
    if (Wine()) {
      std::u16string text;
      if (!ParseWineString(data, i, '"', text)) return false;
      // str(7) holds its own NULs; the registry adds the terminating one.
      text.push_back(u'\0');
      value.data = Utf16Bytes(text);
      value.wide = true;
      return true;
    }
    std::string text;
    if (!ParseExportString(data, i, text)) return false;
    // Text known to be UTF-8 is stored as UTF-16LE so that ReadBinary returns it in wide form.
    // Otherwise the ANSI bytes are kept, and StringDataUtf8 converts them when they are read.
    if (utf8Text_) {
      std::u16string w = Utf8ToUtf16(text);
      w.push_back(u'\0');
      value.data = Utf16Bytes(w);
      value.wide = true;
    } else {
      value.data = text;
      value.data.push_back('\0');
      value.wide = false;
    }
    return true;
  }

  bool ParseData(std::string_view data, TRegistryFile::Value& value) {
    if (data.empty()) return false;
    if (data.front() == '"') {
      value.type = rdString;
      return QuotedString(data, value);
    }
    if (Wine() && data.substr(0, 4) == "str:") {
      value.type = rdString;
      return QuotedString(data.substr(4), value);
    }
    if (Wine() && data.substr(0, 4) == "str(") {
      // For "str(2):" the "):" is found at 5, so one digit is read from position 4 and the quoted
      // text starts at 7.
      size_t close = data.find("):");
      uint32_t type = 0;
      if (close == std::string_view::npos || !ParseHex32(data.substr(4, close - 4), type))
        return false;
      value.type = type;
      return QuotedString(data.substr(close + 2), value);
    }
    if (data.substr(0, 6) == "dword:") {
      uint32_t v = 0;
      if (!ParseHex32(Trim(data.substr(6)), v)) return false;
      value.type = rdInteger;
      // Stored low byte first, the order ReadInteger expects: "dword:12345678" gives 78 56 34 12,
      // and shorter numbers are filled with zero bytes.
      for (int k = 0; k < 4; ++k) value.data.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
      return true;
    }
    if (data.substr(0, 4) == "hex:") {
      value.type = rdBinary;
      return ParseHexBytes(data.substr(4), value.data);
    }
    if (data.substr(0, 4) == "hex(") {
      size_t close = data.find("):");
      uint32_t type = 0;
      if (close == std::string_view::npos || !ParseHex32(data.substr(4, close - 4), type))
        return false;
      // The number in brackets is hexadecimal, so "hex(b):" is type 11, rdQword.
      value.type = type;
      // String data in hexadecimal is UTF-16LE, except in REGEDIT4 files (ANSI).
      value.wide = file_.kind_ != TRegFileKind::rfRegedit4;
      return ParseHexBytes(data.substr(close + 2), value.data);
    }
    return false;  // "=-" (a deletion) and unknown forms
  }

  TRegistryFile& file_;
  bool utf8Text_;
  // Index of the node that receives values, -1 when there is none.
  int current_ = -1;
};

std::shared_ptr<const TRegistryFile> TRegistryFile::Load(const std::string& fileName) {
  // Only a regular file: a device or a pipe given by mistake would never end.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(fileName, ec))
    throw ERegistryError("The registry file \"" + fileName + "\" cannot be read");
  FILE* f = std::fopen(fileName.c_str(), "rb");
  if (!f) throw ERegistryError("The registry file \"" + fileName + "\" cannot be read");
  char signature[4] = {};
  const size_t got = std::fread(signature, 1, sizeof signature, f);
  if (IsRegistryHive(std::string_view(signature, got))) {
    std::fclose(f);
    return LoadHive(fileName);
  }
  std::rewind(f);
  std::string bytes;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) throw ERegistryError("The registry file \"" + fileName + "\" cannot be read");
  return Parse(bytes, fileName);
}

std::shared_ptr<const TRegistryFile> TRegistryFile::Parse(std::string_view bytes,
                                                          const std::string& fileName) {
  if (IsRegistryHive(bytes)) return ParseHive(bytes, fileName);
  std::shared_ptr<TRegistryFile> file(new TRegistryFile());
  file->fileName_ = fileName;
  file->nodes_.push_back(Node{});  // HKEY_CURRENT_USER

  // The text: UTF-16 (with or without its mark) becomes UTF-8; otherwise the bytes as they are.
  std::string text;
  bool wideFile = false;
  auto u8 = [](std::string_view b) { return static_cast<unsigned char>(b.size() ? b[0] : 0); };
  if (bytes.size() >= 2 && u8(bytes) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    text = Utf16ToUtf8(Utf16FromBytes(bytes.substr(2)));
    wideFile = true;
  } else if (bytes.size() >= 2 && u8(bytes) == 0xFE &&
             static_cast<unsigned char>(bytes[1]) == 0xFF) {
    text = Utf16ToUtf8(Utf16FromBytes(bytes.substr(2), true));
    wideFile = true;
  } else if (bytes.size() >= 4 && bytes[0] != 0 && bytes[1] == 0 && bytes[2] != 0 &&
             bytes[3] == 0) {
    text = Utf16ToUtf8(Utf16FromBytes(bytes));
    wideFile = true;
  } else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    text = std::string(bytes.substr(3));
    wideFile = true;  // UTF-8 text
  } else {
    text = std::string(bytes);
  }

  size_t first = 0;
  while (first < text.size() && IsWhiteSpace(text[first])) ++first;
  size_t eol = text.find_first_of("\r\n", first);
  std::string_view header = Trim(std::string_view(text).substr(
      first, eol == std::string::npos ? std::string::npos : eol - first));
  bool utf8Text;
  if (header == "WINE REGISTRY Version 2") {
    file->kind_ = TRegFileKind::rfWineUserReg;
    utf8Text = true;
  } else if (header == "REGEDIT4") {
    file->kind_ = TRegFileKind::rfRegedit4;
    utf8Text = wideFile;
  } else if (header == "Windows Registry Editor Version 5.00") {
    file->kind_ = TRegFileKind::rfRegedit5;
    utf8Text = true;  // written as UTF-16; a UTF-8 copy reads the same
  } else {
    throw ERegistryError("The file \"" + fileName + "\" is not a registry file");
  }
  TRegistryParser parser(*file, utf8Text);
  parser.Run(std::string_view(text).substr(first));
  return file;
}

// --- TRegKey ---------------------------------------------------------------------------------

namespace {

// Returns null when the name is missing. The pointer goes into the node's own vector, so it is
// good as long as the file is.
const TRegistryFile::Value* FindValue(const TRegistryFile::Node& node, std::string_view utf8Name) {
  auto it = node.valueIndex.find(UpperAscii(utf8Name));
  return it == node.valueIndex.end() ? nullptr : &node.values[it->second];
}

// String data up to its first NUL, as UTF-8.
std::string StringDataUtf8(const TRegistryFile::Value& v) {
  // The cut comes after decoding, because in UTF-16LE the high byte of a plain letter is itself 0
  // and would end the text after one character.
  if (v.wide) {
    std::u16string w = Utf16FromBytes(v.data);
    size_t nul = w.find(u'\0');
    if (nul != std::u16string::npos) w.resize(nul);
    return Utf16ToUtf8(w);
  }
  std::string s = v.data;
  size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  return AnsiToUtf8(s);
}

}  // namespace

std::string TRegKey::Name() const {
  if (!file_) return "";
  return Utf8ToAnsi(file_->nodes_[static_cast<size_t>(node_)].name);
}

// Walks down one level per part. Empty parts are passed over, so "\a" equals "a" and an empty path
// returns this same key. One missing level makes the whole result invalid.
TRegKey TRegKey::OpenKey(std::string_view path) const {
  if (!file_) return {};
  std::string utf8 = AnsiToUtf8(path);
  int node = node_;
  size_t start = 0;
  for (size_t k = 0; k <= utf8.size(); ++k)
    if (k == utf8.size() || utf8[k] == '\\') {
      if (k > start) {
        const auto& children = file_->nodes_[static_cast<size_t>(node)].children;
        auto it = children.find(UpperAscii(std::string_view(utf8).substr(start, k - start)));
        if (it == children.end()) return {};
        node = it->second;
      }
      start = k + 1;
    }
  return TRegKey(file_, node);
}

std::vector<std::string> TRegKey::SubKeyNames() const {
  std::vector<std::string> names;
  if (!file_) return names;
  // The map's order follows the folded names, but the names returned keep the file's spelling.
  for (const auto& [folded, index] : file_->nodes_[static_cast<size_t>(node_)].children)
    names.push_back(Utf8ToAnsi(file_->nodes_[static_cast<size_t>(index)].name));
  return names;
}

std::vector<std::string> TRegKey::ValueNames() const {
  std::vector<std::string> names;
  if (!file_) return names;
  for (const auto& v : file_->nodes_[static_cast<size_t>(node_)].values)
    names.push_back(Utf8ToAnsi(v.name));
  return names;
}

bool TRegKey::ValueExists(std::string_view name) const {
  return file_ && FindValue(file_->nodes_[static_cast<size_t>(node_)], AnsiToUtf8(name));
}

// A stored value may itself have type 0, so only ValueExists tells for certain whether a value is
// there.
uint32_t TRegKey::ValueType(std::string_view name) const {
  if (!file_) return rdNone;
  const auto* v = FindValue(file_->nodes_[static_cast<size_t>(node_)], AnsiToUtf8(name));
  return v ? v->type : rdNone;
}

bool TRegKey::ReadStringUtf8(std::string_view name, std::string& value) const {
  if (!file_) return false;
  const auto* v = FindValue(file_->nodes_[static_cast<size_t>(node_)], AnsiToUtf8(name));
  // On failure the caller's string is left untouched, so a default set beforehand survives.
  if (!v || (v->type != rdString && v->type != rdExpandString)) return false;
  value = StringDataUtf8(*v);
  return true;
}

bool TRegKey::ReadString(std::string_view name, std::string& value) const {
  std::string utf8;
  if (!ReadStringUtf8(name, utf8)) return false;
  value = Utf8ToAnsi(utf8);
  return true;
}

bool TRegKey::ReadInteger(std::string_view name, uint32_t& value) const {
  if (!file_) return false;
  const auto* v = FindValue(file_->nodes_[static_cast<size_t>(node_)], AnsiToUtf8(name));
  if (!v || v->type != rdInteger || v->data.size() < 4) return false;
  value = 0;
  for (int k = 3; k >= 0; --k)
    value = (value << 8) | static_cast<unsigned char>(v->data[static_cast<size_t>(k)]);
  return true;
}

bool TRegKey::ReadBinary(std::string_view name, std::string& value) const {
  if (!file_) return false;
  const auto* v = FindValue(file_->nodes_[static_cast<size_t>(node_)], AnsiToUtf8(name));
  // The type is not checked, so false here means only that the value or the key is missing.
  if (!v) return false;
  value = v->data;
  return true;
}

}  // namespace corvana
