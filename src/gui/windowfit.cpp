#include "gui/windowfit.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace corvana::gui {

QRect FitFrameToArea(const QRect& frame, const QRect& available, const QSize& minimum) {
  if (!available.isValid()) return frame;
  const QSize least = minimum.boundedTo(available.size()).expandedTo(QSize(1, 1));
  const QSize size =
      frame.size().expandedTo(least).boundedTo(available.size()).expandedTo(QSize(1, 1));
  const int left = std::clamp(frame.left(), available.left(), available.right() - size.width() + 1);
  const int top = std::clamp(frame.top(), available.top(), available.bottom() - size.height() + 1);
  return QRect(QPoint(left, top), size);
}

QScreen* ScreenForFrame(const QRect& frame) {
  if (QScreen* s = QGuiApplication::screenAt(frame.center())) return s;
  QScreen* best = nullptr;
  long long most = 0;
  for (QScreen* s : QGuiApplication::screens()) {
    const QRect common = s->geometry().intersected(frame);
    const long long area = common.isValid() ? 1LL * common.width() * common.height() : 0;
    if (area > most) {
      most = area;
      best = s;
    }
  }
  return best ? best : QGuiApplication::primaryScreen();
}

QSize DesktopExtent() {
  QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return {};
  const QRect all = primary->virtualGeometry();
  return QSize(std::max(all.right() + 1, 1), std::max(all.bottom() + 1, 1));
}

}  // namespace corvana::gui
