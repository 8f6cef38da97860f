#pragma once
// Code pages at the boundary of the operating system. Message and store text stays bytes inside
// the core; these turn such bytes into UTF-8 for file names and screens, and turn UTF-16 text
// (the MSN store form, registry exports) into ANSI bytes. The single-byte ANSI pages are built
// in; the other Windows pages (the East Asian double-byte pages, Johab, Mac Roman, the OEM page
// and the remaining single-byte pages) are decoded through the C library's iconv.
#include <string>
#include <string_view>

namespace corvana {

// The process-wide ANSI code page: the code page of the Windows that wrote the stores, which
// store records (folder names, subjects, sender and recipient names) and the program's own
// record-derived files are in. It is the "International" setting, applied at start and
// whenever that setting changes; 1252 until then. Supported: every page this layer decodes
// (the built-in 1250, 1251, 1252, 1253, 1254, 1257 and 28591, and the pages of the C
// library's converters, double-byte ones included); others fall back to 1252.
int AnsiCodePage();
void SetAnsiCodePage(int codePage);
bool IsSupportedCodePage(int codePage);
// The East Asian pages (932, 936, 949, 950, 1361) whose characters take one or two bytes.
bool IsDoubleByteCodePage(int codePage);
// A byte that starts a two-byte character of that page (never in a single-byte page): the
// byte after it is its second half, which may look like ASCII ('\\', '|', letters).
bool IsLeadByte(unsigned char b, int codePage);

// True when CodePageToUtf8 decodes that page itself rather than reading it as Windows-1252:
// the supported ANSI pages and 437, 874, 932, 936, 949, 950, 1255, 1256, 1258, 1361 (Johab)
// and 10000 (Mac Roman), the last ones when the C library's converters are installed.
bool CanDecodeCodePage(int codePage);

// Bytes in a code page to UTF-8 (lossless: undefined bytes, and bytes that start no valid
// sequence of a double-byte page, keep their value as code point). A page that cannot be
// decoded reads as Windows-1252.
std::string CodePageToUtf8(std::string_view bytes, int codePage);
// The ANSI page's text: the same decoding as RecordTextToUtf8 (below), which new code names.
inline std::string AnsiToUtf8(std::string_view bytes) {
  return CodePageToUtf8(bytes, AnsiCodePage());
}

// UTF-16 code units (or UTF-8 text) to bytes of a code page; characters it cannot hold become
// '?', as the system conversion does with its default character.
std::string Utf16ToCodePage(std::u16string_view text, int codePage);
inline std::string Utf16ToAnsi(std::u16string_view text) {
  return Utf16ToCodePage(text, AnsiCodePage());
}
std::string Utf8ToCodePage(std::string_view utf8, int codePage);
inline std::string Utf8ToAnsi(std::string_view utf8) {
  return Utf8ToCodePage(utf8, AnsiCodePage());
}

// UTF-8 text to a page with nothing lost: true and bytes set when the page holds every
// character; false otherwise, bytes untouched and every character it cannot hold appended once
// to *unfit (when given). Malformed UTF-8 counts as characters that cannot be kept.
bool TryUtf8ToCodePage(std::string_view utf8, int codePage, std::string& bytes,
                       std::string* unfit = nullptr);

// Well-formed UTF-8 (no overlong forms, surrogates or code points beyond U+10FFFF).
bool IsValidUtf8(std::string_view s);

// The one rule for record text: the bytes of a store record (and the program's own files'
// record-derived text) decoded with the International code page, for every window, file name
// and page. File-system names are UTF-8 already and never go through it.
std::string RecordTextToUtf8(std::string_view bytes);
// What the user typed, made record text: true when the International code page holds every
// character (bytes set); otherwise false, bytes untouched, the characters listed in *unfit.
bool RecordTextFromUtf8(std::string_view utf8, std::string& bytes, std::string* unfit = nullptr);
// Raw 8-bit text without a declared charset: as it is when it is valid UTF-8, else decoded
// with the International code page.
std::string UndeclaredTextToUtf8(std::string_view bytes);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace corvana
