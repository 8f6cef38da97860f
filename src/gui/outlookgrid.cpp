/*
 * Shows a TGridModel as a scrolling table of messages and turns clicks and keys into changes of
 * that model. TGridTableModel translates between view rows and grid rows and decodes the text,
 * while the header and the cell delegate ask the grid directly for what to paint. After the grid
 * has changed, Reload must run: it resets the table, lays the columns out and restores the view or
 * goes to the top. FKeepView chooses between these two, FProgrammatic silences CurrentRowChanged,
 * and FApplyingColumns and FResizing keep width changes made by the code apart from those made by
 * the user.
 */
#include "gui/outlookgrid.h"
#include "gui/viewcolors.h"

#include <QApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "gui/imagestrips.h"

namespace corvana::gui {

namespace {

// The narrowest the Subject column becomes on a narrow grid (at scale 1).
constexpr int kLeastSubjectWidth = 120;

QString FromU16(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

}  // namespace

// ---- the table model ------------------------------------------------------------------------

TGridTableModel::TGridTableModel(QObject* parent) : QAbstractTableModel(parent) {}

// The grid is kept as a bare pointer, so it has to outlive its use here or be replaced first. The
// reset around the change makes attached views ask for rows and columns again.
void TGridTableModel::SetGrid(TGridModel* grid) {
  beginResetModel();
  FGrid = grid;
  endResetModel();
}

// Tells the views that anything may have changed. A reset also drops the selection and the current
// index, which is why Reload saves them first.
void TGridTableModel::Reset() {
  beginResetModel();
  endResetModel();
}

QString TGridTableModel::Decode(std::string_view text) const {
  return FDecoder ? FDecoder(text) : DecodeLatin1(text);
}

// Cell text arrives as bytes in one of two forms: UTF-8 when the cell says so, otherwise in
// whatever encoding the decoder handles, with Latin-1 when none is set.
QString TGridTableModel::CellText(const TGridCellView& cell) const {
  if (cell.TextUtf8)
    return QString::fromUtf8(cell.Text.data(), static_cast<qsizetype>(cell.Text.size()));
  return Decode(cell.Text);
}

// View rows count from 0 and grid rows from 1, with 0 meaning no row. With three visible rows,
// view row 2 gives the third visible grid row and view row 3 gives 0. When nothing is visible,
// view row 0 stands for grid row 1, matching the one row that rowCount still reports.
int TGridTableModel::GridRow(int viewRow) const {
  if (!FGrid || viewRow < 0) return 0;
  int visible = FGrid->VisibleRowCount();
  if (visible == 0) return viewRow == 0 ? 1 : 0;
  return viewRow < visible ? FGrid->VisibleRow(viewRow) : 0;
}

// The reverse of GridRow. It gives -1 for a row that is not shown, such as a reply in a closed
// thread, so callers must test the result before they build an index from it.
int TGridTableModel::ViewRow(int gridRow) const {
  if (!FGrid || gridRow < 1) return -1;
  if (FGrid->VisibleRowCount() == 0) return gridRow == 1 ? 0 : -1;
  return FGrid->VisibleIndexOf(gridRow);
}

// Never 0 while a grid is set, so an empty list still has one row to paint. That row holds no
// message, and for this reason the mouse and key handlers test grid->Message(row) as well as the
// row number.
int TGridTableModel::rowCount(const QModelIndex& parent) const {
  if (!FGrid || parent.isValid()) return 0;
  return std::max(1, FGrid->VisibleRowCount());
}

int TGridTableModel::columnCount(const QModelIndex& parent) const {
  if (!FGrid || parent.isValid()) return 0;
  return FGrid->ColumnCount();
}

QVariant TGridTableModel::data(const QModelIndex& index, int role) const {
  if (!FGrid || !index.isValid() || role != Qt::DisplayRole) return {};
  int row = GridRow(index.row());
  if (row < 1) return {};
  const TGridCellView cell = FGrid->Cell(row, index.column(), false);
  return CellText(cell);
}

QVariant TGridTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (!FGrid || orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section < 0 || section >= FGrid->ColumnCount()) return {};
  return Decode(FGrid->HeaderCaption(section));
}

// Without the drag flag the view would not begin a drag from a cell, and startDrag would not be
// reached.
Qt::ItemFlags TGridTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

// ---- the header -----------------------------------------------------------------------------

TGridHeader::TGridHeader(TGridTableModel* model, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), FModel(model) {
  // A header made directly is not clickable by default, and sectionClicked, on which sorting
  // depends, would not be emitted.
  setSectionsClickable(true);
  setHighlightSections(false);
  setSectionsMovable(false);
  setStretchLastSection(false);
  setSectionResizeMode(QHeaderView::Interactive);
  setMinimumSectionSize(4);
  setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

QSize TGridHeader::sizeHint() const {
  QSize size = QHeaderView::sizeHint();
  size.setHeight(std::max(size.height(), 20));
  return size;
}

void TGridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  if (!rect.isValid()) return;
  TGridModel* grid = FModel->Grid();
  // The section itself in the desktop style (hover and pressed looks included), without any
  // label: the label is drawn below.
  QStyleOptionHeader opt;
  initStyleOptionForIndex(&opt, logicalIndex);
  opt.rect = rect;
  opt.text.clear();
  opt.icon = QIcon();
  opt.sortIndicator = QStyleOptionHeader::None;
  style()->drawControl(QStyle::CE_Header, &opt, painter, this);
  if (!grid || logicalIndex >= grid->ColumnCount()) return;

  painter->save();
  painter->setClipRect(rect.adjusted(1, 0, -1, 0));
  // Centres a 16 pixel image: in a header 20 pixels high it starts 2 pixels below the top.
  int imageTop = rect.top() + (rect.height() - 16) / 2;
  int after = rect.left() + 7;  // where the sort mark goes, less 10
  int image = grid->HeaderImage(logicalIndex);
  if (image >= 0) {
    MessageIcons().Paint(*painter, rect.left() + 7, imageTop, image);
    after = rect.left() + 7 + 16;
  } else {
    QString caption = FModel->Decode(grid->HeaderCaption(logicalIndex));
    QFontMetrics fm(font());
    QRect textRect = rect.adjusted(5, 0, -2, 0);
    painter->setPen(opt.palette.color(QPalette::ButtonText));
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);
    after = textRect.left() + fm.horizontalAdvance(caption);
  }
  int mark = grid->SortMark(logicalIndex);
  // The mark stands 10 pixels after the image or caption. With an image in a section starting at x
  // = 0 that is 7 + 16 + 10 = 33. In a section too narrow for it, the clip set above cuts it off.
  if (mark >= 0) MessageIcons().Paint(*painter, after + 10, imageTop, mark);
  painter->restore();
}

// ---- the cells ------------------------------------------------------------------------------

namespace {

// Draws a cell exactly as the model's cell view says.
class TGridCellDelegate : public QStyledItemDelegate {
public:
  TGridCellDelegate(TOutlookGrid* grid, TGridTableModel* table)
      : QStyledItemDelegate(grid), FGridView(grid), FTable(table) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    TGridModel* grid = FTable->Grid();
    if (!grid) return;
    // Adds to the count that paintEvent sets back to 0, so it tells how many cells the last paint
    // drew.
    FGridView->CountPaintedCell();
    int row = FTable->GridRow(index.row());
    bool selected = option.state & QStyle::State_Selected;
    TGridCellView cell = grid->Cell(row, index.column(), selected);
    const QRect& r = option.rect;
    QPalette::ColorGroup group = ColorGroupOf(option);
    QColor background = option.palette.color(group, QPalette::Base);

    painter->save();
    painter->setClipRect(r);
    // An unselected cell gets no fill of its own. The variable still holds the base colour then,
    // and the reply colour below is chosen to be readable against it.
    if (selected) {
      background = option.palette.color(group, QPalette::Highlight);
      painter->fillRect(r, background);
    }
    int imageTop = r.top() + (r.height() - 16) / 2;
    if (cell.Expander >= 0)
      NavImages().Paint(*painter, r.left() + cell.Indent + 2, imageTop, cell.Expander);
    if (cell.StateImage >= 0) {
      MessageIcons().Paint(*painter, r.left() + cell.StateLeft, imageTop, cell.StateImage);
      // Overlays go on top of the state image at the same place, later ones over earlier ones; a
      // negative entry is an unused slot. They are skipped altogether when the cell has no state
      // image.
      for (int overlay : cell.Overlays)
        if (overlay >= 0)
          MessageIcons().Paint(*painter, r.left() + cell.StateLeft, imageTop, overlay);
    }
    if (cell.Image >= 0) MessageIcons().Paint(*painter, r.left() + 1, imageTop, cell.Image);

    if (!cell.Text.empty()) {
      QFont font = option.font;
      font.setBold(cell.Bold);
      // The text is measured with the same font it is drawn in, bold included; measuring with the
      // plain font would let bold text run past the width it was shortened for.
      QFontMetrics fm(font);
      QString decoded = FTable->CellText(cell);
      std::u16string shortened = ShortenText(
          decoded.toStdU16String(), r.width() - cell.TextLeft,
          [&fm](std::u16string_view text) { return fm.horizontalAdvance(FromU16(text)); });
      QString text = QString::fromStdU16String(shortened);
      QColor color;
      switch (cell.Color) {
        // A reply on the selection's highlight is the highlight's own text colour.
        case tcReply:
          color = selected ? option.palette.color(group, QPalette::HighlightedText)
                           : ReadableBlue(background);
          break;
        case tcRecreated: color = QColor(192, 192, 192); break;
        default:
          color =
              option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
          break;
      }
      int left = r.left() + cell.TextLeft + 5;
      painter->setFont(font);
      painter->setPen(color);
      // QRect::right() is the last pixel inside, hence the + 1. For a cell at x = 100, 50 wide,
      // with TextLeft 0, the text starts at 105 and gets 149 - 105 + 1 = 45 pixels, up to the
      // cell's edge.
      painter->drawText(QRect(left, r.top() + 2, r.right() - left + 1, r.height() - 2),
                        Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
      if (cell.Strike) {
        // Half the font height below the text's top puts the line through the middle of the
        // letters: with a height of 15 it lies 10 pixels below the cell's top.
        int y = r.top() + 3 + fm.height() / 2;
        painter->setPen(
            option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawLine(left, y, left + fm.horizontalAdvance(text), y);
      }
    }
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return QSize(FGridView->columnWidth(0), FGridView->RowHeight());
  }

private:
  TOutlookGrid* FGridView;
  TGridTableModel* FTable;
};

}  // namespace

// ---- the view -------------------------------------------------------------------------------

TOutlookGrid::TOutlookGrid(QWidget* parent)
    : QTableView(parent), FTable(new TGridTableModel(this)), FHeader(nullptr) {
  setModel(FTable);
  FHeader = new TGridHeader(FTable, this);
  setHorizontalHeader(FHeader);
  setItemDelegate(new TGridCellDelegate(this, FTable));
  verticalHeader()->hide();
  // Fixed rows take the header's default size, which UpdateRowHeight sets, and the user cannot
  // drag them. The minimum of 1 keeps the header's own lower limit from overriding that height.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setMinimumSectionSize(1);
  setShowGrid(false);
  setWordWrap(false);
  // Messages are dragged out as mail files (the window makes the drag).
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  setCornerButtonEnabled(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setTabKeyNavigation(false);
  // Without tracking, move events come only while a button is held, and mouseMoveEvent could not
  // keep the hint up to date.
  setMouseTracking(true);
  setContextMenuPolicy(Qt::CustomContextMenu);
  UpdateRowHeight();

  connect(this, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { emit ContextMenuRequested(viewport()->mapToGlobal(pos)); });
  // Runs for any change of a section's width. Those ApplyColumns makes itself are passed over;
  // otherwise the widened Subject would be stored as the user's choice and grow with each layout.
  connect(FHeader, &QHeaderView::sectionResized, this, [this](int i, int, int size) {
    TGridModel* grid = Model();
    if (FApplyingColumns || !grid || i >= grid->ColumnCount()) return;
    bool keep = FKeepView;
    FKeepView = true;
    // While this is set, Reload just repaints. A full reset in the middle of a header drag would
    // disturb the section being dragged.
    FResizing = true;
    // The free width the Subject column was given is not its own width (a Subject narrowed to
    // fit the grid is given the width it is dragged to).
    const int own =
        grid->Column(i) == ocSubject ? std::max(20, size - std::max(0, FSubjectFill)) : size;
    // Widths are stored unscaled. A Subject dragged to 400 with a fill of 150 has 250 of its own,
    // and at a scale of 1.25 the grid is given 200.
    grid->ColumnResizedByUser(i, static_cast<int>(std::lround(own / FWidthScale)));
    FResizing = false;
    FKeepView = keep;
    // Put off until control returns to the event loop, because the header is still inside its own
    // resize here. Subject then takes up or gives back the difference. When Subject itself is
    // dragged there is no new layout, so it stays where the user pulls it.
    if (grid->Column(i) != ocSubject) QTimer::singleShot(0, this, [this] { ApplyColumns(); });
  });
  // A right click on the header chooses the columns.
  FHeader->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(FHeader, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { ChooseColumns(FHeader->mapToGlobal(pos)); });
  // A click released on a section (a resize is not a click): the model sorts.
  connect(FHeader, &QHeaderView::sectionClicked, this, [this](int i) {
    TGridModel* grid = Model();
    if (!grid || i >= grid->ColumnCount()) return;
    // The grid sorts first and the view is rebuilt after it. Unless FKeepView is set, that Reload
    // drops the selection and scrolls to the top.
    grid->HeaderClicked(i);
    Reload();
  });
}

TOutlookGrid::~TOutlookGrid() = default;

void TOutlookGrid::SetModel(TGridModel* model) {
  FProgrammatic = true;
  FTable->SetGrid(model);
  FProgrammatic = false;
  Reload();
}

// A repaint is enough, since cells and captions are decoded anew each time they are drawn. The
// header has a viewport of its own and needs its own update.
void TOutlookGrid::SetDecoder(TTextDecoder decoder) {
  FTable->SetDecoder(std::move(decoder));
  viewport()->update();
  FHeader->viewport()->update();
}

// Rebuilds the table after the grid has changed. Callers that want selection and scroll position
// kept set FKeepView around the call and put its former value back afterwards, so that nested
// calls work.
void TOutlookGrid::Reload() {
  if (FResizing) {
    viewport()->update();
    return;
  }
  bool keep = FKeepView;
  int scroll = verticalScrollBar()->value();
  int hscroll = horizontalScrollBar()->value();
  std::vector<int> selected;
  int current = 0;
  // Remembered as grid rows, because view rows shift when threads open or close. If grid row 2
  // closes over its replies 3 and 4, grid row 5 moves from view row 4 to view row 2 and is still
  // found.
  if (keep) {
    selected = SelectedRows();
    current = CurrentRow();
  }
  FProgrammatic = true;
  FTable->Reset();
  // Comes after the reset, when the header has the new number of sections, and before the scroll
  // positions, because the horizontal range depends on the widths.
  ApplyColumns();
  if (keep) {
    QItemSelection selection;
    for (int row : selected) {
      int viewRow = FTable->ViewRow(row);
      if (viewRow >= 0)
        selection.select(FTable->index(viewRow, 0),
                         FTable->index(viewRow, FTable->columnCount() - 1));
    }
    // Rows that are no longer shown have been left out, so the restored selection can be smaller
    // than the saved one.
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    int currentView = FTable->ViewRow(current);
    // NoUpdate moves the current index without touching the selection restored just above.
    if (currentView >= 0)
      selectionModel()->setCurrentIndex(FTable->index(currentView, 0),
                                        QItemSelectionModel::NoUpdate);
    verticalScrollBar()->setValue(scroll);
    horizontalScrollBar()->setValue(hscroll);
  } else {
    scrollToTop();
    horizontalScrollBar()->setValue(0);
  }
  FProgrammatic = false;
  FHeader->viewport()->update();
  viewport()->update();
}

// Sets the section widths from the grid's stored ones, scaled to the font, and lets Subject absorb
// the difference to the viewport. With widths of 100, 200 for Subject and 110 in a viewport of
// 600, the total is 410, the fill 190, and Subject becomes 390.
void TOutlookGrid::ApplyColumns() {
  TGridModel* grid = Model();
  if (!grid) return;
  // resizeSection emits sectionResized at once, so the flag has to cover the whole loop below.
  FApplyingColumns = true;
  // The Subject column takes the width the others leave free.
  const int count = std::min(grid->ColumnCount(), FHeader->count());
  int total = 0, subject = -1;
  std::vector<int> widths;
  for (int i = 0; i < count; ++i) {
    widths.push_back(static_cast<int>(std::lround(grid->ColumnWidth(i) * FWidthScale)));
    total += widths.back();
    if (grid->Column(i) == ocSubject) subject = i;
  }
  // On a narrow grid it gives up width down to a readable minimum instead, so that the columns
  // after it (the date) stay in view.
  int fill = viewport()->width() - total;
  if (subject >= 0 && fill < 0) {
    const int least = static_cast<int>(std::lround(kLeastSubjectWidth * FWidthScale));
    // With the same widths in a viewport of 300 the fill is -110, but Subject may lose just 80
    // before it reaches 120, so the fill becomes -80 and the grid scrolls sideways by the rest. A
    // Subject already narrower than the minimum is not shrunk, because the inner min gives 0.
    fill = std::max(fill, std::min(0, least - widths[static_cast<size_t>(subject)]));
  }
  // Kept for the resize handler, which takes a positive fill off a dragged Subject to find its own
  // width.
  FSubjectFill = subject >= 0 ? fill : 0;
  for (int i = 0; i < count; ++i)
    FHeader->resizeSection(i, widths[static_cast<size_t>(i)] + (i == subject ? FSubjectFill : 0));
  FApplyingColumns = false;
}

void TOutlookGrid::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  ApplyColumns();
}

QString ColumnMenuCaption(TOutlookColumn column) {
  switch (column) {
    case ocPriority: return QStringLiteral("Priority");
    case ocAttachment: return QStringLiteral("Attachment");
    case ocFlag: return QStringLiteral("Flag");
    case ocMarkedOffline: return QStringLiteral("MarkOffline");
    case ocWatchIgnore: return QStringLiteral("Watch/Ignore");
    default: return QString::fromLatin1(ColumnCaption(column));
  }
}

// Builds a menu of checkable columns in the order of the enum, not in the order shown. popup
// returns at once, so the menu is a member that outlives this call; it is emptied the next time it
// is needed.
void TOutlookGrid::ChooseColumns(const QPoint& globalPos) {
  TGridModel* grid = Model();
  if (!grid) return;
  FColumnMenu.clear();
  std::vector<TOutlookColumn> shown;
  for (int i = 0; i < grid->ColumnCount(); ++i) shown.push_back(grid->Column(i));
  for (int c = 0; c < kOutlookColumnCount; ++c) {
    const auto column = static_cast<TOutlookColumn>(c);
    const QString caption = ColumnMenuCaption(column);
    if (caption.isEmpty()) continue;
    QAction* a = FColumnMenu.addAction(caption);
    a->setCheckable(true);
    const bool on = std::find(shown.begin(), shown.end(), column) != shown.end();
    a->setChecked(on);
    // The last column stays.
    a->setEnabled(!(on && shown.size() == 1));
    connect(a, &QAction::triggered, this, [this, column, on] {
      TGridModel* g = Model();
      if (!g) return;
      // The list is read again when the entry is chosen, as the columns may have changed since the
      // menu opened. An added column goes last: taking B out of A, B, C and ticking it again gives
      // A, C, B.
      std::vector<TOutlookColumn> next;
      for (int i = 0; i < g->ColumnCount(); ++i)
        if (!(on && g->Column(i) == column)) next.push_back(g->Column(i));
      if (!on) next.push_back(column);
      bool keep = FKeepView;
      FKeepView = true;
      g->SetColumns(next);
      Reload();
      FKeepView = keep;
    });
  }
  FColumnMenu.popup(globalPos);
}

void TOutlookGrid::UpdateRowHeight() {
  // 17 pixels, or more when the desktop font is taller than the one the layout was made for.
  FRowHeight = std::max(TGridModel::kDefaultRowHeight, QFontMetrics(font()).height() + 4);
  verticalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setDefaultSectionSize(FRowHeight);
  // Column widths are kept in the pixels of the small font the layouts were made for (a date
  // and time just fit the 110 pixels of the date columns); a wider desktop font widens them
  // on screen alike.
  QFont bold = font();
  // Cells can be bold, and bold text is usually wider, so the date is measured in bold.
  bold.setBold(true);
  const int dateWidth = QFontMetrics(bold).horizontalAdvance(QStringLiteral("00/00/0000 00:00"));
  // A date 115 pixels wide gives 115 / 92 = 1.25, which turns a stored width of 110 into 138. A
  // smaller font never narrows the columns, since the scale stays at 1.0 or above.
  FWidthScale = std::max(1.0, dateWidth / 92.0);
}

// Gives 0 when nothing is current. In an empty grid it can still give 1, for the row without a
// message.
int TOutlookGrid::CurrentRow() const {
  QModelIndex index = currentIndex();
  return index.isValid() ? FTable->GridRow(index.row()) : 0;
}

std::vector<int> TOutlookGrid::SelectedRows() const {
  std::vector<int> rows;
  if (!selectionModel()) return rows;
  for (const QItemSelectionRange& range : selectionModel()->selection()) {
    for (int r = range.top(); r <= range.bottom(); ++r) {
      int row = FTable->GridRow(r);
      if (row > 0) rows.push_back(row);
    }
  }
  // Ranges come in the order the user selected them and may cover the same row more than once, so
  // the rows are sorted and then made unique; unique removes just neighbouring duplicates.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

// Selects a row on the program's behalf, without CurrentRowChanged. A row that is not shown clears
// both the selection and the current index, unlike MoveToRow, which then leaves everything as it
// is.
void TOutlookGrid::SelectRow(int gridRow) {
  int viewRow = FTable->ViewRow(gridRow);
  FProgrammatic = true;
  if (viewRow < 0) {
    selectionModel()->clear();
  } else {
    QModelIndex index = FTable->index(viewRow, 0);
    selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
  }
  FProgrammatic = false;
}

void TOutlookGrid::SetFiltered(bool filtered) {
  if (FFiltered == filtered) return;
  FFiltered = filtered;
  viewport()->update();
}

void TOutlookGrid::PaintFiltered(QPainter& painter) {
  // The area no cell covers: below the last row and right of the last column; the word sits
  // at the top left of the part below the rows.
  int rows = FTable->rowCount();
  int columns = FTable->columnCount();
  int bottom = 0, right = 0;
  // The lower edge of the last row: with three rows of 17 pixels and no scrolling it is 34 + 17 =
  // 51. The max with 0 covers a last row that lies above the viewport.
  if (rows > 0) bottom = std::max(0, rowViewportPosition(rows - 1) + rowHeight(rows - 1));
  if (columns > 0)
    right = std::max(0, columnViewportPosition(columns - 1) + columnWidth(columns - 1));
  QRegion empty(viewport()->rect());
  empty -= QRect(0, 0, right, bottom);
  if (empty.isEmpty()) return;
  painter.save();
  painter.setClipRegion(empty);
  // Pale yellow on light themes; on dark ones the same tint over the theme's base.
  const QColor base = palette().color(QPalette::Base);
  const bool dark = base.lightness() < 128;
  // Five parts of the base to one part of yellow: a base of 35, 35, 35 becomes 71, 71, 49.
  const QColor tint = dark ? QColor((base.red() * 5 + 255) / 6, (base.green() * 5 + 255) / 6,
                                    (base.blue() * 5 + 120) / 6)
                           : QColor(255, 255, 238);
  painter.fillRect(viewport()->rect(), tint);
  QRect below(0, bottom, viewport()->width(), viewport()->height() - bottom);
  if (below.height() > 0) {
    QFont font = this->font();
    font.setPointSize(100);
    painter.setFont(font);
    painter.setPen(dark ? tint.lighter(125) : QColor(255, 238, 221));
    painter.drawText(below, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     QStringLiteral("Filtered"));
  }
  painter.restore();
}

void TOutlookGrid::paintEvent(QPaintEvent* event) {
  FPaintedCells = 0;
  if (FFiltered) {
    // The braces matter: this painter must be gone before the base class opens its own on the same
    // viewport. Painting first also leaves the cells to be drawn afterwards.
    QPainter painter(viewport());
    PaintFiltered(painter);
  }
  QTableView::paintEvent(event);
}

void TOutlookGrid::mouseReleaseEvent(QMouseEvent* event) {
  // The base class finishes its selection handling first, so a Reload below saves and restores the
  // selection as the click left it.
  QTableView::mouseReleaseEvent(event);
  TGridModel* grid = Model();
  if (event->button() != Qt::LeftButton || !grid) return;
  QPoint pos = event->position().toPoint();
  QModelIndex index = indexAt(pos);
  int row = index.isValid() ? FTable->GridRow(index.row()) : 0;
  if (row < 1 || !grid->Message(row)) return;
  bool keep = FKeepView;
  FKeepView = true;
  // The grid gets the x position inside the cell, so it can tell which part was hit: a click at
  // 130 in a cell starting at 110 is passed as 20.
  bool toggled = grid->CellClicked(row, index.column(), pos.x() - visualRect(index).left());
  if (toggled) Reload();
  FKeepView = keep;
}

// Replaces the drag the base class would carry out; here the signal is all that happens.
void TOutlookGrid::startDrag(Qt::DropActions) { emit DragRequested(); }

void TOutlookGrid::mouseMoveEvent(QMouseEvent* event) {
  // The hint is fetched anew on each move and shown later, when the tooltip event reaches
  // viewportEvent.
  FHint = FHintProvider ? FHintProvider() : QString();
  if (FHint.isEmpty()) QToolTip::hideText();
  QTableView::mouseMoveEvent(event);
}

bool TOutlookGrid::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    if (FHint.isEmpty()) QToolTip::hideText();
    else QToolTip::showText(help->globalPos(), FHint, viewport());
    // Handled here in both cases, so the base class does not look for a tooltip in the model.
    return true;
  }
  return QTableView::viewportEvent(event);
}

void TOutlookGrid::changeEvent(QEvent* event) {
  QTableView::changeEvent(event);
  if (event->type() == QEvent::FontChange) UpdateRowHeight();
}

// Moves for the user: FProgrammatic is left alone, so CurrentRowChanged goes out as with the arrow
// keys. The column is kept, or 0 when there was no current cell.
void TOutlookGrid::MoveToRow(int gridRow) {
  const int viewRow = FTable->ViewRow(gridRow);
  if (viewRow < 0) return;
  const QModelIndex index = FTable->index(viewRow, std::max(0, currentIndex().column()));
  selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  scrollTo(index);
}

void TOutlookGrid::keyPressEvent(QKeyEvent* event) {
  TGridModel* grid = Model();
  const int row = CurrentRow();
  // The keypad flag is taken off so that plus, minus and Enter on the keypad count as plain keys.
  // With any other modifier the key goes to the base class.
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  if (grid && mods == Qt::NoModifier) {
    const int key = event->key();
    const bool open = key == Qt::Key_Plus || key == Qt::Key_Right;
    const bool close = key == Qt::Key_Minus || key == Qt::Key_Left;
    if ((open || close) && row > 0 && grid->Message(row)) {
      if (grid->HasReplies(row) && grid->Expanded(row) != open) {
        bool keep = FKeepView;
        FKeepView = true;
        grid->SetExpanded(row, open);
        Reload();
        FKeepView = keep;
      } else if (close && key == Qt::Key_Left) {
        // On a reply or a closed thread: to the message it answers.
        const TCustomMessageRec* parent = grid->Message(row)->ParentMessage();
        // Goes up through the grid rows until the parent's record is met. Without a parent the
        // loop ends before its first step.
        for (int r = row - 1; parent && r >= 1; --r)
          if (grid->Message(r) == parent) {
            MoveToRow(r);
            break;
          }
      }
      // Taken even when nothing opened or closed; otherwise the base class would move between
      // columns on Left and Right.
      event->accept();
      return;
    }
    // The base class would go to the first or last column of the row; here the keys go to the
    // first or last visible row.
    if ((key == Qt::Key_Home || key == Qt::Key_End) && grid->VisibleRowCount() > 0) {
      MoveToRow(grid->VisibleRow(key == Qt::Key_Home ? 0 : grid->VisibleRowCount() - 1));
      event->accept();
      return;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && row > 0 && grid->Message(row)) {
      emit OpenRequested(row);
      event->accept();
      return;
    }
  }
  QTableView::keyPressEvent(event);
}

void TOutlookGrid::keyboardSearch(const QString& search) {
  TGridModel* grid = Model();
  if (!grid || search.isEmpty() || grid->VisibleRowCount() == 0) return;
  // Letters typed in quick succession make one text; a pause starts a new one.
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  const bool more = now - FTypedAt <= QApplication::keyboardInputInterval();
  FTypedAt = now;
  FTypedSender = more ? FTypedSender + search : search;
  const int count = grid->VisibleRowCount();
  const int currentView = std::max(0, FTable->ViewRow(CurrentRow()));
  // The search goes on from the current row (from the next one when a new text starts).
  const int first = more ? currentView : currentView + 1;
  // The modulo carries the search past the end. With 5 rows, the current one at 3 and a new text,
  // it tries 4, 0, 1, 2, 3. A longer text starts at 3, so the current row stays if it still
  // matches. Without a match nothing moves, but the typed text is kept for the next letter.
  for (int i = 0; i < count; ++i) {
    const int row = grid->VisibleRow((first + i) % count);
    const TCustomMessageRec* m = grid->Message(row);
    if (m && FTable->Decode(m->Data.SenderName).startsWith(FTypedSender, Qt::CaseInsensitive)) {
      MoveToRow(row);
      return;
    }
  }
}

QItemSelectionModel::SelectionFlags TOutlookGrid::selectionCommand(const QModelIndex& index,
                                                                   const QEvent* event) const {
  if (event && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<const QKeyEvent*>(event);
    const bool moves = key->key() == Qt::Key_Home || key->key() == Qt::Key_End ||
                       key->key() == Qt::Key_Up || key->key() == Qt::Key_Down ||
                       key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown;
    // Ctrl alone would move the current row away from the selection.
    if (moves && (key->modifiers() & Qt::ControlModifier) &&
        !(key->modifiers() & Qt::ShiftModifier))
      return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
  }
  return QTableView::selectionCommand(index, event);
}

// Reports a new row, not a new column in the same row, and stays silent while the program itself
// changes the view.
void TOutlookGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  if (FProgrammatic || !current.isValid()) return;
  if (previous.isValid() && previous.row() == current.row()) return;
  emit CurrentRowChanged(FTable->GridRow(current.row()));
}

}  // namespace corvana::gui
