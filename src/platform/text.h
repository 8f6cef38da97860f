#pragma once
// Small text helpers on single-byte strings. Case helpers here fold ASCII letters only; bytes
// from 0x80 up are never changed (text in the ANSI code page has its own helpers).
#include <string>
#include <string_view>

namespace corvana {

// Removes spaces and control characters (bytes up to ' ') from both ends.
inline std::string_view TrimBlanksView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}
inline std::string TrimBlanks(std::string_view s) { return std::string(TrimBlanksView(s)); }

// Blank classes. Header lines and settings values know only spaces and tabs; registry exports
// take the C white space (space, \t, \n, \v, \f, \r); initialisation files count Ctrl-Z (the
// old end-of-file mark) as a blank too.
inline bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }
inline bool IsWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool IsIniBlank(char c) { return IsWhiteSpace(c) || c == '\x1A'; }

inline char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}
std::string LowerAscii(std::string_view s);
inline char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}
std::string UpperAscii(std::string_view s);

// Lower case in the ANSI code page: ASCII and the Latin capitals of Windows-1252 (0xC0-0xDE
// but 0xD7, and 0x8A, 0x8C, 0x8E, 0x9F).
char LowerAnsi(char c);
std::string LowerAnsi(std::string_view s);

// The value of a hexadecimal digit (0-9, a-f, A-F); -1 for any other byte.
// The characters a Windows file name cannot hold (each becomes '_' in the names we build).
inline bool IsReservedInFileName(char c) {
  switch (c) {
    case '"':
    case '*':
    case '/':
    case ':':
    case ';':
    case '<':
    case '>':
    case '?':
    case '|': return true;
    default: return false;
  }
}

inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The first occurrence of needle in s at or after from, ignoring the case of ASCII letters on
// both sides (bytes from 0x80 up match only themselves, whatever the locale); npos when none.
// An empty needle is found at from when from is within s, as std::string_view::find finds it.
size_t FindNoCase(std::string_view s, std::string_view needle, size_t from = 0);

// Equal ignoring the case of ASCII letters.
bool SameTextAscii(std::string_view a, std::string_view b);

// Three-way order ignoring the case of ASCII letters: bytes compare as unsigned values after
// folding, and a prefix sorts before the longer text. Returns -1, 0 or 1.
int CompareTextAscii(std::string_view a, std::string_view b);

// Every occurrence of `from`, searched left to right without overlaps, replaced by `to`; the
// replacement text is never searched again. An empty `from` leaves the text as it is.
[[nodiscard]] std::string ReplaceAll(std::string_view s, std::string_view from,
                                     std::string_view to);

// The markup characters & < > and " written as entity references; all other bytes (including
// those from 0x80 up) stay as they are.
std::string HtmlEscape(std::string_view s);

}  // namespace corvana
