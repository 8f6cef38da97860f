/*
 * Searches, splits and converts byte strings for callers that count positions from 1. The searches
 * turn the 0-based result of std::string_view into a position by adding 1. The functions share no
 * state and can be called in any order.
 */
#include "platform/strutil.h"

#include <algorithm>

#include "platform/error.h"
#include "platform/text.h"

namespace corvana {

// A missing sub gives the largest int, so it loses when the smallest of several positions is
// wanted. An empty sub is found at 1.
int PosOrMax(std::string_view sub, std::string_view s) {
  size_t p = s.find(sub);
  return p == std::string_view::npos ? kPosMax : static_cast<int>(p) + 1;
}

// n counts from 0, and matches may overlap because the search resumes one byte further: "aa" in
// "aaa" with n = 1 gives 2.
int NthPos(std::string_view sub, std::string_view s, int n) {
  if (sub.empty()) return 0;
  size_t from = 0;
  for (int i = 0;; ++i) {
    size_t p = s.find(sub, from);
    if (p == std::string_view::npos) return 0;
    if (i >= n) return static_cast<int>(p) + 1;
    from = p + 1;
  }
}

int LastPos(std::string_view sub, std::string_view s) {
  if (sub.empty() || sub.size() > s.size()) return 0;
  size_t p = s.rfind(sub);
  return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

int PosFrom(std::string_view sub, std::string_view s, int from) {
  if (sub.empty() || s.empty()) return 0;
  if (from < 1) from = 1;
  if (static_cast<size_t>(from) > s.size()) return 0;
  size_t p = s.find(sub, static_cast<size_t>(from - 1));
  return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

int CharPosFrom(char c, std::string_view s, int from) {
  if (from < 1) from = 1;
  if (static_cast<size_t>(from) > s.size()) return 0;
  size_t p = s.find(c, static_cast<size_t>(from - 1));
  return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

// The nth character itself counts: "a(b)" gives 1 for n = 2 and 0 for n = 4. A surplus ')' makes
// the depth negative.
int ParenDepthAt(int n, std::string_view s) {
  if (n <= 0) return 0;
  size_t end = std::min(static_cast<size_t>(n), s.size());
  int depth = 0;
  for (size_t i = 0; i < end; ++i) {
    if (s[i] == '(') ++depth;
    else if (s[i] == ')') --depth;
  }
  return depth;
}

bool InsideParentheses(int n, std::string_view s) { return ParenDepthAt(n, s) > 0; }

// Empty pieces are dropped, so "a,,b," gives "a" and "b". parts is cleared first, so s must not
// point into it.
void SplitString(std::string_view s, std::string_view sep, std::vector<std::string>& parts) {
  parts.clear();
  if (s.empty()) return;
  if (sep.empty()) {
    parts.emplace_back(s);
    return;
  }
  size_t from = 0;
  while (from <= s.size()) {
    size_t p = s.find(sep, from);
    size_t end = p == std::string_view::npos ? s.size() : p;
    if (end > from) parts.emplace_back(s.substr(from, end - from));
    if (p == std::string_view::npos) break;
    from = p + sep.size();
  }
}

// Eight digits fill 32 bits, hence the length limit. "1F" runs 1, then 1 * 16 + 15 = 31; an empty
// string gives 0.
uint32_t HexToLongword(std::string_view s) {
  if (s.size() >= 9)
    throw EConvertError(std::string(s) + " is too long to be converted into Longword !");
  uint32_t v = 0;
  for (char c : s) {
    const int d = HexValue(c);
    if (d < 0) throw EConvertError(std::string(s) + " is not a valid hexadecimal digit !");
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  return v;
}

// Compares instead of subtracting, as a difference could overflow.
int CompareIntegers(int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace corvana
