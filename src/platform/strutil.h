#pragma once
// String helpers with 1-based positions, as everywhere in the program: a position of 0 means
// "not found". Strings are byte strings.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvana {

constexpr int kPosMax = 2147483647;

int PosOrMax(std::string_view sub, std::string_view s);
int NthPos(std::string_view sub, std::string_view s, int n);
int LastPos(std::string_view sub, std::string_view s);
int PosFrom(std::string_view sub, std::string_view s, int from);
int CharPosFrom(char c, std::string_view s, int from);
int ParenDepthAt(int n, std::string_view s);
bool InsideParentheses(int n, std::string_view s);
void SplitString(std::string_view s, std::string_view sep, std::vector<std::string>& parts);
uint32_t HexToLongword(std::string_view s);  // raises EConvertError
inline const std::string& IfThenStr(bool cond, const std::string& a, const std::string& b) {
  return cond ? a : b;
}
int CompareIntegers(int32_t a, int32_t b);

}  // namespace corvana
