#pragma once
// The picture window of the viewer: a modal window on a gray background showing one picture at
// its own size, centred, in a borderless scroll area. The window is as large as the picture,
// at most the desktop's and every screen's size less 100 pixels.
#include <QDialog>
#include <QImage>
#include <QString>

class QScrollArea;
class QLabel;

namespace corvana::gui {

class TfmPicture : public QDialog {
  Q_OBJECT

public:
  // Prepares the window for the picture in file (empty when it does not load).
  explicit TfmPicture(const QString& file, QWidget* parent = nullptr);

  // True when an installed image reader loads file as a picture.
  static bool CanShow(const QString& file);
  // Shows the picture of file in the modal window.
  static void ShowPicture(const QString& file, QWidget* parent);

  // The window's client size for a picture: the smallest of the picture's size, the desktop's
  // available size - 100 and each screen's size - 100, per dimension.
  static QSize ClientSizeFor(const QSize& picture);

  const QImage& Picture() const { return FPicture; }
  QScrollArea* ScrollArea() const { return FScroll; }

private:
  QImage FPicture;
  QScrollArea* FScroll;
  QLabel* FImage;
};

}  // namespace corvana::gui
