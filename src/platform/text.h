#pragma once
// Small text helpers on single-byte strings.
#include <string>
#include <string_view>

namespace corvana {

// Removes spaces and control characters (bytes up to ' ') from both ends.
inline std::string TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace corvana
