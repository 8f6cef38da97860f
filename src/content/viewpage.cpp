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

// Bytes outside A-Z pass unchanged, so UTF-8 sequences survive and lengths and offsets stay those
// of the input.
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
  // The cast matters where char is signed: bytes from 0x80 up would be negative and be dropped
  // with the blanks. "Java\nScript:" comes out as "javascript:".
  for (char c : url)
    if (static_cast<unsigned char>(c) > ' ') r += LowerAscii(c);
  return r;
}

// Expects the output of UrlKey. Browsers read a backslash as a slash here, hence the four pairs
// that all mean "//host". The answer affects only the count of remote loads, not whether a
// reference is kept.
bool IsRemoteKey(std::string_view key) {
  return key.starts_with("http:") || key.starts_with("https:") || key.starts_with("ftp:") ||
         key.starts_with("//") || key.starts_with("\\\\") || key.starts_with("/\\") ||
         key.starts_with("\\/");
}

// A link (href) the view may keep: no script, no local file, no data other than images.
bool LinkAllowed(std::string_view url) {
  // The tests run on the key and not on the text, so blanks or capitals inside the scheme do not
  // hide it. Relative links and schemes not listed pass.
  std::string key = UrlKey(url);
  if (key.starts_with("javascript:") || key.starts_with("vbscript:") || key.starts_with("file:") ||
      key.starts_with("livescript:") || key.starts_with("mocha:"))
    return false;
  if (key.starts_with("data:") && !key.starts_with("data:image/")) return false;
  return true;
}

// Replaced means the result holds the resolver's name, Kept that it holds the trimmed reference
// itself. The two removed values leave it empty and differ only in how they are counted.
enum class TRefResult { Kept, Replaced, RemovedRemote, Removed };

// A resource reference: the resolved file, a kept data:image, or nothing.
TRefResult ResolveReference(std::string_view url, const TSanitizeOptions& options,
                            std::string& result) {
  // The resolver is asked before the scheme is looked at, so even an http reference is answered
  // from the message when a part carries that location. Without a resolver only data:image
  // references survive.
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
    // The backslash is consumed first; one at the very end of the text has nothing to escape and
    // is dropped.
    ++i;
    if (i >= css.size()) break;
    if (HexValue(css[i]) >= 0) {
      uint32_t cp = 0;
      int n = 0;
      // An escape takes at most six hex digits, which also keeps cp far from overflow. For "\75
      // rl(" it reads 0x75, 'u'.
      while (i < css.size() && n < 6 && HexValue(css[i]) >= 0) {
        cp = cp * 16 + static_cast<uint32_t>(HexValue(css[i++]));
        ++n;
      }
      // One blank after the digits belongs to the escape. Were it left in, "\75 rl(" would become
      // "u rl(" and the search for "url(" would miss it.
      if (i < css.size() && IsSpace(css[i])) ++i;
      if (cp == 0 || cp >= 0x110000 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
      AppendUtf8(r, static_cast<char32_t>(cp));
    } else if (css[i] == '\n' || css[i] == '\r' || css[i] == '\f') {
      // A backslash before a line end is a continuation, so both disappear and the word goes on.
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
    const std::string fragment = MimeTrim(arg);
    if (fragment.size() > 1 && fragment[0] == '#' &&
        std::all_of(fragment.begin() + 1, fragment.end(),
                    [](char c) { return IsAlpha(c) || IsDigit(c) || c == '-' || c == '_'; })) {
      // A reference inside the page (an SVG gradient or filter): it loads nothing.
      out += "url(\"" + fragment + "\")";
    } else if (res == TRefResult::Replaced || res == TRefResult::Kept) {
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
  // brackets cannot be allowed to end either. The escapes were all resolved above, so a
  // backslash left is a character of its own: written as an escape, it cannot start a new one
  // ("\5c 75rl(" read once more would be "url(").
  std::string safe;
  for (char c : out) {
    if (c == '<') safe += "\\3c ";
    else if (c == '>') safe += "\\3e ";
    else if (c == '\\') safe += "\\5c ";
    else safe += c;
  }
  return safe;
}

struct TAttr {
  std::string Name;   // lower case
  std::string Value;  // raw (references not decoded)
  // Tells a bare attribute such as "checked" from one with an empty value; WriteTag writes them
  // back differently.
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
// An attribute whose value holds a CSS url() (after its references and CSS escapes are
// resolved), as SVG's presentation attributes take them.
bool TakesCssUrl(std::string_view name, std::string_view rawValue) {
  static const std::string_view kNames[] = {"fill",       "stroke",    "filter", "mask",
                                            "clip-path",  "cursor",    "marker", "marker-start",
                                            "marker-mid", "marker-end"};
  if (std::find(std::begin(kNames), std::end(kNames), name) == std::end(kNames)) return false;
  return FindNoCase(CssUnescaped(DecodeReferences(rawValue)), "url(") != std::string::npos;
}

// SVG elements that load their href.
bool LoadsHref(std::string_view tag) {
  return tag == "image" || tag == "use" || tag == "feimage" || tag == "script" ||
         tag == "animate" || tag == "set";
}

// WriteTag copies attribute names without escaping, so a name holding a quote, '<' or '=' has to
// be turned away here.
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
      // Text between tags is already HTML, so it is copied with its references as they stand.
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
      // Here end is where "-->" starts: in "<!-->" that is offset 2, and 2 + 3 skips all five
      // characters. Nothing of the comment is written, and an unclosed one takes the rest of the
      // text with it.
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
      // A '<' that starts no tag, as in "a < b", is escaped, and scanning goes on with the very
      // next character.
      FOut += "&lt;";
      ++FPos;
      return;
    }
    size_t i = nameStart;
    while (i < FIn.size() && !IsSpace(FIn[i]) && FIn[i] != '/' && FIn[i] != '>') ++i;
    std::string tag = Lower(FIn.substr(nameStart, i - nameStart));
    std::vector<TAttr> attrs;
    bool selfClosing = false;
    // Attributes are read for end tags as well, so that a '>' inside a quoted value does not end
    // the tag early; they are then left out of the output. On success FPos is already behind the
    // '>'.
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
    // The content goes even when the start tag was written as self-closing, since browsers ignore
    // the slash on such elements.
    if (IsDroppedWithContent(tag)) {
      ++FReport.ElementsRemoved;
      SkipTo(tag, false);
      return;
    }
    // Only the tag is skipped. FPos stands behind it, so Run scans the content as usual.
    if (IsDroppedTag(tag)) {
      ++FReport.ElementsRemoved;
      return;
    }
    if (!ValidTagName(tag)) {
      FOut += "&lt;";
      // ReadAttributes has moved FPos behind the tag, so it is set back to the name and the text
      // is scanned again. In "<a<script>" the name read is "a<script": the output gets "&lt;a" and
      // the script element is then met as a tag of its own.
      FPos = nameStart;
      return;
    }
    WriteTag(tag, attrs, selfClosing);
    if (IsRawText(tag) && !selfClosing) RawText(tag);
  }

  // An empty name would pass; Markup has already made sure that the name starts with a letter.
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
        // Only a '/' directly before the '>' leaves this true: a blank or another attribute after
        // it resets the flag.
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
      // Looks past blanks for an '=' without moving i. If there is none, the blanks are left to
      // the separator loop and the attribute has no value.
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
          // An unquoted value ends at a blank or '>' only, so the slash in <a href=x/> belongs to
          // the value "x/" and does not close the tag.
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
    // A picture whose only source was taken out is left out whole (no empty frame, no alt text).
    bool sourceRemoved = false, sourceKept = false;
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
      // The value is written with its references made anew ('&' as "&amp;"): the browser
      // decodes it once, to exactly what was checked ("&amp;#117;rl(" stays no "url(").
      if (a.Name == "style") {
        value = SanitizeCss(DecodeReferences(a.Value), FOptions, FReport, remote);
        out += " style=\"" + HtmlEscape(value) + "\"";
        continue;
      }
      if (a.HasValue && TakesCssUrl(a.Name, a.Value)) {
        // SVG presentation attributes (fill, filter, mask, clip-path, cursor, marker-*...)
        // load what their url() names: resolved or removed as in a style.
        value = SanitizeCss(DecodeReferences(a.Value), FOptions, FReport, remote);
        out += " " + a.Name + "=\"" + HtmlEscape(value) + "\"";
        continue;
      }
      if (a.Name == "srcset" || a.Name == "imagesrcset") {
        value = SrcSet(DecodeReferences(a.Value), remote);
        if (!value.empty()) out += " " + a.Name + "=\"" + HtmlEscape(value) + "\"";
        (value.empty() ? sourceRemoved : sourceKept) = true;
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
          if (a.Name == "src") sourceKept = true;
        } else {
          ++FReport.ReferencesRemoved;
          if (res == TRefResult::RemovedRemote) ++remote;
          if (a.Name == "src") sourceRemoved = true;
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
    if (tag == "img" && sourceRemoved && !sourceKept) {
      ++FReport.ElementsRemoved;
      return;
    }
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

  // Rebuilds the list from its surviving candidates. In "a.png 1x, b.png 2x" the first URL is
  // "a.png" and its descriptor "1x". A URL runs to the next blank, so a comma inside it does not
  // split it.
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
      // Reached only when nothing but blanks and commas was left, so the loop ends here.
      if (url.empty()) continue;
      std::string resolved;
      TRefResult res = ResolveReference(url, FOptions, resolved);
      // A comma in the result could be taken for the separator between candidates, so such a
      // result is refused. That includes data:image references, whose data follows a comma.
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
      // The name must end here, or "</styles>" would be taken for the end of a style element. The
      // end of the text counts as an end too.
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
    // The end tag may carry blanks or attributes, so the '>' is searched for and not assumed to
    // follow the name.
    size_t gt = FIn.find('>', p);
    FPos = gt == std::string_view::npos ? FIn.size() : gt + 1;
  }

  // The content of a raw text element: a style sheet is sanitised, other text escaped.
  void RawText(const std::string& tag) {
    // Nothing ends a plaintext element: an end tag in it is text to the browser, so everything up
    // to the end of the input is its content.
    size_t p = tag == "plaintext" ? std::string_view::npos : FindEndTag(tag, FPos);
    size_t end = p == std::string_view::npos ? FIn.size() : p;
    std::string_view content = FIn.substr(FPos, end - FPos);
    if (tag == "style") {
      int remote = 0;
      // The content is passed without decoding references, because browsers do not decode them
      // inside a style element.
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
    // A body that cannot be decoded is shown through BodyText instead of failing the whole page.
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
  // A part that has neither identifier cannot be referred to. Children are visited in document
  // order, and the resolver takes the first match.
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

// Bodies are converted to UTF-8 whatever the message declared, and the scanner drops the message's
// own meta tags, so this is the declaration that counts.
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

// Counts are added to report and not reset, so pass a fresh one to get the figures of a single
// text.
std::string SanitizeMailHtml(std::string_view html, const TSanitizeOptions& options,
                             TSanitizeReport& report) {
  return TScanner(html, options, report).Run();
}

std::string PlainTextToHtml(std::string_view text) {
  return "<html>" + PlainTextBodyHtml(text, false, false) + "</html>";
}

// The entries point into root, so the result is valid only as long as root lives.
std::vector<TViewAttachment> AttachmentParts(const TMimeMsg& root) {
  std::vector<TViewAttachment> out;
  // A std::function, because the lambda has to call itself.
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
    // A single part may have children too, such as uuencoded blocks; they are listed before the
    // part itself.
    for (const auto& c : n.Parts) walk(*c);
    bool body = n.PartFileName(true).empty() && n.Disposition != cdAttachment && IsTextLike(n);
    if (!body) out.push_back({&n, n.PartFileName(false), false});
  };
  walk(root);
  return out;
}

// With 5 attachments the sum is 195, so the panel has to be at least 196 high.
bool LargeAttachmentIcons(int count, int panelHeight) { return count * 37 + 10 < panelHeight; }

// Gives "type/subtype (encoding) - name"; the encoding is left out when unspecified and the name
// when empty.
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
  // A scheme needs two characters or more, so "C:\mail" counts as a path on drive C.
  bool hasScheme = colon != std::string::npos && colon >= 2;
  for (size_t i = 0; hasScheme && i < colon; ++i) {
    char c = location[i];
    if (!(IsAlpha(c) || (i > 0 && (IsDigit(c) || c == '+' || c == '-' || c == '.'))))
      hasScheme = false;
  }
  // A plain path is returned as it is, without percent decoding, since a '%' in it is part of the
  // name.
  if (!hasScheme) return location;
  if (!StartsWithNoCase(location, "file:")) return "";
  std::string rest = location.substr(5);
  if (rest.starts_with("//")) {
    rest = rest.substr(2);
    size_t slash = rest.find('/');
    std::string host = rest.substr(0, slash);
    // Only an empty host or "localhost" means this machine; a file on another host has no local
    // path.
    if (!host.empty() && Lower(host) != "localhost") return "";
    rest = slash == std::string::npos ? "/" : rest.substr(slash);
  }
  size_t cut = rest.find_first_of("?#");
  if (cut != std::string::npos) rest.resize(cut);
  std::string path = PercentDecoded(rest);
  // A decoded NUL would end the path early in the system calls, which would then open a different
  // file.
  if (path.empty() || path.find('\0') != std::string::npos) return "";
  return path;
}

// Code page 1252 gives "windows-1252"; Latin-1 has a number of its own but no charset name of that
// pattern.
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

namespace {

// Writes the message's own pictures beside a page: each part once, under a safe name of the
// folder (with the caller's prefix), never over another file of this rendering.
class TResourceWriter {
public:
  TResourceWriter(const TMimeMsg& root, std::string dir, std::string prefix,
                  std::vector<std::string>& extracted)
      : FDir(std::move(dir)), FPrefix(std::move(prefix)), FExtracted(extracted) {
    CollectResourceParts(root, FResources);
  }

  // The part a reference of an HTML part names (cid: or a simple Content-Location).
  const TMimeMsg* Find(std::string_view url) const {
    std::string trimmed = MimeTrim(url);
    if (StartsWithNoCase(trimmed, "cid:")) {
      std::string id = PercentDecoded(trimmed.substr(4));
      for (const TMimeMsg* p : FResources)
        if (!p->ContentID.empty() && WithoutAngles(p->ContentID) == id) return p;
    } else if (!trimmed.empty()) {
      for (const TMimeMsg* p : FResources) {
        std::string loc = MimeTrim(p->ContentLocation);
        bool simple = !loc.empty() && loc.find_first_of(" \t\r\n\"'<>") == std::string::npos;
        if (simple && loc == trimmed) return p;
      }
    }
    return nullptr;
  }

  // The file name of the part in the folder, written on first use; "" when it cannot be.
  std::string Write(const TMimeMsg& part) {
    if (auto it = FWritten.find(&part); it != FWritten.end()) return it->second;
    std::string base = SafeRefName(FPrefix + part.PartFileName(false));
    std::string name = base;
    for (int n = 1; std::find(FTaken.begin(), FTaken.end(), Lower(name)) != FTaken.end(); ++n) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, "_%03d", n);
      size_t dot = base.rfind('.');
      name = dot == std::string::npos ? base + suffix
                                      : base.substr(0, dot) + suffix + base.substr(dot);
    }
    std::string bytes;
    try {
      bytes = part.DecodedBody();
    } catch (const std::exception&) {
      return "";
    }
    std::string path = FDir + "/" + name;
    int rc = WriteNewFile(path, bytes);
    if (rc == EEXIST) rc = ReplaceFileContents(path, bytes);
    if (rc != 0) return "";
    FTaken.push_back(Lower(name));
    FWritten[&part] = name;
    FExtracted.push_back(path);
    return name;
  }

  void Take(const std::string& name) { FTaken.push_back(Lower(name)); }

private:
  std::string FDir, FPrefix;
  std::vector<std::string>& FExtracted;
  std::vector<const TMimeMsg*> FResources;
  std::map<const TMimeMsg*, std::string> FWritten;
  std::vector<std::string> FTaken;
};

// An HTML text made to stand inside another page's body: its document tags (doctype, html,
// head, body) go, and its title with them; what they held stays.
std::string WithoutDocumentTags(std::string html) {
  for (size_t p; (p = FindNoCase(html, "<title")) != std::string::npos;) {
    size_t end = FindNoCase(html, "</title", p);
    size_t gt = html.find('>', end == std::string::npos ? p : end);
    html.erase(p, gt == std::string::npos ? std::string::npos : gt + 1 - p);
  }
  for (std::string_view name : {"!doctype", "html", "head", "body"}) {
    for (const std::string& open : {"<" + std::string(name), "</" + std::string(name)}) {
      size_t from = 0;
      for (size_t pos; (pos = FindNoCase(html, open, from)) != std::string::npos;) {
        const size_t after = pos + open.size();
        const char next = after < html.size() ? html[after] : '>';
        if (next == '>' || IsSpace(next) || next == '/') {
          const size_t gt = html.find('>', pos);
          html.erase(pos, gt == std::string::npos ? std::string::npos : gt - pos + 1);
          from = pos;
        } else {
          from = after;
        }
      }
    }
  }
  return html;
}

bool IsHtmlPart(const TMimeMsg& n) { return n.MimeType == mtText && n.MimeSubType == stHtml; }
bool IsPlainPart(const TMimeMsg& n) {
  return (n.MimeType == mtText && (n.MimeSubType == stPlain || n.MimeSubType == stUnspecified)) ||
         n.MimeType == mtUnspecified;
}

// Whether a subtree holds an HTML text (the richer alternative).
bool HoldsHtml(const TMimeMsg& n) {
  if (IsHtmlPart(n)) return true;
  if (n.MimeType == mtMessage) return false;
  for (const auto& c : n.Parts)
    if (HoldsHtml(*c)) return true;
  return false;
}

// Unnamed inline text (the message's own text) anywhere outside attached messages.
bool HasOwnText(const TMimeMsg& n) {
  if (n.MimeType == mtMessage && n.Parent) return false;
  if ((IsHtmlPart(n) || IsPlainPart(n)) && n.MimeType != mtMultipart &&
      n.Disposition != cdAttachment && n.PartFileName(true).empty() && n.Parts.size() == 0)
    return true;
  for (const auto& c : n.Parts)
    if (HasOwnText(*c)) return true;
  return false;
}

std::string Utf8Escaped(std::string_view s) {
  std::string r;
  r.reserve(s.size() + s.size() / 16);
  for (char c : s) {
    if (c == '&') r += "&amp;";
    else if (c == '<') r += "&lt;";
    else if (c == '>') r += "&gt;";
    else if (c == '"') r += "&quot;";
    else r += c;
  }
  return r;
}

bool IsUrlChar(char c) {
  return static_cast<unsigned char>(c) > ' ' && c != '<' && c != '>' && c != '"' && c != '\'' &&
         c != '`' && static_cast<unsigned char>(c) < 0x7F;
}
bool IsAddressChar(char c) {
  return IsAlpha(c) || IsDigit(c) || c == '.' || c == '_' || c == '-' || c == '+' || c == '%';
}

// A line of plain text as HTML: escaped, with web addresses and mail addresses as links.
std::string LinkedLine(std::string_view line) {
  std::string out;
  size_t i = 0;
  while (i < line.size()) {
    size_t len = 0;
    std::string href;
    const std::string_view rest = line.substr(i);
    const bool wordStart = i == 0 || !(IsAlpha(line[i - 1]) || IsDigit(line[i - 1]));
    if (wordStart && (StartsWithNoCase(rest, "http://") || StartsWithNoCase(rest, "https://") ||
                      StartsWithNoCase(rest, "ftp://") || StartsWithNoCase(rest, "www."))) {
      while (len < rest.size() && IsUrlChar(rest[len])) ++len;
      // Closing marks of the sentence are no part of the address.
      while (len > 0 && std::strchr(".,;:!?)]}", rest[len - 1])) {
        if (rest[len - 1] == ')' && rest.substr(0, len).find('(') != std::string_view::npos) break;
        --len;
      }
      const size_t minimum = StartsWithNoCase(rest, "www.") ? 5 : rest.find("//") + 3;
      if (len < minimum) len = 0;
      else
        href = (StartsWithNoCase(rest, "www.") ? "http://" : "") + std::string(rest.substr(0, len));
    }
    if (len == 0 && IsAddressChar(line[i]) && (i == 0 || !IsAddressChar(line[i - 1]))) {
      size_t at = i;
      while (at < line.size() && IsAddressChar(line[at])) ++at;
      if (at < line.size() && line[at] == '@' && at > i) {
        size_t e = at + 1;
        while (e < line.size() &&
               (IsAlpha(line[e]) || IsDigit(line[e]) || line[e] == '.' || line[e] == '-'))
          ++e;
        while (e > at + 1 && line[e - 1] == '.') --e;
        const std::string_view domain = line.substr(at + 1, e - at - 1);
        if (domain.find('.') != std::string_view::npos && domain.front() != '.' &&
            domain.find("..") == std::string_view::npos) {
          len = e - i;
          href = "mailto:" + std::string(line.substr(i, len));
        }
      }
    }
    if (len > 0) {
      out += "<a href=\"" + Utf8Escaped(href) + "\">" + Utf8Escaped(line.substr(i, len)) + "</a>";
      i += len;
    } else {
      const char c = line[i++];
      if (c == '&') out += "&amp;";
      else if (c == '<') out += "&lt;";
      else if (c == '>') out += "&gt;";
      else out += c;
    }
  }
  return out;
}

struct TTextLine {
  int Depth = 0;     // quote level ('>' marks)
  std::string Text;  // without its quote marks
};

// The lines of a plain text with their quote levels; flowed text (RFC 3676) unwrapped: a line
// ending in a space continues on the next of the same level, space-stuffing removed, with
// DelSp the trailing space of a flowed line removed; the signature separator "-- " is never
// flowed.
std::vector<TTextLine> TextLines(std::string_view text, bool flowed, bool delsp) {
  std::vector<TTextLine> lines;
  bool continues = false;
  size_t i = 0;
  while (i <= text.size()) {
    size_t end = text.find_first_of("\r\n", i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(i, end - i);
    size_t next = end;
    if (next < text.size() && text[next] == '\r') ++next;
    if (next < text.size() && text[next] == '\n' && (next == end || text[next - 1] == '\r')) ++next;
    else if (next == end && next < text.size()) ++next;
    const bool last = end >= text.size();
    TTextLine line;
    size_t k = 0;
    if (flowed) {
      while (k < raw.size() && raw[k] == '>') ++k;
      line.Depth = int(k);
      if (k < raw.size() && raw[k] == ' ') ++k;  // space-stuffing
    } else {
      // Quote marks as mail programs write them: ">", "> >", ">>".
      size_t j = 0;
      int depth = 0;
      while (true) {
        size_t m = j;
        while (m < raw.size() && raw[m] == ' ' && m - j < 1) ++m;
        if (m < raw.size() && raw[m] == '>') {
          ++depth;
          j = m + 1;
        } else {
          break;
        }
      }
      line.Depth = depth;
      k = j;
      if (depth > 0 && k < raw.size() && raw[k] == ' ') ++k;
    }
    std::string body(raw.substr(k));
    const bool signature = body == "-- ";
    const bool isFlowed = flowed && !signature && !body.empty() && body.back() == ' ';
    if (isFlowed && delsp) body.pop_back();
    if (continues && !lines.empty() && lines.back().Depth == line.Depth) {
      lines.back().Text += body;
    } else {
      line.Text = std::move(body);
      lines.push_back(std::move(line));
    }
    continues = isFlowed;
    if (last) break;
    i = next;
  }
  while (!lines.empty() && lines.back().Text.empty() && lines.back().Depth == 0) lines.pop_back();
  return lines;
}

constexpr const char* kTextStyle =
    "white-space: pre-wrap; font-family: monospace; font-size: 10pt; margin: 0";
constexpr const char* kQuoteStyle =
    "margin: 0 0 0 2px; padding: 0 0 0 8px; border-left: 2px solid #729fcf; color: #204a87";

}  // namespace

std::string PlainTextBodyHtml(std::string_view text, bool flowed, bool delsp) {
  std::string out = std::string("<div style=\"") + kTextStyle + "\">";
  int depth = 0;
  bool first = true;
  for (const TTextLine& line : TextLines(text, flowed, delsp)) {
    if (line.Depth != depth) {
      // The line break belongs to the level it ends.
      for (; depth > line.Depth; --depth) out += "</blockquote>";
      for (; depth < line.Depth; ++depth)
        out += std::string("<blockquote style=\"") + kQuoteStyle + "\">";
      first = true;
    }
    if (!first) out += "\n";
    first = false;
    out += LinkedLine(line.Text);
  }
  for (; depth > 0; --depth) out += "</blockquote>";
  out += "</div>";
  return out;
}

namespace {

// The parts of a message in the order a reader shows them.
class TRenderer {
public:
  TRenderer(const TMimeMsg& root, const std::string& dir, const TRenderOptions& options,
            TRenderedText& result)
      : FRoot(root),
        FOptions(options),
        FResult(result),
        FResources(root, dir, options.NamePrefix, result.ExtractedFiles) {
    for (const std::string& name : options.TakenNames) FResources.Take(name);
    FNamedTextIsBody = !HasOwnText(root);
  }

  void Run() { Node(FRoot); }

private:
  void Node(const TMimeMsg& n) {
    if (n.MimeType == mtMultipart) {
      if (n.MimeSubType == stAlternative && Chooses(n)) {
        // The alternative holding the chosen text.
        const TMimeMsg* chosen = nullptr;
        for (const auto& c : n.Parts)
          if (HoldsChosen(*c)) chosen = c.get();
        if (chosen) Node(*chosen);
        return;
      }
      if (n.MimeSubType == stAlternative) {
        // The richest alternative: the last that holds HTML, else the last plain text.
        const TMimeMsg* best = nullptr;
        for (const auto& c : n.Parts)
          if (HoldsHtml(*c)) best = c.get();
        if (!best)
          for (const auto& c : n.Parts)
            if (IsPlainPart(*c) || c->MimeType == mtMultipart) best = c.get();
        if (best) Node(*best);
        return;
      }
      if (n.MimeSubType == stRelated) {
        // The root shows; the other parts are what it refers to.
        if (n.Parts.size() > 0) Node(*n.Parts.begin()->get());
        return;
      }
      for (const auto& c : n.Parts) Node(*c);
      return;
    }
    if (n.MimeType == mtMessage && n.Parent) {
      // A forwarded message shown inline: its header block, then its text.
      if (n.Disposition == cdAttachment || n.Parts.size() == 0) return;
      const TMimeMsg& inner = *n.Parts.begin()->get();
      const TViewHeader h = ViewHeaderOf(inner, FOptions.AnsiCodePage);
      std::string block =
          "<div style=\"margin: 12px 0 4px 0; padding: 6px 8px; background: #eeeeec; "
          "border: 1px solid #d3d7cf; font-family: sans-serif; font-size: 9pt\">";
      auto row = [&](const char* label, const std::string& value) {
        if (!value.empty())
          block += std::string("<b>") + label + "</b> " + Utf8Escaped(value) + "<br>";
      };
      row("Subject:", h.Subject);
      row("From:", h.From);
      row("To:", h.To);
      row("Cc:", h.Cc);
      row("Date:", h.Date);
      block += "</div>";
      Piece(block);
      Node(inner);
      return;
    }
    if (n.MimeType == mtMessage) {
      for (const auto& c : n.Parts) Node(*c);
      return;
    }
    if (IsTextLike(n) && Chooses(n)) {
      if (FOptions.ShowsText(n)) Text(n);
      // Uuencoded blocks of an unspecified part are pictures and files of their own.
      for (const auto& c : n.Parts) Node(*c);
      return;
    }
    if (n.Disposition == cdAttachment) return;
    const bool named = !n.PartFileName(true).empty();
    if (IsHtmlPart(n) || (IsPlainPart(n) && n.Parts.size() == 0)) {
      // Named text shown inline is shown; without a disposition it is the message's text only
      // when the message has no other.
      if (named && n.Disposition != cdInline && !FNamedTextIsBody) return;
      Text(n);
      return;
    }
    if (n.MimeType == mtImage && n.Parts.size() == 0) {
      // An inline picture in its place.
      const std::string file = Picture(n);
      if (!file.empty())
        Piece("<div style=\"margin: 6px 0\"><img src=\"" + Utf8Escaped(file) +
              "\" style=\"max-width: 100%\"></div>");
      return;
    }
    // Uuencoded blocks and other parts with children: their text parts in order.
    for (const auto& c : n.Parts) Node(*c);
  }

  void Text(const TMimeMsg& n) {
    const std::string text = PartTextToUtf8(n, DecodedText(n), FOptions.AnsiCodePage);
    if (IsHtmlPart(n)) {
      FResult.FromHtml = true;
      TSanitizeOptions options;
      options.ResolveResource = [&](std::string_view url) -> std::string {
        const TMimeMsg* found = FResources.Find(url);
        if (!found || found == &n) return "";
        return Picture(*found);
      };
      TSanitizeReport report;
      std::string html = WithoutDocumentTags(SanitizeMailHtml(text, options, report));
      FResult.RemoteImagesRemoved += report.RemoteImagesRemoved;
      Piece("<div>" + html + "</div>");
      return;
    }
    const std::vector<std::string> lines = MimeSplitLines(n.FieldValue("Content-Type", true));
    const bool flowed = Lower(MimeLineValue(lines, "format")) == "flowed";
    const bool delsp = Lower(MimeLineValue(lines, "delsp")) == "yes";
    Piece(PlainTextBodyHtml(text, flowed, delsp));
  }

  // Whether the caller chooses the text shown at this node (outside forwarded messages).
  bool Chooses(const TMimeMsg& n) const {
    return FOptions.ShowsText && !n.InAttachedMessage() && !(n.MimeType == mtMessage && n.Parent);
  }

  bool HoldsChosen(const TMimeMsg& n) const {
    if (n.MimeType == mtMessage && n.Parent) return false;
    if (IsTextLike(n) && FOptions.ShowsText(n)) return true;
    for (const auto& c : n.Parts)
      if (HoldsChosen(*c)) return true;
    return false;
  }

  std::string Picture(const TMimeMsg& part) {
    if (FOptions.PictureFile) return FOptions.PictureFile(part);
    return FResources.Write(part);
  }

  void Piece(const std::string& html) {
    if (FPieces++ > 0 && !html.empty()) FResult.Html += "\r\n";
    FResult.Html += html;
  }

  const TMimeMsg& FRoot;
  const TRenderOptions& FOptions;
  TRenderedText& FResult;
  TResourceWriter FResources;
  bool FNamedTextIsBody = false;
  int FPieces = 0;
};

}  // namespace

TRenderedText RenderMessageText(const TMimeMsg& root, const std::string& folder,
                                const TRenderOptions& options) {
  TRenderedText result;
  std::string dir = folder;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  TRenderer(root, dir, options, result).Run();
  return result;
}

TViewPage WriteViewPage(const TMimeMsg& root, const std::string& folder, int ansiCodePage) {
  TViewPage page;
  std::string dir = folder;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  page.File = dir + "/message.html";
  TRenderOptions options;
  options.AnsiCodePage = ansiCodePage;
  options.TakenNames = {"message.html"};
  TRenderedText text = RenderMessageText(root, dir, options);
  page.RemoteImagesRemoved = text.RemoteImagesRemoved;
  page.ExtractedFiles = std::move(text.ExtractedFiles);
  page.FromHtml = text.FromHtml;
  std::string content = kPageHead + std::string("<html><body>") + text.Html + "</body></html>\r\n";
  int rc = ReplaceFileContents(page.File, content);
  if (rc != 0) throw Exception("Cannot write " + page.File + ": " + std::string(std::strerror(rc)));
  return page;
}

}  // namespace corvana
