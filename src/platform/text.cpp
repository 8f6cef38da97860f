/*
 * Folds case, compares, searches and replaces in byte strings without using the locale. The string
 * versions apply the single-character versions to a copy, and comparing and searching fold both
 * sides on the fly. No state is shared.
 */
#include "platform/text.h"

namespace corvana {

std::string LowerAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = LowerAscii(c);
  return r;
}

std::string UpperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = UpperAscii(c);
  return r;
}

char LowerAnsi(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  // These capitals lie 32 below their small letters, so 0xC4 becomes 0xE4. 0xD7 is the
  // multiplication sign and has no small form.
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
    return static_cast<char>(c + 32);
  // The distance of 32 does not hold for these four: 0x8A, for one, goes to 0x9A.
  switch (c) {
    case 0x8A: return '\x9A';
    case 0x8C: return '\x9C';
    case 0x8E: return '\x9E';
    case 0x9F: return '\xFF';
    default: return ch;
  }
}

std::string LowerAnsi(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = LowerAnsi(c);
  return r;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

size_t FindNoCase(std::string_view s, std::string_view needle, size_t from) {
  if (from > s.size()) return std::string_view::npos;
  if (needle.empty()) return from;
  // The test subtracts i from the size, which cannot wrap because i never passes s.size(). It also
  // ends the loop when the needle no longer fits.
  for (size_t i = from; s.size() - i >= needle.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && LowerAscii(s[i + k]) == LowerAscii(needle[k])) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

int CompareTextAscii(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // char may be signed; without the cast, bytes from 0x80 up could sort before the letters.
    const auto x = static_cast<unsigned char>(LowerAscii(a[i]));
    const auto y = static_cast<unsigned char>(LowerAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(s);
  std::string r;
  r.reserve(s.size());
  size_t pos = 0;
  // The search goes on behind the match in s, so "aaa" with "aa" replaced by "b" gives "ba".
  for (size_t p; (p = s.find(from, pos)) != std::string_view::npos; pos = p + from.size()) {
    r.append(s, pos, p - pos);
    r.append(to);
  }
  r.append(s, pos, std::string_view::npos);
  return r;
}

std::string HtmlEscape(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  // One pass over the input, so the '&' of an entity just written is not escaped again.
  for (char c : s) {
    switch (c) {
      case '&': r += "&amp;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '"': r += "&quot;"; break;
      default: r += c;
    }
  }
  return r;
}

}  // namespace corvana
