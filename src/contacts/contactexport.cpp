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

#include "platform/codepage.h"
#include "platform/paths.h"

namespace corvana {

namespace {

constexpr int kTextFieldWidth = 100;

size_t Utf8Length(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

void AppendField(std::string& out, const std::string& value, const TContactExportFormat& f) {
  const std::string v = AnsiToUtf8(value);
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

void AppendLast(std::string& out, const std::string& value) {
  out += AnsiToUtf8(value);
  out += "\r\n";
}

void AppendContact(std::string& out, const TContact& c, bool allAddresses,
                   const TContactExportFormat& f) {
  const std::string display = c.DisplayName();
  if (!allAddresses) {
    AppendField(out, display, f);
    AppendLast(out, c.LastUsedEntry().Address);
    return;
  }
  for (const TAddressBookEntry& e : c.Entries()) {
    AppendField(out, display, f);
    AppendField(out, e.Name, f);
    AppendLast(out, e.Address);
  }
}

bool IsCsv(const std::string& path) {
  std::string ext = ExtractFileExt(path);
  for (char& ch : ext)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return ext == ".csv";
}

}  // namespace

std::string ExportOverwriteQuestion(const std::string& path) {
  return "Do you want to overwrite " + path + " ?";
}

char ListSeparatorFor(char decimalSeparator) { return decimalSeparator == ',' ? ';' : ','; }

char LocaleListSeparator() {
  char decimal = '.';
  // The user's numeric conventions, without changing the program's own locale.
  if (locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr))) {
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
  if (IsCsv(path)) {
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
    if (c) AppendContact(out, *c, allAddresses, format);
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
