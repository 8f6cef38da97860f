// The MIME parser: header parsing, field values, classification, multipart splitting, attached
// messages and uuencoded blocks in unspecified parts.
#include "content/mime.h"
#include "platform/text.h"

#include <algorithm>
#include <cstring>

#include "content/maildecode.h"
#include "content/mimedecl.h"

namespace corvana {

namespace {

// Last occurrence of needle in hay, npos when none.
size_t LastOccurrence(std::string_view hay, std::string_view needle) {
  if (needle.empty()) return hay.size();
  if (needle.size() > hay.size()) return std::string_view::npos;
  const char last = needle.back();
  const size_t n = needle.size();
  size_t limit = hay.size();  // search for `last` in [n-1, limit)
  while (limit > n - 1) {
    const void* p = memrchr(hay.data() + (n - 1), last, limit - (n - 1));
    if (!p) return std::string_view::npos;
    size_t endPos = static_cast<size_t>(static_cast<const char*>(p) - hay.data());
    size_t start = endPos + 1 - n;
    if (std::memcmp(hay.data() + start, needle.data(), n) == 0) return start;
    limit = endPos;
  }
  return std::string_view::npos;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shared helpers

std::string WithoutComments(std::string_view value) {
  std::string r;
  r.reserve(value.size());
  int depth = 0;
  bool quoted = false;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '\\' && (quoted || depth > 0) && i + 1 < value.size()) {
      // A quoted pair: the next character stands for itself.
      if (depth == 0) r.append(value.substr(i, 2));
      ++i;
    } else if (quoted) {
      if (c == '"') quoted = false;
      r += c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && depth > 0) {
      if (--depth == 0) r += ' ';
    } else if (depth == 0) {
      if (c == '"') quoted = true;
      r += c;
    }
  }
  return r;
}

std::string MimeTrim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

std::vector<std::string> MimeSplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t p = 0;
  while (p < text.size()) {
    size_t start = p;
    while (p < text.size() && text[p] != '\r' && text[p] != '\n') ++p;
    lines.emplace_back(text.substr(start, p - start));
    if (p < text.size() && text[p] == '\r') ++p;
    if (p < text.size() && text[p] == '\n') ++p;
  }
  return lines;
}

std::string MimeFirstLine(std::string_view text) {
  size_t p = text.find_first_of("\r\n");
  return std::string(p == std::string_view::npos ? text : text.substr(0, p));
}

std::string MimeLineValue(const std::vector<std::string>& lines, std::string_view name) {
  for (const std::string& line : lines) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (SameTextAscii(std::string_view(line).substr(0, eq), name)) return line.substr(eq + 1);
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// TMimeHeader

int TMimeHeader::IndexOfName(std::string_view name) const {
  auto it = FIndex.find(LowerAscii(name));
  return it == FIndex.end() ? -1 : it->second;
}

std::string TMimeHeader::NameAt(int index) const {
  const std::string& line = Fields.at(static_cast<size_t>(index));
  size_t eq = line.find('=');
  return eq == std::string::npos ? line : line.substr(0, eq);
}

std::string TMimeHeader::ValueAt(int index) const {
  const std::string& line = Fields.at(static_cast<size_t>(index));
  size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

std::string TMimeHeader::Values(std::string_view name) const {
  int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueAt(i);
}

void TMimeHeader::Store(std::string name, std::string value) {
  int idx = IndexOfName(name);
  if (idx >= 0) {
    std::string& line = Fields[static_cast<size_t>(idx)];
    size_t eq = line.find('=');
    if (eq != std::string::npos && eq + 1 < line.size()) {
      line += ";;";
      line += value;
      return;
    }
  }
  std::string line = std::move(name);
  line += '=';
  line += value;
  Fields.push_back(std::move(line));
  // The name of the line is the text before its first '=' (as a string list of name=value
  // lines sees it); the first line of a name is the one found by lookups.
  std::string lineName =
      LowerAscii(std::string_view(Fields.back()).substr(0, Fields.back().find('=')));
  FIndex.emplace(std::move(lineName), static_cast<int>(Fields.size() - 1));
}

void TMimeHeader::Parse() {
  Fields.clear();
  FIndex.clear();
  const std::string& h = Text;
  const size_t n = h.size();
  size_t a = 0, i = 0;
  bool readingName = true;
  std::string name;
  while (a < n && i + 1 < n) {
    if (readingName) {
      if ((i == 0 || h[i - 1] == '\n') && h[i] == '>') {
        // A quoted line ("> ...") is skipped whole.
        size_t cr = h.find('\r', i);
        i = (cr == std::string::npos) ? n : cr + 2;
        a = i;
      } else if (h[i] == '\r' && h[i + 1] == '\n') {
        break;  // the empty line, or a line that is no field
      } else if (h[i] == ':') {
        name.assign(h, a, i - a);
        readingName = false;
        ++i;
        if (i < n && IsSpaceOrTab(h[i])) ++i;
        a = i;
      } else if (h[i + 1] == ' ') {
        // A line whose first word ends with a space before any colon is taken as a field too;
        // its name lacks the byte before the space.
        name.assign(h, a, i - a);
        readingName = false;
        i += 2;
        a = i;
      } else {
        ++i;
      }
    } else {
      // The value runs up to the first line that is not a continuation line.
      size_t end = n;
      if (i >= n) {
        a = n;
      } else {
        while (true) {
          if (a >= 2 && h[a - 2] == '\r' && h[a - 1] == '\n' && !IsSpaceOrTab(h[a])) {
            end = a;
            break;
          }
          if (a + 1 >= n) {
            end = n;  // the value runs to the end of the text
            break;
          }
          ++a;
        }
      }
      std::string value;
      value.reserve(end > i ? end - i : 0);
      enum { kBreak, kSpace, kOther } st = kBreak;
      for (size_t j = i; j < end; ++j) {
        char c = h[j];
        if (c == '\r') {
          ++j;  // the CR and the byte after it
          st = kBreak;
        } else if (IsSpaceOrTab(c)) {
          if (st == kOther) {
            value += ' ';
            st = kSpace;
          }
        } else {
          value += c;
          st = kOther;
        }
      }
      Store(std::move(name), std::move(value));
      name.clear();
      readingName = true;
      i = a;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Construction

// Delimiter searches over one owning text. The rule "X followed by CR first, X itself only when
// X + CR occurs nowhere from the position on" needs to know whether X + CR occurs anywhere after a
// position. That is answered from the end of the text: a backward scan within a budget that grows
// with the body of the searching node, and past that budget an index of every window of the
// string's length that ends in a CR (one pass over the text per length, kept for the whole tree).
// So parsing stays linear in the text for any number of parts and nested multiparts.
struct TMimeMsg::TSearchCache {
  static constexpr uint64_t kMod = (uint64_t{1} << 61) - 1;
  static constexpr uint64_t kBase = 1000003;

  std::string_view text;
  std::unordered_map<std::string, size_t> last;  // last start of a string (npos: none)
  std::unordered_map<size_t, std::unordered_map<uint64_t, size_t>>
      crIndex;  // length -> hash -> last start

  static uint64_t MulMod(uint64_t a, uint64_t b) {
    unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    uint64_t r = static_cast<uint64_t>(p & kMod) + static_cast<uint64_t>(p >> 61);
    return r >= kMod ? r - kMod : r;
  }
  static uint64_t Hash(std::string_view s) {
    uint64_t h = 0;
    for (unsigned char c : s) {
      h = MulMod(h, kBase) + c + 1;
      if (h >= kMod) h -= kMod;
    }
    return h;
  }
  const std::unordered_map<uint64_t, size_t>& Index(size_t len) {
    auto it = crIndex.find(len);
    if (it != crIndex.end()) return it->second;
    auto& idx = crIndex[len];
    if (len == 0 || len > text.size()) return idx;
    uint64_t pw = 1;  // kBase^(len-1)
    for (size_t i = 1; i < len; ++i) pw = MulMod(pw, kBase);
    uint64_t h = Hash(text.substr(0, len));
    for (size_t start = 0;; ++start) {
      if (text[start + len - 1] == '\r') idx[h] = start;
      if (start + len >= text.size()) break;
      uint64_t out = MulMod(static_cast<unsigned char>(text[start]) + 1, pw);
      h = (h + kMod - out) % kMod;
      h = MulMod(h, kBase) + static_cast<unsigned char>(text[start + len]) + 1;
      if (h >= kMod) h -= kMod;
    }
    return idx;
  }
  // Last start of xcr (a string ending in CR); budget: bytes a backward scan may cover.
  size_t LastCr(const std::string& xcr, size_t budget) {
    auto it = last.find(xcr);
    if (it != last.end()) return it->second;
    size_t from = budget >= text.size() ? 0 : text.size() - budget;
    size_t p = LastOccurrence(text.substr(from), xcr);
    if (p != std::string_view::npos) {
      p += from;
    } else if (from > 0) {
      const auto& idx = Index(xcr.size());
      auto h = idx.find(Hash(xcr));
      if (h == idx.end()) {
        p = std::string_view::npos;
      } else if (text.substr(h->second, xcr.size()) == xcr) {
        p = h->second;
      } else {
        p = LastOccurrence(text, xcr);  // a hash collision: scan
      }
    }
    last.emplace(xcr, p);
    return p;
  }
  // The first delimiter X at or after `from` that starts no later than `limit` (the end of the
  // searching node's body); npos when there is none there.
  size_t Find(const std::string& x, size_t from, size_t limit, size_t budget) {
    if (from > text.size() || from > limit) return std::string_view::npos;
    std::string xcr = x + '\r';
    size_t l = LastCr(xcr, budget);
    const std::string& pattern = (l != std::string_view::npos && l >= from) ? xcr : x;
    std::string_view window = text.substr(0, std::min(text.size(), limit + pattern.size()));
    return window.find(pattern, from);
  }
};

// What the node that owns its text keeps for the parts made later: the delimiter searches.
struct TMimeMsg::TTextOwner {
  TSearchCache Cache;
};

TMimeMsg::TMimeMsg(std::string RawText) {
  Body.Text = std::move(RawText);
  FText = &Body.Text;
  FOwned = std::make_unique<TTextOwner>();
  FOwned->Cache.text = *FText;
  FCache = &FOwned->Cache;
  Build(FText->data(), FText->size());
}

TMimeMsg::TMimeMsg(const TMimeMsg* parent, const char* start, size_t length,
                   const std::string* text, int depth, TSearchCache* cache)
    : Parent(const_cast<TMimeMsg*>(parent)), FText(text), FCache(cache), FDepth(depth) {
  Build(start, length);
}

TMimeMsg::~TMimeMsg() = default;

TMimeParts::~TMimeParts() = default;

TMimeParts::TList& TMimeParts::List() const {
  if (FOwner->PartsPending()) FOwner->MakeParts();
  return FItems;
}

std::unique_ptr<TMimeMsg> TMimeMsg::MakePart(size_t index) const {
  const auto& [offset, length] = FRegions[index];
  return std::unique_ptr<TMimeMsg>(
      new TMimeMsg(this, FText->data() + offset, length, FText, FDepth + 1, FCache));
}

// Making a part never raises for its content (its own problems go to its Errors); only running
// out of memory reaches the caller.
void TMimeMsg::MakeParts() const {
  FPartsNotMade = false;
  Parts.FItems.reserve(Parts.FItems.size() + FRegions.size());
  for (size_t i = 0; i < FRegions.size(); ++i) Parts.FItems.push_back(MakePart(i));
}

void TMimeMsg::ForEachPart(const std::function<void(const TMimeMsg&)>& f,
                           const std::function<bool(const TMimeMsg&)>& keep,
                           std::vector<std::unique_ptr<TMimeMsg>>& kept) const {
  // The parts of a multipart/alternative are made for good: choosing among them looks at the
  // other parts.
  if (!PartsPending() || MimeSubType == stAlternative) {
    for (auto& c : Parts) f(*c);
    return;
  }
  for (size_t i = 0; i < FRegions.size(); ++i) {
    if (!FPartsNotMade) {
      // Made meanwhile (a hook looked at them): the rest are visited as made.
      if (i < Parts.FItems.size()) f(*Parts.FItems[i]);
      continue;
    }
    std::unique_ptr<TMimeMsg> c = MakePart(i);
    f(*c);
    if (keep(*c)) kept.push_back(std::move(c));
  }
}

void TMimeMsg::LogError(std::string_view text) {
  Errors += text;
  Errors += "\r\n";
}

void TMimeMsg::Build(const char* start, size_t length) {
  FStart = start;
  FLength = length;
  std::string_view region(start ? start : "", start ? length : 0);
  // The header ends with the first empty line; a region that starts with an empty line (a part
  // without header fields) has an empty header, and all that follows is its body.
  size_t hdrEnd;       // the empty line's CR LF
  size_t hdrSize = 0;  // header text with its closing line break
  if (region.substr(0, 2) == "\r\n") {
    hdrEnd = 0;
    hdrSize = 2;
  } else {
    hdrEnd = region.find("\r\n\r\n");
    if (hdrEnd != std::string_view::npos) hdrSize = hdrEnd + 4;
  }
  try {
    if (hdrEnd != std::string_view::npos) Header.Text.assign(region.substr(0, hdrSize));
    Header.Parse();
  } catch (const std::exception&) {
    LogError("Error on reading header");
  }
  Classify();
  if (hdrEnd != std::string_view::npos) {
    Body.Start = start + hdrSize;
    Body.Length = length - hdrSize;
  }
  if (MimeType == mtMultipart) {
    SplitMultipart();
  } else if (MimeType == mtMessage && MimeSubType == stRfc822) {
    try {
      if (FDepth + 1 > kMaxMimeDepth) {
        LogError("Error on getting message parts");
        FFlags |= kTooDeep;
        AddBodyAsText();
      } else {
        Parts.FItems.push_back(std::unique_ptr<TMimeMsg>(new TMimeMsg(
            this, Body.Start ? Body.Start : FStart, Body.Length, FText, FDepth + 1, FCache)));
      }
    } catch (const std::exception&) {
      LogError("Error on getting message parts");
    }
  } else if (MimeType == mtUnspecified) {
    try {
      ScanUuencoded();
    } catch (const std::exception&) {
      // The scan only looks for blocks; what it could not read stays in the body.
    }
  }
}

std::string TMimeMsg::FieldValue(std::string_view name, bool splitParameters) const {
  return FieldValueOf(name, splitParameters, true).value_or(std::string());
}

std::string TMimeMsg::UndecodedFieldValue(std::string_view name, bool splitParameters) const {
  return FieldValueOf(name, splitParameters, false).value_or(std::string());
}

std::string TMimeMsg::ParsedFieldValue(std::string_view name, bool splitParameters) {
  std::optional<std::string> v = FieldValueOf(name, splitParameters, true);
  if (!v) {
    LogError("Error on retrieving value of " + std::string(name) + " field");
    return {};
  }
  return std::move(*v);
}

std::optional<std::string> TMimeMsg::FieldValueOf(std::string_view name, bool splitParameters,
                                                  bool decodeWords) const {
  try {
    std::string v = MimeTrim(Header.Values(name));
    // A parenthesised comment is dropped only when a ')' stands before the first '('.
    size_t open = v.find('('), close = v.find(')');
    if (open != std::string::npos && close != std::string::npos && close < open) {
      size_t after = v.find(')', open);
      v.erase(open, after == std::string::npos ? std::string::npos : after - open + 1);
    }
    // Line breaks, and the blank that follows one, are removed.
    std::string r;
    r.reserve(v.size());
    bool breakMode = true;
    for (char c : v) {
      if (breakMode) {
        if (c == '\r' || c == '\n') {
          breakMode = false;
          continue;
        }
      } else if (c == '\t' || c == '\r' || c == '\n' || c == ' ') {
        breakMode = true;
        continue;
      }
      r += c;
    }
    if (splitParameters) {
      std::string s;
      s.reserve(r.size() + 16);
      bool inQuotes = false;
      size_t i = 0;
      while (i < r.size()) {
        char c = r[i];
        if (c == '"') {
          inQuotes = !inQuotes;
          s += c;
          ++i;
        } else if (!inQuotes && (c == ',' || c == ';')) {
          s += "\r\n";
          ++i;
          while (i + 1 < r.size() && static_cast<unsigned char>(r[i]) < 33) ++i;
        } else {
          s += c;
          ++i;
        }
      }
      r = std::move(s);
    }
    if (decodeWords) DecodeEncodedWords(r);
    return r;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void TMimeMsg::Classify() {
  try {
    // Comments ("1.0 (produced by ...)") and blanks are no part of the version.
    std::string version;
    for (char c : WithoutComments(MimeFirstLine(ParsedFieldValue("MIME-Version", true))))
      if (static_cast<unsigned char>(c) > ' ') version += c;
    MimeVersion = version.empty() ? std::string("1.0") : version;
  } catch (const std::exception&) {
    MimeVersion = "1.0";
  }
  try {
    std::string name = MimeFirstLine(ParsedFieldValue("content-transfer-encoding", true));
    if (name.empty()) {
      Encoding = ceUnspecified;
    } else {
      Encoding = LookupEncoding(name);
      if (Encoding == ceUnknown && SameTextAscii(name, "x-uue")) Encoding = ceXUuencode;
      if (Encoding == ceUnknown && !SameTextAscii(name, EncodingName(ceUnknown)))
        throw EUnknownEncoding("Unknown content transfer encoding (\"" + name + "\")");
    }
  } catch (const std::exception&) {
    LogError("Error on reading content-transfer-encoding");
  }
  try {
    std::string name = MimeFirstLine(ParsedFieldValue("content-disposition", true));
    if (name.empty()) {
      Disposition = cdUnspecified;
    } else {
      Disposition = LookupDisposition(name);
      if (Disposition == cdUnknown && !SameTextAscii(name, DispositionName(cdUnknown)))
        throw EUnknownEncoding("Unknown content disposition (\"" + name + "\")");
    }
  } catch (const std::exception&) {
    LogError("Error on reading content-disposition");
  }
  try {
    ContentID = MimeFirstLine(ParsedFieldValue("Content-ID", true));
  } catch (const std::exception&) {
    LogError("Error on reading content-ID");
  }
  try {
    ContentLocation = MimeFirstLine(ParsedFieldValue("Content-Location", true));
  } catch (const std::exception&) {
    LogError("Error on reading content-Location");
  }
  if (MimeVersion != "1.0") {
    MimeType = mtUnspecified;
    MimeSubType = stUnspecified;
    return;
  }
  try {
    std::vector<std::string> lines = MimeSplitLines(ParsedFieldValue("Content-Type", true));
    Charset = MimeLineValue(lines, "charset");
    if (Charset.size() > 1 && Charset[0] == '"') Charset = Charset.substr(1, Charset.size() - 2);
    std::string first = lines.empty() ? std::string() : lines[0];
    if (first.empty()) {
      MimeType = mtUnspecified;
      MimeSubType = stUnspecified;
      return;
    }
    size_t slash = first.find('/');
    std::string typeName =
        slash == std::string::npos ? std::string() : MimeTrim(first.substr(0, slash));
    std::string subName = MimeTrim(slash == std::string::npos ? first : first.substr(slash + 1));
    MimeType = typeName.empty() ? mtUnspecified : LookupMimeType(typeName);
    MimeSubType = subName.empty() ? stUnspecified : LookupMimeSubType(subName);
    if (MimeSubType == stRichText) MimeSubType = stEnriched;
    try {
      if (MimeType == mtUnspecified) throw ENoType("Unspecified message type");
      if (MimeType == mtUnknown) throw EUnknownType("Unknown message type (\"" + typeName + "\")");
      if (MimeSubType == stUnknown)
        throw EUnknownSubType("Unknown multipart subtype (\"" + subName + "\")");
      if (!IsSubTypeAllowed(MimeSubType, MimeType))
        throw EIncorrectSubType("Incorrect subtype (\"" + subName + "\") of type \"" + typeName +
                                "\"");
    } catch (const ENoType& e) {
      LogError(e.what());
    } catch (const EUnknownType& e) {
      LogError(e.what());
    } catch (const EUnknownSubType& e) {
      LogError(e.what());
    }
  } catch (const std::exception&) {
    LogError("Error on reading content type or subtype");
  }
}

void TMimeMsg::SplitMultipart() {
  TSearchCache* cache = FCache;
  try {
    std::string b =
        MimeTrim(MimeLineValue(MimeSplitLines(ParsedFieldValue("Content-Type", true)), "boundary"));
    if (!b.empty() && b[0] == '"') b = b.size() >= 2 ? b.substr(1, b.size() - 2) : std::string();
    Boundary = b;
    if (!Body.Start) return;
    if (FDepth + 1 > kMaxMimeDepth) {
      // Too deep to be opened up: the body stays whole and is saved as text.
      LogError("Error on getting message parts");
      FFlags |= kTooDeep;
      Preamble.assign(Body.Start, Body.Length);
      AddBodyAsText();
      return;
    }
    const char* base = cache->text.data();
    const size_t textSize = cache->text.size();
    const size_t bodyStart = static_cast<size_t>(Body.Start - base);
    const size_t bodyEnd = bodyStart + Body.Length;
    const std::string delim = "--" + b;
    const size_t budget = 4 * Body.Length + 4096;
    // Delimiters are looked for inside the body: a part never runs past the end of its
    // multipart's body.
    size_t closing = cache->Find(delim + "--", bodyStart, bodyEnd, budget);
    if (closing == std::string::npos || closing > bodyEnd) closing = bodyEnd;
    size_t d = cache->Find(delim, bodyStart, bodyEnd, budget);
    // A body without any delimiter keeps all its text as preamble (so that a mail file saved as
    // text only does not lose it).
    Preamble.assign(base + bodyStart, (d == std::string::npos ? bodyEnd : d) - bodyStart);
    if (d == std::string::npos || d >= closing) {
      // No delimiter matches: the body is kept as one text part, so that it is not lost.
      if (Body.Length > 0) AddBodyAsText();
      return;
    }
    while (d != std::string::npos && d < closing) {
      // The part starts after the delimiter line's own line end (CR LF, LF or CR), or, when
      // other bytes follow the delimiter on its line, after the next LF.
      size_t partStart = std::min(d + delim.size(), textSize);
      size_t q = partStart;
      while (q < bodyEnd && (base[q] == ' ' || base[q] == '\t')) ++q;
      if (q < textSize && base[q] == '\r' && q + 1 < textSize && base[q + 1] == '\n') {
        partStart = q + 2;
      } else if (q < textSize && (base[q] == '\n' || base[q] == '\r')) {
        partStart = q + 1;
      } else {
        const void* lf = q < bodyEnd ? std::memchr(base + q, '\n', bodyEnd - q) : nullptr;
        partStart = lf ? static_cast<size_t>(static_cast<const char*>(lf) - base) + 1
                       : std::min(d + delim.size() + 2, textSize);
      }
      size_t next = cache->Find(delim, partStart, bodyEnd, budget);
      size_t partEnd = next != std::string::npos ? next : bodyEnd;
      size_t partLen = partEnd > partStart ? partEnd - partStart : 0;
      // The part itself is made when it is first looked at.
      FRegions.emplace_back(std::min(partStart, partEnd), partLen);
      d = next;
    }
    FRegions.shrink_to_fit();
    FPartsNotMade = !FRegions.empty();
  } catch (const std::exception&) {
    LogError("Error on getting message parts");
  }
}

void TMimeMsg::AddBodyAsText() {
  if (!Body.Start || Body.Length == 0) return;
  // The region starts with the CR LF that closes this node's header, so the child has an empty
  // header and this node's whole body as its body.
  FFlags |= kBodyAsText;
  Parts.FItems.push_back(std::unique_ptr<TMimeMsg>(
      new TMimeMsg(this, Body.Start - 2, Body.Length + 2, FText, FDepth + 1, FCache)));
}

namespace {

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// Length of a "begin" line at the start of text: "begin", a space, three or four octal digits,
// a space and a name; 0 when the line is no such line.
size_t UuBeginLine(std::string_view text) {
  if (text.substr(0, 6) != "begin ") return 0;
  size_t p = 6, digits = 0;
  while (p < text.size() && IsOctal(text[p]) && digits < 5) ++p, ++digits;
  if (digits < 3 || digits > 4 || p >= text.size() || text[p] != ' ') return 0;
  ++p;
  size_t nameStart = p;
  while (p < text.size() && text[p] != '\r' && text[p] != '\n') ++p;
  return p > nameStart ? p : 0;
}

// Lines of a text: calls f(lineStart, lineEnd, nextLineStart) until it returns false.
template <class F>
void ForEachLine(std::string_view text, size_t from, F f) {
  size_t p = from;
  while (p < text.size()) {
    const void* lf = std::memchr(text.data() + p, '\n', text.size() - p);
    size_t next =
        lf ? static_cast<size_t>(static_cast<const char*>(lf) - text.data()) + 1 : text.size();
    size_t end = next;
    if (end > p && text[end - 1] == '\n') --end;
    if (end > p && text[end - 1] == '\r') --end;
    if (!f(p, end, next)) return;
    p = next;
  }
}

}  // namespace

void TMimeMsg::ScanUuencoded() {
  if (!Body.Start || Body.Length == 0) return;
  std::string_view body(Body.Start, Body.Length);
  std::string scratch, fileName;
  // A block runs from a line "begin <mode> <name>" to a line that is exactly "end".
  size_t blockStart = std::string_view::npos;
  ForEachLine(body, 0, [&](size_t start, size_t end, size_t next) {
    std::string_view line = body.substr(start, end - start);
    if (blockStart == std::string_view::npos) {
      if (UuBeginLine(line)) blockStart = start;
      return true;
    }
    if (line != "end") {
      // A second "begin" line before any "end": the block starts again there.
      if (UuBeginLine(line)) blockStart = start;
      return true;
    }
    std::string_view block = body.substr(blockStart, end - blockStart);
    try {
      fileName.clear();
      DecodeUUBlock(block, scratch, fileName);
    } catch (const EUuencodeDecodeError&) {
      blockStart = std::string_view::npos;
      return true;
    }
    scratch.clear();
    scratch.shrink_to_fit();
    std::string text =
        "Content-Type: unknown MIME type/unknown MIME subtype\r\nContent-Disposition: attachment; "
        "filename=\"" +
        fileName + "\"\r\nContent-Transfer-Encoding: uuencode\r\n\r\n";
    text.append(block);
    auto child = std::make_unique<TMimeMsg>(std::move(text));
    child->Parent = this;
    child->FDepth = FDepth + 1;
    // Where the block stands in this body (with the line break after "end"): the text around
    // it is this node's text.
    child->FBlockStart = static_cast<uint32_t>(blockStart);
    child->FBlockLength = static_cast<uint32_t>(next - blockStart);
    Parts.FItems.push_back(std::move(child));
    blockStart = std::string_view::npos;
    return true;
  });
}

std::string TMimeMsg::TextWithoutBlocks() const {
  if (!Body.Start) return {};
  std::string_view body(Body.Start, Body.Length);
  if (MimeType != mtUnspecified || Parts.FItems.empty() || (FFlags & kBodyAsText))
    return std::string(body);
  std::string r;
  size_t copied = 0;
  for (const auto& c : Parts.FItems) {
    if (c->FBlockLength == 0 || c->FBlockStart < copied) continue;
    r.append(body.substr(copied, c->FBlockStart - copied));
    copied = c->FBlockStart + c->FBlockLength;
  }
  r.append(body.substr(std::min(copied, body.size())));
  return r;
}

// ---------------------------------------------------------------------------------------------
// Queries

TMimeMsg* TMimeMsg::Root() {
  TMimeMsg* n = this;
  while (n->Parent) n = n->Parent;
  return n;
}

const TMimeMsg* TMimeMsg::Root() const {
  const TMimeMsg* n = this;
  while (n->Parent) n = n->Parent;
  return n;
}

bool TMimeMsg::InAttachedMessage() const {
  for (const TMimeMsg* p = Parent; p; p = p->Parent)
    if (p->MimeType == mtMessage && p->MimeSubType == stRfc822) return true;
  return false;
}

std::string TMimeMsg::BodyText() const {
  if (!Body.Start || Body.Length == 0) return {};
  std::string r(Body.Length, '\0');
  const void* z = std::memchr(Body.Start, 0, Body.Length);
  size_t n = z ? static_cast<size_t>(static_cast<const char*>(z) - Body.Start) : Body.Length;
  std::memcpy(r.data(), Body.Start, n);
  return r;
}

// ---------------------------------------------------------------------------------------------
// Dates

namespace {

// A whole number as the program reads one: leading blanks, an optional sign, decimal digits
// and nothing after them.
bool ReadNumber(std::string_view s, int& out) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  if (i >= s.size()) return false;
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    if (v > 1000000000) return false;
  }
  out = static_cast<int>(neg ? -v : v);
  return true;
}

// 1-based copy of up to count characters from position pos.
std::string_view Copy(std::string_view s, size_t pos, size_t count) {
  if (pos < 1 || pos > s.size()) return {};
  return s.substr(pos - 1, count);
}

}  // namespace

TDateTime ParseMailDateLine(std::string_view line) {
  if (line.size() <= 17) return 0;
  static const char* const kMonths[12] = {" jan ", " feb ", " mar ", " apr ", " may ", " jun ",
                                          " jul ", " aug ", " sep ", " oct ", " nov ", " dec "};
  for (int m = 0; m < 12; ++m) {
    size_t p0 = line.find(kMonths[m]);
    if (p0 == std::string_view::npos) continue;
    size_t p = p0 + 1;  // 1-based
    int year = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (ReadNumber(Copy(line, p + 5, 4), year) && ReadNumber(Copy(line, 1, p - 1), day) &&
        ReadNumber(Copy(line, p + 10, 2), hour) && ReadNumber(Copy(line, p + 13, 2), minute)) {
      ReadNumber(Copy(line, p + 16, 2), second);
    }
    TDateTime d = 0;
    if (year < 1 || year > 9999 || !TryEncodeDateTime(year, m + 1, day, hour, minute, second, 0, d))
      return 0;
    return d;
  }
  return 0;
}

TDateTime MessageDateFromHeaders(const TMimeMsg& node) {
  TDateTime result = 0;
  auto linesOf = [&](const char* field) {
    std::string v = LowerAscii(node.FieldValue(field, true));
    std::string r;
    r.reserve(v.size());
    for (char c : v) {
      if (c == ',') r += "\r\n";
      else r += c;
    }
    return MimeSplitLines(r);
  };
  for (const std::string& line : linesOf("Received")) {
    result = ParseMailDateLine(line);
    if (result != 0) break;
  }
  for (const std::string& line : linesOf("Date")) {
    result = ParseMailDateLine(line);
    if (result != 0) break;
  }
  return result;
}

}  // namespace corvana

namespace corvana {

std::optional<TSaveType> SaveTypeFromNumber(int number) {
  if (number < stGroup || number > stReserved14) return std::nullopt;
  return static_cast<TSaveType>(number);
}

}  // namespace corvana
