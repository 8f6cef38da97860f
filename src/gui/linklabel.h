#pragma once
// A label that acts as a link: red and underlined while the mouse is over it, back to its own
// colour when the mouse leaves, and "clicked" on a left click (the profile-set label above the
// folder tree opens the profile-set menu).
#include <QLabel>
#include <QMouseEvent>

namespace corvana::gui {

class TLinkLabel : public QLabel {
  Q_OBJECT

public:
  explicit TLinkLabel(QWidget* parent = nullptr) : QLabel(parent) {
    setCursor(Qt::PointingHandCursor);
    setTextFormat(Qt::PlainText);
  }
  bool Hot() const { return FHot; }

signals:
  void clicked();

protected:
  void enterEvent(QEnterEvent* event) override {
    SetHot(true);
    QLabel::enterEvent(event);
  }
  void leaveEvent(QEvent* event) override {
    SetHot(false);
    QLabel::leaveEvent(event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
      emit clicked();
    QLabel::mouseReleaseEvent(event);
  }

private:
  void SetHot(bool hot) {
    FHot = hot;
    QFont f = font();
    f.setUnderline(hot);
    setFont(f);
    QPalette pal = palette();
    if (hot) pal.setColor(QPalette::WindowText, Qt::red);
    else pal = QPalette();
    setPalette(pal);
  }
  bool FHot = false;
};

}  // namespace corvana::gui
