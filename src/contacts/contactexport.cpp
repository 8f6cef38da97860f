// The export of the contact list to a text or comma-separated file.
#include "contacts/contactexport.h"

#include "platform/fsio.h"

#include <fcntl.h>
#include <locale.h>
#include <unistd.h>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>

#include <algorithm>

#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/paths.h"

namespace corvana {

namespace {

constexpr int kTextFieldWidth = 100;

// Counts characters by skipping continuation bytes (10xxxxxx): an accented letter stored as C3 A9
// counts as one. Padding by bytes would shift the columns after such letters.
size_t Utf8Length(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

void AppendField(std::string& out, const std::string& value, const TContactExportFormat& f) {
  const std::string v = RecordTextToUtf8(value);
  if (f.Separator) {
    out += '"';
    for (char c : v) {
      if (c == '"') out += '"';  // doubled, so the file stays valid CSV
      out += c;
    }
  } else {
    out += v;
  }
  const size_t len = Utf8Length(v);
  if (f.Width > 0 && len < static_cast<size_t>(f.Width)) out.append(f.Width - len, ' ');
  if (f.Separator) {
    out += '"';
    out += f.Separator;
  }
}

// The last field: unquoted and unpadded, except in a comma-separated file when it holds the
// separator, a quotation mark or a line end (it is then quoted, so the row keeps its fields).
void AppendLast(std::string& out, const std::string& value, const TContactExportFormat& f) {
  const std::string v = RecordTextToUtf8(value);
  if (f.Separator && v.find_first_of(std::string("\"\r\n") + f.Separator) != std::string::npos) {
    out += '"';
    for (char c : v) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  } else {
    out += v;
  }
  out += "\r\n";
}

void AppendContact(std::string& out, const TContact& c, bool allAddresses,
                   const TContactExportFormat& f) {
  const std::string display = c.DisplayName();
  if (!allAddresses) {
    AppendField(out, display, f);
    AppendLast(out, c.LastUsedEntry().Address, f);
    return;
  }
  for (const TAddressBookEntry& e : c.Entries()) {
    AppendField(out, display, f);
    AppendField(out, e.Name, f);
    AppendLast(out, e.Address, f);
  }
}

std::string LowerExtension(const std::string& path) {
  std::string ext = ExtractFileExt(path);
  for (char& ch : ext)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return ext;
}

bool IsCsv(const std::string& path) { return LowerExtension(path) == ".csv"; }

// ---- vCard 4.0

// A text value with the characters vCard gives a meaning escaped.
std::string VCardText(const std::string& utf8) {
  std::string out;
  for (char c : utf8) {
    if (c == '\\' || c == ',' || c == ';') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c != '\r') {
      out += c;
    }
  }
  return out;
}

// One content line, folded after 75 octets (never inside a UTF-8 sequence), with its CR LF.
void AppendVCardLine(std::string& out, const std::string& line) {
  size_t width = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if ((c & 0xC0) != 0x80) {
      const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (width + length > 75) {
        out += "\r\n ";
        width = 1;
      }
    }
    out += line[i];
    ++width;
  }
  out += "\r\n";
}

std::string IsoDate(TDateTime date) { return FormatIsoDateTime(date).substr(0, 10); }

// The name's family and given parts: "Family, Given" splits at the comma, "Given Family" before
// its last word; a single word does not split.
bool SplitName(const std::string& name, std::string& family, std::string& given) {
  auto trim = [](std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    size_t b = 0;
    while (b < s.size() && s[b] == ' ') ++b;
    return s.substr(b);
  };
  const std::string n = trim(name);
  if (n.empty() || n.find('@') != std::string::npos) return false;
  if (size_t comma = n.find(','); comma != std::string::npos) {
    family = trim(n.substr(0, comma));
    given = trim(n.substr(comma + 1));
    return !family.empty() && !given.empty();
  }
  const size_t space = n.find_last_of(' ');
  if (space == std::string::npos) return false;
  given = trim(n.substr(0, space));
  family = n.substr(space + 1);
  return !given.empty();
}

void AppendVCard(std::string& out, const TContact& c, bool allAddresses) {
  const std::string display = RecordTextToUtf8(c.DisplayName());
  std::vector<std::string> addresses;
  if (allAddresses) {
    for (const TAddressBookEntry& e : c.Entries()) {
      const std::string a = RecordTextToUtf8(e.Address);
      if (!a.empty() && std::find(addresses.begin(), addresses.end(), a) == addresses.end())
        addresses.push_back(a);
    }
  } else if (!c.Entries().empty()) {
    addresses.push_back(RecordTextToUtf8(c.LastUsedEntry().Address));
  }
  AppendVCardLine(out, "BEGIN:VCARD");
  AppendVCardLine(out, "VERSION:4.0");
  // A card is known by its formatted name: a contact seen without a name goes by its address,
  // as address books show such a card, rather than with an empty one.
  bool named = false;
  for (char ch : display) named |= ch != ' ';
  AppendVCardLine(out, "FN:" + VCardText(named || addresses.empty() ? display : addresses[0]));
  std::string family, given;
  if (SplitName(display, family, given))
    AppendVCardLine(out, "N:" + VCardText(family) + ";" + VCardText(given) + ";;;");
  for (const std::string& a : addresses) AppendVCardLine(out, "EMAIL:" + VCardText(a));
  TDateTime first = 0, last = 0;
  for (const TAddressBookEntry& e : c.Entries()) {
    if (e.LastDate == 0) continue;
    if (first == 0 || e.LastDate < first) first = e.LastDate;
    if (last == 0 || e.LastDate > last) last = e.LastDate;
  }
  if (first != 0)
    AppendVCardLine(
        out, "NOTE:" + VCardText("First seen " + IsoDate(first) + ", last seen " + IsoDate(last)));
  AppendVCardLine(out, "END:VCARD");
}

void AppendEntry(std::string& out, const TContact& c, bool allAddresses,
                 const TContactExportFormat& f) {
  if (f.VCard) AppendVCard(out, c, allAddresses);
  else AppendContact(out, c, allAddresses, f);
}

}  // namespace

std::string ExportOverwriteQuestion(const std::string& path) {
  return "Do you want to overwrite " + path + " ?";
}

// A decimal comma rules out the comma as a separator, hence the semicolon.
char ListSeparatorFor(char decimalSeparator) { return decimalSeparator == ',' ? ';' : ','; }

char LocaleListSeparator() {
  char decimal = '.';
  // The user's numeric conventions, without changing the program's own locale.
  if (locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr))) {
    // uselocale switches the calling thread alone. The character is copied out before the old
    // locale is restored, since localeconv's result must not be used after that. If newlocale
    // fails, '.' stands and the separator is ','.
    locale_t old = uselocale(user);
    if (const lconv* lc = localeconv(); lc && lc->decimal_point && lc->decimal_point[0])
      decimal = lc->decimal_point[0];
    uselocale(old);
    freelocale(user);
  }
  return ListSeparatorFor(decimal);
}

TContactExportFormat ContactExportFormat(const std::string& path, char listSeparator) {
  TContactExportFormat f;
  if (LowerExtension(path) == ".vcf") {
    f.VCard = true;
  } else if (IsCsv(path)) {
    f.Separator = listSeparator;
    f.Width = 0;
  } else {
    f.Separator = 0;
    f.Width = kTextFieldWidth;
  }
  return f;
}

std::string ContactExportText(const std::vector<const TContact*>& contacts, bool allAddresses,
                              const TContactExportFormat& format) {
  std::string out;
  for (const TContact* c : contacts)
    if (c) AppendEntry(out, *c, allAddresses, format);
  return out;
}

void ExportContacts(const std::string& path, const std::vector<const TContact*>& contacts,
                    bool allAddresses, char listSeparator, bool mustBeNew) {
  const TContactExportFormat format = ContactExportFormat(path, listSeparator);
  // The file appears whole or not at all: an export that fails leaves nothing behind (so a
  // retry under the same name is not refused), and a new file never replaces anything.
  const std::string text = ContactExportText(contacts, allAddresses, format);
  const int err = mustBeNew ? WriteNewFile(path, text) : ReplaceFileContents(path, text);
  if (err == EEXIST || err == EISDIR || err == ENOENT || err == EACCES || err == EINVAL)
    throw EContactExportError("Cannot create file \"" + path + "\". " + std::strerror(err));
  if (err != 0) throw EContactExportError("Error writing \"" + path + "\": " + std::strerror(err));
}

}  // namespace corvana
