#pragma once
// The message grid as a model: what the grid of the main window (and of the recovery window)
// shows for a set of message sources, decided without any widget. It holds the columns and
// their widths, one expanded flag per message row, the sort column and direction, the
// "follow store sort" flag and a paint lock; it decides every cell (images, indentation,
// expander, text, colour, bold, strike-through) from the merged list on demand, so that no row
// objects exist and a view asks only for the rows it paints.
//
// Rows are numbered as the grid numbers them: row 0 is the header, row r (from 1) shows entry
// r - 1 of the set's merged list. Rows of collapsed replies are hidden (height 0); a view shows
// the visible rows only (VisibleRowCount / VisibleRow / VisibleIndexOf).
//
//   TGridModel grid(sources);              // linked to the set: its changes refresh the grid
//   grid.OnChanged = [&] { view.Reset(); };
//   TGridCellView cell = grid.Cell(row, column, selected);
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/datetime.h"
#include "store/dbx.h"
#include "store/oecolumns.h"
#include "store/sources.h"

namespace corvana {

class TIdentities;
class TCustomMessageRec;

// ---- the columns ----------------------------------------------------------------------------

// The caption of a column ("" for a column that has none or shows an image).
const char* ColumnCaption(TOutlookColumn column);
// The image of the message image strip a column's header shows instead of a caption, -1 none.
int ColumnHeaderImage(TOutlookColumn column);
int ColumnDefaultWidth(TOutlookColumn column);
// The default column set of an account type, for an outgoing folder (special folder 2 or 3) or not.
std::vector<TOutlookColumn> DefaultColumnSet(TAccountType type, bool outgoing);
// The registry value holding the column layout for an account type and special folder ("" is
// the key's unnamed value).
std::string ColumnLayoutValueName(TAccountType type, int specialFolder);

struct TGridColumn {
  TOutlookColumn Column = ocUndefined;
  int Width = 100;
};
// A column layout value of the registry: n entries of 12 bytes after an 8-byte head; a width
// of -1 is the column's default width; entries beyond the data are not read.
std::vector<TGridColumn> ParseColumnLayout(std::string_view value);
// The program's own record of a layout (the settings file): "column:width" pairs separated by
// commas; what does not read as such is left out.
std::string FormatColumnLayout(const std::vector<TGridColumn>& columns);
std::vector<TGridColumn> ReadColumnLayout(std::string_view text);
// The kind of folder a layout is kept for ("Mail (In)", "News", ...; "" for none): the name of
// the registry value without " Column Info".
std::string ColumnLayoutKind(TAccountType type, int specialFolder);

// ---- cell texts -----------------------------------------------------------------------------

// "%d kb" of size / 1024, sizes below 1024 (and negative ones) counting as 1024.
std::string SizeText(int32_t size);
// The date columns: the short date of the user's locale followed by " hh:mm".
std::string GridDateText(TDateTime value);
// Shortens a text (already decoded for display) to fit width pixels less 10 with "..." appended,
// in chunks of 500, 100, 10 and 1 characters, then shortening the "..." itself. measure gives a
// text's width in pixels. A text that fits is returned as it is.
std::u16string ShortenText(const std::u16string& text, int width,
                           const std::function<int(std::u16string_view)>& measure);

// ---- a cell as the grid draws it ------------------------------------------------------------

enum TCellTextColor : uint8_t {
  tcNormal,     // the view's text colour (or the highlight text of a selected row)
  tcReply,      // blue: the message has a parent
  tcRecreated,  // silver: an unselected row of a recreated parent
};

struct TGridCellView {
  // Thread column: the expander (image of the navigation strip, -1 none) at Indent + 2, the
  // state image (message strip, -1 none) and its overlays at StateLeft, the text at TextLeft.
  int Indent = 0;
  int Expander = -1;
  int StateImage = -1;
  int StateLeft = 0;
  int Overlays[2] = {-1, -1};
  // Image columns: the image (message strip, -1 none) drawn 1 pixel in.
  int Image = -1;
  // Where the text area starts in the cell (pixels); the text itself is drawn 5 pixels in
  // from there and 2 from the top.
  int TextLeft = 0;
  // The text as the store holds it (bytes of the store's code page); dates and sizes ASCII.
  // With TextUtf8 the text is UTF-8 instead: the record lost characters ("?") that the
  // message's own header still holds, and the header's text is shown.
  std::string Text;
  bool TextUtf8 = false;
  bool Bold = false;
  bool Strike = false;
  TCellTextColor Color = tcNormal;
};

// ---- the grid -------------------------------------------------------------------------------

class TGridModel : public ILinkedGrid {
public:
  static constexpr int kDefaultRowHeight = 17;

  // Links itself to the set (its Refresh runs whenever the set changes).
  explicit TGridModel(TMessageSources& sources);
  ~TGridModel() override;
  TGridModel(const TGridModel&) = delete;
  TGridModel& operator=(const TGridModel&) = delete;

  TMessageSources& Sources() const { return FSources; }

  // Where LoadColumns reads the identities' column layouts (none: the defaults).
  void SetIdentities(const TIdentities* identities) { FIdentities = identities; }
  int Identity() const { return FIdentity; }
  // Refreshes when the number changes.
  void SetIdentity(int identity);

  // ---- columns ----
  int ColumnCount() const { return static_cast<int>(FColumns.size()); }
  TOutlookColumn Column(int i) const;
  int ColumnWidth(int i) const;
  // The view resized the column: stored, the view is not told again.
  void SetColumnWidth(int i, int width);
  // The user dragged the column's edge: stored and remembered for the folder kind.
  void ColumnResizedByUser(int i, int width);
  const std::vector<TGridColumn>& Columns() const { return FColumns; }
  // The columns chosen by the user (from the header's menu): kept widths, new ones at their
  // default width; remembered for the folder kind.
  void SetColumns(const std::vector<TOutlookColumn>& columns);
  // The kind of the first open source ("" when none is open).
  std::string FolderKind() const;
  // The layouts the user made, by folder kind: LoadColumns takes the one of the shown kind
  // before the registry's; every change made by the user is told through OnLayoutChanged.
  void SetSavedLayouts(std::map<std::string, std::vector<TGridColumn>> layouts) {
    FSavedLayouts = std::move(layouts);
  }
  std::function<void(const std::string& kind, const std::vector<TGridColumn>& layout)>
      OnLayoutChanged;
  // The first column without a header image (-1 when every column has one).
  int ThreadColumn() const;
  void LoadColumns() override;
  void DefaultColumns();
  // The header of column i: caption, header image (-1 none), sort mark (2 ascending,
  // 3 descending, -1 not the sort column).
  std::string HeaderCaption(int i) const;
  int HeaderImage(int i) const;
  int SortMark(int i) const;

  // ---- rows ----
  // The grid's row count: entries of the merged list + 1 when the set's first source is
  // active, else 2; never below 2.
  int RowCount() const { return FRowCount; }
  int MessageCount() const;
  // The message of row r (null for the header and rows beyond the list).
  TCustomMessageRec* Message(int row) const;
  int Depth(int row) const;
  bool HasReplies(int row) const;
  bool RowVisible(int row) const;
  int RowHeight(int row) const { return RowVisible(row) ? kDefaultRowHeight : 0; }
  // The visible rows after the header, in order: what a view lists.
  int VisibleRowCount() const { return static_cast<int>(FVisible.size()); }
  int VisibleRow(int index) const;
  // The index among the visible rows of grid row r (-1 when hidden or out of range).
  int VisibleIndexOf(int row) const;
  void UpdateRowCount();

  // ---- threads ----
  bool Expanded(int row) const;
  void SetExpanded(int row, bool expanded);
  void CollapseAll();
  void ExpandAll();

  // ---- sorting ----
  TOutlookColumn SortColumn() const { return FSortColumn; }
  bool Ascending() const { return FAscending; }
  bool FollowStoreSort() const { return FFollowStoreSort; }
  void SetSort(TOutlookColumn column, bool ascending);
  // The rows were put in this order by the caller: the mark shows it, the grid stops following
  // the store's sort, nothing is sorted again.
  void MarkSort(TOutlookColumn column, bool ascending);
  void ApplySort();
  void AdoptStoreSort();
  void SetFollowStoreSort(bool value) override;

  // ---- the mouse ----
  // A click released on the header of column i (not while resizing): clears "follow store
  // sort" and sorts by that column (the same column again reverses; a new one starts
  // descending for the date, size and lines columns, ascending otherwise).
  void HeaderClicked(int i);
  // A click released in cell (row, column) x pixels from the cell's left edge: toggles the
  // thread of a message with replies when the click falls on its expander area. True when it
  // toggled.
  bool CellClicked(int row, int column, int x);

  // ---- drawing ----
  // The cell of a row; only the rows drawn are asked for, so the subject and sender of a
  // record that lost characters are read from the message's header here, once per message.
  TGridCellView Cell(int row, int column, bool selected) const;
  // May replace the text of a text cell (contact names, for example).
  std::function<void(TOutlookColumn column, const TCustomMessageRec& message, std::string& text)>
      OnSetCellText;

  // ---- refresh ----
  void Refresh() override;
  void BeginPaintLock() { ++FPaintLock; }
  // The last unlock tells the view (OnChanged).
  void EndPaintLock();
  bool PaintLocked() const { return FPaintLock > 0; }
  // The rows, columns, order or threads changed: the view reloads (not while paint-locked).
  std::function<void()> OnChanged;

private:
  void Changed();
  void RebuildVisible();
  TMessageSources& FSources;
  const TIdentities* FIdentities = nullptr;
  int FIdentity = 0;
  std::vector<TGridColumn> FColumns;
  void RememberLayout();
  // LoadColumns without the "Folder" column of a view of several folders.
  void LoadLayout();
  std::map<std::string, std::vector<TGridColumn>> FSavedLayouts;
  // The columns were made while the first source was not open: no layout of a store.
  bool FStandIn = true;
  std::vector<uint8_t> FExpanded;  // per message row
  std::vector<uint8_t> FHidden;    // per message row: height 0
  std::vector<int> FVisible;       // grid rows of the visible message rows
  std::vector<int> FVisibleIndex;  // per message row: its index in FVisible, -1 hidden
  int FRowCount = 2;
  TOutlookColumn FSortColumn = ocReceived;
  bool FAscending = false;
  bool FFollowStoreSort = false;
  int FPaintLock = 0;
  bool FDestroying = false;
  // The subject and sender name read from the headers of the messages drawn (UTF-8, empty
  // when the header does not hold them better); emptied by Refresh.
  struct THeaderTexts {
    std::string Subject, Sender;
  };
  mutable std::unordered_map<const TCustomMessageRec*, THeaderTexts> FHeaderTexts;
  const THeaderTexts& HeaderTexts(TCustomMessageRec& message) const;
};

// The header of a raw message (up to its first blank line) and, from it, a field's value as
// shown: unfolded, encoded words and charsets decoded, raw 8-bit text UTF-8 when valid, else
// the International code page. Empty when the field is missing or holds no encoded word
// (nothing that the record could have lost).
std::string EncodedHeaderField(std::string_view header, std::string_view field);
// The display name of a From value ("Name <address>"): the name unquoted, else "".
std::string FromDisplayName(std::string_view value);

}  // namespace corvana
