#pragma once
// The attachment strip at the right of the message view: one row per attachment, an icon for
// its file type and its name as caption. Large icons while every row fits the strip's height,
// small ones otherwise; up and down buttons scroll the rows by one when they need more height
// than the strip has. A click on an icon or a caption reports the entry's index; the caption
// under the mouse turns blue. A right click asks for the entry's menu, and moving the mouse with
// the button held over an entry starts dragging it out.
#include <QIcon>
#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

class QToolButton;

namespace corvana::gui {

struct TStripEntry {
  QString Caption;   // shown text
  QString FileName;  // picks the icon by type
};

// The desktop's icon for a file name's type (by its extension), the style's file icon when the
// icon theme has none.
QIcon AttachmentIcon(const QString& fileName);

class TAttachmentStrip : public QWidget {
  Q_OBJECT

public:
  explicit TAttachmentStrip(QWidget* parent = nullptr);

  // Replaces the entries (none hides the strip) and lays them out for the current height.
  void SetEntries(const QList<TStripEntry>& entries);
  int EntryCount() const { return int(FEntries.size()); }
  QString Caption(int i) const {
    return i >= 0 && i < FEntries.size() ? FEntries[i].Caption : QString();
  }
  bool LargeIcons() const { return FLarge; }
  // The width the strip asks for: the widest caption's right edge + 10, at most 300.
  int PreferredWidth() const;
  // Where entry i's icon and caption are drawn, in the strip's coordinates (with the scroll).
  QRect IconRect(int i) const;
  QRect CaptionRect(int i) const;
  // The entry whose caption is under the mouse, -1 for none.
  int HotIndex() const { return FHot; }

  bool UpVisible() const;
  bool DownVisible() const;
  // Move the rows by one; nothing happens with fewer than two entries, "up" while the first row
  // is at the top, "down" once the last entry is fully visible.
  void ScrollUp();
  void ScrollDown();

  QSize sizeHint() const override;

  // The entry under a point of the strip (its icon or caption), -1 for none.
  int EntryAtPoint(const QPoint& pos) const { return EntryAt(pos, false); }

signals:
  void EntryClicked(int index);
  // A right click: index is the entry under the mouse (-1 for none), at the global position.
  void MenuRequested(int index, const QPoint& globalPos);
  // The mouse moved past the drag distance with the left button held on an entry.
  void DragRequested(int index);

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

private:
  int RowHeight() const { return FLarge ? 37 : 21; }
  int IconSize() const { return FLarge ? 32 : 16; }
  // The area the rows are drawn in: the strip less the buttons while they are shown.
  QRect ViewRect() const;
  // Entry under a point: over its icon or caption (Caption only: over its caption).
  int EntryAt(const QPoint& pos, bool captionOnly) const;
  void Relayout();
  void SetHot(int index);
  // Hot caption and cursor for the mouse at pos.
  void Track(const QPoint& pos);

  QList<TStripEntry> FEntries;
  QList<QIcon> FIcons;
  QToolButton* FUp;
  QToolButton* FDown;
  bool FLarge = true;
  bool FButtons = false;
  bool FHiddenEmpty = false;
  int FScroll = 0;  // pixels the rows are moved up
  int FHot = -1;
  int FPressed = -1;
  QPoint FPressPos;
};

}  // namespace corvana::gui
