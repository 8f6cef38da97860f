// The MIME parser: header parsing, field values, classification, multipart splitting, attached
// messages and uuencoded blocks in unspecified parts.
#include "content/mime.h"
#include "platform/text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "content/maildecode.h"
#include "content/mimedecl.h"

namespace corvana {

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

std::string TMimeHeader::FirstValue(std::string_view name) const {
  int i = IndexOfName(name);
  if (i < 0) return {};
  std::string v = ValueAt(i);
  const size_t first = static_cast<size_t>(i) < FFirstLength.size()
                           ? FFirstLength[static_cast<size_t>(i)]
                           : std::string::npos;
  if (first < v.size()) v.resize(first);
  return v;
}

void TMimeHeader::Store(std::string name, std::string value) {
  int idx = IndexOfName(name);
  if (idx >= 0) {
    std::string& line = Fields[static_cast<size_t>(idx)];
    size_t eq = line.find('=');
    if (eq != std::string::npos && eq + 1 < line.size()) {
      if (FFirstLength[static_cast<size_t>(idx)] == std::string::npos)
        FFirstLength[static_cast<size_t>(idx)] = line.size() - eq - 1;
      line += ";;";
      line += value;
      return;
    }
  }
  std::string line = std::move(name);
  line += '=';
  line += value;
  Fields.push_back(std::move(line));
  FFirstLength.push_back(std::string::npos);
  // The name of the line is the text before its first '=' (as a string list of name=value
  // lines sees it); the first line of a name is the one found by lookups.
  std::string lineName =
      LowerAscii(std::string_view(Fields.back()).substr(0, Fields.back().find('=')));
  FIndex.emplace(std::move(lineName), static_cast<int>(Fields.size() - 1));
}

void TMimeHeader::Parse() {
  Fields.clear();
  FIndex.clear();
  FFirstLength.clear();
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
      // Unfolding removes the CR LF only: the white space after it stays (a run of blanks
      // outside quotes reads as one blank). Inside a quoted string every blank is kept as it
      // stands, so that a boundary folded inside its quotes still matches its delimiters.
      enum { kStart, kSpace, kOther } st = kStart;
      bool quoted = false;
      for (size_t j = i; j < end; ++j) {
        char c = h[j];
        if (c == '\r') {
          if (j + 1 < end && h[j + 1] == '\n') ++j;  // the CR LF of a fold
        } else if (c == '\n') {
          // a bare LF of a fold
        } else if (quoted) {
          value += c;
          if (c == '"') quoted = false;
          st = kOther;
        } else if (IsSpaceOrTab(c)) {
          if (st == kOther) {
            value += ' ';
            st = kSpace;
          }
        } else {
          if (c == '"') quoted = true;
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

TMimeMsg::TMimeMsg(std::string RawText) {
  Body.Text = std::move(RawText);
  FText = &Body.Text;
  Build(FText->data(), FText->size());
}

TMimeMsg::TMimeMsg(const TMimeMsg* parent, const char* start, size_t length,
                   const std::string* text, int depth, uint8_t trail)
    : Parent(const_cast<TMimeMsg*>(parent)),
      FText(text),
      FDepth(depth),
      FTrail(static_cast<uint8_t>(std::min<size_t>(trail, length))) {
  Build(start, length);
}

TMimeMsg::TMimeMsg(const TMimeMsg* parent, std::string ownText, int depth)
    : Parent(const_cast<TMimeMsg*>(parent)), FDepth(depth) {
  Body.Text = std::move(ownText);
  FText = &Body.Text;
  Build(FText->data(), FText->size());
}

TMimeMsg::~TMimeMsg() = default;

TMimeParts::~TMimeParts() = default;

TMimeParts::TList& TMimeParts::List() const {
  if (FOwner->PartsPending()) FOwner->MakeParts();
  return FItems;
}

std::unique_ptr<TMimeMsg> TMimeMsg::MakePart(size_t index) const {
  const TRegion& r = FRegions[index];
  return std::unique_ptr<TMimeMsg>(
      new TMimeMsg(this, FText->data() + r.Offset, r.Length, FText, FDepth + 1, r.Trail));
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

namespace {

// Where the first line that is no header field starts, among the lines before limit (npos: up
// to the end of the region); npos when every such line is a field, a continuation line or a
// quoted line ('>').
size_t FirstLineOfNoField(std::string_view region, size_t limit) {
  const size_t end = limit == std::string_view::npos ? region.size() : limit;
  size_t p = 0;
  while (p < end) {
    size_t eol = region.find('\n', p);
    const size_t next = eol == std::string_view::npos ? region.size() : eol + 1;
    std::string_view line = region.substr(p, next - p);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    bool field = false;
    if (line.empty()) {
      field = false;
    } else if (p > 0 && (line[0] == ' ' || line[0] == '\t')) {
      field = true;  // a continuation line
    } else if (line[0] == '>') {
      field = true;
    } else {
      size_t i = 0;
      while (i < line.size() && static_cast<unsigned char>(line[i]) > 32 &&
             static_cast<unsigned char>(line[i]) < 127 && line[i] != ':')
        ++i;
      size_t j = i;
      while (j < line.size() && (line[j] == ' ' || line[j] == '\t')) ++j;
      field = i > 0 && j < line.size() && line[j] == ':';
    }
    if (!field) return p;
    p = next;
  }
  return std::string_view::npos;
}

}  // namespace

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
    // The header of a part of a multipart may run straight into its body without an empty
    // line: the first line that is no header field starts the body.
    if (Parent && Parent->MimeType == mtMultipart) {
      const size_t bodyAt = FirstLineOfNoField(region, hdrEnd);
      if (bodyAt != std::string_view::npos) {
        hdrEnd = bodyAt;
        hdrSize = bodyAt;
      }
    }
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
      } else if ((Encoding == ceBase64 || Encoding == ceQuotedPrintable) && Body.Start) {
        // An encoded attached message: its parts are read from its decoded text, which the
        // child keeps as its own.
        FFlags |= kDecodedChild;
        Parts.FItems.push_back(
            std::unique_ptr<TMimeMsg>(new TMimeMsg(this, DecodedBody(), FDepth + 1)));
      } else {
        Parts.FItems.push_back(std::unique_ptr<TMimeMsg>(new TMimeMsg(
            this, Body.Start ? Body.Start : FStart, Body.Length, FText, FDepth + 1, FTrail)));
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

std::string TMimeMsg::FirstFieldValue(std::string_view name, bool splitParameters,
                                      bool decodeWords) const {
  return FieldValueOf(name, splitParameters, decodeWords, true).value_or(std::string());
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
                                                  bool decodeWords, bool firstOnly) const {
  try {
    std::string v = MimeTrim(firstOnly ? Header.FirstValue(name) : Header.Values(name));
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
  // Any other MIME version is read as 1.0: mail programs write "1.0 (generated by ...)",
  // "1.00" or "1.1", and none of them means another format.
  try {
    std::vector<std::string> lines = MimeSplitLines(ParsedFieldValue("Content-Type", true));
    Charset = MimeLineValue(lines, "charset");
    if (Charset.size() > 1 && Charset[0] == '"') Charset = Charset.substr(1, Charset.size() - 2);
    std::string first = lines.empty() ? std::string() : lines[0];
    if (first.empty() && Parent && Parent->MimeType == mtMultipart &&
        Parent->MimeSubType == stDigest) {
      // The parts of a digest are messages unless they say otherwise.
      MimeType = mtMessage;
      MimeSubType = stRfc822;
      return;
    }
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

namespace {

// A delimiter line of a multipart body: "--" and the boundary at the start of a line, then
// optional blanks and the line end (or the end of the body), or "--" for the close delimiter.
struct TDelimiterLine {
  size_t Pos = std::string_view::npos;  // where "--" starts
  size_t Next = 0;                      // where the line after it starts
  bool Close = false;
};

TDelimiterLine FindDelimiterLine(std::string_view text, std::string_view delim, size_t from,
                                 size_t bodyStart, size_t bodyEnd) {
  TDelimiterLine d;
  size_t p = from;
  while (p < bodyEnd) {
    const size_t q = text.substr(0, bodyEnd).find(delim, p);
    if (q == std::string_view::npos) return d;
    p = q + 1;
    if (q != bodyStart && text[q - 1] != '\n') continue;  // not at the start of a line
    size_t r = q + delim.size();
    if (text.substr(r, 2) == "--" && r + 2 <= bodyEnd) {
      d.Pos = q;
      d.Close = true;
      return d;
    }
    while (r < bodyEnd && (text[r] == ' ' || text[r] == '\t')) ++r;
    if (r < bodyEnd && text[r] != '\r' && text[r] != '\n') continue;  // a longer line
    if (r + 1 < bodyEnd && text[r] == '\r' && text[r + 1] == '\n') r += 2;
    else if (r < bodyEnd) r += 1;
    d.Pos = q;
    d.Next = r;
    return d;
  }
  return d;
}

}  // namespace

void TMimeMsg::SplitMultipart() {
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
    const std::string_view text(*FText);
    const size_t bodyStart = static_cast<size_t>(Body.Start - FText->data());
    const size_t bodyEnd = bodyStart + Body.Length;
    const std::string delim = "--" + b;
    TDelimiterLine d = FindDelimiterLine(text, delim, bodyStart, bodyStart, bodyEnd);
    // A body without any delimiter keeps all its text as preamble (so that a mail file saved as
    // text only does not lose it).
    Preamble.assign(
        text.substr(bodyStart, (d.Pos == std::string_view::npos ? bodyEnd : d.Pos) - bodyStart));
    if (d.Pos == std::string_view::npos || d.Close) {
      // No delimiter matches: the body is kept as one text part, so that it is not lost.
      if (Body.Length > 0) AddBodyAsText();
      return;
    }
    while (d.Pos != std::string_view::npos && !d.Close) {
      const size_t partStart = d.Next;
      TDelimiterLine next = FindDelimiterLine(text, delim, partStart, bodyStart, bodyEnd);
      const size_t partEnd = next.Pos != std::string_view::npos ? next.Pos : bodyEnd;
      TRegion region;
      region.Offset = std::min(partStart, partEnd);
      region.Length = partEnd > partStart ? partEnd - partStart : 0;
      // The line break before a delimiter belongs to the delimiter: the part's content ends
      // before it. The last part of a body without a close delimiter ends where this body ends.
      if (next.Pos == std::string_view::npos) {
        region.Trail = static_cast<uint8_t>(std::min<size_t>(FTrail, region.Length));
      } else if (region.Length >= 2 && text.substr(partEnd - 2, 2) == "\r\n") {
        region.Trail = 2;
      } else if (region.Length >= 1 && text[partEnd - 1] == '\n') {
        region.Trail = 1;
      }
      // The part itself is made when it is first looked at.
      FRegions.push_back(region);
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
      new TMimeMsg(this, Body.Start - 2, Body.Length + 2, FText, FDepth + 1, FTrail)));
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

std::string TMimeMsg::TextWithoutBlocks(bool withoutTrail) const {
  if (!Body.Start) return {};
  std::string_view body(Body.Start, Body.Length);
  const size_t trail = withoutTrail ? std::min<size_t>(FTrail, body.size()) : 0;
  if (MimeType != mtUnspecified || Parts.FItems.empty() || (FFlags & kBodyAsText))
    return std::string(body.substr(0, body.size() - trail));
  std::string r;
  size_t copied = 0;
  for (const auto& c : Parts.FItems) {
    if (c->FBlockLength == 0 || c->FBlockStart < copied) continue;
    r.append(body.substr(copied, c->FBlockStart - copied));
    copied = c->FBlockStart + c->FBlockLength;
  }
  // The delimiter's line break is no part of the text, unless a block took it already.
  if (copied < body.size() - trail) r.append(body.substr(copied, body.size() - trail - copied));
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

bool ParseMailDateZone(std::string_view line, int& offsetMinutes) {
  static const char* const kMonths[12] = {" jan ", " feb ", " mar ", " apr ", " may ", " jun ",
                                          " jul ", " aug ", " sep ", " oct ", " nov ", " dec "};
  size_t p0 = std::string_view::npos;
  for (const char* m : kMonths)
    if ((p0 = line.find(m)) != std::string_view::npos) break;
  if (p0 == std::string_view::npos || p0 + 10 > line.size()) return false;
  // The time ("hh:mm" or "hh:mm:ss") after the year, then the zone.
  size_t i = line.find(':', p0 + 10);
  if (i == std::string_view::npos) return false;
  while (i < line.size() && (line[i] == ':' || (line[i] >= '0' && line[i] <= '9'))) ++i;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  std::string_view rest = line.substr(i);
  if (rest.size() >= 5 && (rest[0] == '+' || rest[0] == '-')) {
    int v = 0;
    for (size_t k = 1; k <= 4; ++k) {
      if (rest[k] < '0' || rest[k] > '9') return false;
      v = v * 10 + (rest[k] - '0');
    }
    const int minutes = (v / 100) * 60 + v % 100;
    if (v / 100 > 23 || v % 100 > 59) return false;
    offsetMinutes = rest[0] == '-' ? -minutes : minutes;
    return true;
  }
  size_t n = 0;
  while (n < rest.size() && rest[n] >= 'a' && rest[n] <= 'z') ++n;
  static const std::pair<std::string_view, int> kZones[] = {
      {"gmt", 0},       {"ut", 0},        {"utc", 0},       {"z", 0},
      {"est", -5 * 60}, {"edt", -4 * 60}, {"cst", -6 * 60}, {"cdt", -5 * 60},
      {"mst", -7 * 60}, {"mdt", -6 * 60}, {"pst", -8 * 60}, {"pdt", -7 * 60}};
  for (const auto& [name, offset] : kZones)
    if (rest.substr(0, n) == name) {
      offsetMinutes = offset;
      return true;
    }
  return false;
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
  // The instant of a line as a local date-time: a line with a zone names an instant, one
  // without is read as local time.
  auto instant = [](const std::string& line) -> TDateTime {
    TDateTime wall = ParseMailDateLine(line);
    int offset = 0;
    if (wall == 0 || !ParseMailDateZone(line, offset)) return wall;
    const double utcSeconds = std::round((wall - 25569.0) * 86400.0) - offset * 60.0;
    return UnixToLocalDateTime(static_cast<int64_t>(utcSeconds));
  };
  for (const std::string& line : linesOf("Received")) {
    result = instant(line);
    if (result != 0) break;
  }
  for (const std::string& line : linesOf("Date")) {
    result = instant(line);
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
