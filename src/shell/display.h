#pragma once
// Texts and tables of the main window that need no window: the character sets of the
// "International" menu and the code page each one reads with, the tip line's texts, the grid's
// hints, and the "Use Contact Names" rewriting of the "To" and "From" cells.
#include <array>
#include <random>
#include <string>

#include "contacts/mailaddresses.h"
#include "store/oecolumns.h"

namespace corvana {

// One item of "Settings / Display / International": its caption and the font character-set
// number it stands for.
struct TCharsetItem {
  const char* Caption;
  int Charset;
};
inline constexpr int kInternationalCount = 19;
// The items in menu order.
const std::array<TCharsetItem, kInternationalCount>& InternationalCharsets();

// The code page of a character set: the code page the core reads record text with once it is
// chosen (SetAnsiCodePage). ANSI and Default are Western (Windows-1252), Symbol reads as
// Windows-1252, the OEM set as page 437; a number that is not in the menu is Western too.
int CharsetCodePage(int charset);

// The message refusing typed text that the International code page cannot hold (the program's
// own files keep record text in that page): names the characters (UTF-8) that cannot be kept.
std::string UnfitCharactersMessage(std::string_view unfit);
// Typed UTF-8 text made record text (bytes of the International code page). False, with the
// refusal for the user in message, when the page cannot hold every character.
bool TypedToRecordText(std::string_view typed, std::string& bytes, std::string& message);

// "View Mail Source": a raw message as text, decoded with the charset it declares (the first
// charset parameter of its header or of its parts' headers) when that charset is known, else
// with the International code page. Line breaks stay as they are.
std::string MessageSourceToUtf8(std::string_view raw);

// The tips of the tip line, in their fixed order.
inline constexpr int kTipCount = 10;
const std::array<const char*, kTipCount>& Tips();
// One tip chosen uniformly at random (the tip line shows it after one space).
std::string RandomTip(std::mt19937& random);

// The grid's hints.
extern const char* const kDragHint;
extern const char* const kSelectAllHint;
// The hint for one mouse move over the grid: the drag hint one time in five, else the
// Ctrl-A hint one time in five, else none ("").
std::string GridHint(std::mt19937& random);

// With "Use Contact Names": the "To" cell's text is split at ";", each part trimmed and replaced
// by its contact's display name, and the parts joined with "; "; the "From" cell's text, trimmed,
// is replaced by its contact's display name. A part is looked up first as an address, then as a
// name; a part that matches no contact stays as it is (trimmed). Other columns are not changed.
// True when the column is one of the two (text was rewritten).
bool ContactNamesText(const TAddressBook& book, TOutlookColumn column, std::string& text);

}  // namespace corvana
