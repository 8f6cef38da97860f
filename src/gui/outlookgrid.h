#pragma once
// The message grid view: a Qt table over the core's grid model (store/gridmodel.h). The view
// lists the model's visible rows and its columns with their widths, draws each cell exactly as
// the model's cell view says, and reports clicks, the current row and context menus; every
// decision (columns, sorting, threads, images, colours) is the model's.
//
// No object exists per row: the table asks for the rows it paints only, each drawn from the
// model on demand, so a folder of 100,000 messages costs its row count.
//
//   TOutlookGrid grid;
//   grid.SetModel(&model);
//   model.OnChanged = [&] { grid.Reload(); };
//   QObject::connect(&grid, &TOutlookGrid::CurrentRowChanged, [&](int row) { SelectGridRow(row);
//   });
#include <QAbstractTableModel>
#include <QHeaderView>
#include <QMenu>
#include <QString>
#include <QTableView>
#include <functional>
#include <string_view>
#include <vector>

#include "gui/outlooktree.h"
#include "store/gridmodel.h"

namespace corvana::gui {

// The table model over a grid model: view row i is the grid row of visible row i (one empty
// row when there are no messages), view column j the grid's column j.
class TGridTableModel : public QAbstractTableModel {
  Q_OBJECT
public:
  explicit TGridTableModel(QObject* parent = nullptr);
  void SetGrid(TGridModel* grid);
  TGridModel* Grid() const { return FGrid; }
  void SetDecoder(TTextDecoder decoder) { FDecoder = std::move(decoder); }
  QString Decode(std::string_view text) const;
  // A cell's text: decoded record text, or the UTF-8 text read from the message's header.
  QString CellText(const TGridCellView& cell) const;
  void Reset();

  // The grid row (from 1) of a view row, 0 for none.
  int GridRow(int viewRow) const;
  // The view row of a grid row, -1 when it is hidden or out of range.
  int ViewRow(int gridRow) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
  TGridModel* FGrid = nullptr;
  TTextDecoder FDecoder;
};

// The header row: the column's header image 7 pixels in or its caption, and the sort mark 10
// pixels after the caption of the sort column, on the desktop style's header sections.
class TGridHeader : public QHeaderView {
  Q_OBJECT
public:
  explicit TGridHeader(TGridTableModel* model, QWidget* parent = nullptr);
  QSize sizeHint() const override;

protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
  TGridTableModel* FModel;
};

class TOutlookGrid : public QTableView {
  Q_OBJECT
public:
  explicit TOutlookGrid(QWidget* parent = nullptr);
  ~TOutlookGrid() override;

  // The grid model to show (none: an empty grid); a model going away is unset first.
  void SetModel(TGridModel* model);
  TGridModel* Model() const { return FTable->Grid(); }
  // Reads rows and columns again (call when the model's OnChanged fires) and scrolls to the
  // top; after a thread was opened or closed by a click, the scroll position and the selected
  // rows stay.
  void Reload();
  // The decoder of the chosen code page (default Latin-1); the grid repaints.
  void SetDecoder(TTextDecoder decoder);

  // The current grid row (from 1), 0 for none.
  int CurrentRow() const;
  // The selected grid rows, ascending.
  std::vector<int> SelectedRows() const;
  // Makes a grid row current and the only one selected, and scrolls to it (no signal).
  void SelectRow(int gridRow);

  // While filtered the empty area is painted pale yellow with "Filtered" at its top left.
  void SetFiltered(bool filtered);
  bool Filtered() const { return FFiltered; }
  // Asked on every mouse move over the grid for the tooltip (an empty text shows none).
  void SetHintProvider(std::function<QString()> provider) { FHintProvider = std::move(provider); }
  QString CurrentHint() const { return FHint; }

  int RowHeight() const { return FRowHeight; }
  double WidthScale() const { return FWidthScale; }
  // How many cells the last paint drew (what a paint costs: the visible cells only).
  int PaintedCells() const { return FPaintedCells; }
  void CountPaintedCell() { ++FPaintedCells; }

signals:
  // The user moved the current row (click, keyboard): the window makes its message current.
  void CurrentRowChanged(int gridRow);
  void ContextMenuRequested(QPoint globalPos);
  // Enter on a message row: the window opens it with the mail program.
  void OpenRequested(int gridRow);
  // The selected rows are being dragged (the pointer left the drag distance with the button
  // held after a press on a selected row).
  void DragRequested();

protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void startDrag(Qt::DropActions supportedActions) override;
  bool viewportEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  // The keys of the list: "+"/Right open a thread, "-"/Left close it (Left on a reply goes to
  // its parent), Home/End the first and last row, Enter opens the message.
  void keyPressEvent(QKeyEvent* event) override;
  // Typing finds the next row whose sender begins with what was typed.
  void keyboardSearch(const QString& search) override;
  void resizeEvent(QResizeEvent* event) override;
  // The highlighted row and the current message are one: a key that moves the current row
  // (with Ctrl too: Ctrl+Home, Ctrl+End) selects the row it moves to.
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event) const override;

private:
  void ApplyColumns();

public:
  // The header's menu: one check item per column; choosing one shows or hides it.
  void ChooseColumns(const QPoint& globalPos);
  QMenu* ColumnMenu() { return &FColumnMenu; }
  // The width the Subject column shows beyond its own (less than 0 on a narrow grid).
  int SubjectFill() const { return FSubjectFill; }

private:
  QMenu FColumnMenu;
  int FSubjectFill = 0;
  // Makes a grid row current (selected alone), as a key moves there, and tells it.
  void MoveToRow(int gridRow);
  QString FTypedSender;
  qint64 FTypedAt = 0;
  void UpdateRowHeight();
  void PaintFiltered(QPainter& painter);
  TGridTableModel* FTable;
  TGridHeader* FHeader;
  int FRowHeight = TGridModel::kDefaultRowHeight;
  // Screen pixels per pixel of a column width of the model.
  double FWidthScale = 1.0;
  bool FFiltered = false;
  bool FApplyingColumns = false;
  bool FProgrammatic = false;
  bool FResizing = false;
  // Set while a click opens or closes a thread: a reload then keeps the view where it is.
  bool FKeepView = false;
  std::function<QString()> FHintProvider;
  QString FHint;
  int FPaintedCells = 0;
};

}  // namespace corvana::gui
