#pragma once
// Names of archived files: the pattern language of a profile's `SavingPattern` (a directory
// layout and a file-naming pattern in which "%" + field name stands for a value of the message
// being archived), the replacement of characters a file name cannot hold, the bound on the
// length of a path, one path per recipient, and the two later renamings of a name (the
// per-extension directory of attachments and the numbered copies).
//
// A pattern uses '\' as the directory delimiter and its fields are bytes in the ANSI code page
// (text from the store). The paths given back are file-system paths: the archive root as it is
// (UTF-8, ending with '/'), followed by the expanded pattern with its delimiters turned into '/'
// and its bytes converted to UTF-8, each name fitted to the file system's bound on a name.
// NextFreeNumberedName is the one operation that looks at the disk.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datetime.h"

namespace corvana {

class TArchiveWriter;
class TCustomFolderRec;
class TCustomMessageRec;
struct TQVProfileData;

// Field names of the pattern language (the token is "%" + name; case matters).
inline constexpr const char* kFieldFromName = "From (name)";
inline constexpr const char* kFieldFromAddress = "From (address)";
inline constexpr const char* kFieldToNames = "To (names)";
inline constexpr const char* kFieldToAddresses = "To (addresses)";
inline constexpr const char* kFieldIdentity = "Identity";
inline constexpr const char* kFieldSubjectForSort = "Subject for sort";
inline constexpr const char* kFieldSubject = "Subject";
inline constexpr const char* kFieldReceived = "Received";
inline constexpr const char* kFieldSent = "Sent";
inline constexpr const char* kFieldAccount = "Account";
inline constexpr const char* kFieldFolderName = "Folder name";
inline constexpr const char* kFieldExtension = "Extension";
// The folder's path in the folder tree below the store's root folder: one directory per level,
// each name sanitized and cut as a name of its own.
inline constexpr const char* kFieldFolderPath = "Folder path";
// Year (four digits), month and day (two digits each) of the received date.
inline constexpr const char* kFieldYear = "Year";
inline constexpr const char* kFieldMonth = "Month";
inline constexpr const char* kFieldDay = "Day";

// Paths built with a current message stay below this many characters when they can.
constexpr int kMaxTargetPathLength = 230;
// The file system's bound on one name, in bytes of its UTF-8 form.
constexpr size_t kMaxNameComponentBytes = 255;

// Display name of a party: (trimmed name, trimmed address) -> the contact database's display
// name, or the name itself when no contact is found (TAddressBook::ResolveDisplayName).
using TDisplayNameResolver =
    std::function<std::string(const std::string& name, const std::string& address)>;

// What naming reads besides the pattern: the message in hand, the identity being shown, the
// folder being archived and the date options of the profile in force. The archive run (or the
// main window, for the editor's sample) fills it.
struct TNamingContext {
  // The current message; none means that only the identity token is replaced.
  const TCustomMessageRec* Message = nullptr;
  // The text of the identity selector.
  std::string Identity;
  // The folder's name, or its parents' names and its own joined by " - " when the profile
  // includes parent folder names.
  std::string FolderName;
  // The folder's path in the tree (store text, the store's root folder left out), for
  // "%Folder path"; empty: FolderName as the only level.
  std::vector<std::string> FolderPath;
  // The profile whose date options apply; none: the defaults of a new profile.
  const TQVProfileData* Profile = nullptr;
  // The address book's resolver; none: the trimmed name is used.
  TDisplayNameResolver ResolveDisplayName;
  // True when the folder is named by its store's file name (a store opened on its own, one no
  // folder record names): FolderName and FolderPath are then UTF-8, put into names as they
  // are (sanitized), never decoded through the International code page.
  bool FolderNameIsFileName = false;
};

// Every character below 32 and each of " * / : ; < > ? | becomes "_"; a "." as the very first
// character becomes "_". The backslash and every other byte stay.
std::string Sanitize(std::string_view text);
// The same for UTF-8 text (a file-system name): every byte on its own, whatever the code page.
std::string SanitizeUtf8(std::string_view text);

// The system's short date pattern in picture form ("/" standing for the date separator, as in
// "mm/dd/yy"), and the date separator itself, from the C library's current locale (D_FMT).
struct TShortDateFormat {
  std::string Pattern;
  char Separator = '/';
};
TShortDateFormat LocaleShortDateFormat();

// The picture that dates in names are formatted with, from the profile's date options.
std::string NameDatePicture(const TQVProfileData& options, const TShortDateFormat& system);
// Formats a date-time with a picture: yyyy/yy, m/mm/mmm/mmmm, d/dd/ddd/dddd, h/hh, n/nn, s/ss,
// "m"/"mm" meaning minutes right after an hour group; "/" prints the date separator, ":" the
// time separator, text in quotes as it stands, anything else as it stands.
std::string FormatDatePicture(std::string_view picture, TDateTime value, char dateSeparator,
                              char timeSeparator = ':');

// One target path: root (not sanitized, not converted) + the pattern with its fields replaced
// and sanitized, shorter than 230 characters when even one-character values allow it, in
// file-system form (ArchiveFsRelativeName). Empty when the recipient index is past the end of the
// message's recipient lists. Without a current message: root + pattern with only the identity
// token replaced.
std::string ComposeTargetName(const TNamingContext& context, const std::string& root,
                              const std::string& pattern, int recipientIndex);
// The same, trying every limit from 230 down one by one as the length bound describes it
// (ComposeTargetName finds the same limit faster when it safely can).
std::string ComposeTargetNameByEveryLimit(const TNamingContext& context, const std::string& root,
                                          const std::string& pattern, int recipientIndex);
// The target paths of the current message: one per recipient (from index 0 until a path comes
// back empty) when the pattern holds a recipient token, else the single path of index 0.
void ComposeTargetNames(const TNamingContext& context, const std::string& root,
                        const std::string& pattern, std::vector<std::string>& list);

// The "%Extension" rule for attachment files: every "%Extension" of the name becomes the
// lower-cased extension of the name without its dot, or "No extension".
std::string ReplaceExtensionField(const std::string& fileName);
// A relative name of the archive (ANSI bytes, '\' delimiters) in file-system form: '/' between
// folders, UTF-8, every name cut (at a character) to kMaxNameComponentBytes, the last one
// keeping its extension.
std::string ArchiveFsRelativeName(std::string_view ansiRelative);
// A UTF-8 name cut at a character boundary to maxBytes bytes, keeping its extension when asked.
std::string FitNameComponent(std::string_view name, bool keepExtension,
                             size_t maxBytes = kMaxNameComponentBytes);
// The names of a folder and its parents below its account, from the top down (store text): the
// folders of the local store from their top-level folder ("Inbox/2002" gives {"Inbox", "2002"}),
// those of another account (news, IMAP, web mail) under the account's name.
std::vector<std::string> FolderTreePath(const TCustomFolderRec& folder);
// "Save again existing files": while an entry of the name exists, try the starting name with
// 0000, 0001, ... before its extension ('Report.eml' -> 'Report0000.eml'). The name is a
// file-system path. With a writer, the numbers tried are remembered per name for the run, so
// numbering many files of one name is linear.
std::string NextFreeNumberedName(const std::string& fileName, TArchiveWriter* writer = nullptr);

}  // namespace corvana
