/*
 * Supplies the texts the windows show and converts between the user's UTF-8 and the bytes of mail
 * records. Charset numbers from the menu table are turned into Windows code pages by a separate
 * switch, so the two have to be kept in step. Typed text goes through TypedToRecordText, which on
 * failure builds the user's message from the characters that did not fit. Message source is
 * decoded by the charset it names, with the record conversion as fallback. Grid cells with
 * addresses are rewritten part by part through the address book. Tips and hints are drawn with a
 * random generator the caller owns, so a fixed seed repeats them.
 */
#include "shell/display.h"

#include "content/maildecode.h"
#include "platform/codepage.h"
#include "platform/strutil.h"

namespace corvana {
namespace {

// The numbers are Windows charset identifiers. A row added here also needs a case in
// CharsetCodePage, or its number falls to the default there and is read as 1252.
constexpr std::array<TCharsetItem, kInternationalCount> kCharsets = {{
    {"ANSI", 0},
    {"Default", 1},
    {"Symbol", 2},
    {"MAC", 77},
    {"Japanese (Shift-JIS)", 128},
    {"Korean (Wansung)", 129},
    {"Korean (Johab)", 130},
    {"Simplified Chinese", 134},
    {"Traditional Chinese", 136},
    {"Greek", 161},
    {"Turkish", 162},
    {"Vietnamese", 163},
    {"Hebrew", 177},
    {"Arabic", 178},
    {"Baltic", 186},
    {"Cyrillic", 204},
    {"Thai", 222},
    {"Eastern Europe", 238},
    {"Operating System (OEM)", 255},
}};

// Messages dragged out of the grid become .eml files; they cannot be moved into the mail
// client's folders from here, so the tip and the hint about dragging say what dragging does.
constexpr std::array<const char*, kTipCount> kTips = {
    "You can open more than one folder at once with the Ctrl key",
    "Drag messages out of the list to make .eml files in the file manager or a mail program",
    "With the View Mail Details, you can know if a mail contains potential viruses",
    "To save all you mail files, click Archive / Save All Current OE Files",
    "Corvana can be run from the command line with a rich set of parameters",
    "With Corvana, you can double-click Outlook Express files from a CD to view their content",
    "Make sure to check your Contact DB for grouping inconsistencies to avoid wrong naming in "
    "the archive",
    "You can disable the grouping in discussion with right-click / Display / Mail Folders",
    "You can disable the creation of missing news messages with right click / Display / "
    "Newsgroups",
    "With huge archives, it can be judicious to disable Settings / Archive Index / Auto Rebuild",
};

// The display name of the contact a part names (address first, then name); the part itself,
// trimmed, when no contact matches or the contact has no name to show.
std::string ResolvePart(const TAddressBook& book, std::string_view part) {
  std::string trimmed = contacttext::Trim(part);
  // A blank part, such as one between two semicolons, returns before either look-up and so never
  // matches a contact.
  if (trimmed.empty()) return trimmed;
  const TContact* contact = book.FindByAddress(trimmed);
  if (!contact) contact = book.FindByName(trimmed);
  if (!contact) return trimmed;
  std::string name = contact->DisplayName();
  return name.empty() ? trimmed : name;
}

}  // namespace

const char* const kDragHint =
    "You can drag the selected messages to the file manager or a mail program as .eml files";
const char* const kSelectAllHint = "Press Ctrl-A to select all the messages";

const std::array<TCharsetItem, kInternationalCount>& InternationalCharsets() { return kCharsets; }

int CharsetCodePage(int charset) {
  switch (charset) {
    case 2: return 1252;    // Symbol
    case 77: return 10000;  // Mac Roman
    case 128: return 932;   // Shift-JIS
    case 129: return 949;   // Korean (Wansung)
    case 130: return 1361;  // Korean (Johab)
    case 134: return 936;   // Simplified Chinese (GBK)
    case 136: return 950;   // Traditional Chinese (Big5)
    case 161: return 1253;  // Greek
    case 162: return 1254;  // Turkish
    case 163: return 1258;  // Vietnamese
    case 177: return 1255;  // Hebrew
    case 178: return 1256;  // Arabic
    case 186: return 1257;  // Baltic
    case 204: return 1251;  // Cyrillic
    case 222: return 874;   // Thai
    case 238: return 1250;  // Eastern Europe
    case 255: return 437;   // OEM
    default: return 1252;   // ANSI, Default (Western) and numbers outside the menu
  }
}

std::string UnfitCharactersMessage(std::string_view unfit) {
  std::string shown;
  size_t i = 0;
  while (i < unfit.size()) {
    const unsigned char b = static_cast<unsigned char>(unfit[i]);
    // The lead byte of a UTF-8 sequence gives its length, so each character is cut out whole. The
    // bytes C3 A9 E2 82 AC split into lengths 2 and 3 and are shown as "é €". A stray continuation
    // byte (80 to BF) counts as one, which keeps the loop moving.
    const size_t len = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (!shown.empty()) shown += ' ';
    // substr stops at the end of the text, so a sequence cut short there is copied as far as it
    // goes; i then passes the size and the loop ends.
    shown += unfit.substr(i, len);
    i += len;
  }
  return "These characters cannot be kept in the character set chosen under \"International\" "
         "(code page " +
         std::to_string(AnsiCodePage()) + "): " + shown +
         "\r\nThe text is not changed. Choose the character set of your mail under Settings / "
         "Display / International, or use other characters.";
}

// True means bytes holds the converted text and message was not touched; message is written only
// on failure, for the caller to show.
bool TypedToRecordText(std::string_view typed, std::string& bytes, std::string& message) {
  std::string unfit;
  if (RecordTextFromUtf8(typed, bytes, &unfit)) return true;
  message = UnfitCharactersMessage(unfit);
  return false;
}

std::string MessageSourceToUtf8(std::string_view raw) {
  // The first "charset=" of a header line (of the message or of a part).
  size_t at = 0;
  // The search leaves out the first letter so that "charset=" and "Charset=" are both found; the
  // letter itself is tested below.
  while ((at = raw.find("harset=", at)) != std::string_view::npos) {
    // Requiring at >= 2 keeps both look-backs inside the text. The separator before the word rules
    // out longer names that merely end in it, such as "xcharset=".
    const bool param = at >= 2 && (raw[at - 1] == 'c' || raw[at - 1] == 'C') &&
                       (raw[at - 2] == ';' || raw[at - 2] == ' ' || raw[at - 2] == '\t');
    // Steps over the seven characters of "harset=" before the test, so a rejected match is not
    // found again by the next search.
    at += 7;
    if (!param) continue;
    size_t end = at;
    // Moves both ends past an opening quote; otherwise the loop below would stop on it at once.
    // For charset="utf-8"; the name comes out as utf-8.
    if (end < raw.size() && raw[end] == '"') ++at, ++end;
    while (end < raw.size() && raw[end] != '"' && raw[end] != ';' && raw[end] != '\r' &&
           raw[end] != '\n' && raw[end] != ' ')
      ++end;
    const std::string_view charset = raw.substr(at, end - at);
    // A parameter without a value does not decide anything; the search goes on to the next one.
    if (charset.empty()) continue;
    std::string out;
    if (CharsetToUtf8(raw, charset, out)) return out;
    // The first charset that has a name settles the matter: when it cannot be converted, later
    // ones are not tried and the text is read as record text.
    break;
  }
  return RecordTextToUtf8(raw);
}

const std::array<const char*, kTipCount>& Tips() { return kTips; }

std::string RandomTip(std::mt19937& random) {
  // Both bounds are inclusive, hence the -1: kTipCount itself would index past the last tip.
  std::uniform_int_distribution<int> pick(0, kTipCount - 1);
  return kTips[static_cast<size_t>(pick(random))];
}

std::string GridHint(std::mt19937& random) {
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  if (chance(random) < 0.2) return kDragHint;
  // A fresh draw, made only when the first one failed. The drag hint therefore comes up 20% of the
  // time, this one 16% (0.8 × 0.2), and no hint 64%.
  if (chance(random) < 0.2) return kSelectAllHint;
  return {};
}

// Replaces text in place for the From and To columns and returns true; for other columns it
// returns false and leaves text alone.
bool ContactNamesText(const TAddressBook& book, TOutlookColumn column, std::string& text) {
  if (column == ocFrom) {
    // From is looked up as one part, so a semicolon in it does not split it as it does in To.
    text = ResolvePart(book, text);
    return true;
  }
  if (column != ocTo) return false;
  std::vector<std::string> parts;
  SplitString(text, ";", parts);
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += "; ";
    out += ResolvePart(book, parts[i]);
  }
  text = std::move(out);
  return true;
}

}  // namespace corvana
