#include "content/menulistitems.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace corvana {
namespace {

// The state of a tree as text: each item as its text, "+" checked or "-" unchecked, "~" when
// disabled, "*" when marked modified; children in brackets after their parent.
std::string Dump(const TMenuListItems& items) {
  std::string s;
  for (int i = 0; i < items.Count(); ++i) {
    const TMenuListItem* it = items[i];
    if (!s.empty()) s += ' ';
    s += it->Text() + (it->Checked() ? "+" : "-") + (it->Enabled() ? "" : "~") +
         (it->Modified() ? "*" : "");
    if (it->Items().Count()) s += " [" + Dump(it->Items()) + "]";
  }
  return s;
}

TMenuListItem* Find(TMenuListItems& items, const std::string& text) {
  for (int i = 0; i < items.Count(); ++i) {
    if (items[i]->Text() == text) return items[i];
    if (TMenuListItem* f = Find(items[i]->Items(), text)) return f;
  }
  return nullptr;
}

constexpr TMenuListItemOptions kRadio = ioUncheckOthers | ioNotAllUnchecked;

// Two radio items A (checked at load) and B, A with a child a1.
void RadioPair(TMenuListItems& top) {
  top.SetLoading(true);
  TMenuListItem* a = top.Add("A", "", kRadio);
  a->Items().Add("a1", "", 0);
  top.Add("B", "", kRadio);
  a->SetChecked(true);
  top.SetLoading(false);
}

// Three items that are checked and unchecked together, and a plain item beside them.
void CheckOthersGroup(TMenuListItems& top) {
  top.Add("A", "", ioCheckOthers);
  top.Add("B", "", ioCheckOthers);
  top.Add("C", "", ioCheckOthers);
  top.Add("P", "", 0);
}

// An unchecked parent with a child and a grandchild; the child is a plain check item.
void ParentWithChildren(TMenuListItems& top) {
  TMenuListItem* p = top.Add("P", "", 0);
  TMenuListItem* c = p->Items().Add("c", "", 0);
  c->Items().Add("g", "", 0);
}

// Tree-view-like items at two levels: one choice in the whole tree.
void TreeViewLike(TMenuListItems& top) {
  TMenuListItem* t1 = top.Add("T1", "", ioTreeViewLike);
  t1->Items().Add("T1a", "", ioTreeViewLike);
  top.Add("T2", "", ioTreeViewLike);
}

struct TClickCase {
  const char* Name;
  std::function<void(TMenuListItems&)> Build;
  std::vector<std::string> Clicks;
  const char* Expected;
};

TEST(MenuListItems, ClickRules) {
  const TClickCase cases[] = {
      {"radio: loaded state is unmarked, children follow", RadioPair, {}, "A+ [a1-] B-"},
      {"radio: checking one unchecks the other and disables its children",
       RadioPair,
       {"B"},
       "A-* [a1-~] B+*"},
      {"radio: the last checked one cannot be unchecked", RadioPair, {"A"}, "A+ [a1-] B-"},
      {"radio: change and change back leaves no mark", RadioPair, {"B", "A"}, "A+ [a1-] B-"},
      {"check-others: checking one checks the group, not the plain item",
       CheckOthersGroup,
       {"A"},
       "A+* B+* C+* P-"},
      {"check-others: unchecking one unchecks the whole group",
       CheckOthersGroup,
       {"A", "P", "B"},
       "A- B- C- P+*"},
      {"disabled child ignores clicks", ParentWithChildren, {"c"}, "P- [c-~ [g-~]]"},
      {"checking the parent enables the child", ParentWithChildren, {"P", "c"}, "P+* [c+* [g-]]"},
      {"unchecking the parent disables the whole checked branch",
       ParentWithChildren,
       {"P", "c", "P"},
       "P- [c+~* [g-~]]"},
      {"single check leaves the item marked", ParentWithChildren, {"P"}, "P+* [c- [g-~]]"},
      {"tree-view-like: one choice across levels", TreeViewLike, {"T1", "T1a"}, "T1- [T1a+*] T2-"},
      {"tree-view-like: clicking the checked one does nothing",
       TreeViewLike,
       {"T2", "T2"},
       "T1- [T1a-] T2+*"},
  };
  for (const TClickCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TMenuListItems top;
    c.Build(top);
    for (const std::string& name : c.Clicks) {
      TMenuListItem* item = Find(top, name);
      ASSERT_NE(item, nullptr) << name;
      top.Click(*item);
    }
    EXPECT_EQ(Dump(top), c.Expected);
  }
}

TEST(MenuListItems, ClickEventsAndModifiedQueries) {
  TMenuListItems top;
  ParentWithChildren(top);
  int clicks = 0, changes = 0;
  TMenuListItem* p = Find(top, "P");
  TMenuListItem* c = Find(top, "c");
  c->OnClick = [&](TMenuListItem&) { ++clicks; };
  top.OnChange = [&] { ++changes; };

  // A disabled item runs neither its own event nor the control's.
  EXPECT_FALSE(top.Click(*c));
  EXPECT_EQ(clicks, 0);
  EXPECT_TRUE(top.Click(*p));
  EXPECT_GT(changes, 0);
  EXPECT_TRUE(top.Click(*c));
  EXPECT_EQ(clicks, 1);

  // A mark deep in the tree counts; clearing reaches every level.
  p->SetModified(false);
  EXPECT_TRUE(top.HasModifiedItems());
  top.ClearModified();
  EXPECT_FALSE(top.HasModifiedItems());
  EXPECT_EQ(c->Parent(), p);
  EXPECT_EQ(p->Parent(), nullptr);
}

TEST(MenuListItems, OptionsUncheckAndCheckOthersExcludeEachOther) {
  TMenuListItems top;
  TMenuListItem* i = top.Add();
  EXPECT_EQ(i->Options(), kRadio);
  EXPECT_EQ(i->ShowChecked(), cvWhenChecked);
  i->SetOptions(i->Options() | ioCheckOthers);
  EXPECT_EQ(i->Options(), ioNotAllUnchecked | ioCheckOthers);
  i->SetOptions(i->Options() | ioUncheckOthers);
  EXPECT_EQ(i->Options(), kRadio);
}

TEST(MenuListItems, LoadingStoresStatesWithoutRules) {
  TMenuListItems top;
  top.SetLoading(true);
  top.Add("A", "", kRadio)->SetChecked(true);
  top.Add("B", "", kRadio)->SetChecked(true);
  top.SetLoading(false);
  EXPECT_EQ(Dump(top), "A+ B+");
  // Disabling a checked item cascades to its children; enabling brings them back.
  TMenuListItem* a = top[0];
  a->Items().Add("x", "", 0);
  a->SetEnabled(false);
  EXPECT_FALSE(a->Items()[0]->Enabled());
  a->SetEnabled(true);
  EXPECT_TRUE(a->Items()[0]->Enabled());
}

}  // namespace
}  // namespace corvana
