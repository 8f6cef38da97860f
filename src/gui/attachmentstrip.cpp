/*
 * Draws a column of attachment rows and turns mouse input into click, menu and drag signals that
 * carry an entry index. SetEntries() stores the entries with their icons, and Relayout() picks the
 * row size and decides whether scroll buttons are needed. Painting and hit testing both go through
 * IconRect() and CaptionRect(), so what is drawn and what can be clicked stay in step. Those
 * rectangles depend on FLarge, FButtons and FScroll, which Relayout() must set again whenever the
 * entries or the height change.
 */
#include "gui/attachmentstrip.h"

#include <QApplication>
#include <QHash>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

#include "gui/viewcolors.h"

namespace corvana::gui {

namespace {
constexpr int kButtonHeight = 16;
constexpr int kMaxWidth = 300;
}  // namespace

// The type comes from the name's extension alone, so the file need not exist. The theme is asked
// for the exact type's icon first, then for the generic one.
QIcon AttachmentIcon(const QString& fileName) {
  const QMimeType mime = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
  QIcon icon = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
  if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
  return icon;
}

TAttachmentStrip::TAttachmentStrip(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setAutoFillBackground(false);
  FUp = new QToolButton(this);
  FUp->setArrowType(Qt::UpArrow);
  FUp->setAutoRaise(true);
  FUp->hide();
  FDown = new QToolButton(this);
  FDown->setArrowType(Qt::DownArrow);
  FDown->setAutoRaise(true);
  FDown->hide();
  connect(FUp, &QToolButton::clicked, this, &TAttachmentStrip::ScrollUp);
  connect(FDown, &QToolButton::clicked, this, &TAttachmentStrip::ScrollDown);
}

void TAttachmentStrip::SetEntries(const QList<TStripEntry>& entries) {
  FEntries = entries;
  FIcons.clear();
  // One icon for each kind of file: a message of very many parts shares a few icons.
  QHash<QString, QIcon> byType;
  // FIcons must stay parallel to FEntries, since paintEvent() uses one index for both.
  const QMimeDatabase types;
  for (const TStripEntry& e : FEntries) {
    const QString type = types.mimeTypeForFile(e.FileName, QMimeDatabase::MatchExtension).name();
    auto it = byType.find(type);
    if (it == byType.end()) it = byType.insert(type, AttachmentIcon(e.FileName));
    FIcons.append(*it);
  }
  FHot = -1;
  FPressed = -1;
  if (FEntries.isEmpty()) {
    // FHiddenEmpty records that the strip hid itself. A strip hidden from outside is therefore not
    // shown again just because entries arrive.
    if (!isHidden()) {
      hide();
      FHiddenEmpty = true;
    }
  } else if (FHiddenEmpty) {
    FHiddenEmpty = false;
    show();
  }
  Relayout();
  // Tells the parent layout that sizeHint() has changed with the captions.
  updateGeometry();
}

void TAttachmentStrip::Relayout() {
  const int n = EntryCount();
  // FLarge has to be set first, because RowHeight() on the next line depends on it. At a height of
  // 200, 5 entries need 195 and stay large; 6 would need 232 and become small rows needing 136; 10
  // small rows need 220, so the buttons appear.
  FLarge = n * 37 + 10 < height();
  FButtons = n > 0 && RowHeight() * n + 10 > height();
  FScroll = 0;
  FUp->setVisible(FButtons);
  FDown->setVisible(FButtons);
  FUp->setGeometry(0, 0, width(), kButtonHeight);
  FDown->setGeometry(0, height() - kButtonHeight, width(), kButtonHeight);
  SetHot(-1);
  update();
}

QRect TAttachmentStrip::ViewRect() const {
  if (!FButtons) return rect();
  // A strip lower than both buttons gives an empty area, not a negative height.
  return QRect(0, kButtonHeight, width(), std::max(0, height() - 2 * kButtonHeight));
}

QRect TAttachmentStrip::IconRect(int i) const {
  if (i < 0 || i >= EntryCount()) return {};
  // With buttons shown, small rows and a scroll of 21, entry 2 starts at 16 + 42 - 21 = 37.
  const int top = ViewRect().top() + i * RowHeight() - FScroll;
  return QRect(10, top, IconSize(), IconSize());
}

QRect TAttachmentStrip::CaptionRect(int i) const {
  if (i < 0 || i >= EntryCount()) return {};
  const QFontMetrics fm = fontMetrics();
  const QRect icon = IconRect(i);
  const int top = icon.top() + IconSize() / 2 - fm.height() / 2;
  return QRect(FLarge ? 48 : 30, top, fm.horizontalAdvance(FEntries[i].Caption), fm.height());
}

int TAttachmentStrip::PreferredWidth() const {
  int right = 0;
  // right() is the last pixel inside a QRect, hence the + 1. A 100 pixel caption beside a small
  // icon ends at 130 and asks for 140.
  for (int i = 0; i < EntryCount(); ++i) right = std::max(right, CaptionRect(i).right() + 1);
  return std::min(right + 10, kMaxWidth);
}

QSize TAttachmentStrip::sizeHint() const {
  return QSize(EntryCount() ? PreferredWidth() : 0, QWidget::sizeHint().height());
}

// isHidden() gives the button's own state, even while the strip's window is not on screen.
bool TAttachmentStrip::UpVisible() const { return !FUp->isHidden(); }
bool TAttachmentStrip::DownVisible() const { return !FDown->isHidden(); }

void TAttachmentStrip::ScrollUp() {
  if (EntryCount() < 2 || FScroll <= 0) return;
  FScroll = std::max(0, FScroll - RowHeight());
  SetHot(-1);
  update();
}

void TAttachmentStrip::ScrollDown() {
  if (EntryCount() < 2) return;
  const int last = EntryCount() - 1;
  const QRect lastEntry = IconRect(last).united(CaptionRect(last));
  // This check is what bounds FScroll. With 10 small rows at height 200 and captions no taller
  // than the icons, the last entry ends at 220 and the view at 183, so two steps (42) are enough
  // and a third does nothing.
  if (lastEntry.bottom() <= ViewRect().bottom()) return;
  FScroll += RowHeight();
  SetHot(-1);
  update();
}

int TAttachmentStrip::EntryAt(const QPoint& pos, bool captionOnly) const {
  // Rows scrolled out of view still have rectangles beneath the buttons, so points there are
  // refused first.
  if (!ViewRect().contains(pos)) return -1;
  for (int i = 0; i < EntryCount(); ++i)
    if (CaptionRect(i).contains(pos) || (!captionOnly && IconRect(i).contains(pos))) return i;
  return -1;
}

void TAttachmentStrip::SetHot(int index) {
  if (index == FHot) return;
  FHot = index;
  update();
}

void TAttachmentStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect view = ViewRect();
  p.fillRect(rect(), palette().color(QPalette::Base));
  p.setClipRect(view);
  p.setFont(font());
  const QColor text = palette().color(QPalette::Text);
  const QColor hot = ReadableBlue(palette().color(QPalette::Base));
  for (int i = 0; i < EntryCount(); ++i) {
    const QRect icon = IconRect(i);
    if (!icon.intersects(view) && !CaptionRect(i).intersects(view)) continue;
    FIcons[i].paint(&p, icon);
    p.setPen(i == FHot ? hot : text);
    p.drawText(CaptionRect(i), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               FEntries[i].Caption);
  }
}

void TAttachmentStrip::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Relayout();
}

void TAttachmentStrip::Track(const QPoint& pos) {
  // The caption turns hot only under the mouse itself, while the hand cursor also covers the icon.
  SetHot(EntryAt(pos, true));
  setCursor(EntryAt(pos, false) >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TAttachmentStrip::enterEvent(QEnterEvent* event) {
  Track(event->position().toPoint());
  QWidget::enterEvent(event);
}

void TAttachmentStrip::mouseMoveEvent(QMouseEvent* event) {
  if (FPressed >= 0 && (event->buttons() & Qt::LeftButton) &&
      (event->position().toPoint() - FPressPos).manhattanLength() >=
          QApplication::startDragDistance()) {
    const int pressed = FPressed;
    // Cleared before the signal, so one press asks for one drag and the later release is not taken
    // for a click.
    FPressed = -1;
    SetHot(-1);
    emit DragRequested(pressed);
    return;
  }
  Track(event->position().toPoint());
  QWidget::mouseMoveEvent(event);
}

void TAttachmentStrip::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    FPressed = EntryAt(event->position().toPoint(), false);
    FPressPos = event->position().toPoint();
  } else if (event->button() == Qt::RightButton) {
    emit MenuRequested(EntryAt(event->position().toPoint(), false),
                       event->globalPosition().toPoint());
  }
  QWidget::mousePressEvent(event);
}

void TAttachmentStrip::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const int pressed = FPressed;
    FPressed = -1;
    SetHot(-1);
    // A click counts when press and release hit the same entry; sliding off it cancels the click.
    if (pressed >= 0 && pressed == EntryAt(event->position().toPoint(), false))
      emit EntryClicked(pressed);
  }
  QWidget::mouseReleaseEvent(event);
}

void TAttachmentStrip::leaveEvent(QEvent* event) {
  SetHot(-1);
  setCursor(Qt::ArrowCursor);
  QWidget::leaveEvent(event);
}

}  // namespace corvana::gui
