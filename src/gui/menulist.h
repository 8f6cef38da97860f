#pragma once
// TMenuList: a collapsible panel showing a tree of options as clickable text lines with check
// marks. The items and their check rules live in TMenuListItems; the panel draws them (check
// images, help icons, hover underline, red changed items, grey disabled ones, the gradient body
// and the title bar), turns clicks into the items' own handling and expands or collapses itself
// with a short animation. Another control can be tied to its bottom edge (ControlToMove).
#include <QColor>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <vector>

#include "content/menulistitems.h"

class QLabel;
class QTimer;
class QVariantAnimation;

namespace corvana::gui {

class TMenuList : public QWidget {
  Q_OBJECT

public:
  static constexpr int kTitleHeight = 22;
  static constexpr int kItemsLeft = 10;
  static constexpr int kItemsTop = kTitleHeight + 20 / 2;
  static constexpr int kIndent = 25;
  static constexpr int kMinWidth = 10;

  explicit TMenuList(QWidget* parent = nullptr);
  ~TMenuList() override;

  TMenuListItems& Items() { return *FItems; }
  const TMenuListItems& Items() const { return *FItems; }
  // Shows a collection owned elsewhere (nullptr: the panel's own again); the owner keeps it
  // alive while shown.
  void SetItems(TMenuListItems* items);

  QString Title() const { return FTitle; }
  void SetTitle(const QString& title);
  // On creation the palette's highlight (the active caption) and button colours.
  QColor TitleColor() const { return FTitleColor; }
  void SetTitleColor(const QColor& color);
  QColor Color() const { return FColor; }
  void SetColor(const QColor& color);

  // A click on the title bar toggles DroppedDown while on; turning it off while collapsed
  // expands the panel.
  bool CanCollapse() const { return FCanCollapse; }
  void SetCanCollapse(bool value);
  // True when the height is the full height.
  bool DroppedDown() const;
  void SetDroppedDown(bool value);
  // The full height: the height at every change not made by collapsing or expanding.
  int DroppedDownHeight() const;
  // Whether an expanding or collapsing is under way.
  bool Animating() const;

  // Moved down or up and widened or narrowed by as much as this panel's bottom edge and width
  // change.
  QWidget* ControlToMove() const { return FControlToMove; }
  void SetControlToMove(QWidget* control);

  // The item under a point of the panel (none: nullptr), and whether the point is on its help
  // icon.
  TMenuListItem* ItemAt(const QPoint& pos, bool* onHelp = nullptr) const;
  // The rectangle of an item (check image and text, with the help icon of an item with a hint).
  QRect ItemRect(const TMenuListItem& item) const;
  // The colour the item's text is drawn in (for a disabled item its grey).
  QColor TextColor(const TMenuListItem& item) const;
  const TMenuListItem* HoveredItem() const { return FHover; }
  // The hint window while one is shown.
  QWidget* HintWindow() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

signals:
  void ItemClicked(corvana::TMenuListItem* item, Qt::MouseButton button);
  void OnDropDown();
  void OnCollapse();

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  struct TLine {
    TMenuListItem* Item;
    QRect Rect;    // image, text and help icon
    int TextLeft;  // where the text starts
    int TextWidth;
  };
  // Every item in drawing order with where it is drawn.
  std::vector<TLine> Layout() const;
  void AddLines(const TMenuListItems& items, int depth, int& top, std::vector<TLine>& lines) const;
  int LineHeight() const;
  int ImageSize() const;
  QFont ItemFont(const TMenuListItem& item) const;
  QString ItemText(const TMenuListItem& item) const;
  QRect ButtonRect() const;

  void PaintBody(QPainter& p);
  void PaintTitle(QPainter& p);
  void PaintItem(QPainter& p, const TLine& line);

  void SetHover(TMenuListItem* item, bool onHelp);
  void SetTitleHover(bool on);
  void ShowHint(const TMenuListItem& item, const QRect& rect);
  void HideHint();
  void SetHeightStep(int h);
  void FinishHeightChange(bool expanded);
  void FollowGeometry();
  void HookItems();

  TMenuListItems FOwnItems;
  TMenuListItems* FItems = &FOwnItems;
  QString FTitle;
  QColor FTitleColor;
  QColor FColor;
  bool FCanCollapse = true;
  int FDroppedDownHeight = 0;
  QPointer<QWidget> FControlToMove;
  QRect FLastGeometry;

  TMenuListItem* FHover = nullptr;
  bool FHoverHelp = false;
  bool FTitleHover = false;
  bool FPainting = false;
  bool FChangingHeight = false;
  bool FCollapsed = false;

  QVariantAnimation* FAnimation = nullptr;
  std::vector<QPointer<QWidget>> FHiddenChildren;
  QLabel* FHint = nullptr;
  const TMenuListItem* FHintItem = nullptr;
  QTimer* FHintTimer = nullptr;
};

}  // namespace corvana::gui
