/*
 * Runs the page for browsing and correcting the address book. RefreshContactList() fills the
 * contact list from the book, and the selected contact fills the lists of addresses, names and
 * excluded addresses. Items carry contact pointers or raw book bytes, so commands work on the
 * book's data and not on the shown text. Changes to contacts go through Edit(), which holds back
 * ContactsChanged(); the command then refreshes what it needs. FUpdating silences the contact
 * list's selection signal while code rebuilds it. The Answer... callbacks and OpenUrl, when set,
 * replace the dialogs and the desktop.
 */
#include "gui/contactspage.h"
#include "gui/viewcolors.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDrag>
#include <QDragMoveEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

#include "contacts/contactexport.h"
#include "contacts/contactops.h"
#include "gui/guihost.h"
#include "gui/linklabel.h"
#include "gui/shellopen.h"
#include "platform/codepage.h"
#include "shell/display.h"
#include "shell/maincore.h"

namespace corvana::gui {

namespace {

constexpr int kContactRowHeight = 20;
const QColor kSelectedRow(238, 238, 255);
const QColor kHiddenGrouped(255, 128, 128);
// Marks drags that start in these lists; DragSource() turns down data without this format.
constexpr const char* kDragFormat = "application/x-corvana-contact-item";
// In the contact list this role holds the contact pointer. The other three lists keep the line's
// raw bytes under the next role, kContactRole + 1.
constexpr int kContactRole = Qt::UserRole + 1;

// Gives null for no item and for an item without the role. The pointer belongs to the address
// book, so it is valid only while the book keeps that contact.
TContact* ContactOf(const QListWidgetItem* item) {
  return item ? static_cast<TContact*>(item->data(kContactRole).value<void*>()) : nullptr;
}

// The lines of a CR LF list ("a\r\nb\r\n"), without empty ones.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  // "a\r\n\r\nb" gives "a" and "b": the empty middle line has end equal to start and is skipped,
  // and the last line counts without its CR LF. The start may then pass the end of the text, which
  // stops the loop.
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return out;
}

// The drawing of the four lists.
class TContactDelegate : public QStyledItemDelegate {
public:
  TContactDelegate(TContactsPage* page, TContactListBox* list)
      : QStyledItemDelegate(list), FPage(page), FList(list) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    // Contact rows have a fixed height. The other lists follow the font but keep at least 16
    // pixels, which leaves room for the markers that end 12 pixels down in an address row.
    if (FList->Kind() == TContactListBox::lkContacts) s.setHeight(kContactRowHeight);
    else s.setHeight(std::max(s.height(), 16));
    return s;
  }

  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const bool selected = option.state & QStyle::State_Selected;
    const QRect r = option.rect;
    p->save();
    // The specified white and pale blue on light themes; the theme's base and highlight on dark
    // ones, with their text colours.
    const bool dark = IsDarkBase(option.palette);
    p->fillRect(r, !dark      ? (selected ? kSelectedRow : QColor(Qt::white))
                   : selected ? option.palette.color(QPalette::Highlight)
                              : option.palette.color(QPalette::Base));
    p->setFont(option.font);
    const QColor font =
        option.palette.color(dark && selected ? QPalette::HighlightedText : QPalette::Text);
    const QString text = index.data(Qt::DisplayRole).toString();
    int left = 5;
    // Names and excluded addresses are gray until selected; the branches below replace this colour
    // for contacts and for the last used address.
    QColor color = selected ? font : QColor(Qt::gray);
    if (FList->Kind() == TContactListBox::lkContacts) {
      const TContact* c = ContactOf(FList->item(index.row()));
      // A contact counts as grouped from two addresses on. Grouped contacts are red, or pale red
      // when hidden; a hidden contact with a single address is gray.
      const bool grouped = c && c->AddressCount() >= 2;
      if (c && c->Hidden) color = grouped ? kHiddenGrouped : QColor(Qt::gray);
      else color = grouped ? (dark ? QColor(255, 110, 110) : QColor(Qt::red)) : font;
      if (dark && selected) color = font;  // the highlight's text colour
      p->setPen(color);
      p->drawText(QRect(r.left() + left, r.top() + 2, r.width() - left, r.height() - 2),
                  Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
      p->restore();
      return;
    }
    if (FList->Kind() == TContactListBox::lkAddresses) {
      // The markers cover pixels 5 to 12 and 16 to 23, so the address starts clear of them at 29.
      left = 29;
      if (const TContact* c = FPage->SelectedContact()) {
        // The raw bytes are needed here, because the contact is asked about the address as the
        // book stores it, not as it is decoded for the screen.
        const std::string address = index.data(kContactRole + 1).toByteArray().toStdString();
        // The last used address is picked out in blue only when the contact has others to tell it
        // from. This also applies to a selected row.
        if (c->AddressCount() >= 2 && contacttext::SameText(c->LastUsedEntry().Address, address))
          color = dark ? ReadableBlue(option.palette.color(QPalette::Base)) : QColor(Qt::blue);
        DrawFlags(p, r, c->FlagsOfAddress(address));
      }
    }
    p->setPen(color);
    p->drawText(QRect(r.left() + left, r.top(), r.width() - left, r.height()),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    p->restore();
  }

private:
  // The markers of how an address was seen: two 8-pixel squares 5 pixels in and 4 down, each
  // with a triangle in its top-left and one in its bottom-right corner.
  static void DrawFlags(QPainter* p, const QRect& r, uint8_t flags) {
    // Antialiasing would blur shapes this small and let neighbouring corners run together.
    p->setRenderHint(QPainter::Antialiasing, false);
    // The second square starts 11 pixels further right: 8 for the first square and a gap of 3.
    const QPoint first(r.left() + 5, r.top() + 4), second = first + QPoint(11, 0);
    // Filled with their outline, as the legs of 6 pixels are counted: the two corners of one
    // square stay apart.
    auto triangle = [&](const QPoint(&pts)[3], QColor c) {
      p->setPen(c);
      p->setBrush(c);
      p->drawPolygon(pts, 3);
    };
    auto topLeft = [&](QPoint o, QColor c) {
      // The legs run from pixel 0 to 5. Within the square the slanted edge lies on x + y = 5,
      // while the opposite triangle's lies on x + y = 9, so the two do not touch.
      const QPoint pts[3] = {o, o + QPoint(5, 0), o + QPoint(0, 5)};
      triangle(pts, c);
    };
    auto bottomRight = [&](QPoint o, QColor c) {
      const QPoint e = o + QPoint(7, 7);
      const QPoint pts[3] = {e, e - QPoint(5, 0), e - QPoint(0, 5)};
      triangle(pts, c);
    };
    // The left square stands for sent mail and the right one for received mail; the upper corner
    // means recipient and the lower one sender. The bits are independent: efSentRecipient with
    // efReceivedSender draws red at the left and yellow at the right.
    if (flags & efSentRecipient) topLeft(first, Qt::red);
    if (flags & efSentSender) bottomRight(first, QColor(0, 255, 0));
    if (flags & efReceivedRecipient) topLeft(second, Qt::blue);
    if (flags & efReceivedSender) bottomRight(second, Qt::yellow);
  }

  TContactsPage* FPage;
  TContactListBox* FList;
};

}  // namespace

// ---- the lists ----------------------------------------------------------------------------

TContactListBox::TContactListBox(TContactsPage* page, TKind kind, QWidget* parent)
    : QListWidget(parent), FPage(page), FKind(kind) {
  // The delegate is a child of the list and is deleted with it.
  setItemDelegate(new TContactDelegate(page, this));
  setUniformItemSizes(true);
  // Contacts and addresses allow several selected rows, as several contacts can be hidden at once
  // and one name can belong to several addresses.
  setSelectionMode(kind == lkContacts || kind == lkAddresses ? ExtendedSelection : SingleSelection);
  if (kind == lkContacts || kind == lkAddresses) setDragEnabled(true);
  // Contacts are the only drop target; addresses can be dragged out but take nothing in.
  if (kind == lkContacts) {
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(DragDrop);
  }
  // The selected row is kept in view (keyboard, selecting by code); while dragging contacts the
  // list scrolls one line per movement near its edges itself (dragMoveEvent).
  setAutoScroll(true);
}

// Replaces Qt's own drag data with the list's kind and the current row, as two numbers separated
// by a space. One row travels even when several are selected, and DragSource() reads the pair back
// on the receiving side.
void TContactListBox::startDrag(Qt::DropActions) {
  QListWidgetItem* item = currentItem();
  if (!item) return;
  auto* data = new QMimeData;
  data->setData(QString::fromLatin1(kDragFormat),
                QByteArray::number(int(FKind)) + ' ' + QByteArray::number(row(item)));
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  drag->exec(Qt::MoveAction);
}

// The kind and row count only when this returns true: the format must be present with exactly two
// parts, and the kind must be one of the two lists that can be dragged from.
bool TContactListBox::DragSource(const QMimeData* data, TKind& kind, int& row) const {
  if (!data || !data->hasFormat(QString::fromLatin1(kDragFormat))) return false;
  const QList<QByteArray> parts = data->data(QString::fromLatin1(kDragFormat)).split(' ');
  if (parts.size() != 2) return false;
  kind = TKind(parts[0].toInt());
  row = parts[1].toInt();
  return kind == lkContacts || kind == lkAddresses;
}

void TContactListBox::dragEnterEvent(QDragEnterEvent* event) {
  TKind kind;
  int row;
  // Entering the list is accepted for either kind of drag; whether a certain row may take it is
  // decided on each move.
  if (DragSource(event->mimeData(), kind, row)) event->acceptProposedAction();
  else event->ignore();
}

void TContactListBox::dragMoveEvent(QDragMoveEvent* event) {
  TKind kind;
  int from;
  if (!DragSource(event->mimeData(), kind, from)) {
    event->ignore();
    return;
  }
  const QPoint pos = event->position().toPoint();
  // Near the top or the bottom every movement scrolls one line.
  if (pos.y() < 14) verticalScrollBar()->setValue(verticalScrollBar()->value() - 1);
  else if (pos.y() >= viewport()->height() - 15)
    verticalScrollBar()->setValue(verticalScrollBar()->value() + 1);
  // Looked up after scrolling, so the target is the row now under the mouse. Blank space gives -1,
  // which CanDrop() refuses.
  const QModelIndex target = indexAt(pos);
  if (FPage->CanDrop(kind, target.isValid() ? target.row() : -1)) event->acceptProposedAction();
  else event->ignore();
}

void TContactListBox::dropEvent(QDropEvent* event) {
  TKind kind;
  int from;
  const QModelIndex target = indexAt(event->position().toPoint());
  // DragSource() must come first, since it fills the kind and row that DropOn() is given.
  if (DragSource(event->mimeData(), kind, from) &&
      FPage->DropOn(kind, from, target.isValid() ? target.row() : -1)) {
    event->setDropAction(Qt::CopyAction);  // the source list removes nothing itself
    event->accept();
  } else {
    event->ignore();
  }
}

// ---- the page -----------------------------------------------------------------------------

TContactsPage::TContactsPage(TMainCore& core, TGuiHost& host, QWidget* parent)
    : QWidget(parent), FCore(core), FHost(host) {
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);
  outer->setSpacing(4);

  // Column 1: filter, check boxes, contacts, count and buttons.
  FColumns[0] = new QWidget(this);
  auto* c1 = new QVBoxLayout(FColumns[0]);
  c1->setContentsMargins(0, 0, 0, 0);
  c1->setSpacing(2);
  FFilter = new QComboBox(FColumns[0]);
  FFilter->setEditable(true);
  // The combo adds nothing by itself; FilterEntered() keeps the list of earlier filters.
  FFilter->setInsertPolicy(QComboBox::NoInsert);
  FFilter->setToolTip(QString::fromLatin1(kContactFilterHint));
  FFilter->lineEdit()->setPlaceholderText(QString::fromLatin1(kContactFilterHint));
  c1->addWidget(FFilter);
  connect(FFilter->lineEdit(), &QLineEdit::returnPressed, this, [this] { FilterEntered(); });
  connect(FFilter, qOverload<int>(&QComboBox::activated), this, [this](int) {
    RefreshContactList();
    FFilter->lineEdit()->selectAll();
  });
  FByMeOnly = AddCheck(FColumns[0], QStringLiteral("Received / sent by me only"), false);
  FCurrentFolders = AddCheck(FColumns[0], QStringLiteral("Current folders contacts only"), false);
  FShowHidden = AddCheck(FColumns[0], QStringLiteral("Show hidden"), false);
  FAdvanced = new TLinkLabel(FColumns[0]);
  FAdvanced->setText(QStringLiteral("Advanced Options"));
  QPalette linkPalette = FAdvanced->palette();
  linkPalette.setColor(QPalette::WindowText, LinkColor(linkPalette));
  FAdvanced->setPalette(linkPalette);
  connect(FAdvanced, &TLinkLabel::clicked, this, [this] { ShowAdvanced(); });
  c1->addWidget(FAdvanced);
  FAdvancedBox = new QWidget(FColumns[0]);
  // AddCheck() adds its row to the parent's layout, so the box needs one before the first check is
  // made.
  new QVBoxLayout(FAdvancedBox);
  FAdvancedBox->layout()->setContentsMargins(0, 0, 0, 0);
  FAdvancedBox->layout()->setSpacing(2);
  FSuspicious = AddCheck(FAdvancedBox, QStringLiteral("Suspicious only"), false);
  FShowNonHidden = AddCheck(FAdvancedBox, QStringLiteral("Show non hidden"), true);
  FGrouped = AddCheck(FAdvancedBox, QStringLiteral("Grouped contacts only"), false);
  // Starts checked but disabled, so it is already on when "Grouped contacts only" makes it
  // available.
  FMultipleAddresses = AddCheck(FAdvancedBox, QStringLiteral("Multiple addresses only"), true);
  FMultipleAddresses->setEnabled(false);
  CaptionLabel(QStringLiteral("Multiple addresses only"))->setEnabled(false);
  connect(FGrouped, &QCheckBox::toggled, this, [this](bool on) {
    FMultipleAddresses->setEnabled(on);
    CaptionLabel(QStringLiteral("Multiple addresses only"))->setEnabled(on);
  });
  FAdvancedBox->setVisible(false);
  c1->addWidget(FAdvancedBox);
  // Connected after the boxes have their first states. An earlier connection would let
  // setChecked() start a refresh before the contact list exists.
  for (auto& [box, label] : FChecks)
    connect(box, &QCheckBox::toggled, this, [this] { RefreshContactList(); });

  FContacts = new TContactListBox(this, TContactListBox::lkContacts, FColumns[0]);
  FContacts->setToolTip(QStringLiteral("You can merge contacts with drag and drop "));
  c1->addWidget(FContacts, 1);
  auto* countRow = new QHBoxLayout;
  FCount = new QLabel(QStringLiteral(" 0 "), FColumns[0]);
  FCount->setFrameShape(QFrame::Panel);
  FCount->setFrameShadow(QFrame::Sunken);
  countRow->addWidget(FCount);
  countRow->addStretch(1);
  c1->addLayout(countRow);
  auto addButton = [this](QGridLayout* grid, const char* caption, int r, int c, const char* hint,
                          void (TContactsPage::*action)()) {
    auto* b = new QPushButton(QString::fromLatin1(caption), this);
    // The caption doubles as the object name, which is how Button() finds the widget.
    b->setObjectName(QString::fromLatin1(caption));
    if (hint) b->setToolTip(QString::fromLatin1(hint));
    connect(b, &QPushButton::clicked, this, action);
    grid->addWidget(b, r, c);
  };
  auto* buttons = new QGridLayout;
  buttons->setSpacing(2);
  addButton(buttons, "Scan", 0, 0, "Scan contacts in all folders", &TContactsPage::Scan);
  addButton(buttons, "Clear", 0, 1, nullptr, &TContactsPage::ClearBook);
  addButton(buttons, "Export", 0, 2, "Export current list", &TContactsPage::Export);
  addButton(buttons, "Unflag", 1, 0, nullptr, &TContactsPage::Unflag);
  addButton(buttons, "Rename", 1, 1, nullptr, &TContactsPage::Rename);
  addButton(buttons, "Hide/Unhide", 1, 2, nullptr, &TContactsPage::HideUnhide);
  c1->addLayout(buttons);

  // Columns 2 to 4: addresses, names, excluded addresses.
  auto column = [this](int i, const char* caption, TContactListBox::TKind kind) {
    FColumns[i] = new QWidget(this);
    auto* l = new QVBoxLayout(FColumns[i]);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    l->addWidget(new QLabel(QString::fromLatin1(caption), FColumns[i]));
    auto* list = new TContactListBox(this, kind, FColumns[i]);
    l->addWidget(list, 1);
    return list;
  };
  FAddresses = column(1, "Addresses", TContactListBox::lkAddresses);
  FAddresses->setToolTip(QStringLiteral("Double-click to mail to this address"));
  auto* removeAddress = new QPushButton(QStringLiteral("Remove"), FColumns[1]);
  // Two buttons read "Remove", so these get object names of their own in place of the caption.
  removeAddress->setObjectName(QStringLiteral("RemoveAddress"));
  connect(removeAddress, &QPushButton::clicked, this, [this] { RemoveAddress(); });
  FColumns[1]->layout()->addWidget(removeAddress);
  FNames = column(2, "Names", TContactListBox::lkNames);
  FExcluded = column(3, "Excluded addresses", TContactListBox::lkExcluded);
  auto* removeExcluded = new QPushButton(QStringLiteral("Remove"), FColumns[3]);
  removeExcluded->setObjectName(QStringLiteral("RemoveExcluded"));
  connect(removeExcluded, &QPushButton::clicked, this, [this] { RemoveExcluded(); });
  FColumns[3]->layout()->addWidget(removeExcluded);
  for (QWidget* w : FColumns) outer->addWidget(w);

  connect(FContacts, &QListWidget::itemSelectionChanged, this, [this] {
    // While FUpdating is set the code that changes the list calls ShowContactDetails() itself,
    // once, when the rows are complete.
    if (!FUpdating) ShowContactDetails();
  });
  connect(FContacts, &QListWidget::itemDoubleClicked, this, [this] { Rename(); });
  connect(FNames, &QListWidget::itemClicked, this, [this] { NameClicked(); });
  connect(FAddresses, &QListWidget::itemClicked, this, [this] { AddressClicked(); });
  connect(FAddresses, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { MailTo(FAddresses->row(item)); });

  // The page never holds the panels apart: whatever does not fit is cut.
  outer->setSizeConstraint(QLayout::SetNoConstraint);
  setMinimumSize(1, 1);

  // Restarting a running single-shot timer puts it off, so a quick series of folder changes ends
  // in one refresh.
  FRefreshTimer.setSingleShot(true);
  FRefreshTimer.setInterval(10);
  connect(&FRefreshTimer, &QTimer::timeout, this, [this] { RefreshContactList(); });
}

// Builds a check box without text and a separate label beside it, both named after the caption.
// The parent must already have a layout. The pair goes into FChecks, from which the click
// handling, the lookups by caption and the refresh connections work.
QCheckBox* TContactsPage::AddCheck(QWidget* parent, const QString& caption, bool checked) {
  auto* row = new QWidget(parent);
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(4);
  auto* box = new QCheckBox(row);
  box->setChecked(checked);
  box->setObjectName(caption);
  auto* label = new QLabel(caption, row);
  label->setObjectName(caption);
  label->installEventFilter(this);
  l->addWidget(box);
  l->addWidget(label, 1);
  parent->layout()->addWidget(row);
  FChecks.emplace_back(box, label);
  return box;
}

bool TContactsPage::eventFilter(QObject* watched, QEvent* event) {
  // A click on a caption label toggles its box.
  if (event->type() == QEvent::MouseButtonRelease) {
    for (auto& [box, label] : FChecks)
      if (watched == label && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // A disabled box stays as it is, yet the click is still consumed. Toggling emits toggled,
        // which refreshes the list just as a click on the box does.
        if (box->isEnabled()) box->toggle();
        return true;
      }
  }
  return QWidget::eventFilter(watched, event);
}

QCheckBox* TContactsPage::CheckBox(const QString& caption) const {
  for (auto& [box, label] : FChecks)
    if (box->objectName() == caption) return box;
  return nullptr;
}

// Gives null for an unknown caption. The constructor uses the result directly, so the text it
// passes must match the one given to AddCheck().
QLabel* TContactsPage::CaptionLabel(const QString& caption) const {
  for (auto& [box, label] : FChecks)
    if (label->objectName() == caption) return label;
  return nullptr;
}

// Searches the whole page by object name, for example "Scan" or "RemoveAddress"; null when there
// is no such button.
QPushButton* TContactsPage::Button(const QString& caption) const {
  return findChild<QPushButton*>(caption);
}

// The link gives way to the box it opens, so the two are not shown together.
void TContactsPage::ShowAdvanced() {
  FAdvanced->setVisible(false);
  FAdvancedBox->setVisible(true);
}

QString TContactsPage::Decode(std::string_view bytes) const {
  return QString::fromStdString(RecordTextToUtf8(bytes));
}

void TContactsPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutLists();
}

void TContactsPage::LayoutLists() {
  // Contacts, addresses and names a quarter each; the excluded addresses the rest.
  auto* l = static_cast<QHBoxLayout*>(layout());
  // The 8 is the left and right margin, the 4 below is the spacing. At a width of 808 a quarter is
  // 200 and three columns get 196 each; with their gaps they take 600, which leaves 200 for the
  // last column.
  const int quarter = std::max(1, (width() - 8) / 4);
  for (int i = 0; i < 3; ++i) FColumns[i]->setFixedWidth(std::max(0, quarter - 4));
  l->setStretch(3, 1);
}

// ---- filling ------------------------------------------------------------------------------

TContactListOptions TContactsPage::Options() const {
  TContactListChecks checks;
  checks.GroupedOnly = FGrouped->isChecked();
  // The checked state is passed on even while the box is disabled, together with GroupedOnly.
  checks.MultipleAddressesOnly = FMultipleAddresses->isChecked();
  checks.SuspiciousOnly = FSuspicious->isChecked();
  checks.ShowHidden = FShowHidden->isChecked();
  checks.ShowNonHidden = FShowNonHidden->isChecked();
  return ContactListOptions(checks);
}

void TContactsPage::RefreshContactList() {
  // Clearing and refilling would otherwise report selection changes on a half-built list. The old
  // items go first, and with them pointers to contacts that may no longer exist.
  FUpdating = true;
  FNames->clear();
  FAddresses->clear();
  FExcluded->clear();
  FContacts->clear();
  // The grid's messages when only the current folders' contacts are wanted.
  std::vector<TMessageAddresses> messages;
  const bool current = FCurrentFolders->isChecked();
  if (current) {
    TGridModel& grid = FCore.Grid();
    // Starts at row 1, and takes messages at depth 0 only; rows without a message are passed over.
    for (int row = 1; row < grid.RowCount(); ++row) {
      TCustomMessageRec* m = grid.Message(row);
      if (!m || grid.Depth(row) != 0) continue;
      const TMsgData& d = m->Data;
      messages.push_back({d.SenderName, d.SenderAddress, d.ReceiverNames, d.ReceiverAddresses, {}});
    }
  }
  std::vector<TContactListItem> items;
  // A null list of messages means that the folders do not narrow the result. The filter goes in as
  // ANSI bytes because the book keeps its text that way.
  FCore.AddressBook().FillContactList(items, current ? &messages : nullptr, Options(), 0.0,
                                      CorrespondenceCallback(FByMeOnly->isChecked()),
                                      Utf8ToAnsi(FFilter->currentText().toStdString()), false);
  // A sorted list: by the shown name, case ignored.
  std::vector<std::pair<QString, TContact*>> shown;
  shown.reserve(items.size());
  for (const TContactListItem& i : items) shown.emplace_back(Decode(i.DisplayName), i.Contact);
  // Equal names keep the book's order, so a refresh does not shuffle them.
  std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) {
    return QString::compare(a.first, b.first, Qt::CaseInsensitive) < 0;
  });
  for (const auto& [text, contact] : shown) {
    auto* item = new QListWidgetItem(text, FContacts);
    item->setData(kContactRole, QVariant::fromValue<void*>(contact));
  }
  FUpdating = false;
  // A non-empty list always starts with its first row selected; callers that want another row
  // choose it afterwards. With no rows the three detail lists stay empty.
  if (FContacts->count() > 0) {
    FContacts->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    ShowContactDetails();
  }
  FCount->setText(QStringLiteral(" %1 ").arg(FContacts->count()));
}

void TContactsPage::ContactsChanged() {
  // The page's own corrections show as each of them needs (it keeps the contact worked on).
  if (!FEditing) RefreshContactList();
}

// Runs a change to the book with FEditing set, so a ContactsChanged() call during it does not
// rebuild the list under the command. The guard clears the flag even when the change throws. Calls
// must not be nested, as the inner one would clear the flag too early; the caller does the refresh
// afterwards.
void TContactsPage::Edit(const std::function<void()>& change) {
  FEditing = true;
  const auto done = qScopeGuard([this] { FEditing = false; });
  change();
}

// Rebuilds the list but keeps the scroll position and selects the given contact again. The pointer
// is only compared, not followed, and may be null. A contact that the filter no longer lets
// through leaves the first row selected.
void TContactsPage::RefreshContactListKeeping(TContact* contact, bool focus) {
  const int top = FContacts->indexAt(QPoint(1, 1)).row();
  // Painting is held back so that the jump to the first row and back is not seen.
  FContacts->setUpdatesEnabled(false);
  RefreshContactList();
  if (top >= 0 && top < FContacts->count())
    FContacts->scrollToItem(FContacts->item(top), QAbstractItemView::PositionAtTop);
  bool found = false;
  if (contact)
    for (int i = 0; i < FContacts->count(); ++i)
      if (ContactOf(FContacts->item(i)) == contact) {
        // Keeps the selection signal from filling the detail lists, which the direct call below
        // does.
        FUpdating = true;
        FContacts->setCurrentRow(i, QItemSelectionModel::ClearAndSelect);
        FUpdating = false;
        ShowContactDetails();
        found = true;
        break;
      }
  if (!found && FContacts->selectedItems().isEmpty() && top >= 0 && top < FContacts->count()) {
    FContacts->setCurrentRow(top, QItemSelectionModel::ClearAndSelect);
  }
  FContacts->setUpdatesEnabled(true);
  if (focus) FContacts->setFocus();
}

// Details, drops and single-contact commands all use this contact, even when several rows are
// selected. Null when there is no selection.
TContact* TContactsPage::SelectedContact() const {
  const QList<QListWidgetItem*> sel = FContacts->selectedItems();
  if (sel.isEmpty()) return nullptr;
  // The first selected row in list order.
  QListWidgetItem* first = sel.front();
  for (QListWidgetItem* i : sel)
    if (FContacts->row(i) < FContacts->row(first)) first = i;
  return ContactOf(first);
}

std::vector<TContact*> TContactsPage::SelectedContacts() const {
  std::vector<TContact*> out;
  // Walks the rows from top to bottom, so the contacts come in list order and not in the order
  // they were clicked.
  for (int i = 0; i < FContacts->count(); ++i)
    if (FContacts->item(i)->isSelected()) out.push_back(ContactOf(FContacts->item(i)));
  return out;
}

// Shows each line decoded but keeps its original bytes in the item. Later calls to the contact
// hand back exactly those bytes, so nothing depends on converting screen text back.
void TContactsPage::FillLines(QListWidget* list, const std::string& text) {
  list->clear();
  for (const std::string& line : Lines(text)) {
    auto* item = new QListWidgetItem(Decode(line), list);
    item->setData(kContactRole + 1, QByteArray::fromStdString(line));
  }
}

// Without a selected contact the empty strings clear all three lists.
void TContactsPage::ShowContactDetails() {
  const TContact* c = SelectedContact();
  FillLines(FNames, c ? c->NamesText() : std::string());
  FillLines(FAddresses, c ? c->AddressesText() : std::string());
  FillLines(FExcluded, c ? c->ExcludedText() : std::string());
}

// Sets the selection of every row, so rows missing from the text are deselected. The comparison is
// by exact bytes, not by the shown text.
void TContactsPage::SelectLines(QListWidget* list, const std::string& text) {
  const std::vector<std::string> lines = Lines(text);
  for (int i = 0; i < list->count(); ++i) {
    const std::string key = list->item(i)->data(kContactRole + 1).toByteArray().toStdString();
    list->item(i)->setSelected(std::find(lines.begin(), lines.end(), key) != lines.end());
  }
}

// Selects the addresses that were seen with the clicked name; AddressClicked() does the same in
// the other direction.
void TContactsPage::NameClicked() {
  const TContact* c = SelectedContact();
  QListWidgetItem* item = FNames->currentItem();
  if (!c || !item) return;
  SelectLines(FAddresses,
              c->AddressesOfName(item->data(kContactRole + 1).toByteArray().toStdString()));
}

void TContactsPage::AddressClicked() {
  const TContact* c = SelectedContact();
  QListWidgetItem* item = FAddresses->currentItem();
  if (!c || !item) return;
  SelectLines(FNames, c->NamesOfAddress(item->data(kContactRole + 1).toByteArray().toStdString()));
}

void TContactsPage::FilterEntered() {
  const QString text = FFilter->currentText();
  // An exact search, case included, so the same filter is not stored twice. New ones go to the top
  // of the drop-down.
  if (FFilter->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0) {
    FFilter->insertItem(0, text);
    FFilter->setCurrentIndex(0);
  }
  FFilter->setEditText(text);
  // Choosing an index from code does not emit activated, so the refresh has to be called here.
  RefreshContactList();
  FFilter->lineEdit()->selectAll();
}

void TContactsPage::FolderSelectionChanged() {
  // Folders matter to the list only while the "Current folders" box is checked. A hidden page does
  // not start a refresh.
  if (isVisible() && FCurrentFolders->isChecked()) FRefreshTimer.start();
}

// ---- dropping -----------------------------------------------------------------------------

bool TContactsPage::CanDrop(TContactListBox::TKind from, int targetRow) const {
  if (from != TContactListBox::lkContacts && from != TContactListBox::lkAddresses) return false;
  // Catches -1 for blank space as well as a row past the end.
  if (targetRow < 0 || targetRow >= FContacts->count()) return false;
  // The receiving contact comes first and the selected one second. The selected contact is the
  // source for both kinds of drag, as the address list shows its addresses.
  return AcceptContactDrop(ContactOf(FContacts->item(targetRow)), SelectedContact());
}

// Carries out a drop and brings both lists back to where they were. For an address fromRow picks
// the address; for a contact it is not used, because the selected contact is the one dropped.
// False means that nothing was changed.
bool TContactsPage::DropOn(TContactListBox::TKind from, int fromRow, int targetRow) {
  if (!CanDrop(from, targetRow)) return false;
  TContact* target = ContactOf(FContacts->item(targetRow));
  TContact* selected = SelectedContact();
  std::string address;
  if (from == TContactListBox::lkAddresses) {
    if (fromRow < 0 || fromRow >= FAddresses->count()) return false;
    // Copied before the change, since the refresh below deletes the items.
    address = FAddresses->item(fromRow)->data(kContactRole + 1).toByteArray().toStdString();
  }
  // Both scroll positions are taken before the change, because the refresh empties the lists.
  const int addressTop = FAddresses->indexAt(QPoint(1, 1)).row();
  const int top = FContacts->indexAt(QPoint(1, 1)).row();
  Edit([&] {
    FCore.DropOnContact(target, selected,
                        from == TContactListBox::lkAddresses ? TContactDragKind::dkAddress
                                                             : TContactDragKind::dkContact,
                        address);
  });
  // The selected contact may be gone (merged, or its last address moved).
  bool selectedLives = false;
  // The old pointer is only compared with the contacts still in the book. Following it could touch
  // a contact that the merge has deleted.
  for (int i = 0; i < FCore.AddressBook().Count(); ++i)
    if (FCore.AddressBook().Contact(i) == selected) selectedLives = true;
  FContacts->setUpdatesEnabled(false);
  RefreshContactList();
  if (top >= 0 && top < FContacts->count())
    FContacts->scrollToItem(FContacts->item(top), QAbstractItemView::PositionAtTop);
  // When the dragged contact was merged away, the one that took it in is selected in its place.
  TContact* keep = selectedLives ? selected : target;
  for (int i = 0; i < FContacts->count(); ++i)
    if (ContactOf(FContacts->item(i)) == keep) {
      FUpdating = true;
      FContacts->setCurrentRow(i, QItemSelectionModel::ClearAndSelect);
      FUpdating = false;
      break;
    }
  ShowContactDetails();
  // Has to wait until ShowContactDetails() has filled the addresses again.
  if (addressTop >= 0 && addressTop < FAddresses->count())
    FAddresses->scrollToItem(FAddresses->item(addressTop), QAbstractItemView::PositionAtTop);
  FContacts->setUpdatesEnabled(true);
  return true;
}

// ---- questions ----------------------------------------------------------------------------

TMsgDlgBtn TContactsPage::Ask(const QString& text, TMsgDlgButtons buttons, TMsgDlgType type) {
  // A set callback gets the text and the buttons and its answer is returned as it is; no box is
  // shown.
  if (AnswerQuestion) return AnswerQuestion(text, buttons);
  QMessageBox::StandardButtons b;
  if (buttons & mbYes) b |= QMessageBox::Yes;
  if (buttons & mbNo) b |= QMessageBox::No;
  if (buttons & mbCancel) b |= QMessageBox::Cancel;
  if (buttons & mbYesToAll) b |= QMessageBox::YesToAll;
  const QMessageBox::Icon icon = type == TMsgDlgType::mtWarning       ? QMessageBox::Warning
                                 : type == TMsgDlgType::mtInformation ? QMessageBox::Information
                                                                      : QMessageBox::Question;
  QMessageBox box(icon, QApplication::applicationDisplayName(), text, b, this);
  switch (box.exec()) {
    case QMessageBox::Yes: return mbYes;
    case QMessageBox::YesToAll: return mbYesToAll;
    case QMessageBox::Cancel: return mbCancel;
    default: return (buttons & mbCancel) ? mbCancel : mbNo;
  }
}

void TContactsPage::Warn(const QString& text) {
  if (AnswerQuestion) {
    // The callback gets the OK button alone, and its answer is not used.
    AnswerQuestion(text, mbOK);
    return;
  }
  QMessageBox::warning(this, QApplication::applicationDisplayName(), text);
}

// ---- the commands -------------------------------------------------------------------------

void TContactsPage::Scan() {
  // A scan is not started while the core is busy with other work.
  if (FCore.Busy()) return;
  try {
    FCore.StartScanContacts();
  } catch (const std::exception& e) {
    FHost.Error(e.what());
  }
}

void TContactsPage::Rename() {
  TContact* c = SelectedContact();
  if (!c) return;
  const QString current = Decode(c->DisplayName());
  // An empty optional means the question was cancelled, which differs from an empty name that was
  // confirmed.
  std::optional<QString> answer;
  if (AnswerName) {
    answer = AnswerName(current);
  } else {
    bool ok = false;
    const QString text =
        QInputDialog::getText(this, QString::fromLatin1(kRenameCaption),
                              QString::fromLatin1(kRenamePrompt), QLineEdit::Normal, current, &ok);
    if (ok) answer = text;
  }
  if (!answer) return;
  // Kept as typed, in the code page of the book, or refused with the old name kept.
  std::string bytes, message;
  if (!TypedToRecordText(answer->toStdString(), bytes, message)) {
    FHost.Error(message);
    return;
  }
  bool renamed = false;
  Edit([&] { renamed = FCore.RenameContact(*c, bytes); });
  // A new name can move the contact in the sorted list, so it is looked up again and selected. A
  // rename that was refused leaves the list as it is.
  if (renamed) RefreshContactListKeeping(c, true);
}

void TContactsPage::HideUnhide() {
  const std::vector<TContact*> selected = SelectedContacts();
  if (selected.empty()) return;
  TContact* last = nullptr;
  Edit([&] {
    // The core asks its questions through this callback while it works through the contacts. Its
    // text is in the book's bytes and is decoded first; "Yes to all" is offered as a third answer.
    last = FCore.HideUnhideContacts(selected, [this](const std::string& text) {
      return Ask(Decode(text), mbYes | mbNo | mbYesToAll, TMsgDlgType::mtConfirmation);
    });
  });
  // Null means there is no contact to go back to, and the list is not rebuilt.
  if (last) RefreshContactListKeeping(last, true);
}

void TContactsPage::ClearBook() {
  if (Ask(QString::fromLatin1(kClearContactsQuestion), mbYesNo, TMsgDlgType::mtConfirmation) !=
      mbYes)
    return;
  // The core may report this change, but FEditing holds that refresh back. The direct one below
  // replaces the items, whose pointers must not be used after the book is cleared.
  Edit([&] { FCore.ClearContacts(); });
  RefreshContactList();
}

void TContactsPage::Unflag() {
  if (Ask(QString::fromLatin1(kUnflagContactsQuestion), mbYesNo, TMsgDlgType::mtConfirmation) !=
      mbYes)
    return;
  Edit([&] { FCore.UnflagContacts(); });
  // Repainting is enough, as the items hold no flags: the delegate asks the contact for them each
  // time it draws an address.
  FContacts->viewport()->update();
  FAddresses->viewport()->update();
  FExcluded->viewport()->update();
}

// Returns the line's raw bytes when exactly one row is selected, otherwise an empty string. The
// count lets the caller tell none from several when it words the warning.
std::string TContactsPage::SelectedLine(QListWidget* list, int& count) const {
  const QList<QListWidgetItem*> sel = list->selectedItems();
  count = static_cast<int>(sel.size());
  return count == 1 ? sel.front()->data(kContactRole + 1).toByteArray().toStdString()
                    : std::string();
}

void TContactsPage::RemoveAddress() {
  int count = 0;
  const std::string address = SelectedLine(FAddresses, count);
  // An empty problem text means the count is right. This is checked before the contact is looked
  // at, so a wrong selection gets its warning first.
  if (const std::string problem = SingleAddressProblem(count); !problem.empty()) {
    Warn(QString::fromStdString(problem));
    return;
  }
  TContact* c = SelectedContact();
  if (!c) return;
  bool stillExists = false;
  TContact* created = nullptr;
  Edit([&] { created = FCore.RemoveContactAddress(c, address, &stillExists); });
  // When the contact itself went with the removed address, the one created for that address is
  // selected. The old pointer is not used in that case.
  RefreshContactListKeeping(stillExists ? c : created, true);
}

void TContactsPage::RemoveExcluded() {
  int count = 0;
  const std::string address = SelectedLine(FExcluded, count);
  if (const std::string problem = SingleAddressProblem(count); !problem.empty()) {
    Warn(QString::fromStdString(problem));
    return;
  }
  TContact* c = SelectedContact();
  if (!c) return;
  Edit([&] { FCore.RemoveExcludedAddress(*c, address); });
  // The contact's row does not change here, so refilling the detail lists is enough and the
  // contact list keeps its place.
  ShowContactDetails();
}

void TContactsPage::MailTo(int addressRow) {
  if (addressRow < 0 || addressRow >= FAddresses->count()) return;
  const QList<QListWidgetItem*> sel = FContacts->selectedItems();
  TContact* c = SelectedContact();
  // The contact's trimmed display name goes into the link beside the address; without a selected
  // contact it stays empty.
  const std::string caption = c ? contacttext::Trim(c->DisplayName()) : std::string();
  const std::string url = MailtoUrl(
      caption,
      contacttext::Trim(
          FAddresses->item(addressRow)->data(kContactRole + 1).toByteArray().toStdString()));
  // No link could be made from this address, so nothing is opened.
  if (url.empty()) return;
  const QString link = QString::fromStdString(url);
  if (OpenUrl) {
    OpenUrl(link);
    return;
  }
  const TOpenResult r = OpenWithDesktop(link);
  if (!r.Ok) FHost.Error(r.Message);
}

void TContactsPage::Export() {
  const TMsgDlgBtn all =
      Ask(QString::fromLatin1(kExportAllQuestion), mbYesNoCancel, TMsgDlgType::mtInformation);
  // Cancelling here leaves before a file name is asked for.
  if (all == mbCancel) return;
  QString path;
  if (AnswerExportFile) {
    path = AnswerExportFile();
  } else {
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QString::fromLatin1(kExportDefaultExt));
    dialog.setNameFilters({QStringLiteral("Comma Separated (*.csv)"),
                           QStringLiteral("Text Files (*.txt)"), QStringLiteral("vCard (*.vcf)")});
    // A name typed without an extension gets the chosen format's.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& f) {
      dialog.setDefaultSuffix(f.contains(QStringLiteral("*.vcf"))   ? QStringLiteral("vcf")
                              : f.contains(QStringLiteral("*.csv")) ? QStringLiteral("csv")
                                                                    : QStringLiteral("txt"));
    });
    // The question below replaces the dialog's own.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      path = dialog.selectedFiles().front();
  }
  // An empty path means that no file was chosen.
  if (path.isEmpty()) return;
  if (QFileInfo::exists(path) &&
      Ask(QString::fromStdString(ExportOverwriteQuestion(path.toStdString())), mbYesNo,
          TMsgDlgType::mtConfirmation) != mbYes)
    return;
  std::vector<const TContact*> contacts;
  // Takes the rows in the order shown, whatever is selected, so the filter and the check boxes
  // decide what is exported.
  for (int i = 0; i < FContacts->count(); ++i) contacts.push_back(ContactOf(FContacts->item(i)));
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    ExportContacts(path.toStdString(), contacts, all == mbYes, LocaleListSeparator());
  } catch (const std::exception& e) {
    // The wait cursor is taken off before the message appears. Each setOverrideCursor() needs one
    // restore, so both ways out of the export have their own.
    QApplication::restoreOverrideCursor();
    FHost.Error(e.what());
    return;
  }
  QApplication::restoreOverrideCursor();
}

}  // namespace corvana::gui
