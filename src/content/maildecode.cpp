#include "content/maildecode.h"

#include <iconv.h>
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "content/mimedecl.h"
#include "platform/codepage.h"
#include "platform/text.h"

namespace corvana {

namespace {

// Region helpers: a negative count or a missing first byte is an empty region.
inline std::string_view Region(const char* start, int32_t length) {
  if (start == nullptr || length <= 0) return {};
  return std::string_view(start, static_cast<std::size_t>(length));
}

constexpr uint8_t kNotBase64 = 0xFF;
constexpr uint8_t kBase64End = 0xFE;

constexpr std::array<uint8_t, 256> MakeBase64Table() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = kNotBase64;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = static_cast<uint8_t>(c - 'A');
  for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<uint8_t>(c - 'a' + 26);
  for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<uint8_t>(c - '0' + 52);
  t['+'] = 62;
  t['/'] = 63;
  t['='] = kBase64End;
  return t;
}
constexpr std::array<uint8_t, 256> kBase64 = MakeBase64Table();

void Base64Into(std::string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size() / 4 * 3 + 3);
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const auto* const end = p + in.size();
  bool ended = false;
  // Next symbol of the alphabet; the end of the input or '=' sets the end flag (value 0).
  auto next = [&]() -> unsigned {
    while (!ended) {
      if (p == end) {
        ended = true;
        break;
      }
      const uint8_t v = kBase64[*p++];
      if (v == kBase64End) {
        ended = true;
        break;
      }
      if (v != kNotBase64) return v;
    }
    return 0;
  };
  while (true) {
    const unsigned c1 = next();
    const unsigned c2 = next();
    if (ended) break;
    out.push_back(static_cast<char>((c1 << 2 | c2 >> 4) & 0xFF));
    const unsigned c3 = next();
    if (ended) break;
    out.push_back(static_cast<char>((c2 << 4 | c3 >> 2) & 0xFF));
    const unsigned c4 = next();
    if (ended) break;
    out.push_back(static_cast<char>((c3 << 6 | c4) & 0xFF));
  }
}

void QuotedPrintableInto(std::string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  const std::size_t n = in.size();
  std::size_t p = 0;
  while (p < n) {
    // Copy the run up to the next '=' in one piece.
    const void* eq = std::memchr(in.data() + p, '=', n - p);
    const std::size_t q =
        eq ? static_cast<std::size_t>(static_cast<const char*>(eq) - in.data()) : n;
    out.append(in.data() + p, q - p);
    if (q == n) break;
    p = q;
    if (p + 2 >= n) {  // '=' in one of the last two bytes: dropped
      ++p;
      continue;
    }
    const auto a = static_cast<unsigned char>(in[p + 1]);
    if (a == '\r') {  // soft line break: '=', CR and the byte after it
      p += 3;
      continue;
    }
    const int hi = HexValue(in[p + 1]);
    const int lo = HexValue(in[p + 2]);
    if (hi >= 0 && lo >= 0) {
      out.push_back(static_cast<char>(hi << 4 | lo));
      p += 3;
    } else {  // a stray '=' is copied
      out.push_back('=');
      ++p;
    }
  }
}

// Value of a uuencoded character: (byte - 32) mod 64, so both ' ' and '`' stand for 0.
inline unsigned UUValue(unsigned char c) { return static_cast<unsigned>(c - 32) & 63u; }

inline bool IsLineBreak(unsigned char c) { return c == '\r' || c == '\n'; }

}  // namespace

void DecodeBase64(const char* start, int32_t length, std::string& out) {
  Base64Into(Region(start, length), out);
}

std::string DecodeBase64Text(std::string_view text) {
  std::string out;
  Base64Into(text, out);
  return out;
}

void DecodeQuotedPrintable(const char* start, int32_t length, std::string& out) {
  QuotedPrintableInto(Region(start, length), out);
}

std::string DecodeQText(std::string_view text) {
  std::string out;
  QuotedPrintableInto(text, out);
  return out;
}

void DecodeUUBlock(const char* start, int32_t length, std::string& out, std::string& fileName) {
  out.clear();
  fileName.clear();
  const std::string_view in = Region(start, length);
  const std::size_t n = in.size();
  const std::size_t begin = in.find("begin");
  if (begin == std::string_view::npos) throw EUuencodeDecodeError("\"begin\" not found");
  if (begin > 0 && !IsLineBreak(static_cast<unsigned char>(in[begin - 1])))
    throw EUuencodeDecodeError("\"begin\" not in right place");

  // "begin", the byte after it, then the mode up to the next space (within the line); the name
  // runs from after that space to the end of the line.
  std::size_t p = std::min(begin + 6, n);
  while (p < n && in[p] != ' ' && !IsLineBreak(static_cast<unsigned char>(in[p]))) ++p;
  if (p < n && in[p] == ' ') ++p;
  const std::size_t nameStart = p;
  while (p < n && !IsLineBreak(static_cast<unsigned char>(in[p]))) ++p;
  fileName.assign(in.data() + nameStart, p - nameStart);
  while (p < n && IsLineBreak(static_cast<unsigned char>(in[p]))) ++p;

  out.reserve(n / 4 * 3);
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  while (p < n) {
    // Blank lines between data lines are passed over.
    if (IsLineBreak(s[p])) {
      ++p;
      continue;
    }
    // The closing "end" line (when the empty line before it is missing) is no data line.
    if (n - p >= 3 && in.compare(p, 3, "end") == 0 && (n - p == 3 || IsLineBreak(s[p + 3]))) break;
    unsigned count = UUValue(s[p++]);
    if (count == 0) break;
    // Groups of four characters up to the end of the line; only count bytes are written.
    unsigned group[4];
    unsigned held = 0;
    // Four characters give three bytes, of which the line's count still wants some.
    auto emit = [&] {
      const unsigned char bytes[3] = {
          static_cast<unsigned char>((group[0] << 2 | group[1] >> 4) & 0xFF),
          static_cast<unsigned char>((group[1] << 4 | group[2] >> 2) & 0xFF),
          static_cast<unsigned char>((group[2] << 6 | group[3]) & 0xFF)};
      const unsigned take = count < 3 ? count : 3;
      out.append(reinterpret_cast<const char*>(bytes), take);
      count -= take;
      held = 0;
    };
    while (p < n && !IsLineBreak(s[p])) {
      group[held++] = UUValue(s[p++]);
      if (held == 4) emit();
    }
    // A line shorter than its count says lost its trailing blanks in transit (a blank stands
    // for 0): it is read as padded to its length.
    while (count > 0) {
      while (held < 4) group[held++] = 0;
      emit();
    }
    // CR and the byte after it end the line; a lone LF ends it too.
    if (p < n) {
      if (s[p] == '\r') {
        p += 2;
      } else {
        ++p;
      }
    }
  }
}

void DecodeEncodedWords(std::string& text) {
  const std::string_view src = text;
  std::size_t p = src.find("=?");
  if (p == std::string_view::npos) return;

  // Every encoded word is followed by the rest of the value with its trailing blanks and
  // control characters dropped; that end is the same for every word, since a word starts with
  // "=?" and so lies before it.
  std::size_t trimmedEnd = src.size();
  while (trimmedEnd > 0 && static_cast<unsigned char>(src[trimmedEnd - 1]) <= ' ') --trimmedEnd;

  std::string out;
  out.reserve(src.size());
  std::size_t copied = 0;        // src bytes before this are in out (or were replaced)
  std::size_t end = src.size();  // becomes trimmedEnd once a word was replaced
  while (p != std::string_view::npos && p + 1 < end) {
    // The second '?' closes the charset name; it must not be the last byte of the word.
    const std::size_t q = src.find('?', p + 2);
    if (q == std::string_view::npos || q >= trimmedEnd) break;  // no later "=?" can be a word
    if (q == trimmedEnd - 1) {
      p = src.find("=?", p + 2);
      if (p != std::string_view::npos && p >= end) p = std::string_view::npos;
      continue;
    }
    const char letter = src[q + 1];
    const std::size_t textStart = q + 3;
    std::size_t textEnd;  // exclusive
    std::size_t restStart;
    const std::size_t close = textStart < trimmedEnd
                                  ? src.substr(0, trimmedEnd).find("?=", textStart)
                                  : std::string_view::npos;
    if (close != std::string_view::npos) {
      textEnd = close;
      restStart = close + 2;
    } else {  // no closing "?=": the text ends at the second-last byte, the last one is lost
      textEnd = trimmedEnd - 1;
      restStart = trimmedEnd;
    }
    const std::string_view encoded =
        textStart < textEnd ? src.substr(textStart, textEnd - textStart) : std::string_view();

    // Blanks between two encoded words are no part of the text (RFC 2047): words split over
    // folded lines join without a space.
    const bool afterWord = copied > 0 && p > copied &&
                           std::all_of(src.begin() + static_cast<std::ptrdiff_t>(copied),
                                       src.begin() + static_cast<std::ptrdiff_t>(p),
                                       [](char c) { return c == ' ' || c == '\t'; });
    if (!afterWord) out.append(src.data() + copied, p - copied);
    if (letter == 'B' || letter == 'b') {
      out += DecodeBase64Text(encoded);
    } else if (letter == 'Q' || letter == 'q') {
      std::string q2(encoded);
      for (char& c : q2)
        if (c == '_') c = ' ';
      out += DecodeQText(q2);
    } else {
      out.append(encoded);
    }
    copied = restStart;
    end = trimmedEnd;
    p = copied < end ? src.substr(0, end).find("=?", copied) : std::string_view::npos;
  }
  if (copied == 0 && end == src.size()) return;  // nothing replaced
  if (copied < end) out.append(src.data() + copied, end - copied);
  text.swap(out);
}

void DecodeBody(int encoding, const char* start, int32_t length, std::string& out) {
  switch (encoding) {
    case ceBase64: DecodeBase64(start, length, out); break;
    case ceQuotedPrintable: DecodeQuotedPrintable(start, length, out); break;
    case ceUuencode:
    case ceXUuencode: {  // "x-uuencode" (and "x-uue") is the same encoding under another name
      std::string fileName;
      DecodeUUBlock(start, length, out, fileName);
      break;
    }
    default: {
      const std::string_view in = Region(start, length);
      out.assign(in.data(), in.size());
      break;
    }
  }
}

}  // namespace corvana

// ---------------------------------------------------------------------------------------------
// Character sets of names (at the boundary of the file system)

namespace corvana {

std::string IconvCharsetName(std::string_view label) {
  // Labels mail programs write that the C library knows under another name (or reads more
  // narrowly than the programs meant: the Windows supersets of the national sets).
  static const std::pair<std::string_view, std::string_view> kAliases[] = {
      {"ks_c_5601-1987", "CP949"},
      {"ks_c_5601", "CP949"},
      {"ks_c_5601_1987", "CP949"},
      {"ksc5601", "CP949"},
      {"ksc_5601", "CP949"},
      {"korean", "CP949"},
      {"euc-kr", "CP949"},
      {"x-euc-kr", "CP949"},
      {"x-mac-korean", "CP949"},
      {"x-mac-roman", "MACINTOSH"},
      {"x-mac", "MACINTOSH"},
      {"mac", "MACINTOSH"},
      {"x-mac-ce", "MAC-CENTRALEUROPE"},
      {"x-mac-centraleurope", "MAC-CENTRALEUROPE"},
      {"x-mac-cyrillic", "MAC-CYRILLIC"},
      {"x-mac-ukrainian", "MACUKRAINIAN"},
      {"x-mac-icelandic", "MAC-IS"},
      {"x-mac-japanese", "CP932"},
      {"x-mac-chinesetrad", "BIG5"},
      {"x-mac-chinesesimp", "GBK"},
      {"x-mac-thai", "CP874"},
      {"unicode-1-1-utf-7", "UTF-7"},
      {"unicode-2-0-utf-7", "UTF-7"},
      {"x-unicode-2-0-utf-7", "UTF-7"},
      {"csunicode11utf7", "UTF-7"},
      {"unicode-1-1-utf-8", "UTF-8"},
      {"unicode-2-0-utf-8", "UTF-8"},
      {"x-unicode-2-0-utf-8", "UTF-8"},
      {"utf8", "UTF-8"},
      {"windows-874", "CP874"},
      {"x-windows-874", "CP874"},
      {"tis-620", "CP874"},
      {"iso-8859-11", "CP874"},
      {"gb2312", "GBK"},
      {"x-gbk", "GBK"},
      {"gb_2312-80", "GBK"},
      {"csgb2312", "GBK"},
      {"chinese", "GBK"},
      {"x-cp936", "GBK"},
      {"shift_jis", "CP932"},
      {"shift-jis", "CP932"},
      {"x-sjis", "CP932"},
      {"sjis", "CP932"},
      {"ms_kanji", "CP932"},
      {"csshiftjis", "CP932"},
      {"x-shift_jis", "CP932"},
      {"x-euc-jp", "EUC-JP"},
      {"x-euc", "EUC-JP"},
      {"x-x-big5", "BIG5"},
      {"big5", "CP950"},
      {"iso-8859-1", "CP1252"},
      {"latin1", "CP1252"},
      {"iso_8859-1", "CP1252"},
      {"iso-8859-8-i", "ISO-8859-8"},
      {"iso-8859-6-i", "ISO-8859-6"},
      {"iso-2022-jp", "ISO-2022-JP-2"},
      {"x-cp1250", "CP1250"},
      {"x-cp1251", "CP1251"},
      {"x-cp1252", "CP1252"},
      {"cp-1251", "CP1251"},
      {"win-1251", "CP1251"},
  };
  std::string lower = LowerAscii(label);
  if (lower == "x-user-defined") return {};  // no charset: the ANSI code page
  for (const auto& [alias, name] : kAliases)
    if (lower == alias) return std::string(name);
  return std::string(label);
}

bool CharsetToUtf8(std::string_view bytes, std::string_view charset, std::string& out) {
  std::string cs(charset.substr(0, charset.find('*')));
  while (!cs.empty() && static_cast<unsigned char>(cs.back()) <= ' ') cs.pop_back();
  while (!cs.empty() && static_cast<unsigned char>(cs.front()) <= ' ') cs.erase(0, 1);
  if (cs.size() >= 2 && cs.front() == '"' && cs.back() == '"') cs = cs.substr(1, cs.size() - 2);
  cs = IconvCharsetName(cs);
  // Only plain charset names reach iconv (no "//" suffixes or other syntax of its own).
  if (cs.empty() || cs.size() > 64) return false;
  for (char c : cs)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.' &&
        c != ':')
      return false;
  iconv_t cd = ::iconv_open("UTF-8", cs.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string result;
  result.resize(bytes.size() * 4 + 16);
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char* outp = result.data();
  size_t outLeft = result.size();
  bool ok = true;
  while (inLeft > 0) {
    if (::iconv(cd, &in, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1)) {
      if (errno == E2BIG) {
        size_t used = static_cast<size_t>(outp - result.data());
        result.resize(result.size() * 2);
        outp = result.data() + used;
        outLeft = result.size() - used;
        continue;
      }
      ok = false;  // an invalid or incomplete sequence
      break;
    }
  }
  if (ok && ::iconv(cd, nullptr, nullptr, &outp, &outLeft) == static_cast<size_t>(-1)) ok = false;
  ::iconv_close(cd);
  if (!ok) return false;
  result.resize(static_cast<size_t>(outp - result.data()));
  out = std::move(result);
  return true;
}

namespace {

std::string PlainToUtf8(std::string_view bytes, std::string_view fallbackCharset) {
  std::string out;
  // Raw 8-bit text that is valid UTF-8 is UTF-8 (other charsets seldom make valid sequences).
  if (IsValidUtf8(bytes)) return std::string(bytes);
  if (!fallbackCharset.empty() && CharsetToUtf8(bytes, fallbackCharset, out)) return out;
  return UndeclaredTextToUtf8(bytes);
}

}  // namespace

std::string HeaderTextToUtf8(std::string_view raw, std::string_view fallbackCharset) {
  std::string out;
  size_t copied = 0, p = 0;
  while ((p = raw.find("=?", p)) != std::string_view::npos) {
    // "=?" charset "?" letter "?" text "?="
    size_t q1 = raw.find('?', p + 2);
    if (q1 == std::string_view::npos || q1 + 2 >= raw.size() || raw[q1 + 2] != '?') {
      p += 2;
      continue;
    }
    char letter = raw[q1 + 1];
    size_t close = raw.find("?=", q1 + 3);
    if ((letter != 'B' && letter != 'b' && letter != 'Q' && letter != 'q') ||
        close == std::string_view::npos || q1 == p + 2) {
      p += 2;
      continue;
    }
    std::string_view charset = raw.substr(p + 2, q1 - p - 2);
    std::string_view encoded = raw.substr(q1 + 3, close - q1 - 3);
    std::string bytes;
    if (letter == 'B' || letter == 'b') {
      bytes = DecodeBase64Text(encoded);
    } else {
      std::string q(encoded);
      for (char& c : q)
        if (c == '_') c = ' ';
      bytes = DecodeQText(q);
    }
    // Blanks between two encoded words are no part of the text (RFC 2047).
    std::string_view between = raw.substr(copied, p - copied);
    const bool afterWord = copied > 0 && !between.empty() &&
                           between.find_first_not_of(" \t") == std::string_view::npos;
    if (!afterWord) out += PlainToUtf8(between, fallbackCharset);
    std::string converted;
    if (CharsetToUtf8(bytes, charset, converted)) out += converted;
    else out += AnsiToUtf8(bytes);
    copied = p = close + 2;
  }
  out += PlainToUtf8(raw.substr(copied), fallbackCharset);
  return out;
}

std::string Rfc2231ParameterToUtf8(const std::vector<std::string>& lines, std::string_view name) {
  auto unquote = [](std::string v) {
    while (!v.empty() && static_cast<unsigned char>(v.back()) <= ' ') v.pop_back();
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return v;
  };
  auto percentDecode = [](std::string_view v) {
    std::string r;
    for (size_t i = 0; i < v.size(); ++i) {
      const bool room = i + 2 < v.size();
      int h1 = room ? HexValue(v[i + 1]) : -1;
      int h2 = room ? HexValue(v[i + 2]) : -1;
      if (v[i] == '%' && h1 >= 0 && h2 >= 0) {
        r += static_cast<char>(h1 * 16 + h2);
        i += 2;
      } else {
        r += v[i];
      }
    }
    return r;
  };
  // Pieces by number: (value, extended); "name*" alone is piece 0, extended.
  std::vector<std::pair<std::string, bool>> pieces;
  std::vector<bool> have;
  bool any = false;
  for (const std::string& line : lines) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    while (!key.empty() && static_cast<unsigned char>(key.back()) <= ' ') key.pop_back();
    if (key.size() <= name.size() ||
        !SameTextAscii(std::string_view(key).substr(0, name.size()), name) ||
        key[name.size()] != '*')
      continue;
    std::string_view rest = std::string_view(key).substr(name.size() + 1);
    size_t index = 0;
    bool extended = false;
    if (rest.empty()) {
      extended = true;
    } else {
      size_t digits = 0;
      while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
      if (digits == 0 || digits > 4) continue;
      index = static_cast<size_t>(std::stoi(std::string(rest.substr(0, digits))));
      std::string_view tail = rest.substr(digits);
      if (tail == "*") extended = true;
      else if (!tail.empty()) continue;
    }
    if (index >= pieces.size()) {
      pieces.resize(index + 1);
      have.resize(index + 1, false);
    }
    if (have[index]) continue;
    have[index] = true;
    pieces[index] = {unquote(line.substr(eq + 1)), extended};
    any = true;
  }
  if (!any || have.empty() || !have[0]) return {};
  std::string charset, bytes;
  for (size_t i = 0; i < pieces.size() && have[i]; ++i) {
    std::string_view v = pieces[i].first;
    if (pieces[i].second) {
      if (i == 0) {
        size_t a = v.find('\'');
        size_t b = a == std::string_view::npos ? a : v.find('\'', a + 1);
        if (b != std::string_view::npos) {
          charset.assign(v.substr(0, a));
          v = v.substr(b + 1);
        }
      }
      bytes += percentDecode(v);
    } else {
      bytes.append(v);
    }
  }
  std::string out;
  if (!charset.empty() && CharsetToUtf8(bytes, charset, out)) return out;
  return PlainToUtf8(bytes, {});
}

}  // namespace corvana
