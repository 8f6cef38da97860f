#pragma once
// The profile options editor without its windows: the three option lists and what their items
// mean for a profile, loading a profile into them and writing them back (with the ways of
// spreading options over other profiles), the editing rules of the two pattern fields, the
// sample result, the pattern trees, the commands on the profiles tree and the button states.
// The window shows this state and asks the questions; nothing here asks anybody.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/naming.h"
#include "archive/qvprofiles.h"
#include "content/menulistitems.h"

namespace corvana {

// Every option item of the three lists, by name.
enum TEditorItem : int {
  // "Main Options"
  eiAlwaysSkip,           // Main 0
  eiDoNotArchive,         // Main 1
  eiSaveAsMail,           // Main 2
  eiMailWithAttachments,  // Main 2.0
  eiMailTextOnly,         // Main 2.1
  eiSaveAsText,           // Main 3
  eiPreferWeb,            // Main 3.0
  eiPreferText,           // Main 3.1
  eiIncludeMailInfos,     // Main 3.2
  eiTextSaveAttachments,  // Main 3.3
  eiTextIncludeTypes,     // Main 3.3.0
  eiTextExcludeTypes,     // Main 3.3.1
  eiTextAttachedMails,    // Main 3.3.2
  eiAttachmentsOnly,      // Main 4
  eiOnlyIncludeTypes,     // Main 4.0
  eiOnlyExcludeTypes,     // Main 4.1
  eiOnlyAttachedMails,    // Main 4.2
  eiStoreFileCopy,        // Main 5
  eiWithFolderStructure,  // Main 5.0
  eiSaveAsFolders,        // Main 6: one file or folder per folder, for other mail programs
  eiMboxFolders,          // Main 6.0
  eiMaildirFolders,       // Main 6.1
  // "Advanced Options"
  eiForceYMDDates,         // Advanced 0
  eiRemoveDateSeparator,   // Advanced 1
  eiDatesWithTime,         // Advanced 2
  eiDateWithSeconds,       // Advanced 2.0
  eiParentFolderNames,     // Advanced 3
  eiSaveAgainExisting,     // Advanced 4
  eiStampWithMailDate,     // Advanced 5
  eiSkipSameNameDateTime,  // Advanced 5.0
  // "Marking Options"
  eiMarkWithHash,   // Marking 0
  eiMarkAsDeleted,  // Marking 1
  eiItemCount
};

enum TEditorList : int { elMain, elAdvanced, elMarking, elListCount };

// Appended to the hints of the two marking items, which are shown disabled.
inline constexpr const char* kMarkingNotAppliedHint =
    "Corvana never writes to Outlook Express files: this option is kept in the profile but not "
    "applied.";

// The items of the three lists, as the editor's form defines them.
class TProfileEditorLists {
public:
  TProfileEditorLists();
  TProfileEditorLists(const TProfileEditorLists&) = delete;
  TProfileEditorLists& operator=(const TProfileEditorLists&) = delete;

  TMenuListItems& List(TEditorList list) { return FLists[list]; }
  const TMenuListItems& List(TEditorList list) const { return FLists[list]; }
  static const char* Title(TEditorList list);  // "Main Options", ...

  TMenuListItem* Item(TEditorItem item) const { return FItems[item]; }
  bool Checked(TEditorItem item) const { return FItems[item]->Checked(); }
  // The item's name; eiItemCount for an item of no list here.
  TEditorItem Find(const TMenuListItem* item) const;
  TEditorList ListOf(TEditorItem item) const;

  // Any item of any list carries the changed mark.
  bool AnyModified() const;
  void ClearModified();

  // Sets check states as loading does (no rules, no marks), then enables every item under a
  // checked parent and disables the rest; the marking items stay disabled.
  void SetStates(const std::vector<std::pair<TEditorItem, bool>>& states);
  void UpdateEnabling();

private:
  TMenuListItems FLists[elListCount];
  TMenuListItem* FItems[eiItemCount] = {};
};

// How StoreProfile spreads the stored options.
enum TStoreMode : int {
  smSave = 0,                       // "Save"
  smApplyOptionsToAll = 1,          // "Save & apply options to all"
  smApplyOptionsToSubProfiles = 2,  // "S & A options to sub-profiles"
  smApplyChangesToAll = 3,          // "Save & apply changes to all"
  smApplyChangesToSubProfiles = 4,  // "S & A changes to sub-profiles"
};

inline constexpr const char* kQuestionApplyOptionsToAll =
    "Do you want to apply all Advanced and Marking options to all profiles ?";
inline constexpr const char* kQuestionApplyOptionsToSubProfiles =
    "Do you want to apply all Advanced and Marking options to all sub-profiles ?";
inline constexpr const char* kQuestionApplyChangesToAll =
    "Do you want to apply all changes to all profiles ?";
inline constexpr const char* kQuestionApplyChangesToSubProfiles =
    "Do you want to apply all changes to all sub-profiles ?";
inline constexpr const char* kWarningPendingChanges =
    "You must save or cancel the changes before exiting the options";
inline constexpr const char* kQuestionPasteOptions =
    "The current profile options are going to be overwritten.\r\nContinue ?";
inline constexpr const char* kQuestionRootForAll =
    "This change will be applied immediatly and cannot be canceled.\r\n\r\nProceed ?";
inline constexpr const char* kQuestionFolderNotEmpty =
    "This folder is not empty and does not seem to be an existing mail archive.\r\nDo you really "
    "want to store there a mail archive ?\r\n";
inline constexpr const char* kSelectRootTitle = "Select a root directory";
// The warning (Yes/No) asked before a mode; "" for "Save".
const char* StoreQuestion(TStoreMode mode);
// "Are you sure you want to delete \"" + name + "\" ?\r\n\r\n"
std::string DeleteQuestion(const std::string& profileName);

// The editor's state: the lists and the working values of the profile shown.
class TProfileEditorState {
public:
  TProfileEditorLists Lists;
  std::string IncludeExtensions;
  std::string ExcludeExtensions;
  std::string RootPath;
  std::string DirectoryLayout;  // the directory part of the pattern (ends with '\' or is empty)
  std::string FileNaming;       // the rest of the pattern
  bool IsGroup = false;         // the shown profile is a group: its option lists are hidden

  // Loads a profile: item states, working values, no changes pending.
  void ShowProfile(const TQVProfile& profile);
  // Writes the state into `profile` and spreads it as the mode says over the tree of `top`
  // (the changes modes reach profiles only: a group keeps type 0 and its data); clears the
  // changes. False, and nothing stored, when StoreRefusal gives a reason. The question of the
  // mode is the caller's.
  bool StoreProfile(TStoreMode mode, TQVProfile& profile, TQVProfileList& top);
  // Why the state cannot be stored ("" when it can): a pattern that names no file (an empty
  // file naming) under a save type that names files.
  std::string StoreRefusal(const TQVProfileData& base) const;
  // The profile data the controls describe, starting from `base`.
  TQVProfileData Collect(const TQVProfileData& base) const;

  // Changes are pending: an item carries the changed mark or a pattern field or the root was
  // edited since the profile was loaded or stored.
  bool Pending() const {
    return FEdited || Lists.AnyModified() || IncludeExtensions != FStoredInclude ||
           ExcludeExtensions != FStoredExclude;
  }
  void MarkEdited() { FEdited = true; }

  // After a click on an item (already toggled by the list): the attached-mails items mirror
  // each other. Returns whether the item opens the extension filters dialog.
  bool ItemClicked(TMenuListItem& item);
  static bool OpensExtensionDialog(TEditorItem item);
  // After the extension filters dialog: on OK the working lists take the dialog's values; the
  // include/exclude items are checked by whether the lists are empty, marked changed when
  // confirmed and differing from the stored profile's lists, and retitled.
  void AfterExtensionDialog(bool confirmed, const std::string& include, const std::string& exclude,
                            const TQVProfile& stored);
  // Retitles the four include/exclude items from the working lists.
  void UpdateExtensionTexts();

private:
  bool FEdited = false;
  std::string FStoredInclude, FStoredExclude;  // the lists of the profile as loaded or stored
};

inline constexpr const char* kRefusalNoFileNaming =
    "The file naming is empty: the pattern must name the files (for example \"%Received - "
    "%Subject\"). The profile was not saved.";
// The pattern of the ready "Mail files" profile, which a new profile starts with when the
// profile it is made from names no file: the folder tree, then date and subject.
inline constexpr const char* kMailFilesPattern = "%Folder path\\%Received - %Subject";
// The directory layout that keeps the folder tree.
inline constexpr const char* kFolderTreeLayout = "%Folder path\\";

// "Only include file types (a, b)" / "Only include file types (no filter set)".
std::string IncludeItemText(std::string_view list);
// "Exclude file types (a, b)" / "Exclude file types (no filter set)".
std::string ExcludeItemText(std::string_view list);

// SaveType <-> the item states, from the save-type table: the items ShowProfile checks for a
// save type (none for a number the table does not hold, which then stays as it is), and the
// save type
// the states give (`current` when no main item or no format is chosen).
std::vector<std::pair<TEditorItem, bool>> SaveTypeItemStates(uint8_t saveType);
uint8_t SaveTypeFromItems(const TProfileEditorLists& lists, uint8_t current);
// Whether the pattern fields apply to what the items say: not for the save types that write the
// folder tree as mail folders (their names are the folders' own).
bool PatternApplies(const TProfileEditorLists& lists);

// A profile's pattern as the two fields: the directory part (up to and including the last
// backslash) and the file naming.
void SplitSavingPattern(const std::string& pattern, std::string& layout, std::string& naming);

// The result of normalizing a field: its text and the caret, kept on the same character.
struct TFieldEdit {
  std::string Text;
  int Caret = 0;
  bool Changed = false;
};
// Directory layout: every "/" is taken for the delimiter "\", runs of backslashes become one,
// the text is sanitized (which turns ":" into "_"), and a backslash ends a text that is not
// empty.
TFieldEdit NormalizeDirectoryLayout(std::string_view text, int caret);
// File naming: every backslash and "/" removed, then sanitized.
TFieldEdit NormalizeFileNaming(std::string_view text, int caret);
// Inserting a field token (a field button): "%" + field name at the caret, replacing the
// selection [selStart, selStart + selLength).
TFieldEdit InsertFieldToken(std::string_view text, int selStart, int selLength,
                            std::string_view fieldName);

// The field buttons: caption, field name, hint.
struct TFieldButton {
  const char* Caption;
  const char* FieldName;
  const char* Hint;
};
const std::vector<TFieldButton>& FieldButtons();

// The sample: the name the pattern gives the message in `context` (empty root, ".eml" added),
// or without a message the pattern with only the identity token replaced.
std::string SampleResult(const TNamingContext& context, const std::string& layout,
                         const std::string& naming);

// What a save type writes, in a few words ("Mail files (.eml)", "Web pages", ...).
const char* SaveTypeCaption(uint8_t saveType);
// The extension the run gives the main file of a save type (".eml", ".txt", ".htm"; "" for
// attachments only, whose files keep their own).
std::string SampleExtension(uint8_t saveType);
// The sample as the run names the file: the run's own naming for the message of the context,
// with the run's extension (an attachment "report.pdf" under attachments only, the store file
// "Inbox.dbx" under store copies). File-system form (UTF-8, '/').
std::string RunSample(const TNamingContext& context, uint8_t saveType, const std::string& layout,
                      const std::string& naming);
// The message the sample uses when no message is shown or listed.
const TCustomMessageRec& SampleMessage();

// The pattern and root trees: one node per level.
enum TPatternNodeKind : int { pkFolder, pkDrive, pkField, pkFile };
struct TPatternNode {
  std::string Text;
  TPatternNodeKind Kind = pkFolder;
  std::vector<TPatternNode> Children;  // at most one: the next level
};
// A pattern split at backslashes after removing doubled backslashes, CR, LF, '"', '*', '/',
// '<', '>', '?', '|' and every ':' beyond the second character. A part ending with ':' is a
// drive, the last part (when the text does not end with a backslash) the file, a part with a
// field token a field. Empty when the text has no part.
std::vector<TPatternNode> SplitPatternTree(std::string_view pattern);
// A root (a file-system path ending with '/') by its components; an absolute path starts with
// a drive node "/".
std::vector<TPatternNode> SplitRootTree(std::string_view root);

// ---- Commands on the profiles tree

// The root group: the profile at the top of the tree (in a list no profile owns).
bool IsRootGroup(const TQVProfile& profile);

// "New Group": a copy of the selected profile in its sub-profiles, made a group.
TQVProfile* NewGroup(TQVProfile& selected);
// "New Profile": a copy of the selected profile in its sub-profiles (a group's copy saves mail
// files), numbered.
TQVProfile* NewProfile(TQVProfile& selected);
void RenameProfile(TQVProfile& profile, const std::string& name);
// "Delete": members move one level up. The root group is never deleted (false).
bool DeleteProfileCommand(TQVProfileList& top, TQVProfile* profile);
// "Archive Folder for all Profiles": the root into every profile of the tree.
void SetRootForAllProfiles(TQVProfileList& top, const std::string& root);
// A chosen folder as a root: ends with '/'.
std::string RootFromChosenFolder(std::string folder);
// The folder has entries and no "archiveindex.html": the choice is to be confirmed.
bool FolderNeedsConfirmation(const std::string& folder);

// The option clipboard: a copy of a profile's data that lives until the program ends.
class TOptionClipboard {
public:
  void Copy(const TQVProfile& profile);
  bool HasProfile() const { return FData != nullptr; }
  // The profile takes the copied data but keeps its own name; false when nothing was copied.
  bool Paste(TQVProfile& profile) const;

private:
  std::unique_ptr<TQVProfileData> FData;
};

struct TEditorButtonStates {
  bool NewGroup = false;
  bool NewProfile = false;
  bool Rename = false;
  bool Delete = false;
  bool CopyOptions = false;
  bool PasteOptions = false;
  bool ShowOptionPages = false;  // a profile that is not a group
  bool ShowSaveAsPage = false;   // and whose save type is neither 1 nor 12
};
TEditorButtonStates ButtonStates(const TQVProfile* selected, bool clipboardHoldsProfile);

}  // namespace corvana
