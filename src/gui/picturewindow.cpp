/*
 * Loads a picture file and shows it in a modal dialog fitted to the picture and the screens.
 * ReadPicture serves both the CanShow test and the constructor, with a null image as the sign of
 * failure. ClientSizeFor turns the loaded size into the window size, and the scroll area takes
 * over when the picture is larger.
 */
#include "gui/picturewindow.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace corvana::gui {

namespace {

QImage ReadPicture(const QString& file) {
  QImageReader reader(file);
  // Applies the orientation stored in the file, so the size used later is that of the turned
  // picture.
  reader.setAutoTransform(true);
  if (!reader.canRead()) return {};
  return reader.read();
}

}  // namespace

// Decodes the whole picture, so it costs as much as loading it.
bool TfmPicture::CanShow(const QString& file) { return !ReadPicture(file).isNull(); }

QSize TfmPicture::ClientSizeFor(const QSize& picture) {
  int w = picture.width();
  int h = picture.height();
  if (QScreen* primary = QGuiApplication::primaryScreen()) {
    const QRect desktop = primary->availableVirtualGeometry();
    w = std::min(w, desktop.width() - 100);
    h = std::min(h, desktop.height() - 100);
  }
  // With one 1920 by 1080 screen, a picture of 3000 by 500 gets 1820 by 500; the scroll area
  // covers the rest.
  for (QScreen* screen : QGuiApplication::screens()) {
    w = std::min(w, screen->geometry().width() - 100);
    h = std::min(h, screen->geometry().height() - 100);
  }
  // A picture that failed to load has size 0 by 0 and still gets a 1 by 1 window.
  return QSize(std::max(w, 1), std::max(h, 1));
}

TfmPicture::TfmPicture(const QString& file, QWidget* parent)
    : QDialog(parent), FPicture(ReadPicture(file)) {
  setModal(true);
  setWindowTitle(QFileInfo(file).fileName());
  QPalette gray = palette();
  gray.setColor(QPalette::Window, Qt::gray);
  setPalette(gray);
  setAutoFillBackground(true);

  FImage = new QLabel;
  FImage->setAlignment(Qt::AlignCenter);
  FImage->setPixmap(QPixmap::fromImage(FPicture));
  FImage->setAutoFillBackground(false);

  FScroll = new QScrollArea(this);
  FScroll->setFrameShape(QFrame::NoFrame);
  FScroll->setWidgetResizable(true);
  FScroll->setAlignment(Qt::AlignCenter);
  FScroll->setPalette(gray);
  FScroll->viewport()->setPalette(gray);
  FScroll->viewport()->setAutoFillBackground(true);
  FScroll->setWidget(FImage);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The window keeps the size of a small picture instead of the scroll area's own minimum.
  layout->setSizeConstraint(QLayout::SetNoConstraint);
  layout->addWidget(FScroll);

  resize(ClientSizeFor(FPicture.size()));
  QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
  if (screen) {
    QRect r(QPoint(0, 0), size());
    r.moveCenter(screen->availableGeometry().center());
    move(r.topLeft());
  }
}

void TfmPicture::ShowPicture(const QString& file, QWidget* parent) {
  TfmPicture window(file, parent);
  window.exec();
}

}  // namespace corvana::gui
