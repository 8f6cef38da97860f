#include "gui/menulist.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "gui/guihost.h"

namespace corvana::gui {

namespace {

// A negative amount darkens. The clamp keeps channels within what QColor accepts: with -70, a
// channel of 50 becomes 0 and one of 200 becomes 130. The result is opaque, as alpha is not
// carried over.
QColor Brighten(const QColor& c, int amount) {
  return QColor(std::clamp(c.red() + amount, 0, 255), std::clamp(c.green() + amount, 0, 255),
                std::clamp(c.blue() + amount, 0, 255));
}

// Mixes channel by channel: t = 0 gives a and t = 1 gives b. Nothing is clamped, so t has to stay
// within 0 and 1. Halfway between 255 and 240 is 247.5, which rounds to 248.
QColor Blend(const QColor& a, const QColor& b, double t) {
  return QColor(int(std::lround(a.red() + (b.red() - a.red()) * t)),
                int(std::lround(a.green() + (b.green() - a.green()) * t)),
                int(std::lround(a.blue() + (b.blue() - a.blue()) * t)));
}

// The check images: a small rounded box, with a tick when checked; grey when disabled.
void DrawCheckImage(QPainter& p, const QRectF& r, bool checked, bool grey) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset puts the centre of the one-pixel pen on pixel centres, so the outline
  // stays sharp and inside r.
  const QRectF box = r.adjusted(0.5, 0.5, -0.5, -0.5);
  QLinearGradient fill(box.topLeft(), box.bottomRight());
  fill.setColorAt(0, QColor(255, 255, 255));
  fill.setColorAt(1, grey ? QColor(226, 226, 226) : QColor(218, 226, 240));
  p.setBrush(fill);
  p.setPen(QPen(grey ? QColor(170, 170, 170) : QColor(28, 81, 128), 1));
  p.drawRoundedRect(box, 2, 2);
  if (checked) {
    const qreal w = box.width(), h = box.height();
    QPainterPath tick;
    tick.moveTo(box.left() + w * 0.2, box.top() + h * 0.52);
    tick.lineTo(box.left() + w * 0.42, box.top() + h * 0.75);
    tick.lineTo(box.left() + w * 0.82, box.top() + h * 0.22);
    p.setBrush(Qt::NoBrush);
    // The tick thickens with the box but stays at least 1.8 wide: a 14 pixel image has a box of 13
    // and a pen of 2.0, while a 9 pixel image would give only 1.23.
    p.setPen(QPen(grey ? QColor(150, 150, 150) : QColor(33, 161, 33), std::max(1.8, w / 6.5),
                  Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(tick);
  }
  p.restore();
}

// The help icon of an item with a hint: a blue disc with a white question mark.
void DrawHelpIcon(QPainter& p, const QRectF& r) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The gradient's centre lies up and left of the middle, which makes the disc look lit from that
  // side.
  QRadialGradient fill(r.center() - QPointF(r.width() / 5, r.height() / 5), r.width() * 0.7);
  fill.setColorAt(0, QColor(110, 160, 235));
  fill.setColorAt(1, QColor(30, 80, 170));
  p.setBrush(fill);
  p.setPen(QPen(QColor(20, 60, 140), 1));
  p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
  QFont f = p.font();
  f.setBold(true);
  // The lower limit keeps the question mark legible: a 9 pixel icon would otherwise get a 6 pixel
  // font.
  f.setPixelSize(std::max(7, int(r.height() * 0.75)));
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(r.adjusted(0, 0.5, 0, 0.5), Qt::AlignCenter, QStringLiteral("?"));
  p.restore();
}

// The collapse (chevrons up) and drop-down (chevrons down) buttons of the title bar.
void DrawTitleButton(QPainter& p, const QRectF& r, bool collapse, bool highlight) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF disc = r.adjusted(0.5, 0.5, -0.5, -0.5);
  QLinearGradient fill(disc.topLeft(), disc.bottomLeft());
  fill.setColorAt(0, Qt::white);
  fill.setColorAt(1, highlight ? QColor(214, 228, 250) : QColor(226, 230, 238));
  p.setBrush(fill);
  p.setPen(QPen(highlight ? QColor(70, 110, 190) : QColor(140, 150, 170), 1));
  p.drawEllipse(disc);
  const QColor arrow = highlight ? QColor(30, 80, 190) : QColor(60, 75, 110);
  p.setPen(QPen(arrow, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  const qreal cx = disc.center().x(), cy = disc.center().y(), s = disc.width() / 5;
  // Each pass draws one chevron. A negative dy puts the tip above the two ends, so it points up; a
  // positive one puts it below. For a 16 pixel button s is 3, so the two chevrons are 3.9 pixels
  // apart.
  for (int i = 0; i < 2; ++i) {
    const qreal y = cy - s * 0.9 + i * s * 1.3 + (collapse ? 0 : s * 0.4);
    const qreal dy = collapse ? -s * 0.7 : s * 0.7;
    QPainterPath v;
    v.moveTo(cx - s * 1.1, y - dy / 2 + s * 0.35);
    v.lineTo(cx, y + dy / 2 + s * 0.35);
    v.lineTo(cx + s * 1.1, y - dy / 2 + s * 0.35);
    p.drawPath(v);
  }
  p.restore();
}

constexpr int kButtonSize = 16;

}  // namespace

TMenuList::TMenuList(QWidget* parent) : QWidget(parent) {
  // Without tracking, move events arrive only while a button is held, and the hover effects would
  // not follow the pointer.
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
  setMinimumWidth(kMinWidth);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  FTitleColor = palette().color(QPalette::Active, QPalette::Highlight);
  FColor = palette().color(QPalette::Active, QPalette::Button);
  HookItems();
  FHintTimer = new QTimer(this);
  FHintTimer->setInterval(1000);
  // Runs once a second while a hint is shown, and hides it when the pointer is no longer over the
  // item it belongs to, even if no mouse event reached the panel.
  connect(FHintTimer, &QTimer::timeout, this, [this] {
    if (!FHintItem) return;
    const QPoint at = mapFromGlobal(QCursor::pos());
    if (ItemAt(at) != FHintItem) HideHint();
  });
  FLastGeometry = geometry();
}

// The shown collection may belong to someone else and outlive the panel, so the callback that
// captures this panel is removed. The hint is a window without a parent, so Qt does not delete it
// along with the panel.
TMenuList::~TMenuList() {
  FItems->OnChange = nullptr;
  delete FHint;
}

void TMenuList::HookItems() {
  // Changes reported while painting are ignored, since they come from the BeforeDraw handlers; an
  // update() here would schedule another paint from within each paint.
  FItems->OnChange = [this] {
    if (FPainting) return;
    updateGeometry();
    update();
  };
}

void TMenuList::SetItems(TMenuListItems* items) {
  // The hint and hover pointers refer to items of the old collection, so both are dropped before
  // the switch, and the old collection stops calling this panel.
  HideHint();
  FHover = nullptr;
  FItems->OnChange = nullptr;
  FItems = items ? items : &FOwnItems;
  HookItems();
  if (!FChangingHeight && !FCollapsed) {
    updateGeometry();
  }
  update();
}

void TMenuList::SetTitle(const QString& title) {
  FTitle = title;
  update();
}

void TMenuList::SetTitleColor(const QColor& color) {
  FTitleColor = color;
  update();
}

void TMenuList::SetColor(const QColor& color) {
  FColor = color;
  update();
}

void TMenuList::SetCanCollapse(bool value) {
  if (FCanCollapse == value) return;
  FCanCollapse = value;
  // DroppedDown is also false during an animation, so switching off in the middle of a collapse
  // turns it round, while a running expansion simply goes on.
  if (!value && !DroppedDown()) SetDroppedDown(true);
  update();
}

// False throughout an animation in either direction. At rest and not collapsed, the height is
// compared with itself, so the answer is true whatever the height.
bool TMenuList::DroppedDown() const { return !Animating() && height() == DroppedDownHeight(); }

int TMenuList::DroppedDownHeight() const {
  // The stored height is taken when a collapse starts, so it counts only while collapsed or
  // animating; otherwise the current height is the full one.
  return FCollapsed || Animating() ? FDroppedDownHeight : height();
}

bool TMenuList::Animating() const {
  return FAnimation && FAnimation->state() == QAbstractAnimation::Running;
}

void TMenuList::SetControlToMove(QWidget* control) {
  FControlToMove = control;
  // Restarts the comparison in FollowGeometry from here, so the new control follows only later
  // changes.
  FLastGeometry = geometry();
}

// ---- Layout ----

// The text height of "X" (the font's line height) and 3 pixels.
int TMenuList::LineHeight() const { return QFontMetrics(font()).height() + 3; }

// Six pixels less than the line, held between 9 and 14: a line height of 19 gives 13.
int TMenuList::ImageSize() const { return std::clamp(LineHeight() - 6, 9, 14); }

// AddLines measures with this same font, so a line that turns bold when checked also gets the
// wider rectangle.
QFont TMenuList::ItemFont(const TMenuListItem& item) const {
  QFont f = font();
  if (item.Has(ioTreeViewLike) && item.Checked()) f.setBold(true);
  if (FHover == &item && item.Enabled()) f.setUnderline(true);
  return f;
}

QString TMenuList::ItemText(const TMenuListItem& item) const { return UiText(item.Text()); }

// Walks depth first, a parent before its children. top is shared by all levels, so it keeps moving
// down through the recursion. With a line height of 19, the first item is at (10, 32), its first
// child at (35, 51) and the line after that at 70.
void TMenuList::AddLines(const TMenuListItems& items, int depth, int& top,
                         std::vector<TLine>& lines) const {
  const int lh = LineHeight();
  for (int i = 0; i < items.Count(); ++i) {
    TMenuListItem* item = items[i];
    const int left = kItemsLeft + depth * kIndent;
    // Room for the check image is kept even while an unchecked item shows none, so its text does
    // not shift when it is checked.
    const int image = item->ShowChecked() == cvNever ? 0 : ImageSize() + 3;
    const int textWidth = QFontMetrics(ItemFont(*item)).horizontalAdvance(ItemText(*item));
    int width = image + textWidth;
    // The help icon's room is part of the line even when the icon is not drawn, so the line does
    // not grow on hover.
    if (!item->Hint().empty()) width += 5 + ImageSize();
    lines.push_back({item, QRect(left, top, width, lh), left + image, textWidth});
    top += lh;
    AddLines(item->Items(), depth + 1, top, lines);
  }
}

std::vector<TMenuList::TLine> TMenuList::Layout() const {
  std::vector<TLine> lines;
  int top = kItemsTop;
  AddLines(*FItems, 0, top, lines);
  return lines;
}

TMenuListItem* TMenuList::ItemAt(const QPoint& pos, bool* onHelp) const {
  if (onHelp) *onHelp = false;
  if (pos.y() < kTitleHeight || pos.y() >= height()) return nullptr;
  for (const TLine& line : Layout()) {
    if (!line.Rect.contains(pos)) continue;
    if (onHelp && !line.Item->Hint().empty()) *onHelp = pos.x() > line.Rect.right() - ImageSize();
    return line.Item;
  }
  return nullptr;
}

// Items are matched by address, so a copy of an item, or one from another collection, gives an
// empty rectangle.
QRect TMenuList::ItemRect(const TMenuListItem& item) const {
  for (const TLine& line : Layout())
    if (line.Item == &item) return line.Rect;
  return {};
}

QColor TMenuList::TextColor(const TMenuListItem& item) const {
  if (!item.Enabled()) return palette().color(QPalette::Disabled, QPalette::WindowText);
  QColor c = item.Modified()  ? QColor(255, 0, 0)
             : item.Checked() ? QColor(0, 0, 255)
                              : QColor(0, 0, 0);
  if (FHover == &item) c = Brighten(c, item.Checked() ? 100 : 30);
  return c;
}

// Describes the full panel even while it is collapsed. Five lines of 19 pixels need 32 + 95 + 10 =
// 137 pixels of height; the width is the widest of the lines, the bold title with its button, and
// the minimum.
QSize TMenuList::sizeHint() const {
  int right = 0;
  const std::vector<TLine> lines = Layout();
  for (const TLine& line : lines) right = std::max(right, line.Rect.right() + 1);
  QFont bold = font();
  bold.setBold(true);
  const int title = kItemsLeft + QFontMetrics(bold).horizontalAdvance(FTitle) + kButtonSize + 12;
  const int width = std::max({right + kItemsLeft, title, kMinWidth});
  return QSize(width, kItemsTop + int(lines.size()) * LineHeight() + 10);
}

// The title bar alone is the minimum height, which leaves a layout room to shrink the panel down
// to its collapsed state.
QSize TMenuList::minimumSizeHint() const { return QSize(kMinWidth, kTitleHeight); }

QRect TMenuList::ButtonRect() const {
  return QRect(width() - kButtonSize - 4, (kTitleHeight - kButtonSize) / 2, kButtonSize,
               kButtonSize);
}

// ---- Painting ----

void TMenuList::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Rounded top corners, square bottom ones.
  QPainterPath shape;
  const qreal w = width(), h = height(), r = 5;
  shape.moveTo(0, h);
  shape.lineTo(0, r);
  // Qt counts angles counterclockwise from three o'clock, so starting at 180 with a sweep of -90
  // goes from the left side over to the top.
  shape.arcTo(0, 0, 2 * r, 2 * r, 180, -90);
  shape.lineTo(w - r, 0);
  shape.arcTo(w - 2 * r, 0, 2 * r, 2 * r, 90, -90);
  shape.lineTo(w, h);
  shape.closeSubpath();
  p.setRenderHint(QPainter::Antialiasing);
  p.setClipPath(shape);
  // Only the clip path needs smooth edges; the bands and border lines are drawn without smoothing
  // to stay crisp.
  p.setRenderHint(QPainter::Antialiasing, false);
  PaintBody(p);
  PaintTitle(p);
  // Replaces the rounded clip, so items cannot draw over the title bar. The rounded corners lie
  // within the title, so the body does not need that shape any more.
  p.setClipRect(QRect(0, kTitleHeight, width(), height() - kTitleHeight));
  FPainting = true;
  // BeforeDraw may change the texts for good; the lines are laid out after it.
  std::vector<const TMenuListItems*> pending{FItems};
  // Visits the whole tree with a stack instead of recursion, so handlers do not run in drawing
  // order. The stack holds pointers into the tree, so a BeforeDraw handler may change texts but
  // must not remove items.
  while (!pending.empty()) {
    const TMenuListItems* items = pending.back();
    pending.pop_back();
    for (int i = 0; i < items->Count(); ++i) {
      TMenuListItem* item = (*items)[i];
      if (item->BeforeDraw) {
        // The handler works on a copy, and SetText is called only if the copy came back different.
        std::string text = item->Text();
        item->BeforeDraw(*item, text);
        if (text != item->Text()) item->SetText(std::move(text));
      }
      pending.push_back(&item->Items());
    }
  }
  FPainting = false;
  for (const TLine& line : Layout()) PaintItem(p, line);
}

void TMenuList::PaintBody(QPainter& p) {
  const int top = kTitleHeight, bodyHeight = height() - kTitleHeight;
  if (bodyHeight <= 0) return;
  const QColor from(255, 255, 254);
  // Rounds up so that the last, partly clipped band still covers the bottom: a body of 100 pixels
  // gets 4 bands, blended at 0, 1/3, 2/3 and 1. A single band uses 0, which avoids dividing by
  // zero.
  const int tiles = (bodyHeight + 29) / 30;
  for (int i = 0; i < tiles; ++i) {
    const double t = tiles > 1 ? double(i) / (tiles - 1) : 0.0;
    p.fillRect(QRect(0, top + i * 30, width(), 30), Blend(from, FColor, t));
  }
  p.setPen(Qt::white);
  p.drawLine(0, top, 0, height() - 1);
  p.drawLine(0, height() - 1, width() - 1, height() - 1);
  p.drawLine(width() - 1, top, width() - 1, height() - 1);
}

void TMenuList::PaintTitle(QPainter& p) {
  const QRect bar(0, 0, width(), kTitleHeight);
  QLinearGradient fill(bar.topLeft(), bar.topRight());
  fill.setColorAt(0, QColor(255, 251, 240));
  fill.setColorAt(1, FTitleColor);
  p.fillRect(bar, fill);

  QFont bold = font();
  bold.setBold(true);
  p.setFont(bold);
  // The text is a darker shade of the bar: a channel of 200 becomes 130, and 180 under the
  // pointer.
  QColor color = Brighten(FTitleColor, -70);
  if (FTitleHover) color = Brighten(color, 50);
  p.setPen(color);
  const int right = FCanCollapse ? ButtonRect().left() - 4 : width() - kItemsLeft;
  const int room = right - kItemsLeft;
  const QFontMetrics metrics(bold);
  QString title = FTitle;
  if (metrics.horizontalAdvance(title) > room) {
    int n = int(FTitle.size());
    // Drops letters from the end until the title with its dots fits, but stops at four letters
    // even if that is still too wide: "Options" shrinks no further than "Opti...".
    do {
      --n;
      title = FTitle.left(n) + QStringLiteral("...");
    } while (n > 4 && metrics.horizontalAdvance(title) > room);
  }
  p.drawText(QRect(kItemsLeft, 0, std::max(0, width() - kItemsLeft), kTitleHeight),
             Qt::AlignLeft | Qt::AlignVCenter, title);
  if (FCanCollapse) DrawTitleButton(p, ButtonRect(), !Animating() && DroppedDown(), FTitleHover);
  p.setFont(font());
}

void TMenuList::PaintItem(QPainter& p, const TLine& line) {
  const TMenuListItem& item = *line.Item;
  const int image = ImageSize();
  const QRect rect = line.Rect;
  const bool checked = item.Checked();
  const bool showImage =
      item.ShowChecked() == cvAlways || (checked && item.ShowChecked() == cvWhenChecked);
  if (showImage)
    DrawCheckImage(p, QRectF(rect.left(), rect.top() + (rect.height() - image) / 2, image, image),
                   checked, !item.Enabled());

  p.setFont(ItemFont(item));
  const QRect textRect(line.TextLeft, rect.top(), line.TextWidth + 2, rect.height());
  const QString text = ItemText(item);
  if (!item.Enabled()) {
    p.setPen(Qt::white);
    p.drawText(textRect.translated(1, 1), Qt::AlignLeft | Qt::AlignVCenter, text);
  }
  p.setPen(TextColor(item));
  p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
  p.setFont(font());

  if (!item.Hint().empty() && FHover == &item)
    DrawHelpIcon(p, QRectF(line.TextLeft + line.TextWidth + 5,
                           rect.top() + (rect.height() - image) / 2, image, image));
}

// ---- Mouse ----

void TMenuList::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  const QPoint pos = event->position().toPoint();
  if (pos.y() < kTitleHeight) {
    // DroppedDown is false while animating, so a click during a collapse reverses it and a click
    // during an expansion changes nothing.
    if (FCanCollapse && event->button() == Qt::LeftButton) SetDroppedDown(!DroppedDown());
    return;
  }
  bool onHelp = false;
  TMenuListItem* item = ItemAt(pos, &onHelp);
  if (!item) return;
  // A press on the help icon only opens the hint; the item itself is not clicked.
  if (event->button() == Qt::LeftButton && onHelp && !item->Hint().empty()) {
    ShowHint(*item, ItemRect(*item));
    return;
  }
  bool enabled = item->Enabled();
  // For the left button the result of Click decides whether the signal is sent. Other buttons
  // leave the items alone and need only an enabled item.
  if (event->button() == Qt::LeftButton) enabled = FItems->Click(*item);
  if (enabled) emit ItemClicked(item, event->button());
}

void TMenuList::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  bool onHelp = false;
  TMenuListItem* item = ItemAt(pos, &onHelp);
  SetHover(item, onHelp);
  const bool onTitle = FCanCollapse && pos.y() >= 0 && pos.y() < kTitleHeight;
  SetTitleHover(onTitle);
  if (item) setCursor(onHelp ? Qt::WhatsThisCursor : Qt::PointingHandCursor);
  else if (onTitle) setCursor(Qt::PointingHandCursor);
  else unsetCursor();
}

void TMenuList::leaveEvent(QEvent* event) {
  SetHover(nullptr, false);
  SetTitleHover(false);
  unsetCursor();
  QWidget::leaveEvent(event);
}

void TMenuList::SetHover(TMenuListItem* item, bool onHelp) {
  if (item == FHover && onHelp == FHoverHelp) return;
  // Moving between the text and the help icon of one item keeps an open hint; moving to another
  // item closes it.
  if (item != FHover) {
    HideHint();
    FHover = item;
    updateGeometry();
  }
  FHoverHelp = onHelp;
  update();
}

void TMenuList::SetTitleHover(bool on) {
  if (on == FTitleHover) return;
  FTitleHover = on;
  update(0, 0, width(), kTitleHeight);
}

void TMenuList::ShowHint(const TMenuListItem& item, const QRect& rect) {
  if (!FHint) {
    FHint = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    FHint->setObjectName("MenuListHint");
    FHint->setForegroundRole(QPalette::ToolTipText);
    FHint->setBackgroundRole(QPalette::ToolTipBase);
    FHint->setPalette(QToolTip::palette());
    FHint->setAutoFillBackground(true);
    FHint->setFrameShape(QFrame::Box);
    FHint->setMargin(4);
    FHint->setTextFormat(Qt::PlainText);
  }
  FHint->setFont(font());
  FHint->setText(UiText(item.Hint()));
  FHint->adjustSize();
  // The hint goes 35 pixels right of and 20 below the line's corner, then is pushed back to stay
  // 10 pixels inside the screen. On a screen 1920 wide starting at 0, a hint 300 wide starts at
  // 1610 at most. The outer max wins if the hint is too large, so its top left part stays visible.
  QPoint at = mapToGlobal(rect.topLeft() + QPoint(35, 20));
  const QRect desk = screen() ? screen()->availableGeometry() : QRect(at, FHint->size());
  at.setX(std::max(desk.left() + 10, std::min(at.x(), desk.right() + 1 - 10 - FHint->width())));
  at.setY(std::max(desk.top() + 10, std::min(at.y(), desk.bottom() + 1 - 10 - FHint->height())));
  FHint->move(at);
  FHint->show();
  FHintItem = &item;
  FHintTimer->start();
}

void TMenuList::HideHint() {
  FHintItem = nullptr;
  FHintTimer->stop();
  if (FHint) FHint->hide();
}

QWidget* TMenuList::HintWindow() const { return FHint && FHint->isVisible() ? FHint : nullptr; }

// ---- Expanding and collapsing ----

void TMenuList::SetDroppedDown(bool value) {
  const bool animating = Animating();
  if (!animating && value == DroppedDown()) return;
  if (animating && FAnimation->endValue().toInt() == (value ? FDroppedDownHeight : kTitleHeight))
    return;
  if (value) emit OnDropDown();
  else emit OnCollapse();

  if (animating) {
    FCollapsed = !value;
    FAnimation->stop();
  } else {
    if (!value) FDroppedDownHeight = height();
    FCollapsed = !value;
    FHiddenChildren.clear();
    for (QObject* o : children()) {
      auto* w = qobject_cast<QWidget*>(o);
      if (!w || w->isWindow()) continue;
      if (auto* nested = qobject_cast<TMenuList*>(w)) nested->SetDroppedDown(value);
      if (w->isVisible()) {
        FHiddenChildren.emplace_back(w);
        w->hide();
      }
    }
  }
  HideHint();
  const int target = value ? FDroppedDownHeight : kTitleHeight;
  if (!isVisible()) {
    SetHeightStep(target);
    FinishHeightChange(value);
    return;
  }
  if (!FAnimation) {
    FAnimation = new QVariantAnimation(this);
    FAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(FAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { SetHeightStep(v.toInt()); });
    connect(FAnimation, &QVariantAnimation::finished, this,
            [this] { FinishHeightChange(FAnimation->endValue().toInt() != kTitleHeight); });
  }
  const int span = std::max(1, FDroppedDownHeight - kTitleHeight);
  FAnimation->setStartValue(height());
  FAnimation->setEndValue(target);
  FAnimation->setDuration(std::max(40, 200 * std::abs(target - height()) / span));
  FAnimation->start();
}

void TMenuList::SetHeightStep(int h) {
  FChangingHeight = true;
  QWidget* parent = parentWidget();
  if (parent && parent->layout() && parent->layout()->indexOf(this) >= 0) setFixedHeight(h);
  else resize(width(), h);
  FChangingHeight = false;
  FollowGeometry();
  update();
}

void TMenuList::FinishHeightChange(bool expanded) {
  SetHeightStep(expanded ? FDroppedDownHeight : kTitleHeight);
  // The guarded pointers are null for children deleted in the meantime.
  for (const QPointer<QWidget>& w : FHiddenChildren)
    if (w) w->show();
  FHiddenChildren.clear();
  update();
}

// ---- Geometry ----

void TMenuList::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A height set from outside while collapsed is the new full height.
  if (!FChangingHeight && !Animating() && FCollapsed && height() != kTitleHeight)
    FCollapsed = false;
  FollowGeometry();
}

void TMenuList::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  FollowGeometry();
}

// Works from the difference to the last geometry seen, so a repeated call does nothing. If a panel
// at y = 10 shrinks from 200 to 22, its bottom edge goes from 209 to 31 and a control at 220 moves
// to 42, which keeps the gap. Sideways moves are not followed.
void TMenuList::FollowGeometry() {
  const QRect now = geometry();
  if (now == FLastGeometry) return;
  const int dBottom = now.bottom() - FLastGeometry.bottom();
  const int dWidth = now.width() - FLastGeometry.width();
  // Stored before the control is moved, so that events caused by that move do not apply the same
  // difference again.
  FLastGeometry = now;
  if (!FControlToMove || (dBottom == 0 && dWidth == 0)) return;
  const QRect g = FControlToMove->geometry();
  FControlToMove->setGeometry(g.x(), g.y() + dBottom, g.width() + dWidth, g.height());
}

void TMenuList::changeEvent(QEvent* event) {
  // Line height and text widths come from the font, so the size hint is out of date.
  if (event->type() == QEvent::FontChange) updateGeometry();
  QWidget::changeEvent(event);
}

}  // namespace corvana::gui
