/*
 * Decides whether a message record passes the search fields. The constructor of TMessageFilter
 * splits and folds the typed terms once; Accept then checks the dates and runs the remaining
 * conditions against each record, whose texts are decoded and folded the same way, so that plain
 * byte comparison ignores case. Sender and recipient terms are also tried on the contact that owns
 * the address, looked up in a TContactSnapshot copied from the address book beforehand. The text
 * condition loads the message, walks its MIME parts and reduces HTML to readable text. After
 * construction the filter is only read, which lets MakeFilterHook share it.
 */
#include "contacts/msgfilter.h"

#include <ctime>
#include <unordered_set>

#include "contacts/mailaddresses.h"
#include "content/maildecode.h"
#include "content/mime.h"
#include "platform/casefold.h"
#include "platform/codepage.h"
#include "store/dbxrecords.h"

namespace corvana {

namespace {

// Unlike IsBlank and TrimView, this one also counts the form feed, which HTML treats as white
// space.
bool IsWhiteSpaceByte(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

bool IsBlank(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}

// The result points into the caller's storage and must not outlive it.
std::string_view TrimView(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Splits at sep; each piece trimmed, empty pieces dropped.
std::vector<std::string> SplitTrimmed(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  // The last piece sets start to size + 1, which ends the loop. "bob, ,alice" split at a comma
  // gives "bob" and "alice".
  while (start <= s.size()) {
    size_t end = s.find(sep, start);
    if (end == std::string_view::npos) end = s.size();
    std::string_view piece = TrimView(s.substr(start, end - start));
    if (!piece.empty()) out.emplace_back(piece);
    start = end + 1;
  }
  return out;
}

}  // namespace

bool IsFilterActive(const TFilterFields& f) {
  return (f.EasyVisible && !IsBlank(f.Easy)) || !IsBlank(f.Sender) || !IsBlank(f.Recipients) ||
         !IsBlank(f.Subject) || !IsBlank(f.Text) || f.SinceChecked || f.BeforeChecked;
}

// The copies are read differently later: "bob, alice" becomes two alternative terms for sender and
// recipients, but stays one literal string for subject and text.
void ApplyEasySearch(TFilterFields& f) {
  if (!f.EasyVisible) return;
  f.Fuzzy = true;
  f.AllTrue = false;
  f.Sender = f.Easy;
  f.Recipients = f.Easy;
  f.Subject = f.Easy;
  f.Text = f.Easy;
  f.SinceChecked = false;
  f.BeforeChecked = false;
}

TDateTime TodayMidnight() {
  const std::time_t now = std::time(nullptr);
  // The day is that of the local time zone. tm_year counts from 1900 and tm_mon from 0, hence the
  // two corrections.
  std::tm local{};
  localtime_r(&now, &local);
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

TFilterFields InitialFilterFields(bool fuzzy, bool allTrue) {
  TFilterFields f;
  const TDateTime today = TodayMidnight();
  f.Since = today - 30;
  f.Before = today;
  f.Fuzzy = fuzzy;
  f.AllTrue = allTrue;
  return f;
}

// ---- TContactSnapshot -------------------------------------------------------------------------

TContactSnapshot::TContactSnapshot(const TAddressBook& book, int codePage) {
  // Must stay the same conversion as TMessageFilter::Decoded and the folding of the terms, or
  // contact texts and terms would no longer compare equal.
  auto fold = [codePage](std::string_view s) { return FoldCase(CodePageToUtf8(s, codePage)); };
  std::unordered_map<const TContact*, size_t> index;
  const int n = book.Count();
  FContacts.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const TContact* c = book.Contact(i);
    if (!c) continue;
    TContactTexts t;
    t.DisplayName = fold(contacttext::Trim(c->DisplayName()));
    // Duplicates are recognised by their stored bytes, before folding, so spellings that differ in
    // case may both be kept; that costs a comparison but changes no result.
    std::unordered_set<std::string> seenAddresses, seenNames;
    for (const TAddressBookEntry& e : c->Entries()) {
      if (!e.Address.empty() && seenAddresses.insert(e.Address).second)
        t.Addresses.push_back(fold(e.Address));
      if (!e.Name.empty() && seenNames.insert(e.Name).second) t.Names.push_back(fold(e.Name));
    }
    // The position is taken before the push_back, so it is the index the new element will get.
    index.emplace(c, FContacts.size());
    FContacts.push_back(std::move(t));
  }
  // Each address goes to the contact the book itself names as its owner.
  for (int i = 0; i < n; ++i) {
    const TContact* c = book.Contact(i);
    if (!c) continue;
    for (const TAddressBookEntry& e : c->Entries()) {
      if (e.Address.empty() || FByAddress.count(e.Address)) continue;
      const TContact* owner = book.FindByAddress(e.Address);
      auto it = owner ? index.find(owner) : index.end();
      if (it != index.end()) FByAddress.emplace(e.Address, it->second);
    }
  }
}

const TContactSnapshot::TContactTexts* TContactSnapshot::Find(std::string_view address) const {
  if (FByAddress.empty()) return nullptr;
  auto it = FByAddress.find(NormalizeAddress(address));
  return it == FByAddress.end() ? nullptr : &FContacts[it->second];
}

// ---- the text of a message --------------------------------------------------------------------

namespace {

// Only s is lowered, and only for ASCII letters, so word must be given in lower case. This is a
// prefix test: what follows the word is up to the caller.
bool StartsWithNoCase(std::string_view s, size_t at, std::string_view word) {
  if (at + word.size() > s.size()) return false;
  for (size_t k = 0; k < word.size(); ++k) {
    char c = s[at + k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != word[k]) return false;
  }
  return true;
}

// The character an entity reference stands for (the common named ones and numeric ones);
// false when the text at i is no entity it knows.
bool ReadEntity(std::string_view html, size_t& i, std::string& out) {
  const size_t semi = html.find(';', i + 1);
  // The limit allows names of up to nine characters and keeps a stray ampersand from pairing with
  // a distant semicolon. On any false return i and out are untouched, and the caller then copies
  // the ampersand as it stands.
  if (semi == std::string_view::npos || semi - i > 10) return false;
  const std::string_view name = html.substr(i + 1, semi - i - 1);
  char32_t cp = 0;
  if (!name.empty() && name[0] == '#') {
    const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    for (char c : name.substr(hex ? 2 : 1)) {
      int d = c >= '0' && c <= '9'   ? c - '0'
              : !hex                 ? -1
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      // Testing cp before each multiplication keeps it from wrapping: at most 0x10FFFF * 16 + 15
      // still fits in 32 bits.
      if (d < 0 || cp > 0x10FFFF) return false;
      cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(d);
    }
    // Zero, which an empty "&#;" also yields, surrogates and values past the Unicode range have no
    // valid UTF-8 form.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  } else {
    static const std::pair<std::string_view, char32_t> kNames[] = {
        {"amp", '&'},   {"lt", '<'},      {"gt", '>'},      {"quot", '"'},     {"apos", '\''},
        {"nbsp", ' '},  {"eacute", 0xE9}, {"egrave", 0xE8}, {"agrave", 0xE0},  {"ccedil", 0xE7},
        {"uuml", 0xFC}, {"ouml", 0xF6},   {"auml", 0xE4},   {"szlig", 0xDF},   {"euro", 0x20AC},
        {"copy", 0xA9}, {"laquo", 0xAB},  {"raquo", 0xBB},  {"hellip", 0x2026}};
    for (const auto& [n, c] : kNames)
      if (n == name) cp = c;
    if (cp == 0) return false;
  }
  AppendUtf8(out, cp);
  i = semi + 1;
  return true;
}

// The text of an HTML page as a reader sees it: tags, comments, scripts and style sheets left
// out, entity references read, and every run of white space one space.
std::string HtmlSearchText(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  // A separator is held back until the next visible character. Text before the first character
  // sets nothing, and a separator pending at the end is dropped: "<p>Hi <b>x</b>y</p>" gives "Hi
  // xy".
  bool space = false;
  auto blank = [&] {
    if (!out.empty()) space = true;
  };
  size_t i = 0;
  while (i < html.size()) {
    const char c = html[i];
    if (c == '<') {
      if (html.compare(i, 4, "<!--") == 0) {
        const size_t end = html.find("-->", i + 4);
        // An unclosed comment swallows the rest of the page.
        i = end == std::string_view::npos ? html.size() : end + 3;
        continue;
      }
      // A script or a style sheet is no text: on to its closing tag.
      bool skippedBody = false;
      for (std::string_view skipped : {std::string_view("script"), std::string_view("style")}) {
        if (!StartsWithNoCase(html, i + 1, skipped)) continue;
        size_t end = i + 1;
        // Every other '<' inside the body, as in "a<b", is passed over; the search stops at "</"
        // followed by the same element name.
        while ((end = html.find('<', end)) != std::string_view::npos &&
               !(end + 1 < html.size() && html[end + 1] == '/' &&
                 StartsWithNoCase(html, end + 2, skipped)))
          ++end;
        i = end == std::string_view::npos ? html.size() : end;
        skippedBody = true;
        break;
      }
      if (skippedBody) {
        if (i < html.size())
          i = html.find('>', i) == std::string_view::npos ? html.size() : html.find('>', i) + 1;
        blank();
        continue;
      }
      // Block elements separate words; inline ones (b, i, span, font, a) do not.
      const size_t nameAt = i + 1 < html.size() && html[i + 1] == '/' ? i + 2 : i + 1;
      for (std::string_view block :
           {"br", "p",  "div",   "tr",         "td", "th",  "li", "h1", "h2", "h3", "h4",
            "h5", "h6", "table", "blockquote", "hr", "pre", "ul", "ol", "dd", "dt", "title"})
        if (StartsWithNoCase(html, nameAt, block)) {
          const size_t after = nameAt + block.size();
          // The character after the name must end it, otherwise "p" would also match "param". A
          // tag cut off by the end of the page counts as ended.
          const char next = after < html.size() ? html[after] : '>';
          if (next == '>' || next == '/' || IsWhiteSpaceByte(next)) blank();
        }
      const size_t end = html.find('>', i);
      i = end == std::string_view::npos ? html.size() : end + 1;
      continue;
    }
    if (IsWhiteSpaceByte(c)) {
      blank();
      ++i;
      continue;
    }
    if (space) {
      out.push_back(' ');
      space = false;
    }
    if (c == '&' && ReadEntity(html, i, out)) {
      if (out.back() == ' ') {  // &nbsp;
        out.pop_back();
        space = true;
      }
      continue;
    }
    // Copying byte by byte keeps multi-byte UTF-8 intact, because no byte of such a sequence
    // equals an ASCII character tested above.
    out.push_back(c);
    ++i;
  }
  return out;
}

// Needle is a view, so the folded text it refers to must outlive the search.
struct TTextSearch {
  std::string_view Needle;
  int CodePage;
  bool Found = false;

  void Visit(const TMimeMsg& node) {
    if (Found) return;
    if (node.MimeType == mtText || node.MimeType == mtUnspecified) {
      std::string body;
      try {
        body = node.DecodedBody();
      } catch (const std::exception&) {
        // A body that cannot be decoded is searched in its undecoded form instead of failing the
        // whole message.
        body = node.BodyText();
      }
      std::string text;
      // The filter's code page steps in both when no charset is given and when the conversion
      // reports failure.
      if (node.Charset.empty() || !CharsetToUtf8(body, node.Charset, text))
        text = CodePageToUtf8(body, CodePage);
      // Stripping comes after the conversion because HtmlSearchText appends entities as UTF-8, and
      // before folding so that characters written as entities are folded too.
      if (node.MimeSubType == stHtml) text = HtmlSearchText(text);
      if (FoldCase(text).find(Needle) != std::string::npos) {
        Found = true;
        return;
      }
    }
    std::vector<std::unique_ptr<TMimeMsg>> none;
    // Once a part has matched, the check at the top of Visit makes the remaining calls return at
    // once.
    node.ForEachPart([this](const TMimeMsg& child) { Visit(child); },
                     [](const TMimeMsg&) { return false; }, none);
  }
};

}  // namespace

bool MessageTextContains(const std::string& rawMessage, std::string_view foldedNeedle,
                         int codePage) {
  // An empty needle matches without the message being parsed.
  if (foldedNeedle.empty()) return true;
  TMimeMsg msg(rawMessage);
  TTextSearch search{foldedNeedle, codePage};
  search.Visit(msg);
  return search.Found;
}

// ---- TMessageFilter ---------------------------------------------------------------------------

TMessageFilter::TMessageFilter(TFilterFields fields,
                               std::shared_ptr<const TContactSnapshot> contacts, int codePage)
    : FFields(std::move(fields)), FContacts(std::move(contacts)), FCodePage(codePage) {
  // Terms are copied out as strings, so nothing refers to the temporary folded text. A field
  // holding just commas yields no terms and its condition is skipped.
  FSenderTerms = SplitTrimmed(FoldCase(FFields.Sender), ',');
  FRecipientTerms = SplitTrimmed(FoldCase(FFields.Recipients), ',');
  FSubject = FoldCase(TrimView(FFields.Subject));
  // Outer blanks are kept here, unlike in the subject: "cat " does not find "cats".
  FText = IsBlank(FFields.Text) ? std::string() : FoldCase(FFields.Text);
}

std::string TMessageFilter::Decoded(std::string_view storeText) const {
  return FoldCase(CodePageToUtf8(storeText, FCodePage));
}

bool TMessageFilter::AnyTermIn(std::string_view text, const std::vector<std::string>& terms) {
  for (const std::string& t : terms)
    if (text.find(t) != std::string_view::npos) return true;
  return false;
}

// One term hitting one text is enough. With Fuzzy on, "ann" hits "joanna"; with it off, the whole
// text must equal the term.
bool TMessageFilter::MatchesContact(const TContactSnapshot::TContactTexts& c,
                                    const std::vector<std::string>& terms) const {
  for (const std::string& t : terms) {
    auto hit = [&](const std::string& s) {
      return FFields.Fuzzy ? s.find(t) != std::string::npos : s == t;
    };
    if (hit(c.DisplayName)) return true;
    for (const std::string& a : c.Addresses)
      if (hit(a)) return true;
    for (const std::string& n : c.Names)
      if (hit(n)) return true;
  }
  return false;
}

// Going through the contact finds a message sent from one of its addresses by a term that fits
// another address or name. Without Fuzzy this is the sole way to match, so an unknown sender
// fails. The static_cast relies on Accept having checked the record's type.
bool TMessageFilter::SenderAccepts(const TDBXRecord& record) const {
  const TMsgData& d = static_cast<const TCustomMessageRec&>(record).Data;
  if (FContacts) {
    const TContactSnapshot::TContactTexts* c = FContacts->Find(d.SenderAddress);
    if (c && MatchesContact(*c, FSenderTerms)) return true;
  }
  if (!FFields.Fuzzy) return false;
  return AnyTermIn(Decoded(d.SenderAddress), FSenderTerms) ||
         AnyTermIn(Decoded(d.SenderName), FSenderTerms);
}

// A single matching recipient suffices. As for the sender, the raw record texts count only with
// Fuzzy on.
bool TMessageFilter::RecipientsAccept(const TDBXRecord& record) const {
  const TMsgData& d = static_cast<const TCustomMessageRec&>(record).Data;
  if (FContacts)
    for (const std::string& address : SplitTrimmed(d.ReceiverAddresses, ';')) {
      const TContactSnapshot::TContactTexts* c = FContacts->Find(address);
      if (c && MatchesContact(*c, FRecipientTerms)) return true;
    }
  if (!FFields.Fuzzy) return false;
  return AnyTermIn(Decoded(d.ReceiverAddresses), FRecipientTerms) ||
         AnyTermIn(Decoded(d.ReceiverNames), FRecipientTerms);
}

bool TMessageFilter::SubjectAccepts(const TDBXRecord& record) const {
  const TMsgData& d = static_cast<const TCustomMessageRec&>(record).Data;
  // The subject is a substring search whatever Fuzzy says.
  return Decoded(d.Subject).find(FSubject) != std::string::npos;
}

bool TMessageFilter::TextAccepts(TDBXRecord& record) const {
  auto& message = static_cast<TCustomMessageRec&>(record);
  std::string raw;
  try {
    message.GetContent(raw);
  } catch (const std::exception&) {
    // A message whose content cannot be loaded counts as not containing the text.
    return false;
  }
  return MessageTextContains(raw, FText, FCodePage);
}

bool TMessageFilter::Accept(TDBXRecord& record) const {
  auto* message = dynamic_cast<TCustomMessageRec*>(&record);
  // Records that are not messages pass unfiltered.
  if (!message) return true;
  if (FFields.SinceChecked || FFields.BeforeChecked) {
    const TDateTime received = message->GetReceivedDate();
    if (FFields.SinceChecked && received < FFields.Since) return false;
    // "Before" is a date: the whole of that day is included.
    if (FFields.BeforeChecked && received >= FFields.Before + 1) return false;
  }
  // Stays true when no condition is filled in, so the dates alone decide.
  bool accept = true;
  // After each condition that is tested: all-mode stops at a failure, any-mode at a success.
  auto decided = [&](bool result) {
    accept = result;
    return FFields.AllTrue ? !result : result;
  };
  if (!FSenderTerms.empty() && decided(SenderAccepts(record))) return accept;
  if (!FRecipientTerms.empty() && decided(RecipientsAccept(record))) return accept;
  if (!FSubject.empty() && decided(SubjectAccepts(record))) return accept;
  // Reaching this point means the earlier conditions all held in all-mode or all failed in
  // any-mode, so the text result can simply replace accept.
  if (!FText.empty()) accept = TextAccepts(record);
  return accept;
}

TFilterRecordEvent MakeFilterHook(std::shared_ptr<const TMessageFilter> filter) {
  if (!filter) return nullptr;
  // The lambda holds its own shared_ptr, so the filter and its contacts live as long as the hook
  // does. A null filter gives an empty hook instead.
  return [filter](TDBXRecord& record, bool& accept) { accept = filter->Accept(record); };
}

}  // namespace corvana
