#pragma once
// The About window, also the splash window while the program starts: the program's icon, name
// and version, what it does, a credit line and an OK button. As a splash it has no frame, no
// close button and no OK button, and stays on top of the main window.
#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace corvana::gui {

class TfmAbout : public QDialog {
  Q_OBJECT

public:
  explicit TfmAbout(const QString& version, QWidget* parent = nullptr);

  // On: the splash form (frameless, on top, no OK button); off: the ordinary About window.
  // Set before the window is shown.
  void SetSplash(bool splash);
  bool IsSplash() const { return FSplash; }
  QString Version() const { return FVersion; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QString FVersion;
  bool FSplash = false;
  QLabel* FIcon = nullptr;
  QPushButton* FOk = nullptr;
};

}  // namespace corvana::gui
