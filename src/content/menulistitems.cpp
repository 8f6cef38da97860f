/*
 * Keeps a tree of checkable menu items in which checking one can check, uncheck, enable or disable
 * others. Items own their child lists and lists own their items, so a change climbs to the topmost
 * list, whose OnChange is the one that fires. Click leads to SetChecked, which applies the sibling
 * rules given by the option bits and, except for tree-view-like items, enables or disables the
 * children to match. While a list is loading, SetChecked stores the state without those rules.
 */
#include "content/menulistitems.h"

#include "platform/error.h"

namespace corvana {

namespace {
constexpr TMenuListItemOptions kGroupOptions = ioUncheckOthers | ioCheckOthers;
constexpr TMenuListItemOptions kGuardOptions = ioUncheckOthers | ioNotAllUnchecked | ioCheckOthers;
}  // namespace

// ---- TMenuListItem

TMenuListItem::TMenuListItem(TMenuListItems* collection)
    : FCollection(collection), FItems(std::make_unique<TMenuListItems>(this)) {}

TMenuListItem::~TMenuListItem() = default;

TMenuListItem* TMenuListItem::Parent() const {
  return FCollection ? FCollection->Owner() : nullptr;
}

int TMenuListItem::Index() const { return FCollection ? FCollection->IndexOf(this) : -1; }

void TMenuListItem::Changed() {
  if (FCollection) FCollection->Changed();
}

// Sets the state without the sibling rules; the marker follows every actual change.
void TMenuListItem::SetCheckedDirect(bool value) {
  if (FChecked == value) return;
  FChecked = value;
  // Toggled rather than set, so undoing a change clears the marker: from unmodified, checking
  // gives true and unchecking again gives false.
  FModified = !FModified;
}

void TMenuListItem::SetChildrenEnabled(bool value) {
  for (int i = 0; i < FItems->Count(); ++i) FItems->Items(i)->SetEnabled(value);
}

void TMenuListItem::SetChecked(bool value) {
  if (value == FChecked) return;
  // Loading stores the state as given; siblings, children and the modified marker stay as they
  // are.
  if (FCollection && FCollection->Loading()) {
    FChecked = value;
    Changed();
    return;
  }
  if (Has(ioTreeViewLike)) {
    // Clears the whole tree, not just the siblings. This must come before the item is set, or
    // UncheckAll would uncheck it again.
    if (value && FCollection) FCollection->Root()->UncheckAll();
    // A tree-view-like item's children are choices of their own: their Enabled stays.
    SetCheckedDirect(value);
    Changed();
    return;
  }
  TMenuListItems* siblings = FCollection;
  if (value) {
    SetCheckedDirect(true);
    if (siblings && (FOptions & kGroupOptions)) {
      bool to = Has(ioCheckOthers);
      for (int i = 0; i < siblings->Count(); ++i) {
        TMenuListItem* s = siblings->Items(i);
        if (s == this || !(s->FOptions & kGroupOptions)) continue;
        // Set directly, because a sibling's own rules could undo this item's check. With A, B and
        // C all ioUncheckOthers and A checked, checking B leaves only B checked.
        s->SetCheckedDirect(to);
        s->SetChildrenEnabled(to);
      }
    }
    SetChildrenEnabled(true);
  } else {
    if (Has(ioNotAllUnchecked) && siblings) {
      bool otherChecked = false;
      for (int i = 0; i < siblings->Count() && !otherChecked; ++i) {
        TMenuListItem* s = siblings->Items(i);
        otherChecked = s != this && s->FChecked && (s->FOptions & kGuardOptions);
      }
      // The last checked item of a guarded group stays checked, and no change is announced.
      if (!otherChecked) return;
    }
    SetCheckedDirect(false);
    SetChildrenEnabled(false);
    if (siblings) {
      for (int i = 0; i < siblings->Count(); ++i) {
        TMenuListItem* s = siblings->Items(i);
        // An item that checks the others cannot stay checked once one of them is off, unless its
        // own guard refuses. The recursion ends because each call clears its item before visiting
        // siblings, or returns early.
        if (s != this && s->FChecked && s->Has(ioCheckOthers)) s->SetChecked(false);
      }
    }
  }
  Changed();
}

void TMenuListItem::SetEnabled(bool value) {
  bool changed = FEnabled != value;
  FEnabled = value;
  // Children of an unchecked item keep their state, so enabling the parent alone does not enable
  // them.
  if (FChecked) SetChildrenEnabled(value);
  if (changed) Changed();
}

void TMenuListItem::SetText(std::string value) {
  FText = std::move(value);
  Changed();
}

void TMenuListItem::SetHint(std::string value) {
  FHint = std::move(value);
  Changed();
}

void TMenuListItem::SetImageIndex(int value) {
  FImageIndex = value;
  Changed();
}

void TMenuListItem::SetShowChecked(TCheckedVisibility value) {
  FShowChecked = value;
  Changed();
}

void TMenuListItem::SetOptions(TMenuListItemOptions value) {
  TMenuListItemOptions added = value & ~FOptions;
  if ((value & ioUncheckOthers) && (value & ioCheckOthers)) {
    // The two bits exclude each other and the newly added one wins: with ioUncheckOthers set,
    // passing both leaves ioCheckOthers. If both are new, ioCheckOthers wins.
    if (added & ioCheckOthers) value &= ~static_cast<TMenuListItemOptions>(ioUncheckOthers);
    else value &= ~static_cast<TMenuListItemOptions>(ioCheckOthers);
  }
  FOptions = value;
  Changed();
}

void TMenuListItem::SetModified(bool value) {
  if (FModified == value) return;
  FModified = value;
  Changed();
}

// ---- TMenuListItems

TMenuListItems::TMenuListItems(TMenuListItem* owner) : FOwner(owner) {}

TMenuListItems::~TMenuListItems() = default;

TMenuListItem* TMenuListItems::Add() {
  FItems.push_back(std::make_unique<TMenuListItem>(this));
  TMenuListItem* item = FItems.back().get();
  // A new child of an unchecked parent starts disabled, as the enabling rules would leave it
  // (tree-view-like parents excepted: their children are choices of their own).
  if (FOwner && !FOwner->Checked() && !FOwner->Has(ioTreeViewLike) && !Loading())
    item->FEnabled = false;
  Changed();
  return item;
}

TMenuListItem* TMenuListItems::Add(std::string text, std::string hint,
                                   TMenuListItemOptions options) {
  TMenuListItem* item = Add();
  // Written straight to the fields, since SetOptions below announces them; Add has already fired
  // OnChange for the still blank item.
  item->FText = std::move(text);
  item->FHint = std::move(hint);
  item->SetOptions(options);
  return item;
}

TMenuListItem* TMenuListItems::Items(int index) const {
  if (index < 0 || index >= Count())
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  return FItems[static_cast<size_t>(index)].get();
}

int TMenuListItems::IndexOf(const TMenuListItem* item) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == item) return static_cast<int>(i);
  return -1;
}

void TMenuListItems::Clear() {
  FItems.clear();
  Changed();
}

TMenuListItems* TMenuListItems::Root() {
  TMenuListItems* c = this;
  while (c->FOwner && c->FOwner->Collection()) c = c->FOwner->Collection();
  return c;
}

const TMenuListItems* TMenuListItems::Root() const {
  return const_cast<TMenuListItems*>(this)->Root();
}

bool TMenuListItems::HasModifiedItems() const {
  for (const auto& item : FItems)
    if (item->Modified() || item->Items().HasModifiedItems()) return true;
  return false;
}

void TMenuListItems::ClearModified() {
  for (const auto& item : FItems) {
    item->FModified = false;
    item->Items().ClearModified();
  }
  Changed();
}

void TMenuListItems::UncheckAll() {
  for (size_t i = 0; i < FItems.size(); ++i) {
    TMenuListItem* item = FItems[i].get();
    // Goes through SetChecked, so an item with ioNotAllUnchecked can refuse and stay checked.
    item->SetChecked(false);
    item->Items().UncheckAll();
  }
}

bool TMenuListItems::Click(TMenuListItem& item) {
  if (item.Enabled() && !(item.Has(ioTreeViewLike) && item.Checked())) {
    item.SetChecked(!item.Checked());
    // Runs after the state change, even if SetChecked refused it. The item is read again below, so
    // the handler must not destroy it.
    if (item.OnClick) item.OnClick(item);
  }
  return item.Enabled();
}

void TMenuListItems::Changed() {
  TMenuListItems* root = Root();
  if (root->OnChange) root->OnChange();
}

}  // namespace corvana
