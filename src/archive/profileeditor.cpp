/*
 * Holds the logic of the profile editor: the table of option items, the conversion between checked
 * items and a stored profile, the editing of pattern texts, sample names and the commands on the
 * profile tree. ShowProfile turns a profile into item states and working texts; clicks and the
 * extension dialog change these, and Collect builds new profile data from them. StoreProfile
 * refuses or writes that data and can carry it on to other profiles. Captions tie the item table
 * to the save-type table, so the save type is worked out from the checks and not kept apart. A
 * profile must be shown before its edits are stored, because the items and texts belong to the
 * profile shown last.
 */
#include "archive/profileeditor.h"

#include <algorithm>
#include <filesystem>
#include <functional>

#include "archive/extfilters.h"
#include "archive/savetypes.h"
#include "platform/text.h"
#include "store/dbxrecords.h"

namespace corvana {

namespace {

constexpr TMenuListItemOptions kRadio = ioUncheckOthers | ioNotAllUnchecked;
// Marks a row without a parent. It is negative so that it cannot be taken for an index into
// FItems, which the constructor uses for the other parents.
constexpr int kTop = -1;

const char* const kHintMailFiles =
    "Outlook Express can open individual .eml files, letting you answer\r\nor forward the mails.";
const char* const kHintInclude =
    "This option lets you determine which attachment types\r\nare to be saved.\r\n\r\nAlong with "
    "the \"Exclude file types\" option, It lets you make\r\ncomplex filters for attachment "
    "archiving.";
const char* const kHintExclude =
    "This option lets you determine which attachment types\r\nare NOT to be saved.\r\n\r\nAlong "
    "with the \"Include file types\" option, It lets you make\r\ncomplex filters for attachment "
    "archiving.";
const char* const kHintAttachedMails =
    "When this option is checked, attached mails are considered\r\nas attachments, thus are "
    "archived.\r\n\r\nIf you do not check this option, Corvana will look into\r\nattached "
    "messages and eventually archive their attached files.";

// One row of the option tree: where the item hangs, what it shows and how it reacts to checking.
// The text is also a key, since ItemOfCaption compares it with the captions of the save-type
// table; a main item or format reworded in one table alone is no longer found.
struct TItemDef {
  // The index of the created item in FItems. ListOf also uses it as the row number in kItemDefs,
  // so a row has to stand at the position of its Id.
  TEditorItem Id;
  int Parent;  // a TEditorItem, or kTop
  TEditorList List;
  const char* Text;
  const char* Hint;
  // Zero makes a plain check box. The rows that are alternatives to their siblings, such as the
  // main items and the two formats below one of them, carry kRadio.
  TMenuListItemOptions Options;
};

// In creation order: a parent before its children, siblings in their order.
const TItemDef kItemDefs[] = {
    {eiAlwaysSkip, kTop, elMain, "Always skip",
     "Tells Corvana to ignore the folder.\r\n\r\nThe profile can be changed manually only.",
     kRadio},
    {eiDoNotArchive, kTop, elMain, "Do not archive",
     "The folder will not be archived.\r\n\r\nWhat makes this option different from the "
     "\"Always skip\" option\r\nis that Corvana can modify it automatically if you tell it\r\nto "
     "set a given profile for all folders.",
     kRadio},
    {eiSaveAsMail, kTop, elMain, "Save as mail files (.eml file)", kHintMailFiles, kRadio},
    {eiMailWithAttachments, eiSaveAsMail, elMain, "Save mail with attachments",
     "The mails are saved exactly as they where received or sent.\r\nAttachments and mail infos "
     "(as date, sender, ...) are saved.\r\n\r\nOutlook Express can open individual .eml files, "
     "letting you answer\r\nor forward the mails.",
     kRadio},
    {eiMailTextOnly, eiSaveAsMail, elMain, "Save text only",
     "Attachments are not saved along with the text.\r\nMail infos (as date, sender, ...) are "
     "saved.\r\n\r\nOutlook Express can open individual .eml files, letting you answer\r\nor "
     "forward the mails.",
     kRadio},
    {eiSaveAsText, kTop, elMain, "Save as text or web files (.txt or .html)",
     "The mails text only is saved in text or web files (.txt or .html).\r\nMail infos (as date, "
     "sender, ...) are not saved, unless you select\r\nthe \"Include mail infos\" "
     "option.\r\n\r\nOutlook Express cannot open individual .txt or .html files, thus "
     "you\r\ncannot directly answer or forward the mails.",
     kRadio},
    {eiPreferWeb, eiSaveAsText, elMain, "Prefer web format (.html)", "", kRadio},
    {eiPreferText, eiSaveAsText, elMain, "Prefer text format (.txt)", "", kRadio},
    {eiIncludeMailInfos, eiSaveAsText, elMain, "Include mail infos",
     "If this option is checked, mail infos such as subject, sender,\r\nrecipient and date are "
     "added at the beginning of the message.",
     0},
    {eiTextSaveAttachments, eiSaveAsText, elMain, "Save attachments", "", 0},
    {eiTextIncludeTypes, eiTextSaveAttachments, elMain, "Include file types", kHintInclude, 0},
    {eiTextExcludeTypes, eiTextSaveAttachments, elMain, "Exclude file types", kHintExclude, 0},
    {eiTextAttachedMails, eiTextSaveAttachments, elMain, "Attached mails are attachmetns",
     kHintAttachedMails, 0},
    {eiAttachmentsOnly, kTop, elMain, "Save attachments only", "", kRadio},
    {eiOnlyIncludeTypes, eiAttachmentsOnly, elMain, "Include files types", kHintInclude, 0},
    {eiOnlyExcludeTypes, eiAttachmentsOnly, elMain, "Exclude files types", kHintExclude, 0},
    {eiOnlyAttachedMails, eiAttachmentsOnly, elMain, "Attached mails are attachments",
     kHintAttachedMails, 0},
    {eiStoreFileCopy, kTop, elMain, "Save complete DBX file", "", kRadio},
    {eiWithFolderStructure, eiStoreFileCopy, elMain, "Save with folder structure", "", 0},
    {eiSaveAsFolders, kTop, elMain, "Save as mail folders for other mail programs",
     "Each folder becomes one mailbox of a mail program of Linux:\r\nThunderbird, Evolution, "
     "KMail or mutt open them as they are.\r\n\r\nThe folder tree is kept; the directory "
     "layout and the file naming\r\ndo not apply.",
     kRadio},
    {eiMboxFolders, eiSaveAsFolders, elMain, "Mailbox files (mbox)",
     "One mailbox file per folder, in the folder \"Mail\" of the archive root,\r\nlaid out "
     "as Thunderbird's Local Folders (mboxrd, LF line ends).",
     kRadio},
    {eiMaildirFolders, eiSaveAsFolders, elMain, "Maildir folders",
     "One Maildir per folder, in the folder \"Maildir\" of the archive root\r\n(Maildir++ "
     "sub-folders; read, flagged, replied and forwarded marks).",
     kRadio},
    {eiForceYMDDates, kTop, elAdvanced, "Force dates as YYYY.MM.DD",
     "Example : 2002.03.25\r\nThis options allows a correct sorting of the\r\nfiles in the "
     "archive.",
     0},
    {eiRemoveDateSeparator, kTop, elAdvanced, "Remove the date separator",
     "Examples :\r\n  - with separator : 2002_05_21\r\n  - without separator : 20020521", 0},
    {eiDatesWithTime, kTop, elAdvanced, "Dates with time", "Include the time in the dating", 0},
    {eiDateWithSeconds, eiDatesWithTime, elAdvanced, "Date with seconds",
     "Include the time in the dating.", 0},
    {eiParentFolderNames, kTop, elAdvanced, "Include parent folders names",
     "Example :\r\n\"Inbox\" will be saved as \"Local folders - Inbox\"", 0},
    {eiSaveAgainExisting, kTop, elAdvanced, "Save again existing files",
     "You should check this option in order to save identical files as\r\nfiles with different "
     "names. By default, Corvana checks\r\nthe name and the content of files and doesn't "
     "rebackup existing\r\nfiles.",
     0},
    {eiStampWithMailDate, kTop, elAdvanced, "Stamp files with mail date and time",
     "Check this option if you want mails to be stamped\r\nwith the receive or sent date and "
     "time.\r\n\r\nIf this option is not set, the file is stamped with the\r\ndate and time it "
     "has been archived.",
     0},
    {eiSkipSameNameDateTime, eiStampWithMailDate, elAdvanced,
     "Skip if file with same name, date and time",
     "If you check this option, when a file with identical name exists,\r\nCorvana will not save "
     "the file again if their date and time\r\nare identical.\r\n\r\nWhen the option is not "
     "checked, Corvana must find a\r\ncompletely identical file to skip the archiving of the "
     "mail.\r\n",
     0},
    {eiMarkWithHash, kTop, elMarking, "Replace first string characters by \"#\" in Outlook Express",
     "This gives you an easy way to know\r\nwhich mails have been archived.\r\n\r\nUse this "
     "option with care, as the changes\r\nin Outlook Express mails cannot be reversed",
     0},
    {eiMarkAsDeleted, kTop, elMarking, "Mark mails as deleted in Outlook Express",
     "This option gives you an easy way to know which mails have\r\nbeen archived. Mails are not "
     "really deleted, but will Outlook\r\nExpress will show them as deleted.\r\n\r\nFor IMAP "
     "accounts, the deletion marking will last until the folder\r\nis synchronized.\r\n\r\nUse "
     "this option with care, as the changes in Outlook Express\r\nmails cannot be reversed",
     0},
};
// Stops the build when an item is added to the enumeration without a row here, or the other way
// round. It compares the counts; that the rows follow the order of the enumeration is left to
// whoever edits the table.
static_assert(std::size(kItemDefs) == eiItemCount);

// Walks the tree from the top down and enables an item when all its ancestors are checked and the
// list itself is enabled. "Include file types" below the text format thus needs both "Save as text
// or web files" and "Save attachments" checked. Passing false greys the whole list but leaves its
// checks as they are.
void EnableBelow(TMenuListItems& items, bool enabled) {
  for (int i = 0; i < items.Count(); ++i) {
    TMenuListItem* item = items[i];
    item->SetEnabled(enabled);
    EnableBelow(item->Items(), enabled && item->Checked());
  }
}

// Visits each profile of the list before its sub-profiles, at any depth, groups included. The
// callback may change a profile's data; the walk goes on into that profile's sub-profiles
// afterwards.
void ForEachProfile(TQVProfileList& list, const std::function<void(TQVProfile&)>& fn) {
  for (int i = 0; i < list.Count(); ++i) {
    TQVProfile* p = list[i];
    fn(*p);
    ForEachProfile(p->SubProfiles(), fn);
  }
}

// Copies the options of the advanced and marking lists whether or not the user changed them. Save
// type, extension filters, pattern and root path of the target stay, which is the difference from
// CopyChanges. An option added to one of these two lists needs a line here to be spread.
void CopyAdvancedAndMarking(TQVProfileData& to, const TQVProfileData& from) {
  to.ForceYMDDates = from.ForceYMDDates;
  to.UseDateSeparator = from.UseDateSeparator;
  to.DatesWithTime = from.DatesWithTime;
  to.DateWithSeconds = from.DateWithSeconds;
  to.IncludeParentFolderNames = from.IncludeParentFolderNames;
  to.SaveAgainExisting = from.SaveAgainExisting;
  to.StampWithMailDate = from.StampWithMailDate;
  to.SkipSameNameDateTime = from.SkipSameNameDateTime;
  to.MarkWithHash = from.MarkWithHash;
  to.MarkAsDeleted = from.MarkAsDeleted;
}

// Every spreadable field of `after` that differs from `before` (name and mail infos never).
void CopyChanges(TQVProfileData& to, const TQVProfileData& before, const TQVProfileData& after) {
  // A group has no options of its own: it keeps type 0 and everything else.
  if (to.SaveType == stGroup) return;
// Compares the two states of the edited profile, not the target with the new state. If the user
// changed just the root path, a target with another save type keeps that type and receives the new
// root path.
#define CORVANA_SPREAD(f) \
  if (after.f != before.f) to.f = after.f
  CORVANA_SPREAD(SaveType);
  CORVANA_SPREAD(IncludeExtensions);
  CORVANA_SPREAD(ExcludeExtensions);
  CORVANA_SPREAD(SaveWithFolderStructure);
  CORVANA_SPREAD(AttachedMailsAsAttachments);
  CORVANA_SPREAD(ForceYMDDates);
  CORVANA_SPREAD(UseDateSeparator);
  CORVANA_SPREAD(DatesWithTime);
  CORVANA_SPREAD(DateWithSeconds);
  CORVANA_SPREAD(IncludeParentFolderNames);
  CORVANA_SPREAD(SaveAgainExisting);
  CORVANA_SPREAD(StampWithMailDate);
  CORVANA_SPREAD(SkipSameNameDateTime);
  CORVANA_SPREAD(MarkWithHash);
  CORVANA_SPREAD(MarkAsDeleted);
  CORVANA_SPREAD(SavingPattern);
  CORVANA_SPREAD(Reserved);
  CORVANA_SPREAD(RootPath);
#undef CORVANA_SPREAD
}

// Puts the lines of an extension list on one line for a caption: the lines "jpg" and "doc" give
// "jpg, doc". The separator depends on the text gathered so far, so the result does not begin with
// a comma.
std::string JoinedLines(std::string_view list) {
  std::string s;
  for (const std::string& line : SplitExtensionLines(list)) {
    if (!s.empty()) s += ", ";
    s += line;
  }
  return s;
}

// Looks for a token anywhere in the part, so "Mail of %Year" counts as a field while "Year"
// without the percent sign does not. Case matters. A field name added to the pattern language has
// to be added to this list for the tree to mark its directories as fields.
bool HasFieldToken(std::string_view part) {
  static const char* const kFields[] = {
      kFieldFromName,   kFieldFromAddress,    kFieldToNames,    kFieldToAddresses,
      kFieldIdentity,   kFieldSubjectForSort, kFieldSubject,    kFieldReceived,
      kFieldSent,       kFieldAccount,        kFieldFolderName, kFieldExtension,
      kFieldFolderPath, kFieldYear,           kFieldMonth,      kFieldDay};
  for (const char* f : kFields)
    if (part.find(std::string("%") + f) != std::string_view::npos) return true;
  return false;
}

// A chain of nodes, one level per part.
std::vector<TPatternNode> Chain(std::vector<TPatternNode> parts) {
  std::vector<TPatternNode> result;
  // Builds from the last part to the first, each node taking the chain made so far as its
  // children: a, b, c becomes a holding b holding c. The result therefore has one top node, or
  // none when there are no parts.
  for (size_t i = parts.size(); i-- > 0;) {
    TPatternNode node = std::move(parts[i]);
    node.Children = std::move(result);
    result.clear();
    result.push_back(std::move(node));
  }
  return result;
}

// Characters kept by an edit with the position each came from.
struct TMappedText {
  // Text and From always have the same length: From[i] is the position in the original text of the
  // character Text[i]. An edit that adds or removes a character has to do the same in both, or the
  // caret is computed wrongly.
  std::string Text;
  std::vector<int> From;

  explicit TMappedText(std::string_view text) : Text(text) {
    for (size_t i = 0; i < text.size(); ++i) From.push_back(static_cast<int>(i));
  }
  // Rebuilds both members from the characters the predicate accepts. The predicate receives the
  // text kept so far and the index in the text before this pass; Text is not replaced until the
  // loop has ended, so a predicate may read it by that index.
  template <class Keep>
  void Filter(Keep keep) {
    std::string t;
    std::vector<int> f;
    for (size_t i = 0; i < Text.size(); ++i)
      if (keep(t, i)) {
        t += Text[i];
        f.push_back(From[i]);
      }
    Text = std::move(t);
    From = std::move(f);
  }
  TFieldEdit Result(std::string_view original, int caret) const {
    TFieldEdit r;
    r.Text = Text;
    // The new caret is the number of kept characters that came from before the old one. With
    // "a\\b" reduced to "a\b" and the caret at 3, the kept origins 0 and 1 lie before it, so the
    // caret moves to 2 and still stands before the "b".
    for (int from : From)
      if (from < caret) ++r.Caret;
    r.Changed = r.Text != original;
    return r;
  }
};

void SanitizeInPlace(TMappedText& t) {
  // Replacing the text is allowed only when the length is unchanged, because From is not touched
  // here and would otherwise point to the wrong characters.
  std::string s = Sanitize(t.Text);
  if (s.size() == t.Text.size()) t.Text = std::move(s);  // one character for one
}

}  // namespace

// ---- TProfileEditorLists

TProfileEditorLists::TProfileEditorLists() {
  for (TMenuListItems& list : FLists) list.SetLoading(true);
  for (const TItemDef& d : kItemDefs) {
    // A sub-item is added to the items of its parent, which must exist by now. This is why the
    // table lists parents before their children.
    TMenuListItems& owner = d.Parent == kTop ? FLists[d.List] : FItems[d.Parent]->Items();
    std::string hint = d.Hint;
    // Each marking item gets the notice after its own hint, in line with UpdateEnabling, which
    // keeps that whole list disabled.
    if (d.List == elMarking) hint += "\r\n\r\n" + std::string(kMarkingNotAppliedHint);
    TMenuListItem* item = owner.Add(d.Text, hint, d.Options);
    item->SetShowChecked(cvAlways);
    FItems[d.Id] = item;
  }
  // Each choice between two formats starts with its first one, so that choosing a main item
  // whose formats the profile did not use gives a complete save type.
  FItems[eiMailWithAttachments]->SetChecked(true);
  FItems[eiPreferWeb]->SetChecked(true);
  FItems[eiMboxFolders]->SetChecked(true);
  for (TMenuListItems& list : FLists) list.SetLoading(false);
  UpdateEnabling();
}

const char* TProfileEditorLists::Title(TEditorList list) {
  switch (list) {
    case elMain: return "Main Options";
    case elAdvanced: return "Advanced Options";
    case elMarking: return "Marking Options";
    default: return "";
  }
}

// Finds an item by its address. An item that does not belong to these lists gives eiItemCount,
// which matches none of the identifiers the callers test for.
TEditorItem TProfileEditorLists::Find(const TMenuListItem* item) const {
  for (int i = 0; i < eiItemCount; ++i)
    if (FItems[i] == item) return static_cast<TEditorItem>(i);
  return eiItemCount;
}

// Uses the identifier as a row number, which holds as long as kItemDefs is in the order of the
// enumeration. eiItemCount, as Find may return it, must not be passed.
TEditorList TProfileEditorLists::ListOf(TEditorItem item) const { return kItemDefs[item].List; }

bool TProfileEditorLists::AnyModified() const {
  for (const TMenuListItems& list : FLists)
    if (list.HasModifiedItems()) return true;
  return false;
}

void TProfileEditorLists::ClearModified() {
  for (TMenuListItems& list : FLists) list.ClearModified();
}

void TProfileEditorLists::SetStates(const std::vector<std::pair<TEditorItem, bool>>& states) {
  for (TMenuListItems& list : FLists) list.SetLoading(true);
  // States are applied in the order given, so a later entry for the same item wins. ShowProfile
  // relies on this: it puts defaults first and the profile's own states after them.
  for (const auto& [id, checked] : states) FItems[id]->SetChecked(checked);
  for (TMenuListItems& list : FLists) list.SetLoading(false);
  UpdateEnabling();
}

void TProfileEditorLists::UpdateEnabling() {
  EnableBelow(FLists[elMain], true);
  EnableBelow(FLists[elAdvanced], true);
  // This program never writes to a store: the marking options are kept but not offered.
  EnableBelow(FLists[elMarking], false);
}

// ---- Save type and items

namespace {

// The item of a caption from the save-type table: a main item, or a sub-item of the main item.
TEditorItem ItemOfCaption(const char* caption, int parent) {
  // Compares with the text of the table and not with the text on show, so the captions that
  // UpdateExtensionTexts rewrites do not disturb the search. The parent is part of the key because
  // sub-items of different main items may share a caption.
  for (const TItemDef& d : kItemDefs)
    if (d.Parent == parent && d.List == elMain && std::string_view(d.Text) == caption) return d.Id;
  return eiItemCount;
}

// The sub-items that any save type names under a main item.
std::vector<TEditorItem> NamedSubItems(TEditorItem main) {
  std::vector<TEditorItem> subs;
  for (const TSaveTypeInfo& t : SaveTypeTable()) {
    if (ItemOfCaption(t.EditorItem, kTop) != main) continue;
    for (const char* c : t.EditorSubItems) {
      TEditorItem sub = ItemOfCaption(c, main);
      if (sub != eiItemCount && std::find(subs.begin(), subs.end(), sub) == subs.end())
        subs.push_back(sub);
    }
  }
  return subs;
}

}  // namespace

// Gives the checks that stand for a save type: one state for each main item, then one for each
// distinguishing sub-item of the checked main item. A number that is not in the table unchecks the
// main items and gives no sub-item states. SaveTypeFromItems is the way back.
std::vector<std::pair<TEditorItem, bool>> SaveTypeItemStates(uint8_t t) {
  const TSaveTypeInfo* type = FindSaveType(t);
  const TEditorItem checkedMain = type ? ItemOfCaption(type->EditorItem, kTop) : eiItemCount;
  std::vector<std::pair<TEditorItem, bool>> s;
  std::vector<TEditorItem> mains;
  for (const TSaveTypeInfo& row : SaveTypeTable()) {
    const TEditorItem main = ItemOfCaption(row.EditorItem, kTop);
    // Several save types can share a main item, so one already handled is skipped. Otherwise the
    // same state would be listed once per type.
    if (main == eiItemCount || std::find(mains.begin(), mains.end(), main) != mains.end()) continue;
    mains.push_back(main);
    s.push_back({main, main == checkedMain});
  }
  if (checkedMain != eiItemCount) {
    for (TEditorItem sub : NamedSubItems(checkedMain)) {
      // A sub-item that the type does not name is reported as unchecked instead of being left out,
      // so a check from the profile shown before does not survive.
      bool checked = false;
      for (const char* c : type->EditorSubItems) checked |= ItemOfCaption(c, checkedMain) == sub;
      s.push_back({sub, checked});
    }
  }
  return s;
}

// Finds the save type that the checks describe, taking the first checked main item in table order.
// When no main item is checked, or the sub-items fit none of its types, the result is the caller's
// current type, so an incomplete choice does not change the profile.
uint8_t SaveTypeFromItems(const TProfileEditorLists& l, uint8_t current) {
  for (const TSaveTypeInfo& main : SaveTypeTable()) {
    const TEditorItem item = ItemOfCaption(main.EditorItem, kTop);
    if (item == eiItemCount || !l.Checked(item)) continue;
    // The type of this main item whose named sub-items are checked exactly; none: unchanged.
    const std::vector<TEditorItem> subs = NamedSubItems(item);
    for (const TSaveTypeInfo& row : SaveTypeTable()) {
      if (ItemOfCaption(row.EditorItem, kTop) != item) continue;
      // A row has to agree on each distinguishing sub-item, unchecked ones included. If one type
      // names A and another names A and B, checking both finds the second alone. A main item
      // without such sub-items matches its first row at once.
      bool match = true;
      for (TEditorItem sub : subs) {
        bool wanted = false;
        for (const char* c : row.EditorSubItems) wanted |= ItemOfCaption(c, item) == sub;
        match &= l.Checked(sub) == wanted;
      }
      if (match) return row.Number;
    }
    return current;
  }
  return current;
}

bool PatternApplies(const TProfileEditorLists& lists) {
  // The group type is merely the fallback for checks that name no type. A type missing from the
  // table counts as using the pattern, so the answer is no only for a known type that works per
  // folder.
  const TSaveTypeInfo* type = FindSaveType(SaveTypeFromItems(lists, stGroup));
  return !type || type->Scope != TSaveScope::ssFolder;
}

// ---- Questions

const char* StoreQuestion(TStoreMode mode) {
  // A plain save gets an empty text, as it touches no other profile and there is nothing to ask.
  switch (mode) {
    case smApplyOptionsToAll: return kQuestionApplyOptionsToAll;
    case smApplyOptionsToSubProfiles: return kQuestionApplyOptionsToSubProfiles;
    case smApplyChangesToAll: return kQuestionApplyChangesToAll;
    case smApplyChangesToSubProfiles: return kQuestionApplyChangesToSubProfiles;
    default: return "";
  }
}

std::string DeleteQuestion(const std::string& profileName) {
  return "Are you sure you want to delete \"" + profileName + "\" ?\r\n\r\n";
}

std::string IncludeItemText(std::string_view list) {
  std::string lines = JoinedLines(list);
  return "Only include file types (" + (lines.empty() ? "no filter set" : lines) + ")";
}

std::string ExcludeItemText(std::string_view list) {
  std::string lines = JoinedLines(list);
  return "Exclude file types (" + (lines.empty() ? "no filter set" : lines) + ")";
}

void SplitSavingPattern(const std::string& pattern, std::string& layout, std::string& naming) {
  // Cuts after the last backslash, which stays with the layout: "Mail\%Year\%Subject" gives
  // "Mail\%Year\" and "%Subject". A pattern without a backslash is all naming. Joining the two
  // parts gives the pattern back, which is what Collect does.
  size_t p = pattern.rfind('\\');
  size_t cut = p == std::string::npos ? 0 : p + 1;
  layout = pattern.substr(0, cut);
  naming = pattern.substr(cut);
}

// ---- TProfileEditorState

void TProfileEditorState::ShowProfile(const TQVProfile& profile) {
  const TQVProfileData& d = profile.Data();
  IsGroup = d.SaveType == stGroup;
  // The formats of the main items the profile does not use start on their first format, as in
  // a fresh editor, whatever the profile shown before used.
  std::vector<std::pair<TEditorItem, bool>> s = {
      {eiMailWithAttachments, true}, {eiMailTextOnly, false},        {eiPreferWeb, true},
      {eiPreferText, false},         {eiTextSaveAttachments, false}, {eiMboxFolders, true},
      {eiMaildirFolders, false},
  };
  // These come after the defaults above so that they override them for the main item in use, while
  // the formats of the other main items keep the defaults.
  for (const auto& state : SaveTypeItemStates(d.SaveType)) s.push_back(state);
  // The include, exclude and attached-mail options exist twice in the tree, below the text format
  // and below "Save attachments only", but once in the profile. Both copies get the same state.
  s.insert(s.end(), {
                        {eiTextIncludeTypes, !d.IncludeExtensions.empty()},
                        {eiOnlyIncludeTypes, !d.IncludeExtensions.empty()},
                        {eiTextExcludeTypes, !d.ExcludeExtensions.empty()},
                        {eiOnlyExcludeTypes, !d.ExcludeExtensions.empty()},
                        {eiTextAttachedMails, d.AttachedMailsAsAttachments},
                        {eiOnlyAttachedMails, d.AttachedMailsAsAttachments},
                        {eiIncludeMailInfos, d.IncludeMailInfos},
                        {eiWithFolderStructure, d.SaveWithFolderStructure},
                        {eiForceYMDDates, d.ForceYMDDates},
                        {eiRemoveDateSeparator, !d.UseDateSeparator},
                        {eiDatesWithTime, d.DatesWithTime},
                        {eiDateWithSeconds, d.DateWithSeconds},
                        {eiParentFolderNames, d.IncludeParentFolderNames},
                        {eiSaveAgainExisting, d.SaveAgainExisting},
                        {eiStampWithMailDate, d.StampWithMailDate},
                        {eiSkipSameNameDateTime, d.SkipSameNameDateTime},
                        {eiMarkWithHash, d.MarkWithHash},
                        {eiMarkAsDeleted, d.MarkAsDeleted},
                    });
  Lists.SetStates(s);
  IncludeExtensions = d.IncludeExtensions;
  ExcludeExtensions = d.ExcludeExtensions;
  RootPath = d.RootPath;
  SplitSavingPattern(d.SavingPattern, DirectoryLayout, FileNaming);
  // Remembers the lists as they are in the profile, apart from the working copies that the
  // extension dialog changes.
  FStoredInclude = d.IncludeExtensions;
  FStoredExclude = d.ExcludeExtensions;
  UpdateExtensionTexts();
  // Comes after the states and texts have been set, so that a freshly shown profile does not count
  // as edited.
  Lists.ClearModified();
  FEdited = false;
}

std::string TProfileEditorState::StoreRefusal(const TQVProfileData& base) const {
  // Judges the type now chosen in the editor, not the stored one. The stored type matters only
  // when the checks name none.
  const uint8_t type = SaveTypeFromItems(Lists, base.SaveType);
  // Only the types that write a file per message name them by the pattern: store copies and
  // the mail folders for other programs take the names of stores and folders, and the types
  // that write nothing use no pattern.
  const TSaveTypeInfo* info = FindSaveType(type);
  if (type == stGroup || type == stDoNotArchive || type == stAlwaysSkip || !info ||
      info->Scope != TSaveScope::ssMessage)
    return {};
  // Blanks alone count as empty, and a directory layout does not make up for a missing file
  // naming: "Mail\" with a naming of two spaces is refused.
  if (TrimBlanks(FileNaming).empty()) return kRefusalNoFileNaming;
  return {};
}

// Starts from a copy of the base data, so a field the editor does not show, such as Reserved,
// keeps its stored value. The function changes neither the base nor the editor, and it does not
// test whether the result may be stored; StoreProfile asks StoreRefusal first.
TQVProfileData TProfileEditorState::Collect(const TQVProfileData& base) const {
  const TProfileEditorLists& l = Lists;
  TQVProfileData b = base;
  b.SaveType = SaveTypeFromItems(l, base.SaveType);
  b.IncludeExtensions = IncludeExtensions;
  b.ExcludeExtensions = ExcludeExtensions;
  // Reading one of the two attached-mail items is enough, because ShowProfile and ItemClicked keep
  // them equal. Code that sets one of them in another way has to set both.
  b.AttachedMailsAsAttachments = l.Checked(eiOnlyAttachedMails);
  b.SaveWithFolderStructure = l.Checked(eiWithFolderStructure);
  b.IncludeMailInfos = l.Checked(eiIncludeMailInfos);
  b.ForceYMDDates = l.Checked(eiForceYMDDates);
  // The item says "remove" while the field says "use", so the value is inverted here and in
  // ShowProfile. Both places have to change together.
  b.UseDateSeparator = !l.Checked(eiRemoveDateSeparator);
  b.DatesWithTime = l.Checked(eiDatesWithTime);
  b.DateWithSeconds = l.Checked(eiDateWithSeconds);
  b.IncludeParentFolderNames = l.Checked(eiParentFolderNames);
  b.SaveAgainExisting = l.Checked(eiSaveAgainExisting);
  b.StampWithMailDate = l.Checked(eiStampWithMailDate);
  b.SkipSameNameDateTime = l.Checked(eiSkipSameNameDateTime);
  b.MarkWithHash = l.Checked(eiMarkWithHash);
  b.MarkAsDeleted = l.Checked(eiMarkAsDeleted);
  b.SavingPattern = DirectoryLayout + FileNaming;
  b.RootPath = RootPath;
  return b;
}

bool TProfileEditorState::StoreProfile(TStoreMode mode, TQVProfile& profile, TQVProfileList& top) {
  // Tested before anything is written, so a refusal leaves the profile, the other profiles and the
  // marks in the editor as they were.
  if (!StoreRefusal(profile.Data()).empty()) return false;
  // This has to be a copy taken before the profile is overwritten. A reference would show the new
  // data, and CopyChanges would then find no difference to spread.
  const TQVProfileData before = profile.Data();
  const TQVProfileData after = Collect(before);
  profile.Data() = after;
  switch (mode) {
    // The walk over the whole tree meets the edited profile again, which does no harm: it already
    // holds the values being copied.
    case smApplyOptionsToAll:
      ForEachProfile(top, [&](TQVProfile& p) { CopyAdvancedAndMarking(p.Data(), after); });
      break;
    case smApplyOptionsToSubProfiles:
      ForEachProfile(profile.SubProfiles(),
                     [&](TQVProfile& p) { CopyAdvancedAndMarking(p.Data(), after); });
      break;
    case smApplyChangesToAll:
      ForEachProfile(top, [&](TQVProfile& p) { CopyChanges(p.Data(), before, after); });
      break;
    case smApplyChangesToSubProfiles:
      ForEachProfile(profile.SubProfiles(),
                     [&](TQVProfile& p) { CopyChanges(p.Data(), before, after); });
      break;
    case smSave: break;
  }
  // The stored state is now the one in the editor, so the remembered lists and the edit marks are
  // brought into line. ShowProfile does the same when it loads a profile.
  FStoredInclude = after.IncludeExtensions;
  FStoredExclude = after.ExcludeExtensions;
  Lists.ClearModified();
  FEdited = false;
  return true;
}

bool TProfileEditorState::OpensExtensionDialog(TEditorItem item) {
  return item == eiTextIncludeTypes || item == eiTextExcludeTypes || item == eiOnlyIncludeTypes ||
         item == eiOnlyExcludeTypes;
}

// Called after the item has taken its new state. It copies that state to the twin attached-mail
// item, which the profile stores as one field, and tells the caller whether the click has to open
// the extension dialog.
bool TProfileEditorState::ItemClicked(TMenuListItem& item) {
  TEditorItem id = Lists.Find(&item);
  if (id == eiTextAttachedMails) Lists.Item(eiOnlyAttachedMails)->SetChecked(item.Checked());
  if (id == eiOnlyAttachedMails) Lists.Item(eiTextAttachedMails)->SetChecked(item.Checked());
  return OpensExtensionDialog(id);
}

// Ends a click on one of the four extension items. The checks are derived again from the working
// lists, because the click itself may have toggled the box: after a cancel with an empty list the
// item is unchecked again, and with a filled list it is checked.
void TProfileEditorState::AfterExtensionDialog(bool confirmed, const std::string& include,
                                               const std::string& exclude,
                                               const TQVProfile& stored) {
  if (confirmed) {
    IncludeExtensions = include;
    ExcludeExtensions = exclude;
  }
  TMenuListItems& main = Lists.List(elMain);
  main.SetLoading(true);
  for (TEditorItem id : {eiTextIncludeTypes, eiOnlyIncludeTypes})
    Lists.Item(id)->SetChecked(!IncludeExtensions.empty());
  for (TEditorItem id : {eiTextExcludeTypes, eiOnlyExcludeTypes})
    Lists.Item(id)->SetChecked(!ExcludeExtensions.empty());
  main.SetLoading(false);
  // The marks say whether the working lists differ from the stored ones, whether this dialog
  // was confirmed or not: a cancel keeps what an earlier OK set.
  bool includeChanged = IncludeExtensions != stored.IncludeExtensions();
  // The comparison is with the stored profile and not with the lists before the dialog, so setting
  // a list back to its stored text removes the mark again.
  bool excludeChanged = ExcludeExtensions != stored.ExcludeExtensions();
  for (TEditorItem id : {eiTextIncludeTypes, eiOnlyIncludeTypes})
    Lists.Item(id)->SetModified(includeChanged);
  for (TEditorItem id : {eiTextExcludeTypes, eiOnlyExcludeTypes})
    Lists.Item(id)->SetModified(excludeChanged);
  UpdateExtensionTexts();
}

// Writes the current filters into the captions of both copies of each item. It must run after each
// change of the working lists, since the captions are not derived on display.
void TProfileEditorState::UpdateExtensionTexts() {
  std::string inc = IncludeItemText(IncludeExtensions);
  std::string exc = ExcludeItemText(ExcludeExtensions);
  Lists.Item(eiTextIncludeTypes)->SetText(inc);
  Lists.Item(eiOnlyIncludeTypes)->SetText(inc);
  Lists.Item(eiTextExcludeTypes)->SetText(exc);
  Lists.Item(eiOnlyExcludeTypes)->SetText(exc);
}

// ---- Pattern fields

TFieldEdit NormalizeDirectoryLayout(std::string_view text, int caret) {
  // The steps depend on their order: slashes become backslashes first, so that a mixed "a/\b" is
  // also reduced to a single delimiter. The positions are recorded before the first edit.
  TMappedText t(text);
  // A '/' is taken for the directory delimiter, as a person typing a path means it.
  for (char& c : t.Text)
    if (c == '/') c = '\\';
  t.Filter([&](const std::string& kept, size_t i) {
    // Drops a backslash that follows one already kept, so a run of any length shrinks to its
    // first: "a\\\b" becomes "a\b".
    return !(t.Text[i] == '\\' && !kept.empty() && kept.back() == '\\');
  });
  // "//" -> "/", pairs taken from the left without overlapping.
  bool skipNext = false;
  t.Filter([&](const std::string&, size_t i) {
    if (skipNext) {
      skipNext = false;
      return false;
    }
    if (t.Text[i] == '/' && i + 1 < t.Text.size() && t.Text[i + 1] == '/') skipNext = true;
    return true;
  });
  SanitizeInPlace(t);
  // A layout must end with a delimiter, as the file naming is appended to it directly. An empty
  // layout stays empty and means no directory.
  if (!t.Text.empty() && t.Text.back() != '\\') {
    t.Text += '\\';
    // The added backslash is given the position just past the original text, so it does not count
    // as lying before the caret. Typing "Inbox" with the caret at 5 gives "Inbox\" with the caret
    // still at 5.
    t.From.push_back(static_cast<int>(text.size()));
  }
  return t.Result(text, caret);
}

TFieldEdit NormalizeFileNaming(std::string_view text, int caret) {
  TMappedText t(text);
  // Delimiters are removed and not replaced, so "a/b\c" becomes "abc". A backslash left in the
  // naming would end up in the layout when the stored pattern is split again.
  t.Filter([&](const std::string&, size_t i) { return t.Text[i] != '\\' && t.Text[i] != '/'; });
  SanitizeInPlace(t);
  return t.Result(text, caret);
}

TFieldEdit InsertFieldToken(std::string_view text, int selStart, int selLength,
                            std::string_view fieldName) {
  // Negative values count as zero and positions past the end are moved to the end, so substr stays
  // within the text. The selected part is replaced by the token; with nothing selected the token
  // is inserted.
  size_t start = std::min(static_cast<size_t>(std::max(selStart, 0)), text.size());
  size_t end = std::min(start + static_cast<size_t>(std::max(selLength, 0)), text.size());
  std::string token = "%" + std::string(fieldName);
  TFieldEdit r;
  r.Text = std::string(text.substr(0, start)) + token + std::string(text.substr(end));
  // Places the caret behind the token. Inserting "Day" at position 1 of "ab" gives "a%Dayb" with
  // the caret at 5.
  r.Caret = static_cast<int>(start + token.size());
  r.Changed = r.Text != text;
  return r;
}

const std::vector<TFieldButton>& FieldButtons() {
  static const std::vector<TFieldButton> kButtons = {
      {"Identity", kFieldIdentity, ""},
      {"Account", kFieldAccount, ""},
      {"Folder Name", kFieldFolderName, ""},
      {"Folder Path", kFieldFolderPath,
       "The folder's place in the folder tree: one directory per level (ex: Inbox\\2002)"},
      {"From (name)", kFieldFromName, ""},
      {"From (address)", kFieldFromAddress, ""},
      {"To (names)", kFieldToNames, ""},
      {"To (addresses)", kFieldToAddresses, ""},
      {"Subject", kFieldSubject, ""},
      {"Subject for sort", kFieldSubjectForSort, "Subject without Re: or Fw: for instance"},
      {"When Received", kFieldReceived, ""},
      {"When Sent", kFieldSent, ""},
      {"Year", kFieldYear, "Year the mail was received (ex: 2002)"},
      {"Month", kFieldMonth, "Month the mail was received (ex: 05)"},
      {"Day", kFieldDay, "Day the mail was received (ex: 21)"},
      {"File extension", kFieldExtension,
       "For attachments only, create a directory for each extension (ex: JPG, DOC,...)"},
  };
  return kButtons;
}

std::string SampleResult(const TNamingContext& context, const std::string& layout,
                         const std::string& naming) {
  // With an empty root the sample is a relative path. Index 0 takes the first recipient, so a
  // pattern with a recipient token shows one path of the several a run may make.
  return ComposeTargetName(context, "", layout + naming + ".eml", 0);
}

const char* SaveTypeCaption(uint8_t saveType) {
  // Groups are answered before the table is asked, because they are a kind of tree node and not a
  // way to save.
  if (saveType == stGroup) return "Group";
  const TSaveTypeInfo* type = FindSaveType(saveType);
  return type ? type->Caption : "Unknown save type";
}

std::string SampleExtension(uint8_t saveType) {
  switch (saveType) {
    case stTextPreferredWithAttachments:
    case stTextPreferred: return ".txt";
    case stWebPreferredWithAttachments:
    case stWebPreferred: return ".htm";
    case stAttachmentsOnly: return "";
    default: return ".eml";
  }
}

// Shows the path a run would give to the sample message for the save type in hand. There are three
// ways: a store copy, a type that writes one item per folder, and a type that writes a file per
// message, where attachments alone are named differently again.
std::string RunSample(const TNamingContext& context, uint8_t saveType, const std::string& layout,
                      const std::string& naming) {
  // The context is given no message on purpose, which makes ComposeTargetName replace the identity
  // token alone; a store copy does not belong to a single message.
  if (saveType == stStoreFileCopy)
    return ComposeTargetName(TNamingContext{nullptr, context.Identity, {}, {}, context.Profile, {}},
                             "", layout + naming, 0) +
           "Inbox.dbx";
  // A per-folder type: one file (or Maildir) per folder, in the type's tree, named as the folder.
  if (const TSaveTypeInfo* type = FindSaveType(saveType);
      type && type->Scope == TSaveScope::ssFolder) {
    std::string path = type->TreeFolder;
    const std::vector<std::string> levels = context.FolderPath.empty()
                                                ? std::vector<std::string>{context.FolderName}
                                                : context.FolderPath;
    // Each level is sanitized on its own before the "/" is put in front, so a folder called "a/b"
    // becomes the one directory "a_b". With the tree folder "Mail" and the levels "Inbox" and
    // "2002" the path is "Mail/Inbox/2002", followed by the type's extension.
    for (const std::string& level : levels) path += "/" + ArchiveFsRelativeName(Sanitize(level));
    return path + type->Extension;
  }
  // Composed with ".eml" for all per-message types, so that the length limit is applied to the
  // name of the mail; the extension is exchanged afterwards.
  std::string path = ComposeTargetName(context, "", layout + naming + ".eml", 0);
  // The run names the other files after the mail's name.
  if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".eml") == 0)
    path.resize(path.size() - 4);
  // Named attachments keep their own names, in the folder of the mail's name.
  if (saveType == stAttachmentsOnly) {
    // Only the directory part is kept, up to and including the last slash. "%Extension/Lunch"
    // leads to "%Extension/report.pdf" and then to "pdf/report.pdf". Without a slash the
    // attachment stands directly in the root.
    const size_t slash = path.rfind('/');
    return ReplaceExtensionField(
        (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "report.pdf");
  }
  return path + SampleExtension(saveType);
}

const TCustomMessageRec& SampleMessage() {
  // The static initializer runs once, at the first call, and later calls return the same object.
  // Callers can therefore keep the reference.
  static const TOEMessageRec* sample = [] {
    auto* made = new TOEMessageRec;  // lives until the program ends
    TOEMessageRec& m = *made;
    m.Data.Subject = "Re: Lunch on Friday";
    m.Data.SortSubject = "Lunch on Friday";
    m.Data.SenderName = "Ann Example";
    m.Data.SenderAddress = "ann@example.com";
    m.Data.ReceiverNames = "Bob Example";
    m.Data.ReceiverAddresses = "bob@example.com";
    m.Data.Account = "Home";
    // 21 May 2002, 14:30:05 as a FILETIME.
    m.Data.ReceivedTime = 126664650050000000ull;
    // Ten minutes before the received time, at 14:20:05: the values differ by 6,000,000,000 units
    // of 100 nanoseconds. The sample can thus show the sent and received fields apart when the
    // time is included.
    m.Data.SentTime = 126664644050000000ull;
    return made;
  }();
  return *sample;
}

// Turns a pattern into the chain of nodes shown as a tree: first the characters a path cannot hold
// are removed, then the text is split at the backslashes, then each part gets its kind. Empty
// parts are left out, so a leading backslash makes no node.
std::vector<TPatternNode> SplitPatternTree(std::string_view pattern) {
  std::string clean;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    // Compares with the last character kept, not with the previous one of the pattern, so two
    // backslashes with a removed character between them also merge: "a\*\b" becomes "a\b".
    if (c == '\\' && !clean.empty() && clean.back() == '\\') continue;
    if (c == '\r' || c == '\n' || c == '"' || c == '*' || c == '/' || c == '<' || c == '>' ||
        c == '?' || c == '|')
      continue;
    // A colon is accepted only as one of the first two characters, where it can end a drive such
    // as "C:". The index is that of the original pattern.
    if (c == ':' && i >= 2) continue;
    clean += c;
  }
  std::vector<std::string> texts;
  size_t start = 0;
  // The loop runs once more when start equals the length, to take in the end of the text; start
  // then passes the length and the loop stops. An empty pattern gives no parts.
  while (start <= clean.size()) {
    size_t p = clean.find('\\', start);
    if (p == std::string::npos) p = clean.size();
    if (p > start) texts.push_back(clean.substr(start, p - start));
    start = p + 1;
  }
  bool endsWithFile = !clean.empty() && clean.back() != '\\';
  std::vector<TPatternNode> parts;
  for (size_t i = 0; i < texts.size(); ++i) {
    TPatternNode n;
    n.Text = texts[i];
    // The order of the tests decides. In "C:\%Year\%Subject" the parts are a drive, a field and a
    // file: the last one holds a token too, but counts as the file because no backslash follows
    // it.
    if (n.Text.back() == ':') n.Kind = pkDrive;
    else if (endsWithFile && i + 1 == texts.size()) n.Kind = pkFile;
    else if (HasFieldToken(n.Text)) n.Kind = pkField;
    parts.push_back(std::move(n));
  }
  return Chain(std::move(parts));
}

// Splits a root path at "/" in the same manner. The leading slash becomes a node of its own, so
// "/home/mail" gives "/", "home" and "mail"; repeated and trailing slashes add nothing.
std::vector<TPatternNode> SplitRootTree(std::string_view root) {
  std::vector<TPatternNode> parts;
  if (!root.empty() && root.front() == '/') parts.push_back({"/", pkDrive, {}});
  size_t start = 0;
  while (start <= root.size()) {
    size_t p = root.find('/', start);
    if (p == std::string_view::npos) p = root.size();
    if (p > start) parts.push_back({std::string(root.substr(start, p - start)), pkFolder, {}});
    start = p + 1;
  }
  return Chain(std::move(parts));
}

// ---- Tree commands

bool IsRootGroup(const TQVProfile& profile) {
  // A root group is recognized by its list, which has no profile as owner. A profile that is in no
  // list at all is not a root group.
  return profile.Owner() && profile.Owner()->OwnerProfile() == nullptr;
}

TQVProfile* NewGroup(TQVProfile& selected) {
  TQVProfile* p = CreateProfile(selected.SubProfiles());
  p->SetSaveType(stGroup);
  return p;
}

TQVProfile* NewProfile(TQVProfile& selected) {
  TQVProfile* p = CreateProfile(selected.SubProfiles());
  // A copy of a group (the root group too) has no pattern of its own: the new profile names its
  // files as the ready "Mail files" profile does.
  std::string layout, naming;
  SplitSavingPattern(p->SavingPattern(), layout, naming);
  // A pattern that ends with a backslash, such as "Mail\", has no file naming either and is
  // replaced as a whole, layout included. Otherwise StoreRefusal would turn the new profile down
  // for a type that writes a file per message.
  if (selected.SaveType() == stGroup || TrimBlanks(naming).empty())
    p->SetSavingPattern(kMailFilesPattern);
  AssignAutomaticIDs(p);
  return p;
}

void RenameProfile(TQVProfile& profile, const std::string& name) { profile.SetName(name); }

bool DeleteProfileCommand(TQVProfileList& top, TQVProfile* profile) {
  // The root groups hold the tree together and cannot be deleted, in agreement with ButtonStates,
  // which disables the command for them.
  if (!profile || IsRootGroup(*profile)) return false;
  return DeleteProfile(top, profile);
}

void SetRootForAllProfiles(TQVProfileList& top, const std::string& root) {
  ForEachProfile(top, [&](TQVProfile& p) { p.SetRootPath(root); });
}

std::string RootFromChosenFolder(std::string folder) {
  // Paths are made by putting the expanded pattern straight behind the root, so the root needs its
  // slash: without it "/mail" and "Inbox" would run together as "/mailInbox".
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// Asks for confirmation when the folder holds something but no archive index, which suggests it is
// used for other things. A folder that is empty, absent or unreadable needs none; the error code
// overload keeps such cases from throwing.
bool FolderNeedsConfirmation(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(fs::path(folder), ec);
  if (ec || it == fs::directory_iterator()) return false;
  return !fs::exists(fs::path(folder) / "archiveindex.html", ec);
}

void TOptionClipboard::Copy(const TQVProfile& profile) {
  // Keeps a copy of the data and not a pointer to the profile, so the profile may be changed or
  // deleted before the paste.
  FData = std::make_unique<TQVProfileData>(profile.Data());
}

bool TOptionClipboard::Paste(TQVProfile& profile) const {
  if (!FData) return false;
  // The name is read before the data are overwritten and put back afterwards, so that pasting
  // changes the options and leaves the profile recognizable in the tree.
  std::string name = profile.Name();
  profile.Data() = *FData;
  profile.SetName(name);
  return true;
}

// Derives the available commands from the selection. Without one, the defaults of the structure
// are returned. A root group can receive new entries but not be renamed or deleted, and a group
// has no options to copy, paste or show.
TEditorButtonStates ButtonStates(const TQVProfile* selected, bool clipboardHoldsProfile) {
  TEditorButtonStates s;
  if (!selected) return s;
  bool group = selected->SaveType() == stGroup;
  bool root = IsRootGroup(*selected);
  s.NewGroup = s.NewProfile = true;
  s.Rename = s.Delete = !root;
  s.CopyOptions = !group;
  s.PasteOptions = !group && clipboardHoldsProfile;
  s.ShowOptionPages = !group;
  s.ShowSaveAsPage =
      !group && selected->SaveType() != stDoNotArchive && selected->SaveType() != stAlwaysSkip;
  return s;
}

}  // namespace corvana
