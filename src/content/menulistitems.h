#pragma once
// The option checklist's items: a tree of check items whose check state follows rules among
// siblings (radio groups, groups checked together, tree-view-like single choice), whose children
// are enabled only under a checked parent, and whose `Modified` marker tells whether the check
// state differs from the one loaded. The widget TMenuList presents a TMenuListItems and hooks
// OnChange to repaint; everything here is plain data and rules.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvana {

enum TCheckedVisibility : uint8_t { cvAlways, cvWhenChecked, cvNever };

enum TMenuListItemOption : unsigned {
  ioUncheckOthers = 1,
  ioNotAllUnchecked = 2,
  ioCheckOthers = 4,
  ioTreeViewLike = 8,
};
using TMenuListItemOptions = unsigned;  // a set of TMenuListItemOption bits

class TMenuListItems;

class TMenuListItem {
public:
  explicit TMenuListItem(TMenuListItems* collection);
  ~TMenuListItem();
  TMenuListItem(const TMenuListItem&) = delete;
  TMenuListItem& operator=(const TMenuListItem&) = delete;

  // Setting runs the check rules (none but the state itself while the collection is loading).
  bool Checked() const { return FChecked; }
  void SetChecked(bool value);
  // Setting cascades to the children when this item is checked.
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value);

  const std::string& Text() const { return FText; }
  void SetText(std::string value);
  const std::string& Hint() const { return FHint; }
  void SetHint(std::string value);
  int ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int value);
  TCheckedVisibility ShowChecked() const { return FShowChecked; }
  void SetShowChecked(TCheckedVisibility value);
  // ioUncheckOthers and ioCheckOthers exclude each other: the one being added wins.
  TMenuListItemOptions Options() const { return FOptions; }
  void SetOptions(TMenuListItemOptions value);
  bool Has(TMenuListItemOption option) const { return (FOptions & option) != 0; }

  // On exactly when the check state differs from the state before the first change.
  bool Modified() const { return FModified; }
  void SetModified(bool value);

  TMenuListItems& Items() { return *FItems; }
  const TMenuListItems& Items() const { return *FItems; }
  TMenuListItems* Collection() const { return FCollection; }
  // The item whose children this item is; none at the top level.
  TMenuListItem* Parent() const;
  int Index() const;

  std::function<void(TMenuListItem&)> OnClick;
  // Runs before the item is drawn; may change the text for good.
  std::function<void(TMenuListItem&, std::string& text)> BeforeDraw;

private:
  friend class TMenuListItems;
  void SetCheckedDirect(bool value);
  void SetChildrenEnabled(bool value);
  void Changed();

  TMenuListItems* FCollection;
  std::unique_ptr<TMenuListItems> FItems;
  std::string FText;
  std::string FHint;
  int FImageIndex = 0;
  TMenuListItemOptions FOptions = ioUncheckOthers | ioNotAllUnchecked;
  TCheckedVisibility FShowChecked = cvWhenChecked;
  bool FChecked = false;
  bool FEnabled = true;
  bool FModified = false;
};

// An owned collection of items; its owner is an item (children) or nobody (the top level, which
// is what the widget holds).
class TMenuListItems {
public:
  explicit TMenuListItems(TMenuListItem* owner = nullptr);
  ~TMenuListItems();
  TMenuListItems(const TMenuListItems&) = delete;
  TMenuListItems& operator=(const TMenuListItems&) = delete;

  // A new item is enabled, except a child added (outside loading) under an unchecked parent
  // that is not tree-view-like: it starts disabled, as the enabling rules would leave it.
  TMenuListItem* Add();
  TMenuListItem* Add(std::string text, std::string hint = {},
                     TMenuListItemOptions options = ioUncheckOthers | ioNotAllUnchecked);
  int Count() const { return static_cast<int>(FItems.size()); }
  TMenuListItem* Items(int index) const;  // raises for an index out of range
  TMenuListItem* operator[](int index) const { return Items(index); }
  int IndexOf(const TMenuListItem* item) const;
  void Clear();

  TMenuListItem* Owner() const { return FOwner; }
  // The top-level collection of the tree this collection belongs to.
  TMenuListItems* Root();
  const TMenuListItems* Root() const;

  // Any item, at any depth, carries the Modified marker.
  bool HasModifiedItems() const;
  // Clears the marker of every item at any depth.
  void ClearModified();

  // While loading (kept on the top-level collection), setting Checked only stores the state:
  // no sibling rule, no enabling of children, no marker.
  bool Loading() const { return Root()->FLoading; }
  void SetLoading(bool value) { Root()->FLoading = value; }

  // Activates an item as a left click does: when it is enabled and not (tree-view-like and
  // already checked) its check state is inverted and its OnClick runs. Returns whether the
  // control's item-click event runs afterwards (the item is enabled).
  bool Click(TMenuListItem& item);

  // Called (on the top-level collection) after any change of an item's state or looks.
  std::function<void()> OnChange;
  void Changed();

private:
  friend class TMenuListItem;
  void UncheckAll();

  TMenuListItem* FOwner;
  std::vector<std::unique_ptr<TMenuListItem>> FItems;
  bool FLoading = false;
};

}  // namespace corvana
