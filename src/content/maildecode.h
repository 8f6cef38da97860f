#pragma once
// The program's own transfer decoders: base64, quoted-printable and uuencode for the bodies of
// MIME parts, and the RFC 2047 encoded words of header values. They are small and tolerant:
// bytes they do not understand are skipped (base64) or copied (quoted-printable), and only a
// misplaced or missing "begin" line of a uuencoded block is an error.
//
// The decoders convert no character set: decoded bytes are used as they come. The conversions
// to UTF-8 at the end of this header (for names, pages and screens) apply declared charsets.
//
// The region decoders work on a byte region given by its first byte and a 32-bit count (a
// negative count, or no first byte, is an empty region) and replace the content of an output
// byte string, which plays the role of the memory stream the decoded part is kept in. Every
// decoder is a single pass over its input and never reads outside the region.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage.h"
#include "platform/error.h"

namespace corvana {

// Raised only by DecodeUUBlock, with "\"begin\" not found" or "\"begin\" not in right place".
class EUuencodeDecodeError : public Exception {
public:
  using Exception::Exception;
};

// Base64 (RFC 2045 alphabet). Bytes outside the alphabet are skipped; decoding ends at the end of
// the region or at the first '=' anywhere; a trailing incomplete group gives the bytes its
// complete symbol pairs give.
void DecodeBase64(const char* start, int32_t length, std::string& out);
inline void DecodeBase64(std::string_view region, std::string& out) {
  DecodeBase64(region.data(), static_cast<int32_t>(region.size()), out);
}
// The same over a string (B-encoded words).
std::string DecodeBase64Text(std::string_view text);

// Quoted-printable: "=XX" (hex digits in either case) gives one byte, '=' CR LF is a soft line
// break, an '=' in one of the last two bytes is dropped, any other '=' is copied.
void DecodeQuotedPrintable(const char* start, int32_t length, std::string& out);
inline void DecodeQuotedPrintable(std::string_view region, std::string& out) {
  DecodeQuotedPrintable(region.data(), static_cast<int32_t>(region.size()), out);
}
// The same rules over a string (Q-encoded words; the caller turns '_' into blanks first).
std::string DecodeQText(std::string_view text);

// One uuencoded block that starts with a "begin <mode> <name>" line. Writes the decoded bytes to
// out and the name from the "begin" line to fileName. Raises EUuencodeDecodeError when "begin"
// is missing or does not stand at the start of a line. Data lines end with CR LF (a bare LF is
// taken as a line end too); a line of length 0, an "end" line or the end of the region ends the
// block, and exactly as many bytes as a line's length character announces are written for it: a
// line shorter than that lost its trailing blanks in transit and is read as padded with them.
void DecodeUUBlock(const char* start, int32_t length, std::string& out, std::string& fileName);
inline void DecodeUUBlock(std::string_view region, std::string& out, std::string& fileName) {
  DecodeUUBlock(region.data(), static_cast<int32_t>(region.size()), out, fileName);
}

// Replaces every RFC 2047 encoded word ("=?charset?B|Q?text?=") of a header value by its
// decoded bytes. The charset is read and ignored; blanks between two words are no text (RFC
// 2047: words split over folded lines join without a space); text that only looks like an
// encoded word stays as it is.
void DecodeEncodedWords(std::string& text);
inline std::string EncodedWordsDecoded(std::string_view text) {
  std::string s(text);
  DecodeEncodedWords(s);
  return s;
}

// Decodes a body by its transfer-encoding index (the encoding table of mimedecl.h): base64,
// quoted-printable, uuencode and x-uuencode (the block's file name is discarded;
// EUuencodeDecodeError can reach the caller) are decoded; every other value copies the bytes
// unchanged.
void DecodeBody(int encoding, const char* start, int32_t length, std::string& out);
inline void DecodeBody(int encoding, std::string_view region, std::string& out) {
  DecodeBody(encoding, region.data(), static_cast<int32_t>(region.size()), out);
}

}  // namespace corvana

namespace corvana {

// IsValidUtf8 (well-formed UTF-8) is the platform's, in platform/codepage.h.

// The C library's name of a charset label as mail programs write it ("ks_c_5601-1987" ->
// "CP949", "x-mac-cyrillic" -> "MAC-CYRILLIC", "unicode-1-1-utf-7" -> "UTF-7", a national set
// -> its Windows superset); "" for "x-user-defined" (no charset: the ANSI code page); any other
// label as it is.
std::string IconvCharsetName(std::string_view label);

// Bytes in a declared character set to UTF-8 (glibc iconv; an RFC 2231 language suffix "*en"
// is ignored). False, with out untouched, when the charset is unknown or the bytes are not
// valid in it.
bool CharsetToUtf8(std::string_view bytes, std::string_view charset, std::string& out);

// The text of a header value as UTF-8: every encoded word is decoded and converted from its
// own charset (from the ANSI code page when that fails); the text between the words is taken as
// UTF-8 when it is valid UTF-8, else from fallbackCharset when it is given and fits, else from
// the ANSI code page; blanks between two words are dropped. Nothing is converted twice.
std::string HeaderTextToUtf8(std::string_view raw, std::string_view fallbackCharset = {});

// An RFC 2231 parameter ("name*=charset'lang'text" or its numbered pieces "name*0*=",
// "name*1=" ...) among parameter lines "name=value", as UTF-8 (from its charset, else the ANSI
// code page). Empty when the parameter is not given in that form.
std::string Rfc2231ParameterToUtf8(const std::vector<std::string>& lines, std::string_view name);

}  // namespace corvana
