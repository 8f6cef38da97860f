#pragma once
// The program's own small pictures, drawn by code in one flat style: every function draws into
// a 16 x 16 unit square of the painter's current coordinate system (lines on half units so that
// they fall on whole device pixels at any integral scale), with a transparent background.
// TDrawnIconEngine turns a drawing into an icon that is rendered afresh for every pixel size
// and device pixel ratio and follows the desktop's icon theme where a picture asks for one.
#include <QHash>
#include <QIcon>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

#include <functional>

namespace corvana::gui::icons {

// A drawing: the painter maps a 16 x 16 unit square onto the target; Scale is the number of
// device pixels per unit (1 at 16 x 16 pixels, 2 at 32 x 32).
struct TCanvas {
  QPainter& P;
  qreal Scale;
};
using TDrawing = std::function<void(TCanvas&)>;

// Draws the theme's icon Name over the whole square when an icon theme is set and has that
// exact name drawn for 16 or 32 pixels; false (nothing drawn) otherwise.
bool ThemeLayer(TCanvas& c, const char* name);
// The theme's icon Name when there is one, the drawing Own otherwise.
void ThemeOr(TCanvas& c, const char* name, const TDrawing& own);

// Whole pictures.
void Folder(TCanvas& c);
void Tray(TCanvas& c);
void Envelope(TCanvas& c);  // closed
void OpenEnvelope(TCanvas& c);
void Page(TCanvas& c, QRectF r, bool text);
void WasteBasket(TCanvas& c);
void Note(TCanvas& c, bool yellow, bool pin, bool text);
void Server(TCanvas& c);
void Computer(TCanvas& c);
void ProgramBox(TCanvas& c);  // the program's own icon: an archive box with an envelope

// Marks (whole square, mostly for the small columns).
void SortMark(TCanvas& c, bool up);
void Exclamation(TCanvas& c, const QColor& color);
void PaperClip(TCanvas& c, const QColor& color);
void DownArrow(TCanvas& c, const QColor& color);
void Flag(TCanvas& c, bool filled);
void Glasses(TCanvas& c, const QColor& color);
void NoEntry(TCanvas& c);
void ExpanderBox(TCanvas& c, bool plus);
void RedLogo(TCanvas& c);

// Overlays, drawn over a picture with a light halo so that they stay readable on any base.
void SyncArrows(TCanvas& c);                                    // lower right, blue
void CornerArrow(TCanvas& c, const QColor& color, bool reply);  // lower right, small
void Ribbon(TCanvas& c, QPointF at);  // red rosette with tails, centred at At
void Lock(TCanvas& c, QPointF at);    // blue padlock, centred at At
void RedCross(TCanvas& c);
void Pin(TCanvas& c, QPointF head);
void Pencil(TCanvas& c);  // lower right, diagonal
void SmallEnvelope(TCanvas& c, QRectF r);
void SmallPage(TCanvas& c, QRectF r);
void SmallArrow(TCanvas& c, QPointF tip, int direction,
                const QColor& color);  // 0 right, 1 down, 2 left, 3 up
void Speaker(TCanvas& c);

// An icon made of a drawing; pixmaps are cached per size, mode and icon theme.
class TDrawnIconEngine : public QIconEngine {
public:
  explicit TDrawnIconEngine(TDrawing drawing) : FDrawing(std::move(drawing)) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
  QIconEngine* clone() const override { return new TDrawnIconEngine(FDrawing); }
  QString key() const override { return QStringLiteral("corvana-drawn"); }
  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    return {QSize(16, 16), QSize(32, 32), QSize(48, 48)};
  }

private:
  TDrawing FDrawing;
  QHash<QString, QPixmap> FCache;
};

inline QIcon MakeIcon(TDrawing drawing) { return QIcon(new TDrawnIconEngine(std::move(drawing))); }

}  // namespace corvana::gui::icons
