/*
 * Presents a tree of folder nodes owned elsewhere and turns mouse and keyboard input into signals
 * instead of changing the selection itself. The item model wraps each node's raw pointer in an
 * index, so it has to be reset when the nodes are replaced, before new indexes are made. The
 * delegate draws a row from the model's data plus the decoration and blink state it reads back
 * from the view. User input leaves through FolderClicked or FolderContextMenu, and the highlight
 * changes only when SyncSelection copies the tree's own selection into Qt. Expansion is shared
 * state: the view writes it to the nodes, and Rebuild reads it from them.
 */
#include "gui/outlooktree.h"
#include "gui/viewcolors.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>

#include "gui/imagestrips.h"

namespace corvana::gui {

// Each byte becomes one character, so any input decodes. The length is passed along, so the bytes
// need no terminating zero.
QString DecodeLatin1(std::string_view bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// ---- the item model -------------------------------------------------------------------------

TFolderTreeModel::TFolderTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

// The model borrows the tree. The swap stands between the two reset calls so that views drop
// indexes whose internal pointers lead to nodes of the former tree.
void TFolderTreeModel::SetTree(TFolderTree* tree) {
  beginResetModel();
  FTree = tree;
  endResetModel();
}

// The model keeps no copy of the nodes, so there is nothing to update here: the pair of calls only
// makes attached views discard their old indexes.
void TFolderTreeModel::Reset() {
  beginResetModel();
  endResetModel();
}

// An invalid index stands for the invisible parent of the top level and gives null. index() and
// rowCount() rely on this to choose TopLevel() over a node's children.
TFolderNode* TFolderTreeModel::NodeOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<TFolderNode*>(index.internalPointer()) : nullptr;
}

// Searches the siblings one by one, so the cost grows with their number. It reads the node's
// parent, so the node must still exist, and a node without a parent needs FTree set, which IndexOf
// checks first.
int TFolderTreeModel::RowOf(const TFolderNode* node) const {
  const auto& siblings = node->Parent() ? node->Parent()->Children() : FTree->TopLevel();
  for (size_t i = 0; i < siblings.size(); ++i)
    if (siblings[i].get() == node) return static_cast<int>(i);
  return -1;
}

QModelIndex TFolderTreeModel::IndexOf(const TFolderNode* node) const {
  if (!node || !FTree) return {};
  int row = RowOf(node);
  if (row < 0) return {};
  // NodeOf hands the pointer back as a mutable node, hence the const is dropped here.
  return createIndex(row, 0, const_cast<TFolderNode*>(node));
}

QModelIndex TFolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (!FTree || column != 0 || row < 0) return {};
  const TFolderNode* p = NodeOf(parent);
  const auto& children = p ? p->Children() : FTree->TopLevel();
  if (row >= static_cast<int>(children.size())) return {};
  return createIndex(row, 0, children[static_cast<size_t>(row)].get());
}

// A top-level node has a null parent, for which IndexOf returns an invalid index: Qt's way of
// saying that an item has no parent.
QModelIndex TFolderTreeModel::parent(const QModelIndex& child) const {
  const TFolderNode* node = NodeOf(child);
  return node ? IndexOf(node->Parent()) : QModelIndex();
}

int TFolderTreeModel::rowCount(const QModelIndex& parent) const {
  if (!FTree || parent.column() > 0) return 0;
  const TFolderNode* p = NodeOf(parent);
  return p ? p->Count() : static_cast<int>(FTree->TopLevel().size());
}

int TFolderTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant TFolderTreeModel::data(const QModelIndex& index, int role) const {
  const TFolderNode* node = NodeOf(index);
  if (!node) return {};
  switch (role) {
    case Qt::DisplayRole: return FDecoder ? FDecoder(node->Text()) : DecodeLatin1(node->Text());
    case Qt::DecorationRole: {
      int image = node->ImageIndex();
      // A negative image number means no icon; it must not reach the icon list.
      if (image < 0) return {};
      return FolderIcons().Icon(image);
    }
    case kUnreadRole: return node->UnreadCount();
    default: return {};
  }
}

Qt::ItemFlags TFolderTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// ---- drawing --------------------------------------------------------------------------------

namespace {

// The colour a row's text will stand on, from which ReadableBlue derives the blue for the count
// and the profile name.
QColor BackgroundOf(const QStyleOptionViewItem& opt) {
  bool selected = opt.state & QStyle::State_Selected;
  return opt.palette.color(ColorGroupOf(opt), selected ? QPalette::Highlight : QPalette::Base);
}

QColor HighlightedTextOf(const QStyleOptionViewItem& opt) {
  return opt.palette.color(ColorGroupOf(opt), QPalette::HighlightedText);
}

// The profile name beside a folder's name: 40 pixels right of the label's left edge, and never
// over the name itself (with its unread count): a longer name pushes it right.
constexpr int kProfileOffset = 40;
constexpr int kProfileGap = 8;
const QColor kProfileGrey(160, 160, 160);
const QColor kOpenRed(255, 0, 0);

// Folders with unread messages: the name bold, then "(n)" in blue, not bold, 2 pixels right of
// the label. With the window's decoration: grey names and bold profile names, red names of the
// stores open beside the selection.
class TFolderItemDelegate : public QStyledItemDelegate {
public:
  explicit TFolderItemDelegate(TOutlookTreeView* view) : QStyledItemDelegate(view), FView(view) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const TFolderNode* node = FView->Model()->NodeOf(index);
    TTreeDecoration deco = FView->DecorationOf(node);
    int unread = index.data(TFolderTreeModel::kUnreadRole).toInt();
    bool selected = opt.state & QStyle::State_Selected;
    // A folder without a profile keeps the normal text colour: the grey of the decoration goes
    // with a profile name beside it.
    const bool greyName = deco.ShowProfile && !deco.ProfileName.empty();
    // Rows with nothing extra to draw take the stock path. ShowProfile with an empty profile name
    // does not count as something extra.
    if (unread <= 0 && !greyName && !deco.OpenElsewhere) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    // Taken from option, not opt: initStyleOption has made opt's font bold for unread folders,
    // while the count is drawn in the plain font.
    QFont normal = option.font;
    // A selected row keeps its highlight text colour. Otherwise red for an open store wins over
    // the grey that goes with a profile name.
    if (!selected && (greyName || deco.OpenElsewhere)) {
      QColor name = deco.OpenElsewhere ? kOpenRed : kProfileGrey;
      opt.palette.setColor(QPalette::Text, name);
      opt.palette.setColor(QPalette::WindowText, name);
    }
    if (deco.ShowProfile) opt.state &= ~QStyle::State_HasFocus;  // drawn around the label below
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    // The label's position is worked out again because the style drew it inside drawControl. With
    // a text rectangle starting at 20, a margin of 3 and a name 50 wide, labelLeft is 23 and
    // labelRight 76, so the count starts at 78.
    int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    int labelLeft = textRect.left() + margin;
    int labelRight = labelLeft + opt.fontMetrics.horizontalAdvance(opt.text) + margin;
    int nameEnd = labelRight;
    QColor background = BackgroundOf(opt);
    if (unread > 0) {
      QString count = QStringLiteral("(%1)").arg(unread);
      painter->save();
      // The clip starts at the label's end and stops at the row's edge, so in a narrow row the
      // count is cut off instead of running over the name or out of the row.
      painter->setClipRect(QRect(QPoint(labelRight, opt.rect.top()), opt.rect.bottomRight()));
      painter->setFont(normal);
      painter->setPen(selected ? HighlightedTextOf(opt) : ReadableBlue(background));
      QRect countRect(labelRight + 2, textRect.top(), opt.rect.right() - labelRight - 2,
                      textRect.height());
      painter->drawText(countRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, count);
      painter->restore();
      nameEnd = labelRight + 2 + QFontMetrics(normal).horizontalAdvance(count);
    }
    if (!deco.ShowProfile) return;
    QFont bold = normal;
    bold.setBold(true);
    QString profile =
        QString::fromUtf8(deco.ProfileName.data(), static_cast<qsizetype>(deco.ProfileName.size()));
    // The later of two positions wins. With labelLeft 23, a name ending at 45 gives max(63, 53) =
    // 63, the fixed offset; one ending at 76 gives max(63, 84) = 84, pushed right by the gap.
    int profileLeft = std::max(labelLeft + kProfileOffset, nameEnd + kProfileGap);
    int profileRight = profileLeft + QFontMetrics(bold).horizontalAdvance(profile);
    painter->save();
    painter->setClipRect(opt.rect);
    if (!profile.isEmpty()) {
      painter->setFont(bold);
      // Red needs both the blinking node and the right phase; in the other phase the name falls
      // back to blue. Selection overrides both, so a selected node does not change colour while it
      // blinks.
      bool blinking = node && node == FView->BlinkNode() && FView->BlinkPhase();
      painter->setPen(selected   ? HighlightedTextOf(opt)
                      : blinking ? QColor(255, 0, 0)
                                 : ReadableBlue(background));
      QRect profileRect(profileLeft, textRect.top(), opt.rect.right() - profileLeft + 1,
                        textRect.height());
      painter->drawText(profileRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                        profile);
    }
    // Stands in for the style's focus frame, switched off above, which would enclose the label
    // alone. The height is one less because a one-pixel pen draws the bottom edge one pixel below
    // the rectangle's height.
    if (selected) {
      // A dotted frame around the label and the profile name.
      QRect focus(textRect.left(), opt.rect.top(),
                  std::max(labelRight, profileRight + margin) - textRect.left(),
                  opt.rect.height() - 1);
      painter->setPen(QPen(HighlightedTextOf(opt), 1, Qt::DotLine));
      painter->setBrush(Qt::NoBrush);
      painter->drawRect(focus);
    }
    painter->restore();
  }

  // The base class's sizeHint calls this too, so an unread folder's row is also measured with the
  // bold font.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.data(TFolderTreeModel::kUnreadRole).toInt() > 0) {
      option->font.setBold(true);
      // Measured as drawn, so that the count stands after the bold name.
      option->fontMetrics = QFontMetrics(option->font);
    }
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    int unread = index.data(TFolderTreeModel::kUnreadRole).toInt();
    // Adds the count's width in the plain font plus 4 pixels, which covers the 2-pixel distance
    // from the label.
    if (unread > 0)
      size.rwidth() += 4 + option.fontMetrics.horizontalAdvance(QStringLiteral("(%1)").arg(unread));
    TTreeDecoration deco = FView->DecorationOf(FView->Model()->NodeOf(index));
    if (deco.ShowProfile && !deco.ProfileName.empty()) {
      // Room for the profile name after the name (at least 40 pixels into the label).
      QFont bold = option.font;
      bold.setBold(true);
      QString profile = QString::fromUtf8(deco.ProfileName.data(),
                                          static_cast<qsizetype>(deco.ProfileName.size()));
      // Mirrors the placement in paint. With 16-pixel icons, icon is 24 and the least width before
      // the profile name is 24 + 40 + 8 = 72: a row 50 wide gives max(58, 72) = 72, one 100 wide
      // gives 108. The bold profile name's width is added to that. If paint's offsets change, this
      // has to follow.
      int icon = option.decorationSize.width() + 8;
      size.setWidth(std::max(size.width() + kProfileGap, icon + kProfileOffset + 8) +
                    QFontMetrics(bold).horizontalAdvance(profile));
    }
    return size;
  }

private:
  TOutlookTreeView* FView;
};

}  // namespace

// ---- the view -------------------------------------------------------------------------------

TOutlookTreeView::TOutlookTreeView(QWidget* parent)
    : QTreeView(parent), FModel(new TFolderTreeModel(this)), FBlinkTimer(new QTimer(this)) {
  FBlinkTimer->setInterval(kBlinkInterval);
  connect(FBlinkTimer, &QTimer::timeout, this, [this] { BlinkTick(); });
  setModel(FModel);
  setItemDelegate(new TFolderItemDelegate(this));
  setHeaderHidden(true);
  setRootIsDecorated(false);  // no sign or line before the root
  setUniformRowHeights(true);
  setIconSize(QSize(16, 16));
  // This mode lets several nodes be highlighted at once; the user's input still selects nothing,
  // since selectionCommand answers NoUpdate.
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // mouseDoubleClickEvent does the toggling itself.
  setExpandsOnDoubleClick(false);
  // With this policy Qt delivers right clicks as plain mouse presses, and mousePressEvent turns
  // them into FolderContextMenu.
  setContextMenuPolicy(Qt::PreventContextMenu);
  header()->setStretchLastSection(false);
  // The hidden header still sets the column's width. Following the contents, it uses the
  // delegate's sizeHint, so long rows can be scrolled to instead of being cut.
  header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  resize(250, 380);
  // Records on the node what the user opened or closed, since the view's own expansion state is
  // lost at a model reset.
  connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
    if (TFolderNode* node = FModel->NodeOf(index)) node->Expanded = true;
  });
  connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
    if (TFolderNode* node = FModel->NodeOf(index)) node->Expanded = false;
  });
}

void TOutlookTreeView::SetTree(TFolderTree* tree) {
  // Forgotten before the switch, because the node belongs to the former tree. With the same tree,
  // Rebuild decides whether it is still there.
  if (tree != FModel->Tree()) FBlinkNode = nullptr;
  FModel->SetTree(tree);
  Rebuild();
}

void TOutlookTreeView::SetDecoder(TTextDecoder decoder) {
  FModel->SetDecoder(std::move(decoder));
  // The signal names the top-level rows only; the new layout and the full repaint below bring the
  // deeper rows to the new decoder.
  if (FModel->rowCount() > 0)
    emit FModel->dataChanged(FModel->index(0, 0), FModel->index(FModel->rowCount() - 1, 0));
  doItemsLayout();
  viewport()->update();
}

void TOutlookTreeView::SetDecoration(TTreeDecorator decorator) {
  FDecorator = std::move(decorator);
  RefreshDecoration();
}

// Runs for each row painted or measured, so the decorator should be quick. Without a decorator, or
// for a null node, the default decoration leaves the row plain.
TTreeDecoration TOutlookTreeView::DecorationOf(const TFolderNode* node) const {
  if (!node || !FDecorator) return {};
  return FDecorator(node);
}

void TOutlookTreeView::RefreshDecoration() {
  // The rows' widths follow the profile names: measure them anew.
  scheduleDelayedItemsLayout();
  viewport()->update();
}

// The phase carries on from where it stood. Calling this while the timer runs switches the node
// and restarts the interval.
void TOutlookTreeView::StartBlink(TFolderNode* node) {
  FBlinkNode = node;
  FBlinkTimer->start();
}

void TOutlookTreeView::StopBlink() { FBlinkNode = nullptr; }

// One flip per tick, so a full change from blue to red and back takes two intervals, 1200 ms. Once
// the node is forgotten its rectangle is unknown, so the last tick repaints everything to clear
// any red left over.
void TOutlookTreeView::BlinkTick() {
  FBlinkPhase = !FBlinkPhase;
  if (FBlinkNode) {
    viewport()->update(RectOf(FBlinkNode));
  } else {
    FBlinkTimer->stop();
    viewport()->update();
  }
}

void TOutlookTreeView::Rebuild() {
  // Comes first, as every index made below must belong to the new nodes.
  FModel->Reset();
  TFolderTree* tree = FModel->Tree();
  if (FBlinkNode) {
    // The blinking node may have gone with the old nodes.
    bool kept = false;
    // Compares addresses only: the old node may already be deleted and must not be read.
    if (tree)
      for (TFolderNode* node : tree->Nodes()) kept = kept || node == FBlinkNode;
    if (!kept) FBlinkNode = nullptr;
  }
  if (tree) {
    for (TFolderNode* node : tree->Nodes()) {
      // Expanding writes the flag back; a node under a collapsed parent keeps its own flag.
      if (node->Expanded || node == tree->Root()) {
        // setExpanded can fire the expanded signal, which writes the same flag. Whatever it does,
        // the flag ends up true here, so the root is marked expanded even if it was stored as
        // collapsed.
        bool flag = node->Expanded;
        setExpanded(FModel->IndexOf(node), true);
        node->Expanded = flag || node == tree->Root();
      }
    }
  }
  SyncSelection();
  // Comes last, since making a node current in SyncSelection may scroll the view to it.
  scrollToTop();
}

void TOutlookTreeView::SyncSelection() {
  QItemSelectionModel* sm = selectionModel();
  TFolderTree* tree = FModel->Tree();
  QItemSelection selection;
  QModelIndex last;
  if (tree) {
    for (TFolderNode* node : tree->Selection()) {
      QModelIndex index = FModel->IndexOf(node);
      // A node without a place in the model is skipped, so it can neither be highlighted nor
      // become current.
      if (!index.isValid()) continue;
      selection.select(index, index);
      last = index;
    }
  }
  // Replaces the whole highlight in one step; an empty selection, or no tree, clears it. The
  // current item is then moved with NoUpdate so that the move does not disturb the highlight, and
  // it stays put when nothing is selected.
  sm->select(selection, QItemSelectionModel::ClearAndSelect);
  if (last.isValid()) sm->setCurrentIndex(last, QItemSelectionModel::NoUpdate);
  viewport()->update();
}

TFolderNode* TOutlookTreeView::NodeAt(QPoint pos) const { return FModel->NodeOf(indexAt(pos)); }

// A node that is null or not in the tree gives an invalid index and with it an empty rectangle.
QRect TOutlookTreeView::RectOf(const TFolderNode* node) const {
  return visualRect(FModel->IndexOf(node));
}

bool TOutlookTreeView::OnBranch(QPoint pos, const QModelIndex& index) const {
  // The expand sign and indentation lie left of the item's own rectangle.
  return index.isValid() && pos.x() < visualRect(index).left();
}

void TOutlookTreeView::MovedTo(const QModelIndex& index, bool addToSelection) {
  if (TFolderNode* node = FModel->NodeOf(index)) emit FolderClicked(node, addToSelection);
}

// The base class is not called, as it would apply its own selection and expansion. A right press
// reports the node without making it current, and a press on empty space changes nothing.
void TOutlookTreeView::mousePressEvent(QMouseEvent* event) {
  QPoint pos = event->position().toPoint();
  QModelIndex index = indexAt(pos);
  if (event->button() == Qt::RightButton) {
    if (TFolderNode* node = FModel->NodeOf(index))
      emit FolderContextMenu(node, event->globalPosition().toPoint());
    event->accept();
    return;
  }
  if (event->button() != Qt::LeftButton || !index.isValid()) {
    event->accept();
    return;
  }
  // A press left of the item only opens or closes it and never reports a click. On a node without
  // children it is swallowed.
  if (OnBranch(pos, index)) {
    if (FModel->rowCount(index) > 0) setExpanded(index, !isExpanded(index));
    event->accept();
    return;
  }
  setFocus(Qt::MouseFocusReason);
  // Made current before the signal goes out, so that the arrow keys continue from the clicked
  // node; the highlight is left to whoever handles the signal.
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  MovedTo(index, event->modifiers() & Qt::ControlModifier);
  event->accept();
}

// Release and move events stop here, which keeps the base class from emitting its own click
// signals or dragging out a selection.
void TOutlookTreeView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void TOutlookTreeView::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

// The second press of a double click arrives here instead of in mousePressEvent, so it toggles the
// node without reporting it again. On the expand sign, the first press toggles and this one
// toggles back.
void TOutlookTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
  QModelIndex index = indexAt(event->position().toPoint());
  if (event->button() == Qt::LeftButton && index.isValid() && FModel->rowCount(index) > 0)
    setExpanded(index, !isExpanded(index));
  event->accept();
}

void TOutlookTreeView::keyPressEvent(QKeyEvent* event) {
  QModelIndex before = currentIndex();
  // Swallowed, because the base class would select all rows without asking the tree.
  if (event->matches(QKeySequence::SelectAll)) {
    event->accept();
    return;
  }
  // Reports the current node with addToSelection set, the keyboard's counterpart of a Ctrl click.
  if (event->key() == Qt::Key_Space && (event->modifiers() & Qt::ControlModifier)) {
    MovedTo(before, true);
    event->accept();
    return;
  }
  QTreeView::keyPressEvent(event);  // moves the current item only (see selectionCommand)
  QModelIndex after = currentIndex();
  // Only a real move is reported: a key that leaves the current item where it was, such as Left
  // closing an open node, sends no signal.
  if (after.isValid() && after != before) MovedTo(after, false);
}

// The typed text is matched against the names as displayed, after decoding. A hit on another node
// is reported like a move by key.
void TOutlookTreeView::keyboardSearch(const QString& search) {
  QModelIndex before = currentIndex();
  QTreeView::keyboardSearch(search);
  QModelIndex after = currentIndex();
  if (after.isValid() && after != before) MovedTo(after, false);
}

QItemSelectionModel::SelectionFlags TOutlookTreeView::selectionCommand(const QModelIndex&,
                                                                       const QEvent*) const {
  // The selection is the core's: nothing the user does changes it here directly.
  return QItemSelectionModel::NoUpdate;
}

}  // namespace corvana::gui
