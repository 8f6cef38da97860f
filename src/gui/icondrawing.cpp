/*
 * Draws small flat pictures with a QPainter in a square of 16 by 16 units and turns such drawings
 * into icon pixmaps. A request for an icon reaches TDrawnIconEngine::pixmap, directly or by way of
 * paint; it looks in the cache and otherwise scales a painter to the wanted size, runs the stored
 * drawing and greys the result for disabled icons. The drawing functions share one palette and a
 * few pen and shape helpers. They paint from back to front, so the order of calls decides what
 * covers what, and they leave their pen and brush set on the painter.
 */
#include "gui/icondrawing.h"

#include <QImage>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>

namespace corvana::gui::icons {

namespace {

// The palette of the drawings.
const QColor kInk(0x4a, 0x53, 0x60);
const QColor kDark(0x2b, 0x2f, 0x36);
const QColor kPaper(0xff, 0xff, 0xff);
const QColor kPaperShade(0xe3, 0xe8, 0xef);
const QColor kText(0x9a, 0xa6, 0xb6);
const QColor kFolderBack(0xe2, 0xa7, 0x2e);
const QColor kFolderFront(0xf6, 0xc8, 0x5a);
const QColor kFolderHigh(0xfb, 0xdf, 0x95);
const QColor kFolderLine(0xa5, 0x74, 0x19);
const QColor kBlue(0x2d, 0x74, 0xd6);
const QColor kBlueDark(0x1b, 0x55, 0xa6);
const QColor kRed(0xd6, 0x3a, 0x3a);
const QColor kRedDark(0x9e, 0x22, 0x22);
const QColor kGrey(0x8d, 0x94, 0x9e);
const QColor kGreyLight(0xd3, 0xd8, 0xdf);
const QColor kNoteYellow(0xf8, 0xdc, 0x5c);
const QColor kNoteYellowLine(0xb3, 0x93, 0x22);
const QColor kNoteGrey(0xdb, 0xde, 0xe3);
const QColor kNoteGreyLine(0x85, 0x8c, 0x96);
const QColor kHalo(0xff, 0xff, 0xff, 235);
const QColor kBox(0xd4, 0x9a, 0x5e);
const QColor kBoxLid(0xe3, 0xb0, 0x78);
const QColor kBoxLine(0x8a, 0x58, 0x28);

// Flat caps end a line exactly at its end points, and the pen lies half on each side of the path:
// a line of width 1 along y 7.5 covers y 7 to 8, one whole pixel row at Scale 1.
QPen Line(const QColor& color, qreal width = 1.0) {
  QPen pen(color, width);
  pen.setJoinStyle(Qt::MiterJoin);
  pen.setCapStyle(Qt::FlatCap);
  return pen;
}

QPen RoundLine(const QColor& color, qreal width) {
  QPen pen(color, width);
  pen.setJoinStyle(Qt::RoundJoin);
  pen.setCapStyle(Qt::RoundCap);
  return pen;
}

void Shape(QPainter& p, const QPolygonF& poly, const QColor& fill, const QPen& pen) {
  p.setBrush(fill);
  p.setPen(pen);
  p.drawPolygon(poly);
}

void Shape(QPainter& p, const QPainterPath& path, const QColor& fill, const QPen& pen) {
  p.setBrush(fill);
  p.setPen(pen);
  p.drawPath(path);
}

// A filled outline around Path, wide enough to part an overlay from the picture under it.
void HaloStroke(QPainter& p, const QPainterPath& path, qreal width) {
  // The pen is centred on the path, so the halo reaches half of Width beyond it: 1.25 units for a
  // width of 2.5. It has to be drawn before the coloured shape, which it would otherwise cover.
  p.setBrush(kHalo);
  p.setPen(RoundLine(kHalo, width));
  p.drawPath(path);
}

QPolygonF ArrowHead(QPointF tip, int direction, qreal length, qreal half) {
  switch (direction) {
    case 0:
      return QPolygonF(
          {tip, {tip.x() - length, tip.y() - half}, {tip.x() - length, tip.y() + half}});
    case 1:
      return QPolygonF(
          {tip, {tip.x() - half, tip.y() - length}, {tip.x() + half, tip.y() - length}});
    case 2:
      return QPolygonF(
          {tip, {tip.x() + length, tip.y() - half}, {tip.x() + length, tip.y() + half}});
    default:
      return QPolygonF(
          {tip, {tip.x() - half, tip.y() + length}, {tip.x() + half, tip.y() + length}});
  }
}

void EnvelopeShape(QPainter& p, QRectF r) {
  Shape(p, QPolygonF(r), kPaper, Line(kInk));
  QPolygonF flap({r.topLeft(), {r.center().x(), r.top() + r.height() * 0.58}, r.topRight()});
  p.setBrush(kPaperShade);
  p.setPen(Line(kInk));
  p.drawPolygon(flap);
}

}  // namespace

// Every refusal comes before the first painting call, so after false the caller can draw its own
// picture on an untouched canvas.
bool ThemeLayer(TCanvas& c, const char* name) {
  if (QIcon::themeName().isEmpty()) return false;
  QString themeName = QString::fromLatin1(name);
  if (!QIcon::hasThemeIcon(themeName)) return false;
  QIcon icon = QIcon::fromTheme(themeName);
  // Only a theme picture made for small sizes: one scaled down from 24 or 48 pixels comes out
  // blurred and pale next to the sharp drawings.
  QList<QSize> sizes = icon.availableSizes();
  if (!sizes.contains(QSize(16, 16)) && !sizes.contains(QSize(32, 32))) return false;
  int px = qMax(1, qRound(16 * c.Scale));
  // The ratio is given as 1.0 because Scale already counts device pixels: at Scale 2 a picture of
  // 32 plain pixels is wanted.
  QPixmap pm = icon.pixmap(QSize(px, px), 1.0);
  if (pm.isNull()) return false;
  QRectF target(0, 0, 16, 16);
  QSizeF size = QSizeF(pm.size()) / c.Scale;  // a theme may give a smaller picture
  // The picture is centred at its own size and not stretched: 16 pixels at Scale 2 measure 8 units
  // and go to (4, 4).
  target = QRectF(QPointF(8 - size.width() / 2, 8 - size.height() / 2), size);
  c.P.drawPixmap(target, pm, QRectF(pm.rect()));
  return true;
}

void ThemeOr(TCanvas& c, const char* name, const TDrawing& own) {
  if (!ThemeLayer(c, name)) own(c);
}

void Folder(TCanvas& c) {
  QPainter& p = c.P;
  Shape(p, QPolygonF({{1.5, 2.5}, {6, 2.5}, {7.5, 4.5}, {14.5, 4.5}, {14.5, 13.5}, {1.5, 13.5}}),
        kFolderBack, Line(kFolderLine));
  Shape(p, QPolygonF(QRectF(1.5, 6.5, 13, 7)), kFolderFront, Line(kFolderLine));
  p.setPen(Line(kFolderHigh));
  p.drawLine(QPointF(2.5, 7.5), QPointF(13.5, 7.5));
}

void Tray(TCanvas& c) {
  Shape(c.P,
        QPolygonF({{1.5, 8.5},
                   {4.5, 8.5},
                   {5.5, 10.5},
                   {10.5, 10.5},
                   {11.5, 8.5},
                   {14.5, 8.5},
                   {14.5, 14.5},
                   {1.5, 14.5}}),
        QColor(0xc6, 0xd1, 0xdf), Line(kInk));
  c.P.setPen(Line(QColor(0xe4, 0xea, 0xf2)));
  c.P.drawLine(QPointF(2.5, 13.5), QPointF(13.5, 13.5));
}

void Envelope(TCanvas& c) { EnvelopeShape(c.P, QRectF(1.5, 3.5, 13, 9)); }

void OpenEnvelope(TCanvas& c) {
  QPainter& p = c.P;
  // Lid, sheet and body come in this order so that the body hides the sheet's lower corners and
  // the sheet seems to stick out of the envelope.
  Shape(p, QPolygonF({{1.5, 7.5}, {8, 2.5}, {14.5, 7.5}}), kPaperShade, Line(kInk));
  Shape(p, QPolygonF(QRectF(4.5, 4.5, 7, 6)), kPaper, Line(kText));
  Shape(p, QPolygonF({{1.5, 7.5}, {8, 11.5}, {14.5, 7.5}, {14.5, 14.5}, {1.5, 14.5}}), kPaper,
        Line(kInk));
}

void Page(TCanvas& c, QRectF r, bool text) {
  QPainter& p = c.P;
  // At most a third of the width, so that a narrow page keeps most of its top edge: 6 units give a
  // fold of 2, and 9 units or more give 3.
  qreal fold = qMin(3.0, r.width() / 3);
  Shape(p,
        QPolygonF({r.topLeft(),
                   {r.right() - fold, r.top()},
                   {r.right(), r.top() + fold},
                   r.bottomRight(),
                   r.bottomLeft()}),
        kPaper, Line(kInk));
  Shape(p,
        QPolygonF({{r.right() - fold, r.top()},
                   {r.right() - fold, r.top() + fold},
                   {r.right(), r.top() + fold}}),
        kPaperShade, Line(kInk));
  if (!text) return;
  p.setPen(Line(kText));
  // The lines start 2 units below the fold and stop short of the bottom edge: a page from y 5.5 to
  // 13.5 with a fold of 2 gets lines at 9.5 and 11.5.
  for (qreal y = r.top() + fold + 2; y < r.bottom() - 0.9; y += 2)
    p.drawLine(QPointF(r.left() + 1.5, y), QPointF(r.right() - 1.5, y));
}

void WasteBasket(TCanvas& c) {
  QPainter& p = c.P;
  Shape(p, QPolygonF(QRectF(6.5, 1.5, 3, 2)), kGreyLight, Line(kInk));
  Shape(p, QPolygonF({{3.5, 5.5}, {12.5, 5.5}, {11.5, 14.5}, {4.5, 14.5}}), kGreyLight, Line(kInk));
  Shape(p, QPolygonF(QRectF(2.5, 3.5, 11, 2)), kGrey, Line(kInk));
  p.setPen(Line(kGrey));
  p.drawLine(QPointF(6.5, 7.5), QPointF(6.5, 12.5));
  p.drawLine(QPointF(9.5, 7.5), QPointF(9.5, 12.5));
}

void Note(TCanvas& c, bool yellow, bool pin, bool text) {
  QPainter& p = c.P;
  QColor fill = yellow ? kNoteYellow : kNoteGrey;
  QColor line = yellow ? kNoteYellowLine : kNoteGreyLine;
  Shape(p, QPolygonF({{2.5, 2.5}, {13.5, 2.5}, {13.5, 11.5}, {10.5, 14.5}, {2.5, 14.5}}), fill,
        Line(line));
  // The triangle shares the sheet's slanted edge and lies inside the sheet, so it reads as the
  // corner folded over.
  Shape(p, QPolygonF({{13.5, 11.5}, {10.5, 11.5}, {10.5, 14.5}}), fill.darker(112), Line(line));
  if (text) {
    p.setPen(Line(line));
    p.drawLine(QPointF(4.5, 6.5), QPointF(11.5, 6.5));
    p.drawLine(QPointF(4.5, 8.5), QPointF(11.5, 8.5));
    p.drawLine(QPointF(4.5, 10.5), QPointF(8.5, 10.5));
  }
  if (pin) Pin(c, QPointF(8, 4));
}

void Server(TCanvas& c) {
  QPainter& p = c.P;
  Shape(p, QPolygonF(QRectF(2.5, 1.5, 8, 13)), kGreyLight, Line(kInk));
  p.setPen(Line(kGrey));
  for (qreal y : {4.5, 6.5, 8.5}) p.drawLine(QPointF(4.5, y), QPointF(8.5, y));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x3c, 0xb3, 0x5a));
  p.drawEllipse(QPointF(4.5, 12.5), 1, 1);
}

void Computer(TCanvas& c) {
  QPainter& p = c.P;
  Shape(p, QPolygonF({{6.5, 11.5}, {9.5, 11.5}, {10.5, 13.5}, {5.5, 13.5}}), kGrey, Line(kInk));
  Shape(p, QPolygonF(QRectF(3.5, 13.5, 9, 1)), kGrey, Line(kInk));
  Shape(p, QPolygonF(QRectF(1.5, 1.5, 13, 10)), kGreyLight, Line(kInk));
  Shape(p, QPolygonF(QRectF(2.5, 2.5, 11, 8)), QColor(0x9f, 0xc4, 0xee),
        Line(QColor(0x7a, 0x9c, 0xc8)));
}

void ProgramBox(TCanvas& c) {
  QPainter& p = c.P;
  // An envelope standing in an archive box.
  QRectF env(3.5, 1.5, 9, 6);
  Shape(p, QPolygonF(env), kPaper, Line(kBlueDark));
  p.setPen(Line(kBlueDark));
  p.setBrush(Qt::NoBrush);
  p.drawPolyline(QPolygonF({env.topLeft(), {8, 5}, env.topRight()}));
  Shape(p, QPolygonF({{2.5, 7.5}, {13.5, 7.5}, {13.5, 14.5}, {2.5, 14.5}}), kBox, Line(kBoxLine));
  // The lid covers the envelope from y 5.5 down, so the envelope seems to stand in the box; its
  // flap ends at y 5, above that edge.
  Shape(p, QPolygonF(QRectF(1.5, 5.5, 13, 3)), kBoxLid, Line(kBoxLine));
  Shape(p, QPolygonF(QRectF(5.5, 10.5, 5, 1)), kBoxLine, Line(kBoxLine));
}

void SortMark(TCanvas& c, bool up) {
  c.P.setPen(Qt::NoPen);
  c.P.setBrush(kGrey);
  if (up) c.P.drawPolygon(QPolygonF({{4, 10}, {12, 10}, {8, 6}}));
  else c.P.drawPolygon(QPolygonF({{4, 6}, {12, 6}, {8, 10}}));
}

void Exclamation(TCanvas& c, const QColor& color) {
  c.P.setPen(Qt::NoPen);
  c.P.setBrush(color);
  c.P.drawPolygon(QPolygonF({{6.5, 2}, {9.5, 2}, {8.75, 10}, {7.25, 10}}));
  c.P.drawEllipse(QPointF(8, 12.75), 1.5, 1.5);
}

void PaperClip(TCanvas& c, const QColor& color) {
  QPainterPath path;
  path.moveTo(8, 5);
  path.lineTo(8, 10.5);
  path.cubicTo(8, 12, 10.5, 12, 10.5, 10.5);
  path.lineTo(10.5, 3.5);
  path.cubicTo(10.5, 0.75, 5.5, 0.75, 5.5, 3.5);
  path.lineTo(5.5, 11.5);
  path.cubicTo(5.5, 15.5, 12.5, 15.5, 12.5, 11.5);
  path.lineTo(12.5, 6);
  // The clip is one open line; with a brush set, drawPath would close the path and fill its loops.
  c.P.setBrush(Qt::NoBrush);
  c.P.setPen(RoundLine(color, 1.3));
  c.P.drawPath(path);
}

void DownArrow(TCanvas& c, const QColor& color) {
  c.P.setPen(Qt::NoPen);
  c.P.setBrush(color);
  c.P.drawRect(QRectF(7, 2, 2, 7));
  c.P.drawPolygon(QPolygonF({{3.5, 8}, {12.5, 8}, {8, 13.5}}));
}

void Flag(TCanvas& c, bool filled) {
  QPainter& p = c.P;
  p.setPen(Line(kInk));
  p.drawLine(QPointF(3.5, 1.5), QPointF(3.5, 14.5));
  QPainterPath flag;
  flag.moveTo(4, 2.5);
  flag.cubicTo(7, 1, 9, 4, 13.5, 2.5);
  flag.lineTo(13.5, 8.5);
  // The lower edge is the upper curve run backwards and moved down by 6 units, which keeps the
  // cloth equally high along its length.
  flag.cubicTo(9, 10, 7, 7, 4, 8.5);
  flag.closeSubpath();
  if (filled) Shape(p, flag, kRed, Line(kRedDark));
  else Shape(p, flag, kPaper, Line(kInk));
}

void Glasses(TCanvas& c, const QColor& color) {
  QPainter& p = c.P;
  QColor tint = color;
  tint.setAlpha(50);
  p.setPen(RoundLine(color, 1.3));
  p.setBrush(tint);
  p.drawEllipse(QPointF(4.5, 9.5), 2.75, 2.75);
  p.drawEllipse(QPointF(11.5, 9.5), 2.75, 2.75);
  p.setBrush(Qt::NoBrush);
  QPainterPath bridge;
  bridge.moveTo(7.2, 9);
  bridge.quadTo(8, 7.8, 8.8, 9);
  p.drawPath(bridge);
  p.drawLine(QPointF(1.8, 8.8), QPointF(1.2, 6));
  p.drawLine(QPointF(14.2, 8.8), QPointF(14.8, 6));
}

void NoEntry(TCanvas& c) {
  c.P.setPen(Line(kRedDark));
  c.P.setBrush(kRed);
  c.P.drawEllipse(QPointF(8, 8), 6.5, 6.5);
  c.P.setPen(Qt::NoPen);
  c.P.setBrush(kPaper);
  c.P.drawRect(QRectF(4, 7, 8, 2));
}

void ExpanderBox(TCanvas& c, bool plus) {
  QPainter& p = c.P;
  // The box spans 3.5 to 11.5, which puts its middle on 7.5: strokes of width 1 through it cover
  // whole pixels at Scale 1, as they would not around 8.
  Shape(p, QPolygonF(QRectF(3.5, 3.5, 8, 8)), kPaper, Line(kGrey));
  p.setPen(Line(kDark));
  p.drawLine(QPointF(5, 7.5), QPointF(10, 7.5));
  if (plus) p.drawLine(QPointF(7.5, 5), QPointF(7.5, 10));
}

void RedLogo(TCanvas& c) {
  QPainter& p = c.P;
  p.setPen(Line(kRedDark));
  p.setBrush(kRed);
  p.drawEllipse(QPointF(8, 8), 5.5, 5.5);
  QRectF env(5, 6, 6, 4);
  p.setPen(Line(kPaper, 1.0));
  p.setBrush(Qt::NoBrush);
  p.drawRect(env);
  p.drawPolyline(QPolygonF({env.topLeft(), {8, 8.2}, env.topRight()}));
}

void SyncArrows(TCanvas& c) {
  QPainter& p = c.P;
  QPainterPath shafts;
  shafts.moveTo(8, 9.5);
  shafts.lineTo(12.5, 9.5);
  shafts.moveTo(15, 13.5);
  shafts.lineTo(10.5, 13.5);
  QPolygonF right = ArrowHead({15.5, 9.5}, 0, 3.5, 2.5);
  QPolygonF left = ArrowHead({7.5, 13.5}, 2, 3.5, 2.5);
  // Both arrows go into one path so that the halo is finished before any blue is painted; a
  // separate halo for the second arrow would cover part of the first.
  QPainterPath all = shafts;
  all.addPolygon(right);
  all.addPolygon(left);
  HaloStroke(p, all, 2.5);
  p.setBrush(Qt::NoBrush);
  p.setPen(Line(kBlue, 1.5));
  p.drawPath(shafts);
  p.setPen(Qt::NoPen);
  p.setBrush(kBlue);
  p.drawPolygon(right);
  p.drawPolygon(left);
}

void SmallArrow(TCanvas& c, QPointF tip, int direction, const QColor& color) {
  QPainter& p = c.P;
  QPolygonF head = ArrowHead(tip, direction, 3.5, 3);
  // The shaft starts 6.5 units behind the tip, so these cases must match those of ArrowHead. For
  // tip (15.5, 12.5) and direction 0 it starts at (9, 12.5) and meets the head's base at (12,
  // 12.5), which leaves 3 units of shaft.
  QPointF back = tip;
  switch (direction) {
    case 0: back += QPointF(-6.5, 0); break;
    case 1: back += QPointF(0, -6.5); break;
    case 2: back += QPointF(6.5, 0); break;
    default: back += QPointF(0, 6.5); break;
  }
  QPointF headBase = (head[1] + head[2]) / 2;
  QPainterPath all;
  all.moveTo(back);
  all.lineTo(headBase);
  all.addPolygon(head);
  HaloStroke(p, all, 2.5);
  p.setPen(Line(color, 2));
  p.drawLine(back, headBase);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawPolygon(head);
}

void CornerArrow(TCanvas& c, const QColor& color, bool reply) {
  if (reply) SmallArrow(c, QPointF(8.5, 12.5), 2, color);
  else SmallArrow(c, QPointF(15.5, 12.5), 0, color);
}

void Ribbon(TCanvas& c, QPointF at) {
  QPainter& p = c.P;
  QPolygonF tails({{at.x() - 2.2, at.y()},
                   {at.x() - 2.2, at.y() + 4.5},
                   {at.x() - 0.9, at.y() + 3.5},
                   {at.x(), at.y() + 4.5},
                   {at.x() + 0.9, at.y() + 3.5},
                   {at.x() + 2.2, at.y() + 4.5},
                   {at.x() + 2.2, at.y()}});
  QPainterPath all;
  all.addPolygon(tails);
  // The path fills by the odd-even rule, so the halo's fill stays open where ellipse and tails
  // overlap; the rosette painted there afterwards covers the gap.
  all.addEllipse(at, 2.6, 2.6);
  HaloStroke(p, all, 2);
  p.setPen(Qt::NoPen);
  p.setBrush(kRedDark);
  p.drawPolygon(tails);
  p.setBrush(kRed);
  p.drawEllipse(at, 2.6, 2.6);
  p.setBrush(QColor(0xf2, 0x8a, 0x8a));
  p.drawEllipse(at, 1, 1);
}

void Lock(TCanvas& c, QPointF at) {
  QPainter& p = c.P;
  QRectF body(at.x() - 2.75, at.y() - 0.5, 5.5, 4);
  // The box is 6 units high although only its upper half is drawn: the arc then ends at the
  // middle, at.y - 0.5, exactly on the upper edge of the body.
  QRectF shackle(at.x() - 1.75, at.y() - 3.5, 3.5, 6);
  QPainterPath all;
  all.addRect(body);
  all.addRect(QRectF(shackle.left(), shackle.top(), shackle.width(), 3));
  HaloStroke(p, all, 2);
  p.setBrush(Qt::NoBrush);
  p.setPen(Line(kBlueDark, 1.1));
  // drawArc counts in sixteenths of a degree, counterclockwise from three o'clock, so this is the
  // upper half of the ellipse.
  p.drawArc(shackle, 0, 180 * 16);
  p.drawLine(QPointF(shackle.left(), at.y() - 0.5), QPointF(shackle.left(), shackle.center().y()));
  p.drawLine(QPointF(shackle.right(), at.y() - 0.5),
             QPointF(shackle.right(), shackle.center().y()));
  p.setPen(Qt::NoPen);
  p.setBrush(kBlue);
  p.drawRect(body);
}

void RedCross(TCanvas& c) {
  QPainter& p = c.P;
  QPainterPath cross;
  cross.moveTo(3.5, 3.5);
  cross.lineTo(12.5, 12.5);
  cross.moveTo(12.5, 3.5);
  cross.lineTo(3.5, 12.5);
  p.setBrush(Qt::NoBrush);
  // The same path is stroked twice, light at width 4 and then red at width 2, which leaves 1 unit
  // of halo on either side.
  p.setPen(RoundLine(kHalo, 4));
  p.drawPath(cross);
  p.setPen(RoundLine(kRed, 2));
  p.drawPath(cross);
}

void Pin(TCanvas& c, QPointF head) {
  QPainter& p = c.P;
  p.setPen(RoundLine(kDark, 1));
  p.drawLine(head, head + QPointF(0, 4));
  p.setPen(Line(kRedDark));
  p.setBrush(kRed);
  p.drawEllipse(head, 2.1, 2.1);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xf4, 0xa0, 0xa0));
  p.drawEllipse(head + QPointF(-0.7, -0.7), 0.7, 0.7);
}

void Pencil(TCanvas& c) {
  QPainter& p = c.P;
  // The shift and the turn below change the painter's coordinates; without save and restore,
  // whatever is drawn after the pencil would be tilted too.
  p.save();
  p.translate(11.5, 10.5);
  // A negative angle turns counterclockwise on the screen. The pencil is drawn lying flat with its
  // point at (-6.5, 0), which ends up at about (6.9, 15.1), at the lower left.
  p.rotate(-45);
  QPainterPath outline;
  outline.addRect(QRectF(-3.5, -1.5, 8.5, 3));
  outline.addPolygon(QPolygonF({{-3.5, -1.5}, {-6.5, 0}, {-3.5, 1.5}}));
  HaloStroke(p, outline, 2);
  Shape(p, QPolygonF({{-3.5, -1.5}, {-6.5, 0}, {-3.5, 1.5}}), QColor(0xf1, 0xd9, 0xb0),
        Line(kDark, 0.8));
  Shape(p, QPolygonF(QRectF(-3.5, -1.5, 6.5, 3)), QColor(0xf2, 0xb3, 0x3d), Line(kDark, 0.8));
  Shape(p, QPolygonF(QRectF(3, -1.5, 2, 3)), QColor(0xe8, 0x8f, 0xa8), Line(kDark, 0.8));
  p.restore();
}

void SmallEnvelope(TCanvas& c, QRectF r) {
  QPainterPath halo;
  halo.addRect(r);
  HaloStroke(c.P, halo, 2);
  EnvelopeShape(c.P, r);
}

void SmallPage(TCanvas& c, QRectF r) {
  QPainterPath halo;
  // The halo follows the full rectangle, so the corner that Page leaves out beside its fold is
  // light as well.
  halo.addRect(r);
  HaloStroke(c.P, halo, 2);
  Page(c, r, true);
}

void Speaker(TCanvas& c) {
  QPainter& p = c.P;
  QPolygonF cone({{9.5, 11}, {11.5, 11}, {14.5, 8.5}, {14.5, 15.5}, {11.5, 13}, {9.5, 13}});
  QPainterPath all;
  all.addPolygon(cone);
  HaloStroke(p, all, 2.5);
  p.setPen(Qt::NoPen);
  p.setBrush(kBlue);
  p.drawPolygon(cone);
}

void TDrawnIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
                             QIcon::State state) {
  qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
  // Rect is in logical units; asking for device pixels keeps the picture sharp: 16 by 16 at a
  // ratio of 1.5 becomes 24 by 24.
  QSize px(qRound(rect.width() * dpr), qRound(rect.height() * dpr));
  QPixmap pm = pixmap(px, mode, state);
  // This marks only the local pixmap, which detaches from the shared data when changed, so the
  // cached one keeps a ratio of 1.
  pm.setDevicePixelRatio(dpr);
  painter->drawPixmap(rect, pm);
}

QPixmap TDrawnIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) {
  if (size.isEmpty()) return QPixmap();
  // The theme name is part of the key because a drawing may take a picture from the theme; after a
  // change of theme the old entries are no longer found. The icon state is left out since no
  // drawing is told of it, so on and off share an entry.
  QString key = QStringLiteral("%1x%2/%3/%4")
                    .arg(size.width())
                    .arg(size.height())
                    .arg(int(mode))
                    .arg(QIcon::themeName());
  auto found = FCache.constFind(key);
  if (found != FCache.constEnd()) return *found;
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The inner block ends the painter before the pixels are changed and converted below.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The shorter side sets the scale and the square is centred along the longer one: 32 by 24
    // pixels give a scale of 1.5 and a shift of 4 to the right. The shift comes before the scaling
    // so that it counts in pixels.
    qreal scale = qMin(size.width(), size.height()) / 16.0;
    painter.translate((size.width() - 16 * scale) / 2, (size.height() - 16 * scale) / 2);
    painter.scale(scale, scale);
    TCanvas canvas{painter, scale};
    FDrawing(canvas);
  }
  if (mode == QIcon::Disabled) {
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        QRgb px = line[x];
        // Opaque red (214, 58, 58) has a qGray of 111 and is stored as grey 55 with alpha 127.
        // Halving only the alpha could leave a grey above it, which the premultiplied format
        // doesn't allow.
        int a = qAlpha(px) / 2;
        int g = qGray(px) / 2;  // premultiplied: halve with the alpha
        line[x] = qRgba(g, g, g, a);
      }
    }
  } else if (mode == QIcon::Selected || mode == QIcon::Active) {
    // Unchanged: the pictures read on the selection colour as they are.
  }
  QPixmap pm = QPixmap::fromImage(image);
  // The whole cache is dropped once it holds 65 entries, so that sizes and theme names can't pile
  // up without limit; pm keeps its own hold on the picture and isn't affected.
  if (FCache.size() > 64) FCache.clear();
  FCache.insert(key, pm);
  return pm;
}

}  // namespace corvana::gui::icons
