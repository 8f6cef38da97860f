// Normalisation of names and addresses, case handling in the ANSI code page, and the choice of
// a readable name for a group of entries.
#include <array>
#include <mutex>

#include "contacts/mailaddresses.h"
#include "platform/codepage.h"
#include "platform/text.h"

namespace corvana {
namespace {

// Simple lower-case mapping of the letters the supported single-byte code pages can hold.
char32_t LowerCodePoint(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c < 0x80) return c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return (c % 2 == 0) ? c + 1 : c;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
  if (c == 0x178) return 0xFF;
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 0x25;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 0x3F;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c == 0x490) return 0x491;
  return c;
}

char32_t DecodeUtf8(const std::string& s) {
  if (s.empty()) return 0;
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  if (b(0) < 0x80) return b(0);
  if (s.size() == 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  if (s.size() == 3) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  return 0;
}

struct CaseTables {
  std::array<unsigned char, 256> lower{}, upper{};
};

CaseTables BuildTables(int codePage) {
  CaseTables t;
  for (int i = 0; i < 256; ++i) t.lower[i] = t.upper[i] = static_cast<unsigned char>(i);
  for (int i = 0; i < 256; ++i) {
    char byte = static_cast<char>(i);
    char32_t cp = i < 0x80 ? static_cast<char32_t>(i)
                           : DecodeUtf8(CodePageToUtf8(std::string_view(&byte, 1), codePage));
    char32_t lc = LowerCodePoint(cp);
    if (lc == cp) continue;
    std::string utf8;
    AppendUtf8(utf8, lc);
    std::string back = Utf8ToCodePage(utf8, codePage);
    if (back.size() != 1 || back == "?") continue;
    unsigned char lb = static_cast<unsigned char>(back[0]);
    t.lower[i] = lb;
    if (t.upper[lb] == lb) t.upper[lb] = static_cast<unsigned char>(i);
  }
  return t;
}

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
  if (len >= score) {
    chosen = index;
    if (Contains(name, ' ')) score = len + 3;
    else if (Contains(name, '.') || Contains(name, '_')) score = len + 2;
    else score = len;
  }
}

}  // namespace

namespace contacttext {

std::string LowerCase(std::string_view s) {
  const auto& t = Tables().lower;
  std::string out(s);
  for (char& c : out) c = static_cast<char>(t[static_cast<unsigned char>(c)]);
  return out;
}

std::string UpperCase(std::string_view s) {
  const auto& t = Tables().upper;
  std::string out(s);
  for (char& c : out) c = static_cast<char>(t[static_cast<unsigned char>(c)]);
  return out;
}

std::string Trim(std::string_view s) { return TrimBlanks(s); }

bool SameText(std::string_view a, std::string_view b) {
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
      if (i + 1 < s.size()) out.push_back(s[++i]);
    } else if (c != '"') {
      out.push_back(c);
    }
  }
  std::string r = Trim(out);
  if (!r.empty() && r.front() == '\'' && r.back() == '\'')
    r = r.size() >= 2 ? r.substr(1, r.size() - 2) : std::string();
  return r;
}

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
    r = LowerCase(r);
    const auto& up = Tables().upper;
    for (size_t i = 0; i < r.size(); ++i)
      if (i == 0 || r[i - 1] == ' ' || r[i - 1] == '-')
        r[i] = static_cast<char>(up[static_cast<unsigned char>(r[i])]);
  }
  size_t open = r.find('(');
  if (open != std::string::npos) {
    size_t close = r.find(')', open + 1);
    if (close != std::string::npos) r.erase(open, close - open + 1);
  }
  return Trim(r);
}

void Feed(size_t& score, size_t& chosen, std::string_view name, size_t index) {
  FeedPick(score, chosen, name, index);
}

}  // namespace contactname

std::string BestName(const TAddressBookEntries& entries) {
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
