#pragma once
// The export of the listed contacts to a text or comma-separated file, in UTF-8.
//
// Per contact, either its last used address or every entry (display name, entry name,
// address), one line each, ending CR LF. For a ".csv" file every field but the last is quoted
// and followed by the list separator (a quotation mark inside a value is doubled), and the last
// is quoted only when it holds the separator, a quotation mark or a line end; for a ".vcf" file
// each contact is a vCard 4.0 (FN, N where the name splits, EMAIL for each address, NOTE with
// the first and last dates the contact was seen); for any other file the fields are padded with
// spaces to 100 characters and nothing is quoted.
#include <string>
#include <vector>

#include "contacts/mailaddresses.h"
#include "platform/error.h"

namespace corvana {

inline constexpr const char* kExportAllQuestion =
    "Do you want to export all addresses for each contact in the list ?\r\nIf you click No, the "
    "last used address only will be exported";
inline constexpr const char* kExportFilter =
    "Comma Separated (*.csv)|*.csv|Text Files (*.txt)|*.txt|vCard (*.vcf)|*.vcf";
inline constexpr const char* kExportDefaultExt = "txt";
// "Do you want to overwrite " + path + " ?"
std::string ExportOverwriteQuestion(const std::string& path);

class EContactExportError : public Exception {
public:
  using Exception::Exception;
};

// The list separator of the user's locale: ';' when its decimal separator is ',', else ','.
// Reads LC_NUMERIC from the environment (setlocale with "" in a private locale object).
char LocaleListSeparator();
// The same rule for a given decimal separator.
char ListSeparatorFor(char decimalSeparator);

struct TContactExportFormat {
  char Separator = 0;  // 0: none
  int Width = 0;       // pad fields to this many characters
  bool VCard = false;  // vCard 4.0 instead of fields
};
// ".vcf" (case ignored): vCards; ".csv": the list separator and no padding; otherwise no
// separator, width 100.
TContactExportFormat ContactExportFormat(const std::string& path, char listSeparator);

// The text of the export (UTF-8; names and addresses decoded from the book's ANSI bytes).
std::string ContactExportText(const std::vector<const TContact*>& contacts, bool allAddresses,
                              const TContactExportFormat& format);
// Writes it to path (replacing the file; with mustBeNew, refusing any existing entry there, a
// symbolic link included, in the same step as creating the file). A write error leaves the file
// as far as it got and raises EContactExportError with the reason.
void ExportContacts(const std::string& path, const std::vector<const TContact*>& contacts,
                    bool allAddresses, char listSeparator, bool mustBeNew = false);

}  // namespace corvana
