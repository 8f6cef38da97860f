#pragma once
// The program's one case fold: Unicode full case folding (ICU), for every comparison that
// ignores case (the message search, contact matching, identity and profile names). Text is
// UTF-8; bytes that are not well-formed UTF-8 are kept as they are.
#include <string>
#include <string_view>

namespace corvana {

// UTF-8 text with its case folded ("ПРИВЕТ" and "привет" fold alike, "Straße" as "strasse").
std::string FoldCase(std::string_view utf8);

// Equal after folding.
bool SameTextFolded(std::string_view a, std::string_view b);

// Simple (one to one) lower and upper case of one code point, for texts that must keep their
// length in a code page (the address book's stored forms).
char32_t LowerCodePoint(char32_t c);
char32_t UpperCodePoint(char32_t c);

}  // namespace corvana
