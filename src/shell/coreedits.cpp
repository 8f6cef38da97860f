// The changes the windows make to the settings and the address book: each one, then the
// observer is told.
#include "shell/maincore.h"

namespace corvana {

namespace {

// Sets field to value; true when that changed it.
template <class T>
bool Assign(T& field, const T& value) {
  // An equal value is not written and gives false, so callers that test the result send no
  // notification when a window hands back what is already stored.
  if (field == value) return false;
  field = value;
  return true;
}

}  // namespace

// ---- settings ---------------------------------------------------------------------------------

void TMainCore::SetOption(bool TSettings::*option, bool value) {
  if (Assign(FSettings.*option, value)) Notify([](ICoreObserver& o) { o.SettingsChanged(); });
}

// The flag is stored in FProfileSets, not in FSettings, yet observers hear of it through the same
// SettingsChanged as the other options.
void TMainCore::SetViewFoldersDefaultProfiles(bool view) {
  if (Assign(FProfileSets->ViewFoldersDefaultProfiles, view))
    Notify([](ICoreObserver& o) { o.SettingsChanged(); });
}

void TMainCore::SetCharset(uint8_t charset) {
  if (!Assign(FSettings.Charset, charset)) return;
  // Runs after the field is stored and before observers are told, so whatever they do in
  // SettingsChanged happens once ApplyCharset has finished. An unchanged charset skips both steps.
  ApplyCharset();
  Notify([](ICoreObserver& o) { o.SettingsChanged(); });
}

void TMainCore::SetSearchOptions(bool fuzzy, bool allTrue) {
  // The single | makes both assignments run. With || a changed fuzzy flag would end the expression
  // early and the new allTrue would never be stored.
  const bool changed =
      Assign(FSettings.FuzzySearch, fuzzy) | Assign(FSettings.SearchAllTrue, allTrue);
  if (changed) Notify([](ICoreObserver& o) { o.SettingsChanged(); });
}

void TMainCore::SetWindowPlacement(const TWindowPlacement& placement) {
  bool changed = false;
  // Without a normal rectangle the stored position and size stay as they are; state and ratio
  // below are assigned either way.
  if (placement.Normal) {
    const auto& [left, top, width, height] = *placement.Normal;
    // Each |= evaluates its Assign even when changed is already true, so every field gets stored
    // while observers hear of the whole placement once.
    changed |= Assign(FSettings.WindowLeft, left);
    changed |= Assign(FSettings.WindowTop, top);
    changed |= Assign(FSettings.WindowWidth, width);
    changed |= Assign(FSettings.WindowHeight, height);
  }
  changed |= Assign(FSettings.WindowState, placement.State);
  changed |= Assign(FSettings.TobBottomRatio, placement.TopBottomRatio);
  if (placement.TreeViewWidth) changed |= Assign(FSettings.TreeViewWidth, *placement.TreeViewWidth);
  if (changed) Notify([](ICoreObserver& o) { o.SettingsChanged(); });
}

// ---- the address book -------------------------------------------------------------------------

void TMainCore::ContactsEdited() {
  // The book is indexed again at once: every look-up after a change (a search's contact
  // snapshot, the grid's contact names) stays a look-up in the index.
  FAddressBook.Reindex();
  // Told last, so an observer that looks up contacts in its handler uses the index just rebuilt.
  Notify([](ICoreObserver& o) { o.ContactsChanged(); });
}

bool TMainCore::RenameContact(TContact& contact, std::string_view text) {
  // The namespace qualifier is needed: a plain RenameContact(contact, text) would find this member
  // first and call itself without end.
  const bool renamed = corvana::RenameContact(contact, text);
  if (renamed) ContactsEdited();
  return renamed;
}

TContact* TMainCore::HideUnhideContacts(
    const std::vector<TContact*>& selected,
    const std::function<TMsgDlgBtn(const std::string& text)>& ask) {
  // A null result counts as nothing toggled: no reindexing and no notification.
  TContact* last = ToggleHidden(selected, ask);
  if (last) ContactsEdited();
  return last;
}

void TMainCore::DropOnContact(TContact* target, TContact* selected, TContactDragKind kind,
                              std::string_view address) {
  corvana::DropOnContact(FAddressBook, target, selected, kind, address);
  // The call above reports no result, so the index is rebuilt and observers are told after every
  // drop.
  ContactsEdited();
}

TContact* TMainCore::RemoveContactAddress(TContact* contact, std::string_view address,
                                          bool* stillExists) {
  TContact* created = RemoveAddress(FAddressBook, contact, address, stillExists);
  // Runs whatever RemoveAddress returned, a null contact included.
  ContactsEdited();
  return created;
}

void TMainCore::RemoveExcludedAddress(TContact& contact, std::string_view address) {
  RemoveExcluded(contact, address);
  ContactsEdited();
}

void TMainCore::ClearContacts() {
  FAddressBook.Clear();
  ContactsEdited();
}

void TMainCore::UnflagContacts() {
  FAddressBook.UnflagAll();
  ContactsEdited();
}

}  // namespace corvana
