/*
 * Holds the fixed table of save types and answers lookups in it by number or by tree folder name.
 * The lookups hand out pointers and spans into one table that is built once and never changed, so
 * callers may keep them for the life of the program. A number is used directly as the row index,
 * which makes the order of the rows part of the table's meaning. The last functions walk a tree of
 * profiles and word a message for each number that has no row.
 */
#include "archive/savetypes.h"

#include "archive/qvprofiles.h"
#include "platform/codepage.h"

namespace corvana {

namespace {

// Wordings used by more than one row are constants, so the types under one editor item carry
// exactly the same text.
constexpr const char* kMailItem = "Save as mail files (.eml file)";
constexpr const char* kTextItem = "Save as text or web files (.txt or .html)";
constexpr const char* kFolderItem = "Save as mail folders for other mail programs";
constexpr const char* kPreferWeb = "Prefer web format (.html)";
constexpr const char* kPreferText = "Prefer text format (.txt)";
constexpr const char* kSaveAttachments = "Save attachments";

using S = TSaveScope;
using D = TDecodeRule;

// The table is a function-local static: the first caller builds it, and the language guarantees
// that this happens once even with several threads.
const std::vector<TSaveTypeInfo>& Table() {
  // Row n must describe save type n, because FindSaveType indexes by position and does not compare
  // Number. A new type goes at the end; a retired one has to leave a placeholder row, as 4 and 14
  // do, or each later number would shift to the wrong row.
  static const std::vector<TSaveTypeInfo> table = {
      {stGroup, "stGroup", "", {}, "Group", S::ssNothing, "", D::drNone, ""},
      {stDoNotArchive,
       "stDoNotArchive",
       "Do not archive",
       {},
       "Do not archive",
       S::ssNothing,
       "",
       D::drNone,
       ""},
      {stMailWithAttachments,
       "stMailWithAttachments",
       kMailItem,
       {"Save mail with attachments"},
       "Mail files with attachments",
       S::ssMessage,
       ".eml",
       D::drWhole,
       ""},
      {stMailTextOnly,
       "stMailTextOnly",
       kMailItem,
       {"Save text only"},
       "Mail files, text only",
       S::ssMessage,
       ".eml",
       D::drWhole,
       ""},
      {stReserved4, "stReserved4", "", {}, "Reserved (4)", S::ssMessage, ".eml", D::drWhole, ""},
      {stTextPreferredWithAttachments,
       "stTextPreferredWithAttachments",
       kTextItem,
       {kPreferText, kSaveAttachments},
       "Text pages with attachments",
       S::ssMessage,
       ".eml",
       D::drTextPreferredAndAttachments,
       ""},
      {stTextPreferred,
       "stTextPreferred",
       kTextItem,
       {kPreferText},
       "Text pages",
       S::ssMessage,
       ".eml",
       D::drTextPreferred,
       ""},
      {stWebPreferredWithAttachments,
       "stWebPreferredWithAttachments",
       kTextItem,
       {kPreferWeb, kSaveAttachments},
       "Web pages with attachments",
       S::ssMessage,
       ".eml",
       D::drWebPreferredAndAttachments,
       ""},
      {stWebPreferred,
       "stWebPreferred",
       kTextItem,
       {kPreferWeb},
       "Web pages",
       S::ssMessage,
       ".eml",
       D::drWebPreferred,
       ""},
      {stAttachmentsOnly,
       "stAttachmentsOnly",
       "Save attachments only",
       {},
       "Attachments only",
       S::ssMessage,
       ".eml",
       D::drAttachments,
       ""},
      {stHeaderOnly, "stHeaderOnly", "", {}, "Headers only", S::ssMessage, ".eml", D::drNone, ""},
      {stBodyOnly, "stBodyOnly", "", {}, "Bodies only", S::ssMessage, ".eml", D::drNone, ""},
      {stAlwaysSkip,
       "stAlwaysSkip",
       "Always skip",
       {},
       "Always skip",
       S::ssNothing,
       "",
       D::drNone,
       ""},
      {stStoreFileCopy,
       "stStoreFileCopy",
       "Save complete DBX file",
       {},
       "Store file copies",
       S::ssStoreFile,
       ".dbx",
       D::drNone,
       ""},
      {stReserved14, "stReserved14", "", {}, "Reserved (14)", S::ssNothing, "", D::drNone, ""},
      {stMbox,
       "stMbox",
       kFolderItem,
       {"Mailbox files (mbox)"},
       "Mailbox files (mbox)",
       S::ssFolder,
       "",
       D::drNone,
       "Mail"},
      {stMaildir,
       "stMaildir",
       kFolderItem,
       {"Maildir folders"},
       "Maildir folders",
       S::ssFolder,
       "",
       D::drNone,
       "Maildir"},
  };
  return table;
}

}  // namespace

std::span<const TSaveTypeInfo> SaveTypeTable() { return Table(); }

const TSaveTypeInfo* FindSaveType(int number) {
  const auto& t = Table();
  // The sign is tested before the cast, since a negative number would turn into a huge unsigned
  // one. With rows 0 to 16, number 16 gives the Maildir row and 17 gives null.
  if (number < 0 || static_cast<size_t>(number) >= t.size()) return nullptr;
  return &t[static_cast<size_t>(number)];
}

bool ArchivingSaveTypeKnown(int number) {
  const TSaveTypeInfo* info = FindSaveType(number);
  // Being in the table is not enough: 14 has a row but its scope is ssNothing, so it gives false,
  // just as 17 does for having no row.
  return info && info->Scope != TSaveScope::ssNothing;
}

const TSaveTypeInfo* SaveTypeOfTreeFolder(const std::string& folderName) {
  // Rows with an empty TreeFolder are skipped, otherwise an empty folder name would match the
  // first row. The comparison is exact, so "mail" does not find "Mail".
  for (const TSaveTypeInfo& info : Table())
    if (*info.TreeFolder && folderName == info.TreeFolder) return &info;
  return nullptr;
}

std::string UnknownSaveTypeText(const std::string& profileName, int number) {
  return "The profile \"" + profileName + "\" has the save type " + std::to_string(number) +
         ", which this program does not know: it is kept as it is, and the profile archives "
         "nothing";
}

namespace {
void CollectUnknown(const TQVProfileList& list, std::vector<std::string>& out, int depth) {
  // The top list has depth 0, so lists down to depth kMaxProfileDepth are still read and deeper
  // ones are left out without a message. This bounds the recursion.
  if (depth > kMaxProfileDepth) return;
  for (int i = 0; i < list.Count(); ++i) {
    const TQVProfile* p = list[i];
    // A profile is reported before its subprofiles, and these are visited even when the profile's
    // own number is known.
    if (!KnownSaveType(p->SaveType()))
      out.push_back(UnknownSaveTypeText(AnsiToUtf8(p->Name()), p->SaveType()));
    CollectUnknown(p->SubProfiles(), out, depth + 1);
  }
}
}  // namespace

std::vector<std::string> UnknownSaveTypeProfiles(const TQVProfileList& list) {
  std::vector<std::string> out;
  CollectUnknown(list, out, 0);
  return out;
}

}  // namespace corvana
