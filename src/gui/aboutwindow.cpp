/*
 * Builds one fixed-size dialog that serves both as the About box and as the start-up splash. The
 * constructor lays out the widgets, and SetSplash then picks the form by changing the window
 * flags, the modality and the OK button. It also keeps the choice in a flag that paintEvent reads
 * to decide whether to draw an edge.
 */
#include "gui/aboutwindow.h"

#include <QDialogButtonBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/imagestrips.h"

namespace corvana::gui {

TfmAbout::TfmAbout(const QString& version, QWidget* parent) : QDialog(parent), FVersion(version) {
  setObjectName("fmAbout");
  setWindowTitle(tr("About Corvana"));
  setWindowIcon(ProgramIcon());
  setFixedSize(420, 260);

  FIcon = new QLabel(this);
  FIcon->setObjectName("imIcon");
  // The ratio keeps the icon sharp on scaled screens: at 2.0 the pixmap asked for is 128 pixels
  // wide but still takes 64 units, leaving 4 on each side of the 72-unit label.
  FIcon->setPixmap(ProgramIcon().pixmap(QSize(64, 64), devicePixelRatioF()));
  FIcon->setFixedSize(72, 72);
  FIcon->setAlignment(Qt::AlignCenter);

  auto* name = new QLabel(QStringLiteral("Corvana"), this);
  name->setObjectName("lbName");
  QFont big = name->font();
  big.setPointSizeF(big.pointSizeF() * 1.8);
  big.setBold(true);
  name->setFont(big);

  auto* versionLabel = new QLabel(tr("Version %1").arg(version), this);
  versionLabel->setObjectName("lbVersion");
  versionLabel->setForegroundRole(QPalette::PlaceholderText);

  auto* what = new QLabel(tr("Reads and archives Outlook Express mail stores"), this);
  what->setObjectName("lbWhat");
  what->setWordWrap(true);

  auto* credit = new QLabel(
      tr("\u00a9 The Corvana developers. Free to use and share under the licence that comes with "
         "the program. The mail stores are only read, never changed."),
      this);
  credit->setObjectName("lbCredit");
  credit->setWordWrap(true);
  QFont small = credit->font();
  small.setPointSizeF(small.pointSizeF() * 0.9);
  credit->setFont(small);
  credit->setForegroundRole(QPalette::PlaceholderText);

  auto* text = new QVBoxLayout;
  text->setSpacing(4);
  text->addWidget(name);
  text->addWidget(versionLabel);
  text->addSpacing(10);
  text->addWidget(what);
  // The stretch takes the spare height, so the credit line stays at the bottom.
  text->addStretch(1);
  text->addWidget(credit);

  auto* top = new QHBoxLayout;
  top->setSpacing(18);
  top->addWidget(FIcon, 0, Qt::AlignTop);
  top->addLayout(text, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  FOk = buttons->button(QDialogButtonBox::Ok);
  FOk->setObjectName("btOK");
  FOk->setText(tr("OK"));
  FOk->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(22, 22, 22, 16);
  layout->addLayout(top, 1);
  layout->addWidget(buttons);
}

void TfmAbout::SetSplash(bool splash) {
  FSplash = splash;
  FOk->setVisible(!splash);
  Qt::WindowFlags flags =
      splash ? Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
             : Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
  // Qt hides a visible window when its flags change, so a later call would need another show().
  setWindowFlags(flags);
  // The splash must not be modal: the main window appears while it is still up.
  setModal(!splash);
}

void TfmAbout::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  if (!FSplash) return;
  // Without a frame the splash draws its own edge.
  QPainter p(this);
  p.setPen(palette().color(QPalette::Mid));
  // A one-pixel pen draws the right and bottom lines at x + width and y + height, so the full 420
  // by 260 rectangle would lose them; 419 by 259 keeps them inside.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace corvana::gui
