#pragma once
// Code pages at the boundary of the operating system. Message and store text stays bytes inside
// the core; these turn such bytes into UTF-8 for file names and screens, and turn UTF-16 text
// (the MSN store form, registry exports) into ANSI bytes. The single-byte ANSI pages are built
// in; the other Windows pages (the East Asian double-byte pages, Johab, Mac Roman, the OEM page
// and the remaining single-byte pages) are decoded through the C library's iconv.
#include <string>
#include <string_view>

namespace corvana {

// The process-wide ANSI code page, 1252 unless changed. Supported: 1250, 1251, 1252, 1253,
// 1254, 1257 and 28591 (ISO-8859-1); others fall back to 1252.
int AnsiCodePage();
void SetAnsiCodePage(int codePage);
bool IsSupportedCodePage(int codePage);

// True when CodePageToUtf8 decodes that page itself rather than reading it as Windows-1252:
// the supported ANSI pages and 437, 874, 932, 936, 949, 950, 1255, 1256, 1258, 1361 (Johab)
// and 10000 (Mac Roman), the last ones when the C library's converters are installed.
bool CanDecodeCodePage(int codePage);

// Bytes in a code page to UTF-8 (lossless: undefined bytes, and bytes that start no valid
// sequence of a double-byte page, keep their value as code point). A page that cannot be
// decoded reads as Windows-1252.
std::string CodePageToUtf8(std::string_view bytes, int codePage);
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

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace corvana
