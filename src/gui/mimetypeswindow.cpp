/*
 * Shows the MIME types in a list on the left and the subtypes of the chosen type in columns on the
 * right, coloured by state. The lists are built once from the registry entries given to the
 * constructor; choosing a type runs ShowType, which refills the model from them. Each model item
 * carries its data twice: as one line of text, for copying and the tooltip, and as separate roles,
 * from which the delegate paints. Resizing goes through UpdateColumns, which sets the grid that
 * the delegate's size hint follows. The new types are written to a file when the window is
 * destroyed.
 */
#include "gui/mimetypeswindow.h"

#include <QShortcut>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace corvana::gui {

namespace {

// The legend uses these same two constants as the lists, so changing a colour here keeps both in
// step.
const QColor kRegisteredColor = Qt::blue;
const QColor kNewColor = Qt::red;

QString Qs(const std::string& s) { return QString::fromStdString(s); }

// The theme's small icon for files with an extension (".png"), looked up once per extension.
QIcon ExtensionIcon(const QString& extension) {
  // The cache lives as long as the program. An extension without an icon is stored too, as a null
  // icon, so it is not looked up again.
  static QHash<QString, QIcon> cache;
  if (extension.isEmpty()) return {};
  auto it = cache.constFind(extension);
  if (it != cache.constEnd()) return *it;
  // Only the name is matched, so no such file has to exist: ".png" becomes "file.png". The
  // extension must bring its own dot.
  const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("file") + extension,
                                                         QMimeDatabase::MatchExtension);
  // The generic icon stands in when the theme lacks the exact one. With neither, the icon is null
  // and paint() leaves its place empty.
  QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
  cache.insert(extension, icon);
  return icon;
}

// One subtype line: the extension's icon, the subtype in bold 20 pixels from the left, then
// ' (ext "description")' in normal weight; blue or red by state unless selected.
class TSubTypeDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.text.clear();
    opt.icon = QIcon();
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    // The style draws only the panel, with its selection and hover look; the icon and both texts
    // are painted by hand below.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, opt.widget);

    const bool selected = opt.state & QStyle::State_Selected;
    const int state = index.data(TfmMIMETypes::StateRole).toInt();
    // A selected line keeps the highlight's text colour, as blue or red could be hard to read on
    // the selection.
    QColor color = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    if (!selected && state == tsRegistered) color = kRegisteredColor;
    if (!selected && state == tsNew) color = kNewColor;

    const QRect r = opt.rect;
    // The view uses one painter for its items, so the clip, pen and font set here must be undone
    // by restore() at the end.
    painter->save();
    painter->setClipRect(r);
    const QString extension = index.data(TfmMIMETypes::ExtensionRole).toString();
    const QIcon icon = ExtensionIcon(extension);
    if (!icon.isNull())
      icon.paint(painter, QRect(r.left() + 2, r.top() + (r.height() - 16) / 2, 16, 16));

    painter->setPen(color);
    QFont bold = opt.font;
    bold.setBold(true);
    const QString subType = index.data(TfmMIMETypes::SubTypeRole).toString();
    int x = r.left() + 20;
    painter->setFont(bold);
    painter->drawText(QRect(x, r.top(), std::max(0, r.right() - x), r.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, subType);
    // Measured in the bold font the subtype was drawn with; the normal font would give a different
    // width and the rest would overlap it or leave a gap.
    x += QFontMetrics(bold).horizontalAdvance(subType);
    painter->setFont(opt.font);
    // A pair the computer does not declare has neither: nothing after the subtype. Text that
    // does not fit its column ends in an ellipsis (the whole line is the item's tooltip).
    const QString description = index.data(TfmMIMETypes::DescriptionRole).toString();
    if (!extension.isEmpty() || !description.isEmpty()) {
      // Both values go in with one arg() call, so a "%1" or "%2" inside an extension or
      // description is left as it is. ".png" and "PNG image" give ' (.png "PNG image")'.
      const QString rest = QStringLiteral(" (%1 \"%2\")").arg(extension, description);
      const int room = std::max(0, r.right() - x);
      painter->drawText(QRect(x, r.top(), room, r.height()),
                        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                        opt.fontMetrics.elidedText(rest, Qt::ElideRight, room));
    }
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto* view = qobject_cast<const QListView*>(option.widget);
    // Once UpdateColumns has set a grid, an item fills its cell exactly. The default grid size is
    // invalid, and then the text's own width counts.
    if (view && view->gridSize().isValid()) return view->gridSize();
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), TfmMIMETypes::kRowHeight);
  }
};

QLabel* LegendLabel(const QString& text, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, color);
  label->setPalette(p);
  return label;
}

}  // namespace

TfmMIMETypes::TfmMIMETypes(const std::vector<TMimeRegistryEntry>& registry,
                           const QString& dataFolder, QWidget* parent)
    : QWidget(parent, Qt::Window), FList(BuildMimeTypeList(registry)), FDataFolder(dataFolder) {
  setObjectName(QStringLiteral("fmMIMETypes"));
  // Escape closes the window, as it closes a dialog.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setContext(Qt::WindowShortcut);
  connect(escape, &QShortcut::activated, this, &QWidget::close);
  setWindowTitle(tr("Registered MIME Types and Subtypes"));
  setMinimumWidth(201);
  resize(860, 520);

  FTypes = new QListWidget(this);
  FTypes->setObjectName(QStringLiteral("lbTypes"));
  FTypes->setMaximumWidth(170);
  for (const std::string& type : FList.Types) {
    auto* item = new QListWidgetItem(Qs(type), FTypes);
    if (!IsProgramType(type)) item->setForeground(kNewColor);
  }

  FSubTypeGroup = new QGroupBox(this);
  FSubTypes = new QListView(FSubTypeGroup);
  FSubTypes->setObjectName(QStringLiteral("lbSubTypes"));
  FModel = new QStandardItemModel(this);
  FSubTypes->setModel(FModel);
  // A view does not take ownership of its delegate; the parent given here deletes it.
  FSubTypes->setItemDelegate(new TSubTypeDelegate(FSubTypes));
  FSubTypes->setViewMode(QListView::ListMode);
  // Items fill a row before the next one starts: with three columns, items 0 to 2 form the first
  // row.
  FSubTypes->setFlow(QListView::LeftToRight);
  FSubTypes->setWrapping(true);
  FSubTypes->setResizeMode(QListView::Adjust);
  FSubTypes->setUniformItemSizes(true);
  // The columns share the width left beside a scroll bar that is always there, so that a scroll
  // bar coming and going never changes how many fit.
  FSubTypes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FSubTypes->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FSubTypes->setMovement(QListView::Static);
  FSubTypes->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FSubTypes->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Both are watched because the viewport can change size separately from the list around it.
  FSubTypes->installEventFilter(this);
  FSubTypes->viewport()->installEventFilter(this);
  auto* groupLayout = new QVBoxLayout(FSubTypeGroup);
  groupLayout->addWidget(FSubTypes);

  FCopy = new QAction(tr("Copy to clipboard"), FSubTypes);
  FCopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  // Ctrl+C copies only while the subtype list has the focus. The same action also makes up the
  // list's context menu.
  FCopy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(FCopy, &QAction::triggered, this, &TfmMIMETypes::CopyToClipboard);
  FSubTypes->addAction(FCopy);
  FSubTypes->setContextMenuPolicy(Qt::ActionsContextMenu);

  auto* legend = new QGroupBox(tr("Legend"), this);
  auto* legendLayout = new QHBoxLayout(legend);
  legendLayout->addWidget(LegendLabel(tr("Unregistered"), Qt::black, legend));
  legendLayout->addWidget(LegendLabel(tr("Registered in this computer"), kRegisteredColor, legend));
  legendLayout->addWidget(LegendLabel(tr("New in this computer"), kNewColor, legend));
  legendLayout->addStretch();
  FMore = new QPushButton(tr("More..."), legend);
  legendLayout->addWidget(FMore);
  connect(FMore, &QPushButton::clicked, this, &TfmMIMETypes::ShowMore);

  auto* right = new QVBoxLayout;
  right->addWidget(FSubTypeGroup, 1);
  right->addWidget(legend);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(FTypes);
  layout->addLayout(right, 1);

  // ShowType uses the group box and the model, so both must exist by now. Connecting before
  // setCurrentRow lets that call fill the first type's subtypes.
  connect(FTypes, &QListWidget::currentTextChanged, this, &TfmMIMETypes::ShowType);
  if (FTypes->count() > 0) FTypes->setCurrentRow(0);
  UpdateColumns();
}

// Closing the window is not enough to write the file unless closing also deletes it.
TfmMIMETypes::~TfmMIMETypes() {
  WriteNewMimeTypes(FList, QFile::encodeName(NewTypesFile()).toStdString());
}

QString TfmMIMETypes::NewTypesFile() const {
  return QDir(FDataFolder).filePath(QStringLiteral("NewMimeTypesSubTypes.txt"));
}

void TfmMIMETypes::ShowType(const QString& type) {
  FShownType = type;
  FSubTypeGroup->setTitle(QStringLiteral(" \"%1\" MIME Subtypes ").arg(type));
  // Emptied before the lookup, so a type without subtypes shows an empty list and not the previous
  // type's lines.
  FModel->clear();
  auto it = FList.SubTypes.find(type.toStdString());
  if (it == FList.SubTypes.end()) return;
  for (const TTypeDesc& desc : it->second) {
    auto* item = new QStandardItem(Qs(SubTypeLine(desc)));
    item->setData(desc.State, StateRole);
    item->setData(Qs(desc.SubType), SubTypeRole);
    item->setData(Qs(desc.Extension), ExtensionRole);
    item->setData(Qs(desc.Description), DescriptionRole);
    item->setToolTip(item->text());
    item->setEditable(false);
    FModel->appendRow(item);
  }
}

// Takes the selected lines, or all lines of the shown type when nothing is selected.
QString TfmMIMETypes::CopyText() const {
  QModelIndexList rows = FSubTypes->selectionModel()->selectedIndexes();
  // The selection comes in no promised order; sorting by row gives the order on screen.
  std::sort(rows.begin(), rows.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  if (rows.isEmpty())
    for (int r = 0; r < FModel->rowCount(); ++r) rows.append(FModel->index(r, 0));
  QString text;
  // Every line ends in CR LF, the last one too; an empty list gives an empty text.
  for (const QModelIndex& i : rows) text += i.data().toString() + QStringLiteral("\r\n");
  return text;
}

void TfmMIMETypes::CopyToClipboard() { QApplication::clipboard()->setText(CopyText()); }

// The adjacent literals join into one string, which is also the key for its translation, so even a
// changed space or line break loses the translated text. The file name in it has to match
// NewTypesFile().
QString TfmMIMETypes::MoreText() {
  return tr(
      "A type/subtype combination is considered unregistered when it does not\n"
      "appear in your Windows registry.\n"
      "It is shown as New in this computer if it is not registered in this program\n"
      "but appears in the registry\n\n"
      "A file called \n\nNewMimeTypesSubTypes.txt\n\n"
      "is created in the program directory.\n"
      "Please send this file to \n\n"
      "the issue tracker named in Corvana's README"
      "\n\nif it is not empty. That would greatly help me\n"
      "in the difficult task of maintaining a complete MIME type/subtype database.\n\n"
      "Thank you");
}

void TfmMIMETypes::ShowMore() { QMessageBox::information(this, windowTitle(), MoreText()); }

void TfmMIMETypes::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  UpdateColumns();
}

bool TfmMIMETypes::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == FSubTypes || watched == FSubTypes->viewport()) && event->type() == QEvent::Resize)
    UpdateColumns();
  // The event is only observed here and passes on, so the list still does its own resizing.
  return QWidget::eventFilter(watched, event);
}

void TfmMIMETypes::UpdateColumns() {
  // Columns are counted from the whole list's width, but share the viewport's. If kColumnWidth
  // were 200, a list 700 wide with a viewport of 684 would get 3 columns of 683 / 3 = 227 pixels.
  // The lower bounds of 1 keep a very narrow list from dividing by zero or getting an empty cell.
  const int columns = std::max(1, FSubTypes->width() / kColumnWidth);
  // The list wraps a row as soon as it would reach the viewport's last pixel.
  const int width = std::max(1, (FSubTypes->viewport()->width() - 1) / columns);
  const QSize grid(width, kRowHeight);
  FColumns = columns;
  // One resize can lead here several times, and a new grid makes the list lay itself out again, so
  // an unchanged one is not set.
  if (FSubTypes->gridSize() != grid) FSubTypes->setGridSize(grid);
}

}  // namespace corvana::gui
