#include "content/viewpage.h"

#include "platform/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "content/maildecode.h"
#include "content/mimedecl.h"
#include "platform/codepage.h"
#include "platform/fsio.h"

namespace corvana {

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = LowerAscii(c);
  return r;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (LowerAscii(s[i]) != LowerAscii(prefix[i])) return false;
  return true;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Character references of an attribute value decoded as the browser decodes them, as far as
// they can change what a link means (numeric references and the named ones of ASCII marks).
std::string DecodeReferences(std::string_view s) {
  static const std::map<std::string, std::string, std::less<>> kNamed = {
      {"amp", "&"},    {"lt", "<"},    {"gt", ">"},       {"quot", "\""},  {"apos", "'"},
      {"colon", ":"},  {"tab", "\t"},  {"newline", "\n"}, {"sol", "/"},    {"bsol", "\\"},
      {"period", "."}, {"comma", ","}, {"lpar", "("},     {"rpar", ")"},   {"num", "#"},
      {"quest", "?"},  {"excl", "!"},  {"percnt", "%"},   {"equals", "="}, {"nbsp", "\xC2\xA0"},
      {"semi", ";"},   {"plus", "+"},  {"commat", "@"}};
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (s[i] != '&') {
      r += s[i++];
      continue;
    }
    size_t j = i + 1;
    if (j < s.size() && s[j] == '#') {
      ++j;
      bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
      if (hex) ++j;
      uint32_t cp = 0;
      size_t digits = 0;
      while (j < s.size() && (hex ? HexValue(s[j]) >= 0 : IsDigit(s[j]))) {
        if (cp < 0x110000) cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(HexValue(s[j]));
        ++j;
        ++digits;
      }
      if (digits == 0) {
        r += s[i++];
        continue;
      }
      if (j < s.size() && s[j] == ';') ++j;
      if (cp == 0 || cp >= 0x110000 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
      AppendUtf8(r, static_cast<char32_t>(cp));
      i = j;
      continue;
    }
    while (j < s.size() && (IsAlpha(s[j]) || IsDigit(s[j])) && j - i < 12) ++j;
    auto it = kNamed.find(Lower(s.substr(i + 1, j - i - 1)));
    if (it != kNamed.end() && j < s.size() && s[j] == ';') {
      r += it->second;
      i = j + 1;
    } else {
      r += s[i++];
    }
  }
  return r;
}

// The scheme-relevant form of a URL: without the blanks and control characters browsers ignore
// in it, lower case.
std::string UrlKey(std::string_view url) {
  std::string r;
  for (char c : url)
    if (static_cast<unsigned char>(c) > ' ') r += LowerAscii(c);
  return r;
}

bool IsRemoteKey(std::string_view key) {
  return key.starts_with("http:") || key.starts_with("https:") || key.starts_with("ftp:") ||
         key.starts_with("//") || key.starts_with("\\\\") || key.starts_with("/\\") ||
         key.starts_with("\\/");
}

// A link (href) the view may keep: no script, no local file, no data other than images.
bool LinkAllowed(std::string_view url) {
  std::string key = UrlKey(url);
  if (key.starts_with("javascript:") || key.starts_with("vbscript:") || key.starts_with("file:") ||
      key.starts_with("livescript:") || key.starts_with("mocha:"))
    return false;
  if (key.starts_with("data:") && !key.starts_with("data:image/")) return false;
  return true;
}

enum class TRefResult { Kept, Replaced, RemovedRemote, Removed };

// A resource reference: the resolved file, a kept data:image, or nothing.
TRefResult ResolveReference(std::string_view url, const TSanitizeOptions& options,
                            std::string& result) {
  std::string trimmed = MimeTrim(url);
  if (options.ResolveResource && !trimmed.empty()) {
    result = options.ResolveResource(trimmed);
    if (!result.empty()) return TRefResult::Replaced;
  }
  std::string key = UrlKey(trimmed);
  if (key.starts_with("data:image/")) {
    result = trimmed;
    return TRefResult::Kept;
  }
  result.clear();
  return IsRemoteKey(key) ? TRefResult::RemovedRemote : TRefResult::Removed;
}

// Style text with its CSS escapes resolved ("\75 rl(" is "url("), so that what is checked is
// what the browser reads.
std::string CssUnescaped(std::string_view css) {
  std::string r;
  for (size_t i = 0; i < css.size();) {
    if (css[i] != '\\') {
      r += css[i++];
      continue;
    }
    ++i;
    if (i >= css.size()) break;
    if (HexValue(css[i]) >= 0) {
      uint32_t cp = 0;
      int n = 0;
      while (i < css.size() && n < 6 && HexValue(css[i]) >= 0) {
        cp = cp * 16 + static_cast<uint32_t>(HexValue(css[i++]));
        ++n;
      }
      if (i < css.size() && IsSpace(css[i])) ++i;
      if (cp == 0 || cp >= 0x110000 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
      AppendUtf8(r, static_cast<char32_t>(cp));
    } else if (css[i] == '\n' || css[i] == '\r' || css[i] == '\f') {
      ++i;
    } else {
      r += css[i++];
    }
  }
  return r;
}

// Style text with every url(...) resolved or removed and the constructs that run code or load
// without url() neutralised. remoteRemoved counts the remote loads taken out.
std::string SanitizeCss(std::string_view cssIn, const TSanitizeOptions& options,
                        TSanitizeReport& report, int& remoteRemoved) {
  std::string css = CssUnescaped(cssIn);
  // Neutralise what cannot stay: script expressions, bindings, imports, loads without url().
  static const std::string_view kRefused[] = {
      "expression", "behavior",    "-moz-binding", "@import",
      "image-set",  "javascript:", "vbscript:",    "</style"};
  for (std::string_view word : kRefused) {
    for (size_t p = FindNoCase(css, word); p != std::string::npos; p = FindNoCase(css, word, p)) {
      css.replace(p, word.size(), "x-removed");
      ++report.ReferencesRemoved;
    }
  }
  std::string out;
  size_t pos = 0;
  for (size_t p = FindNoCase(css, "url("); p != std::string::npos;
       p = FindNoCase(css, "url(", pos)) {
    out.append(css, pos, p - pos);
    size_t i = p + 4;
    while (i < css.size() && IsSpace(css[i])) ++i;
    std::string arg;
    size_t end;
    if (i < css.size() && (css[i] == '"' || css[i] == '\'')) {
      char q = css[i];
      size_t close = css.find(q, i + 1);
      if (close == std::string::npos) close = css.size();
      arg = css.substr(i + 1, close - i - 1);
      end = css.find(')', close);
    } else {
      end = css.find(')', i);
      arg = css.substr(i, (end == std::string::npos ? css.size() : end) - i);
    }
    end = end == std::string::npos ? css.size() : end + 1;
    std::string resolved;
    TRefResult res = ResolveReference(arg, options, resolved);
    if (res == TRefResult::Replaced || res == TRefResult::Kept) {
      out += "url(\"" + resolved + "\")";
    } else {
      out += "none";
      ++report.ReferencesRemoved;
      if (res == TRefResult::RemovedRemote) ++remoteRemoved;
    }
    pos = end;
  }
  out.append(css, std::min(pos, css.size()), std::string::npos);
  // What stays is inside a double-quoted attribute or a style element: quotes and angle
  // brackets cannot be allowed to end either.
  std::string safe;
  for (char c : out) {
    if (c == '<') safe += "\\3c ";
    else if (c == '>') safe += "\\3e ";
    else safe += c;
  }
  return safe;
}

struct TAttr {
  std::string Name;   // lower case
  std::string Value;  // raw (references not decoded)
  bool HasValue = false;
};

// Elements dropped with everything up to their end tag (their content is no markup to keep).
bool IsDroppedWithContent(std::string_view tag) {
  return tag == "script" || tag == "iframe" || tag == "frameset" || tag == "noembed" ||
         tag == "noframes" || tag == "template";
}
// Elements whose tags are dropped, their content kept (and scanned).
bool IsDroppedTag(std::string_view tag) {
  return tag == "frame" || tag == "object" || tag == "embed" || tag == "applet" || tag == "param" ||
         tag == "form" || tag == "base" || tag == "meta" || tag == "link" || tag == "portal" ||
         tag == "basefont" || tag == "isindex";
}
// Elements whose content the browser reads as raw text up to the end tag.
bool IsRawText(std::string_view tag) {
  return tag == "style" || tag == "textarea" || tag == "title" || tag == "xmp" ||
         tag == "plaintext";
}

bool IsResourceAttr(std::string_view name) {
  return name == "src" || name == "background" || name == "poster" || name == "lowsrc" ||
         name == "dynsrc" || name == "data" || name == "codebase" || name == "archive" ||
         name == "classid" || name == "profile" || name == "manifest" || name == "icon" ||
         name == "imagesrcset" || name == "srcdoc";
}
bool IsLinkAttr(std::string_view name) {
  return name == "href" || name == "xlink:href" || name == "cite" || name == "longdesc" ||
         name == "usemap";
}
// Attributes dropped whatever their value.
bool IsRefusedAttr(std::string_view name) {
  return name.starts_with("on") || name == "action" || name == "formaction" || name == "ping" ||
         name == "http-equiv" || name == "srcdoc" || name == "dynsrc" || name == "lowsrc" ||
         name == "codebase" || name == "classid" || name == "archive" || name == "manifest" ||
         name == "attributename" || name == "from" || name == "to" || name == "values" ||
         name == "by";
}
// SVG elements that load their href.
bool LoadsHref(std::string_view tag) {
  return tag == "image" || tag == "use" || tag == "feimage" || tag == "script" ||
         tag == "animate" || tag == "set";
}

bool ValidAttrName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!(IsAlpha(c) || IsDigit(c) || c == '-' || c == '_' || c == ':' || c == '.')) return false;
  return true;
}

class TScanner {
public:
  TScanner(std::string_view html, const TSanitizeOptions& options, TSanitizeReport& report)
      : FIn(html), FOptions(options), FReport(report) {}

  std::string Run() {
    FOut.reserve(FIn.size() + 64);
    while (FPos < FIn.size()) {
      size_t lt = FIn.find('<', FPos);
      if (lt == std::string_view::npos) {
        FOut.append(FIn.substr(FPos));
        break;
      }
      FOut.append(FIn.substr(FPos, lt - FPos));
      FPos = lt;
      Markup();
    }
    return std::move(FOut);
  }

private:
  // At a '<': a comment, a declaration, an end tag, a start tag, or a lone '<'.
  void Markup() {
    std::string_view rest = FIn.substr(FPos);
    if (rest.starts_with("<!--")) {
      size_t end = FIn.find("-->", FPos + 4);
      // "<!-->" and "<!--->" end at once, as browsers read them.
      if (rest.starts_with("<!-->")) end = FPos + 2;
      else if (rest.starts_with("<!--->")) end = FPos + 3;
      FPos = end == std::string_view::npos ? FIn.size() : end + 3;
      return;
    }
    if (rest.size() > 1 && (rest[1] == '!' || rest[1] == '?' ||
                            (rest[1] == '/' && (rest.size() < 3 || !IsAlpha(rest[2]))))) {
      // Markup declarations, processing instructions, CDATA and broken end tags: bogus
      // comments up to the next '>'. "</>" alone is nothing.
      size_t end = FIn.find('>', FPos + 1);
      FPos = end == std::string_view::npos ? FIn.size() : end + 1;
      return;
    }
    bool endTag = rest.size() > 1 && rest[1] == '/';
    size_t nameStart = FPos + (endTag ? 2 : 1);
    if (nameStart >= FIn.size() || !IsAlpha(FIn[nameStart])) {
      FOut += "&lt;";
      ++FPos;
      return;
    }
    size_t i = nameStart;
    while (i < FIn.size() && !IsSpace(FIn[i]) && FIn[i] != '/' && FIn[i] != '>') ++i;
    std::string tag = Lower(FIn.substr(nameStart, i - nameStart));
    std::vector<TAttr> attrs;
    bool selfClosing = false;
    bool closed = ReadAttributes(i, attrs, selfClosing);
    if (!closed) {  // an unterminated tag is no tag at all: the rest is dropped
      FPos = FIn.size();
      return;
    }
    if (endTag) {
      if (!IsDroppedTag(tag) && !IsDroppedWithContent(tag) && ValidTagName(tag))
        FOut += "</" + tag + ">";
      return;
    }
    if (IsDroppedWithContent(tag)) {
      ++FReport.ElementsRemoved;
      SkipTo(tag, false);
      return;
    }
    if (IsDroppedTag(tag)) {
      ++FReport.ElementsRemoved;
      return;
    }
    if (!ValidTagName(tag)) {
      FOut += "&lt;";
      FPos = nameStart;
      return;
    }
    WriteTag(tag, attrs, selfClosing);
    if (IsRawText(tag) && !selfClosing) RawText(tag);
  }

  static bool ValidTagName(std::string_view tag) {
    for (char c : tag)
      if (!(IsAlpha(c) || IsDigit(c) || c == '-' || c == '_' || c == ':' || c == '.')) return false;
    return true;
  }

  // Reads attributes from i up to the '>' of the tag; FPos goes past it. False when the text
  // ends before the tag does.
  bool ReadAttributes(size_t i, std::vector<TAttr>& attrs, bool& selfClosing) {
    const size_t n = FIn.size();
    while (true) {
      while (i < n && (IsSpace(FIn[i]) || FIn[i] == '/')) {
        selfClosing = FIn[i] == '/';
        ++i;
      }
      if (i >= n) return false;
      if (FIn[i] == '>') {
        FPos = i + 1;
        return true;
      }
      selfClosing = false;
      size_t nameStart = i;
      ++i;  // a first '=' belongs to the name
      while (i < n && !IsSpace(FIn[i]) && FIn[i] != '/' && FIn[i] != '>' && FIn[i] != '=') ++i;
      TAttr a;
      a.Name = Lower(FIn.substr(nameStart, i - nameStart));
      size_t j = i;
      while (j < n && IsSpace(FIn[j])) ++j;
      if (j < n && FIn[j] == '=') {
        ++j;
        while (j < n && IsSpace(FIn[j])) ++j;
        if (j >= n) return false;
        a.HasValue = true;
        if (FIn[j] == '"' || FIn[j] == '\'') {
          size_t close = FIn.find(FIn[j], j + 1);
          if (close == std::string_view::npos) return false;
          a.Value = std::string(FIn.substr(j + 1, close - j - 1));
          i = close + 1;
        } else {
          size_t k = j;
          while (k < n && !IsSpace(FIn[k]) && FIn[k] != '>') ++k;
          a.Value = std::string(FIn.substr(j, k - j));
          i = k;
        }
      }
      attrs.push_back(std::move(a));
    }
  }

  void WriteTag(const std::string& tag, const std::vector<TAttr>& attrs, bool selfClosing) {
    std::string out = "<" + tag;
    int remote = 0;
    bool loadsHref = LoadsHref(tag);
    std::vector<std::string> seen;
    for (const TAttr& a : attrs) {
      if (!ValidAttrName(a.Name) || std::find(seen.begin(), seen.end(), a.Name) != seen.end())
        continue;  // the browser keeps only the first of equal names
      seen.push_back(a.Name);
      bool isResource = IsResourceAttr(a.Name) || (loadsHref && IsLinkAttr(a.Name));
      if (IsRefusedAttr(a.Name) && !isResource) {
        ++FReport.AttributesRemoved;
        continue;
      }
      std::string value;
      if (a.Name == "style") {
        value = SanitizeCss(DecodeReferences(a.Value), FOptions, FReport, remote);
        out += " style=\"" + Quoted(value) + "\"";
        continue;
      }
      if (a.Name == "srcset" || a.Name == "imagesrcset") {
        value = SrcSet(DecodeReferences(a.Value), remote);
        if (!value.empty()) out += " " + a.Name + "=\"" + HtmlEscape(value) + "\"";
        continue;
      }
      if (isResource) {
        if (IsRefusedAttr(a.Name)) {
          ++FReport.ReferencesRemoved;
          if (IsRemoteKey(UrlKey(DecodeReferences(a.Value)))) ++remote;
          continue;
        }
        std::string resolved;
        TRefResult res = ResolveReference(DecodeReferences(a.Value), FOptions, resolved);
        if (res == TRefResult::Replaced || res == TRefResult::Kept) {
          out += " " + a.Name + "=\"" + HtmlEscape(resolved) + "\"";
        } else {
          ++FReport.ReferencesRemoved;
          if (res == TRefResult::RemovedRemote) ++remote;
        }
        continue;
      }
      if (IsLinkAttr(a.Name)) {
        std::string url = DecodeReferences(a.Value);
        if (!LinkAllowed(url)) {
          ++FReport.AttributesRemoved;
          continue;
        }
        out += " " + a.Name + "=\"" + HtmlEscape(url) + "\"";
        continue;
      }
      if (!a.HasValue) {
        out += " " + a.Name;
        continue;
      }
      out += " " + a.Name + "=\"" + Quoted(a.Value) + "\"";
    }
    if (remote > 0) FReport.RemoteImagesRemoved += tag == "style" ? remote : 1;
    out += selfClosing ? " />" : ">";
    FOut += out;
  }

  // A raw attribute value inside double quotes: the quote needs a reference, and the angle
  // brackets get theirs too, so that no markup ever stands in the page's text, even quoted
  // (the value means the same to the browser).
  static std::string Quoted(std::string_view v) {
    std::string r;
    for (char c : v) {
      if (c == '"') r += "&quot;";
      else if (c == '<') r += "&lt;";
      else if (c == '>') r += "&gt;";
      else r += c;
    }
    return r;
  }

  std::string SrcSet(const std::string& value, int& remote) {
    std::string out;
    size_t i = 0;
    while (i < value.size()) {
      while (i < value.size() && (IsSpace(value[i]) || value[i] == ',')) ++i;
      size_t urlStart = i;
      while (i < value.size() && !IsSpace(value[i])) ++i;
      std::string url = value.substr(urlStart, i - urlStart);
      // A URL ending in commas ends the candidate there.
      bool endsCandidate = false;
      while (!url.empty() && url.back() == ',') {
        url.pop_back();
        endsCandidate = true;
      }
      std::string descriptor;
      if (!endsCandidate) {
        size_t d = i;
        while (i < value.size() && value[i] != ',') ++i;
        descriptor = MimeTrim(value.substr(d, i - d));
      }
      if (url.empty()) continue;
      std::string resolved;
      TRefResult res = ResolveReference(url, FOptions, resolved);
      if ((res == TRefResult::Replaced || res == TRefResult::Kept) &&
          resolved.find(',') == std::string::npos) {
        if (!out.empty()) out += ", ";
        out += resolved;
        if (!descriptor.empty()) out += " " + descriptor;
      } else {
        ++FReport.ReferencesRemoved;
        if (res == TRefResult::RemovedRemote) ++remote;
      }
    }
    return out;
  }

  // Finds "</tag" ending a raw text element; npos when the text ends first.
  size_t FindEndTag(const std::string& tag, size_t from) const {
    std::string needle = "</" + tag;
    for (size_t p = FindNoCase(FIn, needle, from); p != std::string_view::npos;
         p = FindNoCase(FIn, needle, p + 1)) {
      size_t after = p + needle.size();
      if (after >= FIn.size() || IsSpace(FIn[after]) || FIn[after] == '/' || FIn[after] == '>')
        return p;
    }
    return std::string_view::npos;
  }

  // Moves past the end tag of tag (dropping what lies between), or to the end of the text.
  void SkipTo(const std::string& tag, bool) {
    size_t p = FindEndTag(tag, FPos);
    if (p == std::string_view::npos) {
      FPos = FIn.size();
      return;
    }
    size_t gt = FIn.find('>', p);
    FPos = gt == std::string_view::npos ? FIn.size() : gt + 1;
  }

  // The content of a raw text element: a style sheet is sanitised, other text escaped.
  void RawText(const std::string& tag) {
    size_t p = tag == "plaintext" ? std::string_view::npos : FindEndTag(tag, FPos);
    size_t end = p == std::string_view::npos ? FIn.size() : p;
    std::string_view content = FIn.substr(FPos, end - FPos);
    if (tag == "style") {
      int remote = 0;
      FOut += SanitizeCss(content, FOptions, FReport, remote);
      FReport.RemoteImagesRemoved += remote;
    } else {
      for (char c : content) {
        if (c == '<') FOut += "&lt;";
        else if (c == '&') FOut += "&amp;";
        else FOut += c;
      }
    }
    FPos = end;
    if (p != std::string_view::npos) {
      size_t gt = FIn.find('>', p);
      FPos = gt == std::string_view::npos ? FIn.size() : gt + 1;
      FOut += "</" + tag + ">";
    }
  }

  std::string_view FIn;
  const TSanitizeOptions& FOptions;
  TSanitizeReport& FReport;
  std::string FOut;
  size_t FPos = 0;
};

bool IsTextLike(const TMimeMsg& n) { return n.MimeType == mtText || n.MimeType == mtUnspecified; }

// The parts the page may show: the first HTML and the first plain text body outside attached
// messages and attachments.
void FindBodies(const TMimeMsg& node, const TMimeMsg*& html, const TMimeMsg*& plain) {
  if (node.MimeType == mtMessage && node.Parent) return;  // an attached message
  if (node.MimeType == mtMultipart) {
    for (const auto& child : node.Parts) FindBodies(*child, html, plain);
    return;
  }
  bool body =
      IsTextLike(node) && node.Disposition != cdAttachment && node.PartFileName(true).empty();
  if (body) {
    if (node.MimeType == mtText && node.MimeSubType == stHtml) {
      if (!html) html = &node;
    } else if (node.MimeSubType == stPlain || node.MimeSubType == stUnspecified ||
               node.MimeType == mtUnspecified) {
      if (!plain) plain = &node;
    }
  }
  // A root message/rfc822 or other single part with children (uuencoded blocks are
  // attachments, not bodies).
  if (node.MimeType == mtMessage)
    for (const auto& child : node.Parts) FindBodies(*child, html, plain);
}

// A named plain or HTML text without a disposition, which mail readers show as the message's
// text when it has no other (html or plain is set to it).
void FindNamedBody(const TMimeMsg& node, const TMimeMsg*& html, const TMimeMsg*& plain) {
  if (html || plain || (node.MimeType == mtMessage && node.Parent)) return;
  if (node.MimeType == mtText && node.Disposition == cdUnspecified) {
    if (node.MimeSubType == stHtml) html = &node;
    else if (node.MimeSubType == stPlain) plain = &node;
    if (html || plain) return;
  }
  for (const auto& child : node.Parts) FindNamedBody(*child, html, plain);
}

std::string DecodedText(const TMimeMsg& part) {
  try {
    return part.DecodedBody();
  } catch (const std::exception&) {
    return part.BodyText();
  }
}

// A file name fit for a reference inside the page: ASCII letters, digits, '.', '-', '_'.
std::string SafeRefName(const std::string& name) {
  std::string r;
  for (char c : name) r += (IsAlpha(c) || IsDigit(c) || c == '.' || c == '-' || c == '_') ? c : '_';
  while (!r.empty() && r.front() == '.') r.erase(0, 1);
  if (r.size() > 100) r = r.substr(r.size() - 100);
  if (r.empty() || r.front() == '.') r = "image" + r;
  return r;
}

void CollectResourceParts(const TMimeMsg& node, std::vector<const TMimeMsg*>& out) {
  if (node.MimeType != mtMultipart && (!node.ContentID.empty() || !node.ContentLocation.empty()))
    out.push_back(&node);
  for (const auto& child : node.Parts) CollectResourceParts(*child, out);
}

std::string PercentDecoded(std::string_view s) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      r += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      r += s[i];
    }
  }
  return r;
}

std::string WithoutAngles(std::string s) {
  s = MimeTrim(s);
  if (s.size() >= 2 && s.front() == '<' && s.back() == '>') s = s.substr(1, s.size() - 2);
  return s;
}

// The charset an HTML text declares in its first bytes (<meta charset=...> or the content
// type of an http-equiv meta); "" when none.
std::string HtmlMetaCharset(std::string_view html) {
  std::string_view head = html.substr(0, std::min<size_t>(html.size(), 4096));
  for (size_t p = FindNoCase(head, "charset"); p != std::string_view::npos;
       p = FindNoCase(head, "charset", p + 1)) {
    size_t lt = head.rfind('<', p);
    if (lt == std::string_view::npos || !StartsWithNoCase(head.substr(lt), "<meta")) continue;
    size_t i = p + 7;
    while (i < head.size() && IsSpace(head[i])) ++i;
    if (i >= head.size() || head[i] != '=') continue;
    ++i;
    while (i < head.size() && (IsSpace(head[i]) || head[i] == '"' || head[i] == '\'')) ++i;
    size_t start = i;
    while (i < head.size() && (IsAlpha(head[i]) || IsDigit(head[i]) || head[i] == '-' ||
                               head[i] == '_' || head[i] == ':' || head[i] == '.'))
      ++i;
    std::string name = Lower(head.substr(start, i - start));
    // A page's own claim of UTF-16 is read as UTF-8, as browsers do (its bytes are not UTF-16).
    if (name.starts_with("utf-16") || name.starts_with("utf-32")) return "utf-8";
    if (!name.empty()) return name;
  }
  return "";
}

const char kPageHead[] = "\xEF\xBB\xBF<meta charset=\"utf-8\">\r\n";

}  // namespace

std::string DeclaredHtmlCharset(std::string_view html) { return HtmlMetaCharset(html); }

std::string PartTextToUtf8(const TMimeMsg& part, std::string_view bytes, int ansiCodePage) {
  std::string out;
  if (!part.Charset.empty() && CharsetToUtf8(bytes, part.Charset, out)) return out;
  if (part.MimeType == mtText && part.MimeSubType == stHtml) {
    const std::string meta = HtmlMetaCharset(bytes);
    if (!meta.empty() && CharsetToUtf8(bytes, meta, out)) return out;
  }
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return CodePageToUtf8(bytes, ansiCodePage);
}

std::string SanitizeMailHtml(std::string_view html, const TSanitizeOptions& options,
                             TSanitizeReport& report) {
  return TScanner(html, options, report).Run();
}

std::string PlainTextToHtml(std::string_view text) {
  std::string esc;
  esc.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      esc += "<br>\r\n";
    } else if (c == '&') {
      esc += "&amp;";
    } else if (c == '<') {
      esc += "&lt;";
    } else if (c == '>') {
      esc += "&gt;";
    } else {
      esc += c;
    }
  }
  return "<html><font face=\"Courier New\" size=2>" + esc + "</font></html>";
}

std::vector<TViewAttachment> AttachmentParts(const TMimeMsg& root) {
  std::vector<TViewAttachment> out;
  std::function<void(const TMimeMsg&)> walk = [&](const TMimeMsg& n) {
    if (n.MimeType == mtMessage) {
      out.push_back({&n, n.PartFileName(false), true});
      for (const auto& c : n.Parts) walk(*c);
      return;
    }
    if (n.MimeType == mtMultipart) {
      for (const auto& c : n.Parts) walk(*c);
      return;
    }
    for (const auto& c : n.Parts) walk(*c);
    bool body = n.PartFileName(true).empty() && n.Disposition != cdAttachment && IsTextLike(n);
    if (!body) out.push_back({&n, n.PartFileName(false), false});
  };
  walk(root);
  return out;
}

bool LargeAttachmentIcons(int count, int panelHeight) { return count * 37 + 10 < panelHeight; }

std::string PartCaption(const TMimeMsg& part) {
  std::string s = std::string(MimeTypeName(part.MimeType)) + "/" +
                  std::string(MimeSubTypeName(part.MimeSubType));
  if (part.Encoding != ceUnspecified) s += " (" + std::string(EncodingName(part.Encoding)) + ")";
  std::string name = part.PartFileName(true);
  if (!name.empty()) s += " - " + name;
  return s;
}

std::string LocationToPath(const std::string& location) {
  if (location.empty()) return "";
  size_t colon = location.find(':');
  bool hasScheme = colon != std::string::npos && colon >= 2;
  for (size_t i = 0; hasScheme && i < colon; ++i) {
    char c = location[i];
    if (!(IsAlpha(c) || (i > 0 && (IsDigit(c) || c == '+' || c == '-' || c == '.'))))
      hasScheme = false;
  }
  if (!hasScheme) return location;
  if (!StartsWithNoCase(location, "file:")) return "";
  std::string rest = location.substr(5);
  if (rest.starts_with("//")) {
    rest = rest.substr(2);
    size_t slash = rest.find('/');
    std::string host = rest.substr(0, slash);
    if (!host.empty() && Lower(host) != "localhost") return "";
    rest = slash == std::string::npos ? "/" : rest.substr(slash);
  }
  size_t cut = rest.find_first_of("?#");
  if (cut != std::string::npos) rest.resize(cut);
  std::string path = PercentDecoded(rest);
  if (path.empty() || path.find('\0') != std::string::npos) return "";
  return path;
}

std::string CodePageCharsetName(int codePage) {
  if (codePage == 28591) return "iso-8859-1";
  return "windows-" + std::to_string(codePage);
}

TViewHeader ViewHeaderOf(const TMimeMsg& root, int ansiCodePage) {
  std::string fallback = CodePageCharsetName(ansiCodePage);
  auto field = [&](std::string_view name) {
    std::string raw = root.UndecodedFieldValue(name, false);
    std::string out = HeaderTextToUtf8(raw, fallback);
    // Header text the code page cannot hold is still shown, byte for byte.
    if (out.empty() && !raw.empty()) out = CodePageToUtf8(raw, ansiCodePage);
    return out;
  };
  TViewHeader h;
  h.From = field("From");
  h.To = field("To");
  h.Cc = field("Cc");
  // A subject or date that came twice is shown as its first.
  auto first = [&](std::string_view name) {
    std::string raw = root.FirstFieldValue(name, false, false);
    std::string out = HeaderTextToUtf8(raw, fallback);
    if (out.empty() && !raw.empty()) out = CodePageToUtf8(raw, ansiCodePage);
    return out;
  };
  h.Subject = first("Subject");
  h.Date = first("Date");
  return h;
}

TViewPage WriteViewPage(const TMimeMsg& root, const std::string& folder, int ansiCodePage) {
  TViewPage page;
  std::string dir = folder;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  page.File = dir + "/message.html";

  const TMimeMsg* html = nullptr;
  const TMimeMsg* plain = nullptr;
  FindBodies(root, html, plain);
  if (!html && !plain) FindNamedBody(root, html, plain);

  std::string body;
  if (html) {
    page.FromHtml = true;
    std::string raw = DecodedText(*html);
    // Without a charset in the part's header the page's own declaration is the next best.
    std::string text = PartTextToUtf8(*html, raw, ansiCodePage);

    std::vector<const TMimeMsg*> resources;
    CollectResourceParts(root, resources);
    std::map<const TMimeMsg*, std::string> written;  // part -> file name in the folder
    std::vector<std::string> taken = {"message.html"};
    TSanitizeOptions options;
    options.ResolveResource = [&](std::string_view url) -> std::string {
      const TMimeMsg* found = nullptr;
      std::string trimmed = MimeTrim(url);
      if (StartsWithNoCase(trimmed, "cid:")) {
        std::string id = PercentDecoded(trimmed.substr(4));
        for (const TMimeMsg* p : resources)
          if (!p->ContentID.empty() && WithoutAngles(p->ContentID) == id) {
            found = p;
            break;
          }
      } else if (!trimmed.empty()) {
        for (const TMimeMsg* p : resources) {
          std::string loc = MimeTrim(p->ContentLocation);
          bool simple = !loc.empty() && loc.find_first_of(" \t\r\n\"'<>") == std::string::npos;
          if (simple && loc == trimmed) {
            found = p;
            break;
          }
        }
      }
      if (!found || found == html) return "";
      if (auto it = written.find(found); it != written.end()) return it->second;
      std::string base = SafeRefName(found->PartFileName(false));
      std::string name = base;
      for (int n = 1; std::find(taken.begin(), taken.end(), Lower(name)) != taken.end(); ++n) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "_%03d", n);
        size_t dot = base.rfind('.');
        name = dot == std::string::npos ? base + suffix
                                        : base.substr(0, dot) + suffix + base.substr(dot);
      }
      std::string bytes;
      try {
        bytes = found->DecodedBody();
      } catch (const std::exception&) {
        return "";
      }
      std::string path = dir + "/" + name;
      int rc = WriteNewFile(path, bytes);
      if (rc == EEXIST) rc = ReplaceFileContents(path, bytes);
      if (rc != 0) return "";
      taken.push_back(Lower(name));
      written[found] = name;
      page.ExtractedFiles.push_back(path);
      return name;
    };
    TSanitizeReport report;
    body = SanitizeMailHtml(text, options, report);
    page.RemoteImagesRemoved = report.RemoteImagesRemoved;
  } else if (plain) {
    body = PlainTextToHtml(PartTextToUtf8(*plain, DecodedText(*plain), ansiCodePage));
  } else {
    body = PlainTextToHtml("");
  }

  std::string content = kPageHead + body;
  int rc = ReplaceFileContents(page.File, content);
  if (rc != 0) throw Exception("Cannot write " + page.File + ": " + std::string(std::strerror(rc)));
  return page;
}

}  // namespace corvana
