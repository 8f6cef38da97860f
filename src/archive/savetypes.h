#pragma once
// The save types of the archiving profiles, in one table: the number a profile holds (the
// SaveType byte of the profiles file), the editor's item for it, whether it writes per message
// or per folder, the extension of what it writes and which parts of a message it decodes.
// The profiles file, the profile editor, the archive run, "Save Message" and the archive index
// all look a number up here; a number the table does not hold is kept as it is in the profile
// and archives nothing (the run reports it per message, loading reports the profile).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "content/mime.h"

namespace corvana {

// The save types that write one file (or one folder) per folder of the store.
inline constexpr uint8_t stMbox = 15;
inline constexpr uint8_t stMaildir = 16;

// What a save type writes for.
enum class TSaveScope : uint8_t {
  ssNothing,   // groups, "Do not archive", "Always skip", the reserved numbers
  ssMessage,   // one save of each message (mail files, pages, attachments)
  ssFolder,    // one file or folder per folder, through a folder writer (mbox, Maildir)
  ssStoreFile  // the folder's whole store file, through the store-copy folder writer
};

// Which parts of a message become files of their own (decoded) under a save type.
enum class TDecodeRule : uint8_t {
  drNone,                         // nothing is decoded
  drWhole,                        // the message is written as it is (the raw save types)
  drTextPreferred,                // the text part, plain text preferred
  drTextPreferredAndAttachments,  // the same and the attachments
  drWebPreferred,                 // the text part, HTML preferred
  drWebPreferredAndAttachments,   // the same and the attachments
  drAttachments                   // the attachments only
};

struct TSaveTypeInfo {
  uint8_t Number;
  const char* Name;  // the enumeration name (stMailWithAttachments, ...)
  // The editor's main item that stands for the type ("" when the editor never produces it) and
  // the sub-items of that main item that are checked for it; the editor's other sub-items of the
  // same main item that any type names are unchecked.
  const char* EditorItem;
  std::vector<const char*> EditorSubItems;
  // A caption of the type for lists and messages.
  const char* Caption;
  TSaveScope Scope;
  // Per message: what the run appends to the naming pattern (the saving routine derives the
  // other names from it). Per folder: the extension of the folder's file ("" for none).
  const char* Extension;
  TDecodeRule Decode;
  // The folder under the archive root that a per-folder type writes its tree into ("" for the
  // other types): the index shows each folder file of that tree with its message count.
  const char* TreeFolder;
};

// Every save type, by number.
std::span<const TSaveTypeInfo> SaveTypeTable();
// The row of a number; none for a number the table does not hold.
const TSaveTypeInfo* FindSaveType(int number);
// A number the table holds.
inline bool KnownSaveType(int number) { return FindSaveType(number) != nullptr; }
// A known type that writes something.
bool ArchivingSaveTypeKnown(int number);
// The per-folder type whose tree lives in that folder of the root ("Mail", "Maildir"), or none.
const TSaveTypeInfo* SaveTypeOfTreeFolder(const std::string& folderName);

// The text loading gives for a profile that holds a number the table does not know.
std::string UnknownSaveTypeText(const std::string& profileName, int number);
class TQVProfileList;
// One UnknownSaveTypeText for each profile of the list and its subtrees, depth first, whose
// save type the table does not hold (the name as UTF-8).
std::vector<std::string> UnknownSaveTypeProfiles(const TQVProfileList& list);

}  // namespace corvana
