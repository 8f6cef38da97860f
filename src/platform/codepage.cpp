#include "platform/codepage.h"

#include <array>
#include <atomic>
#include <utility>
#include <unordered_map>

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
  static const std::array<std::pair<int, TReverseTable>, 7> kTables = {{
      {1250, MakeReverse(1250)}, {1251, MakeReverse(1251)}, {1252, MakeReverse(1252)},
      {1253, MakeReverse(1253)}, {1254, MakeReverse(1254)}, {1257, MakeReverse(1257)},
      {28591, MakeReverse(28591)}}};
  for (const auto& [page, table] : kTables)
    if (page == codePage) return table;
  return kTables[2].second;  // the pages outside the list read as Windows-1252
}

void AppendCodePoint(std::string& out, char32_t cp, int codePage) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
    return;
  }
  const auto& rev = Reverse(codePage);
  auto it = rev.find(cp);
  out.push_back(it == rev.end() ? '?' : static_cast<char>(it->second));
}

}  // namespace

int AnsiCodePage() { return gAnsiCodePage.load(std::memory_order_relaxed); }

bool IsSupportedCodePage(int codePage) {
  switch (codePage) {
    case 1250: case 1251: case 1252: case 1253: case 1254: case 1257: case 28591: return true;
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
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    size_t len;
    if (c < 0x80) { cp = c; len = 1; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
    else { out.push_back('?'); ++i; continue; }
    if (i + len > s.size()) { out.push_back('?'); break; }
    bool ok = true;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok) { out.push_back('?'); ++i; continue; }
    AppendCodePoint(out, cp, codePage);
    i += len;
  }
  return out;
}

}  // namespace corvana
