#pragma once
// The three image strips of the views: the folder images of the tree ("FOLDERICONS", 34
// images), the message images of the grid rows and headers ("MESSAGEICONS", 42) and the
// thread expanders ("NAVIMAGES", 14), by the indices the views rely on. The pictures follow
// the desktop's icon theme where a freedesktop name fits and are this program's own drawings
// otherwise (and always when no theme is installed); overlays are composed over them. Every
// image is 16 x 16 logical pixels and stays sharp at any device pixel ratio.
#include <QIcon>
#include <QPainter>
#include <QRect>

namespace corvana::gui {

class TImageStrip {
public:
  virtual ~TImageStrip() = default;
  virtual int Count() const = 0;
  // The image at index (a null icon for an index out of range or an unused image).
  virtual QIcon Icon(int index) const = 0;
  // Draws image index with its top-left corner at (x, y), 16 x 16.
  void Paint(QPainter& painter, int x, int y, int index) const {
    QIcon icon = Icon(index);
    if (!icon.isNull()) icon.paint(&painter, QRect(x, y, 16, 16));
  }
};

// The strips, made on first use (the application object must exist) and shared by all views.
const TImageStrip& FolderIcons();
const TImageStrip& MessageIcons();
const TImageStrip& NavImages();
// The program's own icon (window, tray, desktop entry).
QIcon ProgramIcon();

}  // namespace corvana::gui
