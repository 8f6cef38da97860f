#include "archive/naming.h"
#include "platform/text.h"

#include <langinfo.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "archive/qvprofiles.h"
#include "platform/codepage.h"
#include "platform/fsio.h"
#include "platform/paths.h"
#include "store/dbxrecords.h"

namespace corvana {

namespace {

std::string Token(const char* field) { return std::string("%") + field; }

// Replaces every token of one field by its value, cut to `limit` characters and sanitized;
// backslashes of the value never make directories.
void Substitute(std::string& work, const std::string& token, std::string_view value,
                bool removeTrailingDots, size_t limit) {
  if (work.find(token) == std::string::npos) return;
  std::string v = TrimBlanks(Sanitize(value.substr(0, limit)));
  const int page = AnsiCodePage();
  for (size_t i = 0; i < v.size(); ++i) {
    if (IsLeadByte(static_cast<unsigned char>(v[i]), page)) ++i;  // and its second half
    else if (v[i] == '\\') v[i] = '_';
  }
  if (removeTrailingDots)
    while (!v.empty() && v.back() == '.') v.pop_back();
  v = TrimBlanks(Sanitize(std::string_view(v).substr(0, limit)));
  work = ReplaceAll(work, token, v.empty() ? std::string_view("_") : std::string_view(v));
}

// The "%Folder path" value: each level cut, sanitized and trimmed as a name of its own (a
// backslash inside a name never makes a directory), the levels joined by backslashes.
std::string FolderPathValue(const std::vector<std::string>& levels, size_t limit) {
  std::string out;
  for (const std::string& level : levels) {
    std::string v = TrimBlanks(Sanitize(std::string_view(level).substr(0, limit)));
    for (char& c : v)
      if (c == '\\') c = '_';
    v = TrimBlanks(Sanitize(std::string_view(v).substr(0, limit)));
    if (!out.empty()) out += '\\';
    out += v.empty() ? std::string("_") : v;
  }
  return out.empty() ? std::string("_") : out;
}

// Recipient entries: split at ";"; an empty entry between two ";" stays, a ";" at the very end
// adds none, an empty text has no entry.
std::vector<std::string> SplitRecipients(const std::string& s) {
  // "a;;b;" gives "a", "" and "b". The empty entry has to stay, since names and addresses are
  // split separately and paired by index.
  std::vector<std::string> out;
  if (s.empty()) return out;
  size_t from = 0;
  while (true) {
    size_t p = s.find(';', from);
    if (p == std::string::npos) {
      if (from < s.size()) out.push_back(s.substr(from));
      break;
    }
    out.push_back(s.substr(from, p - from));
    from = p + 1;
  }
  return out;
}

void AppendNumber(std::string& out, int value, int digits) {
  char buf[16];
  // The width is a minimum, not a cut: 7 gives "07" with two digits and "7" with one, while 12
  // with one digit stays "12".
  std::snprintf(buf, sizeof buf, "%0*d", digits, value);
  out += buf;
}

const char* LangInfo(nl_item item) {
  const char* s = nl_langinfo(item);
  return s ? s : "";
}

}  // namespace

namespace {

// Sanitize's rule; doubleByte: the ANSI page's two-byte characters are kept whole.
std::string SanitizeBytes(std::string_view text, bool doubleByte) {
  std::string s(text);
  const int page = AnsiCodePage();
  for (size_t i = 0; i < s.size(); ++i) {
    char& c = s[i];
    unsigned char u = static_cast<unsigned char>(c);
    if (doubleByte && IsLeadByte(u, page) && i + 1 < s.size()) {
      ++i;  // a two-byte character: its second half is no ASCII sign
      continue;
    }
    if (u < 32) {
      c = '_';
      continue;
    }
    if (IsReservedInFileName(c)) c = '_';
  }
  if (!s.empty() && s[0] == '.') s[0] = '_';
  return s;
}

}  // namespace

std::string Sanitize(std::string_view text) { return SanitizeBytes(text, true); }

std::string SanitizeUtf8(std::string_view text) { return SanitizeBytes(text, false); }

TShortDateFormat LocaleShortDateFormat() {
  TShortDateFormat f;
  std::string_view fmt = LangInfo(D_FMT);
  char sep = 0;
  auto separator = [&](char c) {
    if (!sep) sep = c;
    if (c == sep) f.Pattern += '/';
    else f.Pattern += c;
  };
  auto quoted = [&](char c) {
    f.Pattern += '"';
    f.Pattern += c;
    f.Pattern += '"';
  };
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c != '%') {
      unsigned char u = static_cast<unsigned char>(c);
      if (c == ' ') f.Pattern += ' ';
      else if (u < 128 && std::ispunct(u) && c != '"' && c != '\'') separator(c);
      else quoted(c);
      continue;
    }
    if (++i >= fmt.size()) break;
    while (i < fmt.size() && std::string_view("EO-_0^#").find(fmt[i]) != std::string_view::npos)
      ++i;
    if (i >= fmt.size()) break;
    switch (fmt[i]) {
      case 'd': f.Pattern += "dd"; break;
      case 'e': f.Pattern += "d"; break;
      case 'm': f.Pattern += "mm"; break;
      case 'y': f.Pattern += "yy"; break;
      case 'Y': f.Pattern += "yyyy"; break;
      case 'b':
      case 'h': f.Pattern += "mmm"; break;
      case 'B': f.Pattern += "mmmm"; break;
      case 'a': f.Pattern += "ddd"; break;
      case 'A': f.Pattern += "dddd"; break;
      case 'D':
        f.Pattern += "mm";
        separator('/');
        f.Pattern += "dd";
        separator('/');
        f.Pattern += "yy";
        break;
      case 'F':
        f.Pattern += "yyyy";
        separator('-');
        f.Pattern += "mm";
        separator('-');
        f.Pattern += "dd";
        break;
      case 'n':
      case 't': f.Pattern += ' '; break;
      case '%': quoted('%'); break;
      default: break;  // fields that are not part of a date
    }
  }
  if (f.Pattern.empty()) f.Pattern = "mm/dd/yy";
  f.Separator = sep ? sep : '/';
  return f;
}

std::string NameDatePicture(const TQVProfileData& options, const TShortDateFormat& system) {
  const std::string dateSep = options.UseDateSeparator ? "/" : "";
  const std::string timeSep = options.UseDateSeparator ? "." : "";
  std::string time;
  if (options.DatesWithTime) {
    time = " hh" + timeSep + "mm";
    if (options.DateWithSeconds) time = " " + time + timeSep + "ss";
  }
  std::string date;
  if (options.ForceYMDDates) {
    date = "yyyy" + dateSep + "mm" + dateSep + "dd";
  } else {
    for (char c : system.Pattern) {
      if (c == '/') date += dateSep;
      else date += c;
    }
  }
  return date + time;
}

std::string FormatDatePicture(std::string_view picture, TDateTime value, char dateSeparator,
                              char timeSeparator) {
  const DateTimeParts t = DecodeDateTime(value);
  std::string out;
  char last = 0;  // the letter of the previous letter group
  size_t i = 0;
  while (i < picture.size()) {
    char c = picture[i];
    char l = LowerAscii(c);
    if (c == '"' || c == '\'') {
      size_t end = picture.find(c, i + 1);
      if (end == std::string_view::npos) end = picture.size();
      out.append(picture.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    size_t run = 1;
    if (l == 'y' || l == 'm' || l == 'd' || l == 'h' || l == 'n' || l == 's')
      while (i + run < picture.size() && LowerAscii(picture[i + run]) == l) ++run;
    int n = static_cast<int>(run);
    switch (l) {
      case 'y':
        if (n <= 2) AppendNumber(out, t.year % 100, 2);
        else AppendNumber(out, t.year, 4);
        break;
      case 'm':
        if (n <= 2 && last == 'h') {
          AppendNumber(out, t.minute, n);
        } else if (n <= 2) {
          AppendNumber(out, t.month, n);
        } else if (t.month >= 1 && t.month <= 12) {
          out += LangInfo(static_cast<nl_item>((n == 3 ? ABMON_1 : MON_1) + t.month - 1));
        }
        break;
      case 'd':
        if (n <= 2) AppendNumber(out, t.day, n);
        else if (t.dayOfWeek >= 0 && t.dayOfWeek <= 6)
          out += LangInfo(static_cast<nl_item>((n == 3 ? ABDAY_1 : DAY_1) + t.dayOfWeek));
        break;
      case 'h': AppendNumber(out, t.hour, n > 2 ? 2 : n); break;
      case 'n': AppendNumber(out, t.minute, n > 2 ? 2 : n); break;
      case 's': AppendNumber(out, t.second, n > 2 ? 2 : n); break;
      case '/': out += dateSeparator; break;
      case ':': out += timeSeparator; break;
      default: out += c; break;
    }
    if (l == 'y' || l == 'm' || l == 'd' || l == 'h' || l == 'n' || l == 's') last = l;
    i += run;
  }
  return out;
}

namespace {

// Characters of a UTF-8 text (a byte that does not start a sequence counts as one).
size_t Utf8Length(std::string_view s) {
  size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The longest prefix of a UTF-8 text that has at most maxBytes bytes and ends on a character.
std::string_view Utf8Prefix(std::string_view s, size_t maxBytes) {
  if (s.size() <= maxBytes) return s;
  // s[n] is the first byte cut off; while it is a continuation byte, the cut would split a
  // character. For "ab" followed by a three-byte character and a bound of 4, n goes from 4 to 2
  // and "ab" is left.
  size_t n = maxBytes;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

// A file-system name (UTF-8) as a value of "%Folder name" or a level of "%Folder path": cut to
// `limit` bytes at a character, sanitized, its backslashes made "_"; never empty.
std::string FileNameValue(std::string_view value, size_t limit) {
  std::string v = TrimBlanks(SanitizeUtf8(Utf8Prefix(value, limit)));
  for (char& c : v)
    if (c == '\\') c = '_';
  v = TrimBlanks(SanitizeUtf8(Utf8Prefix(v, limit)));
  return v.empty() ? std::string("_") : v;
}

// A relative name of the archive (ANSI bytes, '\' delimiters) decoded name by name into UTF-8,
// '/' between the names, none of them cut yet.
std::string DecodeArchiveRelative(std::string_view ansiRelative) {
  std::string out;
  out.reserve(ansiRelative.size() + ansiRelative.size() / 4);
  size_t from = 0;
  const int page = AnsiCodePage();
  // The next '\\' from `at` that is a delimiter (not the second half of a two-byte character).
  auto delimiter = [&](size_t at) {
    for (size_t i = at; i < ansiRelative.size(); ++i) {
      if (IsLeadByte(static_cast<unsigned char>(ansiRelative[i]), page)) ++i;
      else if (ansiRelative[i] == '\\') return i;
    }
    return std::string_view::npos;
  };
  while (true) {
    size_t p = delimiter(from);
    std::string_view part =
        ansiRelative.substr(from, p == std::string_view::npos ? std::string_view::npos : p - from);
    std::string utf8 = RecordTextToUtf8(part);
    for (char& c : utf8)
      if (c == '\0') c = '_';
    out += utf8;
    if (p == std::string_view::npos) break;
    out += '/';
    from = p + 1;
  }
  return out;
}

// A UTF-8 relative name ('/' between the names) with every name cut to kMaxNameComponentBytes,
// the last one keeping its extension.
std::string FitArchiveRelative(std::string_view utf8Relative) {
  std::string out;
  size_t from = 0;
  while (true) {
    size_t p = utf8Relative.find('/', from);
    out += FitNameComponent(
        utf8Relative.substr(from, p == std::string_view::npos ? std::string_view::npos : p - from),
        p == std::string_view::npos);
    if (p == std::string_view::npos) break;
    out += '/';
    from = p + 1;
  }
  return out;
}

std::string ComposeTargetNameImpl(const TNamingContext& context, const std::string& root,
                                  const std::string& pattern, int recipientIndex, bool everyLimit) {
  const size_t maxLength = static_cast<size_t>(kMaxTargetPathLength);
  if (!context.Message) {
    std::string work = pattern;
    Substitute(work, Token(kFieldIdentity), context.Identity, true, maxLength);
    return root + ArchiveFsRelativeName(work);
  }
  // The root is a file-system path (UTF-8): its length in characters counts.
  const size_t rootLength = Utf8Length(root);
  const TMsgData& msg = context.Message->Data;
  auto resolve = [&](const std::string& name, const std::string& address) {
    std::string n = TrimBlanks(name), a = TrimBlanks(address);
    return context.ResolveDisplayName ? context.ResolveDisplayName(n, a) : n;
  };

  std::vector<std::string> names = SplitRecipients(msg.ReceiverNames);
  std::vector<std::string> addresses = SplitRecipients(msg.ReceiverAddresses);
  if (recipientIndex == 0) {
    if (names.empty()) names.push_back("(no recipient)");
    if (addresses.empty()) addresses.push_back("(no address)");
  }
  if (recipientIndex < 0 || static_cast<size_t>(recipientIndex) >= names.size() ||
      static_cast<size_t>(recipientIndex) >= addresses.size())
    return std::string();

  // The values do not depend on the length limit: compute them once.
  const TQVProfileData defaults;
  const TQVProfileData& options = context.Profile ? *context.Profile : defaults;
  const TShortDateFormat system = LocaleShortDateFormat();
  const std::string picture = NameDatePicture(options, system);
  const std::string fromName = resolve(msg.SenderName, msg.SenderAddress);
  const std::string& toAddress = addresses[static_cast<size_t>(recipientIndex)];
  const std::string toName = resolve(names[static_cast<size_t>(recipientIndex)], toAddress);
  const std::string received =
      FormatDatePicture(picture, context.Message->GetReceivedDate(), system.Separator);
  const std::string sent =
      FormatDatePicture(picture, context.Message->GetSentDate(), system.Separator);
  const DateTimeParts day = DecodeDateTime(context.Message->GetReceivedDate());
  std::string year, month, dayOfMonth;
  AppendNumber(year, day.year, 4);
  AppendNumber(month, day.month, 2);
  AppendNumber(dayOfMonth, day.day, 2);
  const std::vector<std::string> folderLevels = context.FolderPath.empty()
                                                    ? std::vector<std::string>{context.FolderName}
                                                    : context.FolderPath;

  static const std::string tFromName = Token(kFieldFromName),
                           tFromAddress = Token(kFieldFromAddress), tToNames = Token(kFieldToNames),
                           tToAddresses = Token(kFieldToAddresses),
                           tIdentity = Token(kFieldIdentity),
                           tSubjectForSort = Token(kFieldSubjectForSort),
                           tSubject = Token(kFieldSubject), tReceived = Token(kFieldReceived),
                           tSent = Token(kFieldSent), tAccount = Token(kFieldAccount),
                           tFolderName = Token(kFieldFolderName),
                           tFolderPath = Token(kFieldFolderPath), tYear = Token(kFieldYear),
                           tMonth = Token(kFieldMonth), tDay = Token(kFieldDay);
  // A name built at one limit: the pattern with its fields replaced (ANSI bytes) and, when the
  // folder is named by its file, that name's tokens still in it and their UTF-8 values beside.
  struct TBuilt {
    std::string Work;
    std::string FolderName;
    std::string FolderPath;  // levels joined by '/'
  };
  const bool fileName = context.FolderNameIsFileName;
  auto build = [&](size_t limit) {
    TBuilt b;
    std::string& work = b.Work;
    work = pattern;
    Substitute(work, tFromName, fromName, true, limit);
    Substitute(work, tFromAddress, msg.SenderAddress, true, limit);
    Substitute(work, tToNames, toName, true, limit);
    Substitute(work, tToAddresses, toAddress, true, limit);
    Substitute(work, tIdentity, context.Identity, true, limit);
    Substitute(work, tSubjectForSort, msg.SortSubject, true, limit);
    Substitute(work, tSubject, msg.Subject, true, limit);
    Substitute(work, tReceived, received, true, limit);
    Substitute(work, tSent, sent, true, limit);
    Substitute(work, tYear, year, true, limit);
    Substitute(work, tMonth, month, true, limit);
    Substitute(work, tDay, dayOfMonth, true, limit);
    Substitute(work, tAccount, msg.Account, true, limit);
    if (fileName) {
      // Put in after the rest is decoded: a file name is UTF-8 already.
      b.FolderName = FileNameValue(context.FolderName, limit);
      for (const std::string& level : folderLevels)
        b.FolderPath += (b.FolderPath.empty() ? "" : "/") + FileNameValue(level, limit);
      work = Sanitize(work);
      return b;
    }
    Substitute(work, tFolderName, context.FolderName, false, limit);
    // The levels keep their backslashes and each is cut on its own, never the whole path.
    if (work.find(tFolderPath) != std::string::npos)
      work = ReplaceAll(work, tFolderPath, FolderPathValue(folderLevels, limit));
    work = Sanitize(work);
    return b;
  };
  // The file name's values in place of their tokens (UTF-8 beside ANSI bytes: for its length).
  auto withFileName = [&](std::string text, const TBuilt& b) {
    if (!fileName) return text;
    text = ReplaceAll(text, tFolderName, b.FolderName);
    return ReplaceAll(text, tFolderPath, b.FolderPath);
  };
  auto fits = [&](const TBuilt& b) {
    return rootLength + withFileName(b.Work, b).size() < maxLength;
  };
  auto finish = [&](const TBuilt& b) {
    if (!fileName) return root + ArchiveFsRelativeName(b.Work);
    return root + FitArchiveRelative(withFileName(DecodeArchiveRelative(b.Work), b));
  };

  TBuilt result = build(maxLength);
  if (fits(result)) return finish(result);

  // The limit goes down one by one until the path is short enough. When no value brings in a
  // "%" and every "%" of the pattern starts a field token, no substitution can produce a token,
  // and the length of the path only grows with the limit (every value is a prefix of the same
  // sanitized text, cut back at blanks and dots): the largest limit that fits is then found by
  // halving, with the same result.
  const std::string* values[] = {
      &fromName,    &msg.SenderAddress, &toName, &toAddress,   &context.Identity,  &msg.SortSubject,
      &msg.Subject, &received,          &sent,   &msg.Account, &context.FolderName};
  bool monotonic = !everyLimit;
  for (const std::string* v : values)
    if (v->find('%') != std::string::npos) monotonic = false;
  for (const std::string& v : folderLevels)
    if (v.find('%') != std::string::npos) monotonic = false;
  for (size_t p = pattern.find('%'); monotonic && p != std::string::npos;
       p = pattern.find('%', p + 1)) {
    static const char* const kFields[] = {
        kFieldFromName,  kFieldFromAddress, kFieldToNames, kFieldToAddresses, kFieldIdentity,
        kFieldSubject,   kFieldReceived,    kFieldSent,    kFieldAccount,     kFieldFolderName,
        kFieldExtension, kFieldFolderPath,  kFieldYear,    kFieldMonth,       kFieldDay};
    bool token = false;
    for (const char* f : kFields)
      if (pattern.compare(p + 1, std::char_traits<char>::length(f), f) == 0) token = true;
    monotonic = token;
  }
  if (!monotonic) {
    for (size_t limit = maxLength - 1; limit > 0; --limit) {
      result = build(limit);
      if (fits(result)) break;
    }
    return finish(result);
  }
  // Largest limit below 230 whose path is short enough; the last attempt (1) when none is.
  size_t lo = 1, hi = maxLength - 1;  // the answer lies in [lo, hi]
  TBuilt best = build(1);
  if (!fits(best)) return finish(best);
  while (lo < hi) {
    size_t mid = lo + (hi - lo + 1) / 2;
    TBuilt attempt = build(mid);
    if (fits(attempt)) {
      lo = mid;
      best = std::move(attempt);
    } else {
      hi = mid - 1;
    }
  }
  return finish(best);
}

}  // namespace

std::string ComposeTargetName(const TNamingContext& context, const std::string& root,
                              const std::string& pattern, int recipientIndex) {
  return ComposeTargetNameImpl(context, root, pattern, recipientIndex, false);
}

// Always takes the one-by-one search, even where halving would be allowed.
std::string ComposeTargetNameByEveryLimit(const TNamingContext& context, const std::string& root,
                                          const std::string& pattern, int recipientIndex) {
  return ComposeTargetNameImpl(context, root, pattern, recipientIndex, true);
}

void ComposeTargetNames(const TNamingContext& context, const std::string& root,
                        const std::string& pattern, std::vector<std::string>& list) {
  list.clear();
  const bool perRecipient =
      context.Message && (pattern.find(Token(kFieldToNames)) != std::string::npos ||
                          pattern.find(Token(kFieldToAddresses)) != std::string::npos);
  if (!perRecipient) {
    list.push_back(ComposeTargetName(context, root, pattern, 0));
    return;
  }
  for (int i = 0;; ++i) {
    std::string path = ComposeTargetName(context, root, pattern, i);
    if (path.empty()) break;
    list.push_back(std::move(path));
  }
}

std::string ReplaceExtensionField(const std::string& fileName) {
  // The extension is taken from the name that holds the token, and every occurrence is replaced,
  // in folder parts too. "Scan.PDF" gives "pdf"; a name without a dot, or ending in one, gives "No
  // extension".
  std::string ext = ExtractFileExt(fileName);
  std::string value;
  if (ext.size() > 1) {
    value = ext.substr(1);
    for (char& c : value) c = LowerAscii(c);
  } else {
    value = "No extension";
  }
  std::string result = fileName;
  result = ReplaceAll(result, Token(kFieldExtension), value);
  return result;
}

// Shortens the stem and keeps the extension: a 30-byte name ending in ".html" with a bound of 20
// keeps up to 15 bytes before it. The bound must be at least the extension's length, up to 32
// bytes, because the subtraction is unsigned.
std::string FitNameComponent(std::string_view name, bool keepExtension, size_t maxBytes) {
  if (name.size() <= maxBytes) return std::string(name);
  std::string_view ext;
  if (keepExtension) {
    size_t dot = name.rfind('.');
    // An extension is kept when it is one (short, not the whole name).
    if (dot != std::string_view::npos && dot > 0 && name.size() - dot <= 32) ext = name.substr(dot);
  }
  std::string out(Utf8Prefix(name.substr(0, name.size() - ext.size()), maxBytes - ext.size()));
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  // Dropping blanks and dots at the cut can use up the whole stem, and "_" then keeps the name
  // from being empty or a bare extension.
  if (out.empty()) out = "_";
  out += ext;
  return out;
}

std::string ArchiveFsRelativeName(std::string_view ansiRelative) {
  return FitArchiveRelative(DecodeArchiveRelative(ansiRelative));
}

std::vector<std::string> FolderTreePath(const TCustomFolderRec& folder) {
  std::vector<std::string> path;
  const TCustomFolderRec* f = &folder;
  for (int depth = 0; f && depth < 256; ++depth) {
    const TCustomFolderRec* parent = f->ParentFolder();
    const bool account = !parent || parent->GetAccountType() == atOutlookExpress;
    if (account && f != &folder) {
      if (f->GetAccountType() != atMail) path.push_back(f->Data.Name);
      break;
    }
    path.push_back(f->Data.Name);
    f = parent;
  }
  return {path.rbegin(), path.rend()};
}

namespace {

// The name with the number n before its extension; n < 0: the name itself.
std::string NumberedName(const std::string& fileName, int n) {
  if (n < 0) return fileName;
  size_t slash = fileName.rfind('/');
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::string_view name = std::string_view(fileName).substr(start);
  size_t dot = name.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  char digits[32];
  std::snprintf(digits, sizeof digits, "%04d", n);
  std::string stem(name.substr(0, name.size() - ext.size()));
  // The number must not push the name past the file system's bound.
  const size_t room =
      kMaxNameComponentBytes - std::min(kMaxNameComponentBytes, std::strlen(digits) + ext.size());
  stem = std::string(Utf8Prefix(stem, room));
  return fileName.substr(0, start) + stem + digits + std::string(ext);
}

}  // namespace

std::string NextFreeNumberedName(const std::string& fileName, TArchiveWriter* writer) {
  auto nameOf = [&](int n) { return NumberedName(fileName, n); };
  // With a writer the search is left to it, starting at -1 like the loop below.
  if (writer) return nameOf(writer->NextFreeNumber(fileName, -1, nameOf));
  // -1 stands for the plain name, so that is tried first; when it is taken, the numbers follow
  // from "0000".
  int n = -1;
  while (TArchiveWriter::EntryKind(nameOf(n)) != 0) ++n;
  return nameOf(n);
}

}  // namespace corvana
