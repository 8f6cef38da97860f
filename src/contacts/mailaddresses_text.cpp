// Normalisation of names and addresses, case handling in the ANSI code page, and the choice of
// a readable name for a group of entries.
#include <array>
#include <mutex>

#include "contacts/mailaddresses.h"
#include "platform/casefold.h"
#include "platform/codepage.h"
#include "platform/text.h"

namespace corvana {
namespace {

// Reads s as one character of at most three bytes. The bytes C3 84 give (3 << 6) | 4 = 0xC4. Empty
// or longer input gives 0, which has no lower case, so BuildTables leaves such a byte mapped to
// itself.
char32_t DecodeUtf8(const std::string& s) {
  if (s.empty()) return 0;
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  if (b(0) < 0x80) return b(0);
  if (s.size() == 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  if (s.size() == 3) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  return 0;
}

// The case tables of a single-byte page; a double-byte page has none beyond ASCII (its bytes
// from 0x80 up are halves of characters), and its texts are cased as decoded text.
struct CaseTables {
  std::array<unsigned char, 256> lower{}, upper{};
  bool doubleByte = false;
};

CaseTables BuildTables(int codePage) {
  CaseTables t;
  for (int i = 0; i < 256; ++i) t.lower[i] = t.upper[i] = static_cast<unsigned char>(i);
  t.doubleByte = IsDoubleByteCodePage(codePage);
  for (int i = 0; i < 256; ++i) {
    if (t.doubleByte && i >= 0x80) break;
    char byte = static_cast<char>(i);
    char32_t cp = i < 0x80 ? static_cast<char32_t>(i)
                           : DecodeUtf8(CodePageToUtf8(std::string_view(&byte, 1), codePage));
    char32_t lc = LowerCodePoint(cp);
    char32_t uc = UpperCodePoint(cp);
    if (uc != cp && lc == cp) {
      // A small letter: its capital is found from the capital's side as well.
      std::string utf8;
      AppendUtf8(utf8, uc);
      std::string back = Utf8ToCodePage(utf8, codePage);
      if (back.size() == 1 && back != "?" && t.upper[i] == i) t.upper[i] = back[0];
    }
    if (lc == cp) continue;
    std::string utf8;
    AppendUtf8(utf8, lc);
    std::string back = Utf8ToCodePage(utf8, codePage);
    if (back.size() != 1 || back == "?") continue;
    unsigned char lb = static_cast<unsigned char>(back[0]);
    t.lower[i] = lb;
    if (t.upper[lb] == lb && UpperCodePoint(lc) == cp) t.upper[lb] = static_cast<unsigned char>(i);
  }
  return t;
}

// Gives the tables of the current ANSI code page, built on first use. Each thread remembers its
// last table, so the lock is taken only when the code page differs from that thread's last one.
// The kept pointer stays valid because entries are never erased and an unordered_map does not move
// its elements when it grows.
const CaseTables& Tables() {
  static std::mutex mutex;
  static std::unordered_map<int, CaseTables> cache;
  thread_local int lastCodePage = -1;
  thread_local const CaseTables* last = nullptr;
  int cp = AnsiCodePage();
  if (cp == lastCodePage && last) return *last;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = cache.find(cp);
  if (it == cache.end()) it = cache.emplace(cp, BuildTables(cp)).first;
  lastCodePage = cp;
  last = &it->second;
  return *last;
}

bool Contains(std::string_view s, char c) { return s.find(c) != std::string_view::npos; }

// The name pick: the score rewards length (up to the at sign) and, with a bonus, names that
// have a space or a full stop or underscore. Later entries win ties.
void FeedPick(size_t& score, size_t& chosen, std::string_view name, size_t index) {
  size_t at = name.find('@');
  size_t len = at == std::string_view::npos ? name.size() : at;
  // The bare length is compared with a score that includes the bonus. "Ann Lee" scores 7 + 3 = 10,
  // so a later name needs at least 10 characters to replace it. With a starting score of 0 even an
  // empty first name is chosen.
  if (len >= score) {
    chosen = index;
    if (Contains(name, ' ')) score = len + 3;
    else if (Contains(name, '.') || Contains(name, '_')) score = len + 2;
    else score = len;
  }
}

}  // namespace

namespace contacttext {

namespace {

bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// A double-byte page's text cased as decoded text, one character at a time; a character whose
// other case the page cannot hold stays as it is.
std::string CaseDecoded(std::string_view s, bool upper) {
  const int page = AnsiCodePage();
  const std::string utf8 = CodePageToUtf8(s, page);
  std::string out, one, back;
  size_t i = 0;
  while (i < utf8.size()) {
    const unsigned char b = static_cast<unsigned char>(utf8[i]);
    const size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    const std::string_view ch = std::string_view(utf8).substr(i, len);
    i += len;
    const char32_t cp = DecodeUtf8(std::string(ch));
    const char32_t cased = upper ? UpperCodePoint(cp) : LowerCodePoint(cp);
    one.clear();
    AppendUtf8(one, cased);
    std::string orig;
    if (cp == 0 || cased == cp || !TryUtf8ToCodePage(one, page, back)) {
      if (!TryUtf8ToCodePage(ch, page, orig)) return std::string(s);  // not text of the page
      out += orig;
    } else {
      out += back;
    }
  }
  return out;
}

}  // namespace

std::string LowerCase(std::string_view s) {
  const CaseTables& tables = Tables();
  if (tables.doubleByte && !IsAscii(s)) return CaseDecoded(s, false);
  const auto& t = tables.lower;
  std::string out(s);
  for (char& c : out) c = static_cast<char>(t[static_cast<unsigned char>(c)]);
  return out;
}

std::string UpperCase(std::string_view s) {
  const CaseTables& tables = Tables();
  if (tables.doubleByte && !IsAscii(s)) return CaseDecoded(s, true);
  const auto& t = tables.upper;
  std::string out(s);
  for (char& c : out) c = static_cast<char>(t[static_cast<unsigned char>(c)]);
  return out;
}

std::string Trim(std::string_view s) { return TrimBlanks(s); }

bool SameText(std::string_view a, std::string_view b) {
  if (Tables().doubleByte) return LowerCase(a) == LowerCase(b);
  if (a.size() != b.size()) return false;
  const auto& t = Tables().lower;
  for (size_t i = 0; i < a.size(); ++i)
    if (t[static_cast<unsigned char>(a[i])] != t[static_cast<unsigned char>(b[i])]) return false;
  return true;
}

}  // namespace contacttext

using contacttext::LowerCase;
using contacttext::Trim;

std::string Unquote(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\\') {
      // The character after a backslash is kept as it is, even a quote or another backslash. A
      // backslash at the very end is dropped.
      if (i + 1 < s.size()) out.push_back(s[++i]);
    } else if (c != '"') {
      out.push_back(c);
    }
  }
  std::string r = Trim(out);
  // A lone apostrophe is both front and back, so the size test below turns it into an empty string
  // instead of letting size() - 2 wrap around.
  if (!r.empty() && r.front() == '\'' && r.back() == '\'')
    r = r.size() >= 2 ? r.substr(1, r.size() - 2) : std::string();
  return r;
}

// The outer Trim is needed because Unquote removes apostrophes last: "' Ann '" leaves it with
// blanks at both ends.
std::string NormalizeName(std::string_view s) { return Trim(Unquote(Trim(s))); }

std::string NormalizeAddress(std::string_view s) {
  std::string r = LowerCase(Trim(Unquote(s)));
  if (r.size() > 1 && r.front() == '<' && r.back() == '>') r = Trim(r.substr(1, r.size() - 2));
  return r;
}

bool LooksLikeName(std::string_view s) { return s.find_first_of("@ ._") != std::string_view::npos; }

namespace contactname {

// Steps 2 to 5 of the choice of a name, from the two picks (among the names without an at
// sign, and among all names).
std::string Finish(std::string r, std::string_view pickAll) {
  if (r.empty() || !LooksLikeName(r)) {
    std::string kept = r;
    r = std::string(pickAll);
    size_t at = r.find('@');
    if (at != std::string::npos) r.erase(at);
    for (char& c : r)
      if (c == '.' || c == '_') c = ' ';
    if (!kept.empty() && !LooksLikeName(r)) r = kept;
  }
  if (Contains(r, ' ')) {
    // Lower-casing first lets "ANN LEE-ROSS" become "Ann Lee-Ross". Names without a space skip
    // this block and keep their case.
    r = LowerCase(r);
    const auto& up = Tables().upper;
    for (size_t i = 0; i < r.size(); ++i)
      if (i == 0 || r[i - 1] == ' ' || r[i - 1] == '-')
        r[i] = static_cast<char>(up[static_cast<unsigned char>(r[i])]);
  }
  size_t open = r.find('(');
  if (open != std::string::npos) {
    // Only the first bracketed part goes, and an opening bracket without a closing one stays. The
    // blank left behind by "Ann Lee (Work)" is removed by the final Trim.
    size_t close = r.find(')', open + 1);
    if (close != std::string::npos) r.erase(open, close - open + 1);
  }
  return Trim(r);
}

// Makes the scoring available outside the anonymous namespace. Score and chosen carry the state
// from call to call, so a caller starts them as BestName does, with 0 and SIZE_MAX.
void Feed(size_t& score, size_t& chosen, std::string_view name, size_t index) {
  FeedPick(score, chosen, name, index);
}

}  // namespace contactname

std::string BestName(const TAddressBookEntries& entries) {
  // SIZE_MAX means that no name was picked, which happens for the first pair when every name has
  // an at sign, and for both when entries is empty.
  size_t scoreNoAt = 0, chosenNoAt = SIZE_MAX, scoreAll = 0, chosenAll = SIZE_MAX;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& n = entries[i].Name;
    if (!Contains(n, '@')) FeedPick(scoreNoAt, chosenNoAt, n, i);
    FeedPick(scoreAll, chosenAll, n, i);
  }
  return contactname::Finish(chosenNoAt == SIZE_MAX ? std::string() : entries[chosenNoAt].Name,
                             chosenAll == SIZE_MAX ? std::string_view() : entries[chosenAll].Name);
}

}  // namespace corvana
