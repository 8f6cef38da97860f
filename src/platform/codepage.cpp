#include "platform/codepage.h"

#include <iconv.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvana {
namespace {

#include "platform/codepage_tables.inc"

// Set at start-up (and from the settings); read by jobs on their worker threads.
std::atomic<int> gAnsiCodePage{1252};

const char16_t* UpperHalf(int codePage) {
  switch (codePage) {
    case 1250: return kCp1250;
    case 1251: return kCp1251;
    case 1253: return kCp1253;
    case 1254: return kCp1254;
    case 1257: return kCp1257;
    case 28591: return nullptr;  // ISO-8859-1: byte value = code point
    default: return kCp1252;
  }
}

bool HasBuiltInTable(int codePage) {
  switch (codePage) {
    case 1250:
    case 1251:
    case 1252:
    case 1253:
    case 1254:
    case 1257:
    case 28591: return true;
    default: return false;
  }
}

// The iconv names of the pages decoded by the C library.
const char* IconvName(int codePage) {
  switch (codePage) {
    case 437: return "IBM437";
    case 874: return "CP874";
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 1255: return "CP1255";
    case 1256: return "CP1256";
    case 1258: return "CP1258";
    case 1361: return "JOHAB";
    case 10000: return "MACINTOSH";
    default: return nullptr;
  }
}

// One converter per page and thread (a converter keeps state, so threads never share one),
// opened on first use and closed when the thread ends.
class TIconvCache {
public:
  explicit TIconvCache(bool toPage) : FToPage(toPage) {}
  ~TIconvCache() {
    for (auto& [page, cd] : FItems)
      if (cd != kNone) iconv_close(cd);
  }
  // The converter of a page to UTF-8 (or of UTF-8 to the page), or kNone when the C library
  // has none.
  iconv_t Get(int codePage) {
    for (auto& [page, cd] : FItems)
      if (page == codePage) return cd;
    const char* name = IconvName(codePage);
    iconv_t cd = !name ? kNone : FToPage ? iconv_open(name, "UTF-8") : iconv_open("UTF-8", name);
    FItems.emplace_back(codePage, cd);
    return cd;
  }
  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

private:
  bool FToPage;
  std::vector<std::pair<int, iconv_t>> FItems;
};

iconv_t IconvFor(int codePage) {
  thread_local TIconvCache cache(false);
  return cache.Get(codePage);
}

iconv_t IconvTo(int codePage) {
  thread_local TIconvCache cache(true);
  return cache.Get(codePage);
}

// The bytes of one character (its UTF-8 form) in a page the C library converts; false when
// the page cannot hold it.
bool IconvEncodeOne(iconv_t cd, std::string_view utf8, std::string& out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char buffer[16];
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  char* o = buffer;
  size_t oLeft = sizeof(buffer);
  if (iconv(cd, &in, &inLeft, &o, &oLeft) == static_cast<size_t>(-1) || inLeft != 0) return false;
  iconv(cd, nullptr, nullptr, &o, &oLeft);
  out.append(buffer, static_cast<size_t>(o - buffer));
  return true;
}

// Decodes through iconv; a byte that starts no valid sequence (or an unfinished one at the
// end) is kept as the code point of its value and decoding goes on after it.
std::string IconvToUtf8(std::string_view bytes, iconv_t cd) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string out;
  out.reserve(bytes.size() * 3 / 2 + 16);
  char buffer[1024];
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  auto flush = [&](char* end) { out.append(buffer, static_cast<size_t>(end - buffer)); };
  while (inLeft > 0) {
    char* o = buffer;
    size_t oLeft = sizeof(buffer);
    size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    flush(o);
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL: finish what the converter holds, keep the byte, go on after it.
    o = buffer;
    oLeft = sizeof(buffer);
    iconv(cd, nullptr, nullptr, &o, &oLeft);
    flush(o);
    AppendUtf8(out, static_cast<unsigned char>(*in));
    ++in;
    --inLeft;
  }
  char* o = buffer;
  size_t oLeft = sizeof(buffer);
  iconv(cd, nullptr, nullptr, &o, &oLeft);  // characters held back to be composed
  flush(o);
  return out;
}

using TReverseTable = std::unordered_map<char32_t, unsigned char>;

TReverseTable MakeReverse(int codePage) {
  TReverseTable map;
  const char16_t* upper = UpperHalf(codePage);
  for (int b = 0x80; b < 0x100; ++b) {
    char32_t cp = upper ? upper[b - 0x80] : static_cast<char32_t>(b);
    map.emplace(cp, static_cast<unsigned char>(b));
  }
  return map;
}

// Reverse table of one code page. Every table is built once, when the first is needed (a
// function-local constant, so threads that convert at the same time never see it half made).
const TReverseTable& Reverse(int codePage) {
  static const std::array<std::pair<int, TReverseTable>, 7> kTables = {
      {{1250, MakeReverse(1250)},
       {1251, MakeReverse(1251)},
       {1252, MakeReverse(1252)},
       {1253, MakeReverse(1253)},
       {1254, MakeReverse(1254)},
       {1257, MakeReverse(1257)},
       {28591, MakeReverse(28591)}}};
  for (const auto& [page, table] : kTables)
    if (page == codePage) return table;
  return kTables[2].second;  // the pages outside the list read as Windows-1252
}

// Appends a code point in a page; false (and nothing appended) when the page cannot hold it.
bool TryAppendCodePoint(std::string& out, char32_t cp, int codePage) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
    return true;
  }
  if (!HasBuiltInTable(codePage)) {
    iconv_t cd = IconvTo(codePage);
    if (cd != TIconvCache::kNone) {
      std::string utf8;
      AppendUtf8(utf8, cp);
      return IconvEncodeOne(cd, utf8, out);
    }
  }
  const auto& rev = Reverse(codePage);
  auto it = rev.find(cp);
  if (it == rev.end()) return false;
  out.push_back(static_cast<char>(it->second));
  return true;
}

void AppendCodePoint(std::string& out, char32_t cp, int codePage) {
  if (!TryAppendCodePoint(out, cp, codePage)) out.push_back('?');
}

// The next code point of UTF-8 text at i (moved past it); false for a byte that starts no
// valid sequence (i then moves one byte on).
bool NextUtf8(std::string_view s, size_t& i, char32_t& cp) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  size_t len;
  if (c < 0x80) {
    cp = c;
    len = 1;
  } else if ((c & 0xE0) == 0xC0 && c >= 0xC2) {
    cp = c & 0x1F;
    len = 2;
  } else if ((c & 0xF0) == 0xE0) {
    cp = c & 0x0F;
    len = 3;
  } else if ((c & 0xF8) == 0xF0 && c <= 0xF4) {
    cp = c & 0x07;
    len = 4;
  } else {
    ++i;
    return false;
  }
  if (i + len > s.size()) {
    ++i;
    return false;
  }
  for (size_t k = 1; k < len; ++k) {
    const unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) {
      ++i;
      return false;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return false;
  }
  i += len;
  return true;
}

}  // namespace

int AnsiCodePage() { return gAnsiCodePage.load(std::memory_order_relaxed); }

bool IsSupportedCodePage(int codePage) {
  return HasBuiltInTable(codePage) || IconvFor(codePage) != TIconvCache::kNone;
}

bool CanDecodeCodePage(int codePage) { return IsSupportedCodePage(codePage); }

bool IsDoubleByteCodePage(int codePage) {
  switch (codePage) {
    case 932:
    case 936:
    case 949:
    case 950:
    case 1361: return true;
    default: return false;
  }
}

bool IsLeadByte(unsigned char b, int codePage) {
  switch (codePage) {
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950: return b >= 0x81 && b <= 0xFE;
    case 1361:
      return (b >= 0x84 && b <= 0xD3) || (b >= 0xD8 && b <= 0xDE) || (b >= 0xE0 && b <= 0xF9);
    default: return false;
  }
}

void SetAnsiCodePage(int codePage) {
  gAnsiCodePage.store(IsSupportedCodePage(codePage) ? codePage : 1252, std::memory_order_relaxed);
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string CodePageToUtf8(std::string_view bytes, int codePage) {
  if (!HasBuiltInTable(codePage)) {
    iconv_t cd = IconvFor(codePage);
    if (cd != TIconvCache::kNone) return IconvToUtf8(bytes, cd);
  }
  const char16_t* upper = UpperHalf(codePage);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (unsigned char c : bytes) {
    if (c < 0x80) out.push_back(static_cast<char>(c));
    else AppendUtf8(out, upper ? upper[c - 0x80] : static_cast<char32_t>(c));
  }
  return out;
}

std::string Utf16ToCodePage(std::u16string_view text, int codePage) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    AppendCodePoint(out, cp, codePage);
  }
  return out;
}

std::string Utf8ToCodePage(std::string_view s, int codePage) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp;
    if (NextUtf8(s, i, cp)) AppendCodePoint(out, cp, codePage);
    else out.push_back('?');
  }
  return out;
}

bool TryUtf8ToCodePage(std::string_view utf8, int codePage, std::string& bytes,
                       std::string* unfit) {
  std::string out;
  out.reserve(utf8.size());
  bool ok = true;
  size_t i = 0;
  while (i < utf8.size()) {
    const size_t start = i;
    char32_t cp;
    if (NextUtf8(utf8, i, cp) && TryAppendCodePoint(out, cp, codePage)) continue;
    ok = false;
    if (unfit) {
      const std::string_view ch = utf8.substr(start, i - start);
      if (unfit->find(ch) == std::string::npos) unfit->append(ch);
    }
  }
  if (ok) bytes = std::move(out);
  return ok;
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  char32_t cp;
  while (i < s.size())
    if (!NextUtf8(s, i, cp)) return false;
  return true;
}

std::string RecordTextToUtf8(std::string_view bytes) {
  return CodePageToUtf8(bytes, AnsiCodePage());
}

bool RecordTextFromUtf8(std::string_view utf8, std::string& bytes, std::string* unfit) {
  return TryUtf8ToCodePage(utf8, AnsiCodePage(), bytes, unfit);
}

std::string UndeclaredTextToUtf8(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return RecordTextToUtf8(bytes);
}

}  // namespace corvana
