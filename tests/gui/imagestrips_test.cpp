// The image strips of the views and the program's icon: counts, every picture the views draw,
// sharpness at a device pixel ratio of 2, and the program's own drawings without an icon theme;
// the About window that shows the icon, also as the splash. Renders the strips and the window
// into build/screenshots for a look.
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSignalSpy>

#include <QLabel>
#include <QPushButton>

#include "gui/aboutwindow.h"
#include "gui/imagestrips.h"
#include "guitest.h"

using namespace corvana::gui;

namespace {

// The indices the tree and the grid draw.
const QList<int> kFolderUsed = {6,  7,  8,  9,  10, 11, 15, 16, 19, 20,
                                21, 22, 24, 25, 26, 27, 28, 29, 33};
const QList<int> kMessageUsed = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                 17, 24, 25, 26, 27, 28, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};
const QList<int> kNavUsed = {4, 5};

struct TStripCase {
  const char* Name;
  const TImageStrip* Strip;
  int Count;
  QList<int> Used;
};

QList<TStripCase> Strips() {
  return {{"FOLDERICONS", &FolderIcons(), 34, kFolderUsed},
          {"MESSAGEICONS", &MessageIcons(), 42, kMessageUsed},
          {"NAVIMAGES", &NavImages(), 14, kNavUsed}};
}

int OpaquePixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 0;
  return n;
}

// The fraction of pixels of A and B (same size) that differ by more than a small tolerance.
double Difference(const QImage& a, const QImage& b) {
  int differ = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      int d = qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q)) +
              qAbs(qAlpha(p) - qAlpha(q));
      differ += d > 24;
    }
  return double(differ) / (a.width() * a.height());
}

QString ScreenshotDir() {
  QString dir = QStringLiteral(CORVANA_BINARY_DIR "/screenshots");
  QDir().mkpath(dir);
  return dir;
}

}  // namespace

class TImageStripsTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() {
    // The offscreen platform looks for themes only in the resources; add the system's folder.
    QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << "/usr/share/icons");
  }
  void init() { QIcon::setThemeName(QString()); }

  void CountsAndUsedImages() {
    for (const auto& c : Strips()) {
      QCOMPARE(c.Strip->Count(), c.Count);
      QVERIFY(c.Strip->Icon(-1).isNull());
      QVERIFY(c.Strip->Icon(c.Count).isNull());
      for (int index : c.Used) {
        QIcon icon = c.Strip->Icon(index);
        QVERIFY2(!icon.isNull(), qPrintable(QString("%1 %2").arg(c.Name).arg(index)));
        QImage image = icon.pixmap(QSize(16, 16), 1.0).toImage();
        QCOMPARE(image.size(), QSize(16, 16));
        QVERIFY2(OpaquePixels(image) >= 8,
                 qPrintable(QString("%1 %2 is empty").arg(c.Name).arg(index)));
      }
    }
    QVERIFY(!ProgramIcon().isNull());
  }

  // Pictures that stand for different things must not come out alike.
  void DistinctPictures() {
    QList<QPair<int, int>> pairs = {{9, 10},  {9, 12},  {12, 13}, {13, 14}, {12, 15},
                                    {15, 16}, {16, 17}, {24, 25}, {26, 27}, {27, 28},
                                    {30, 9},  {31, 10}, {32, 10}, {33, 34}, {35, 36},
                                    {37, 38}, {2, 3},   {0, 1},   {4, 7}};
    for (auto [a, b] : pairs) {
      QImage ia = MessageIcons().Icon(a).pixmap(QSize(16, 16), 1.0).toImage();
      QImage ib = MessageIcons().Icon(b).pixmap(QSize(16, 16), 1.0).toImage();
      QVERIFY2(Difference(ia, ib) > 0.02,
               qPrintable(QString("MESSAGEICONS %1 vs %2").arg(a).arg(b)));
    }
    for (int i = 6; i <= 11; ++i) {
      QImage plain = FolderIcons().Icon(i).pixmap(QSize(16, 16), 1.0).toImage();
      QImage sync = FolderIcons().Icon(i + 18).pixmap(QSize(16, 16), 1.0).toImage();
      QVERIFY2(Difference(plain, sync) > 0.05, qPrintable(QString("FOLDERICONS %1").arg(i)));
      // The overlay leaves the picture's upper left part alone.
      QCOMPARE(plain.copy(0, 0, 7, 7), sync.copy(0, 0, 7, 7));
    }
    QImage news = NavImages().Icon(4).pixmap(QSize(16, 16), 1.0).toImage();
    QVERIFY(Difference(news, NavImages().Icon(5).pixmap(QSize(16, 16), 1.0).toImage()) > 0.01);
  }

  // At a device pixel ratio of 2 the pictures are drawn at 32 x 32 device pixels, not scaled
  // up from 16 x 16, and their corners stay transparent.
  void SharpAtDevicePixelRatio2() {
    for (const auto& c : Strips()) {
      for (int index : c.Used) {
        QIcon icon = c.Strip->Icon(index);
        QPixmap pm = icon.pixmap(QSize(16, 16), 2.0);
        QCOMPARE(pm.size(), QSize(32, 32));
        QCOMPARE(pm.devicePixelRatio(), 2.0);
        QImage big = pm.toImage().convertToFormat(QImage::Format_ARGB32);
        QImage small = icon.pixmap(QSize(16, 16), 1.0).toImage();
        QImage scaled = small.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                            .convertToFormat(QImage::Format_ARGB32);
        QVERIFY2(Difference(big, scaled) > 0.01,
                 qPrintable(QString("%1 %2 is an enlarged 16 px picture").arg(c.Name).arg(index)));
        QCOMPARE(qAlpha(big.pixel(0, 0)), 0);
      }
    }
    // Painting through a painter on a 2x device takes the 32 px picture too.
    QPixmap target(32, 32);
    target.setDevicePixelRatio(2.0);
    target.fill(Qt::transparent);
    {
      QPainter p(&target);
      MessageIcons().Paint(p, 0, 0, 34);
    }
    QImage painted = target.toImage().convertToFormat(QImage::Format_ARGB32);
    QImage direct = MessageIcons()
                        .Icon(34)
                        .pixmap(QSize(16, 16), 2.0)
                        .toImage()
                        .convertToFormat(QImage::Format_ARGB32);
    QVERIFY(Difference(painted, direct) < 0.01);
  }

  // Without a theme, with a theme that does not exist and with the installed one (when the
  // system has one) every used picture is there.
  void ThemesAndNoTheme() {
    QImage noTheme = FolderIcons().Icon(6).pixmap(QSize(16, 16), 1.0).toImage();
    for (QString theme : {QStringLiteral("no-such-theme-corvana"), QStringLiteral("Adwaita")}) {
      QIcon::setThemeName(theme);
      for (const auto& c : Strips())
        for (int index : c.Used) {
          QImage image = c.Strip->Icon(index).pixmap(QSize(16, 16), 1.0).toImage();
          QVERIFY2(OpaquePixels(image) >= 8,
                   qPrintable(QString("%1 %2 with theme %3").arg(c.Name).arg(index).arg(theme)));
        }
      if (theme.startsWith("no-such"))
        QCOMPARE(FolderIcons().Icon(6).pixmap(QSize(16, 16), 1.0).toImage(), noTheme);
    }
    QIcon::setThemeName(QString());
  }

  void DisabledIsGrey() {
    QImage disabled = MessageIcons().Icon(34).pixmap(QSize(16, 16), QIcon::Disabled).toImage();
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        QRgb p = disabled.pixel(x, y);
        QVERIFY(qAbs(qRed(p) - qBlue(p)) <= 2);
      }
  }

  // Renders the strips: each row at 16 px on white and on a dark background, then at 32 px.
  void RenderStrips() {
    QList<QString> themes = {QString()};
    if (QDir("/usr/share/icons/Adwaita").exists()) themes << "Adwaita";
    const int cell = 20;
    QImage sheet(42 * cell + 120, (3 * 2 + 2) * cell * themes.size() + 3 * 40 + 20,
                 QImage::Format_ARGB32);
    sheet.fill(QColor(0xf6, 0xf5, 0xf4));
    QPainter p(&sheet);
    p.setFont(QFont("Sans", 7));
    int y = 4;
    for (const QString& theme : themes) {
      QIcon::setThemeName(theme);
      p.setPen(Qt::black);
      p.drawText(4, y + 10, theme.isEmpty() ? "own drawings" : "theme " + theme);
      y += 14;
      for (const auto& c : Strips()) {
        p.fillRect(QRect(0, y, sheet.width(), cell), Qt::white);
        p.fillRect(QRect(0, y + cell, sheet.width(), cell), QColor(0x30, 0x36, 0x3d));
        p.setPen(Qt::black);
        p.drawText(4, y + 13, c.Name);
        for (int i = 0; i < c.Count; ++i) {
          c.Strip->Paint(p, 110 + i * cell, y + 2, i);
          c.Strip->Paint(p, 110 + i * cell, y + cell + 2, i);
        }
        y += 2 * cell;
      }
      y += 6;
    }
    QIcon::setThemeName(QString());
    for (const auto& c : Strips()) {
      for (int i = 0; i < c.Count; ++i) {
        QIcon icon = c.Strip->Icon(i);
        if (!icon.isNull()) icon.paint(&p, QRect(110 + (i % 42) * cell, y, 16, 16));
      }
      y += 20;
    }
    ProgramIcon().paint(&p, QRect(4, y, 48, 48));
    ProgramIcon().paint(&p, QRect(60, y + 16, 32, 32));
    ProgramIcon().paint(&p, QRect(100, y + 32, 16, 16));
    p.end();
    QString file = ScreenshotDir() + "/strips.png";
    QVERIFY(sheet.save(file));
    // A 4x enlargement of the 16 px pictures for a close look.
    sheet.copy(0, 0, 42 * cell + 120, 4 + 14 + 6 * cell)
        .scaled((42 * cell + 120) * 2, (18 + 6 * cell) * 2, Qt::IgnoreAspectRatio,
                Qt::FastTransformation)
        .save(ScreenshotDir() + "/strips-zoom.png");
  }

  void AboutWindow() {
    TfmAbout about("1.2.3");
    QStringList texts;
    for (QLabel* label : about.findChildren<QLabel*>()) texts << label->text();
    QVERIFY(texts.contains("Corvana"));
    QVERIFY(texts.contains("Version 1.2.3"));
    QVERIFY(texts.contains("Reads and archives Outlook Express mail stores"));
    QVERIFY(!texts.join(' ').contains("http"));
    auto* ok = about.findChild<QPushButton*>("btOK");
    QVERIFY(ok);
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QVERIFY(ok->isVisible());
    QVERIFY(about.grab().save(ScreenshotDir() + "/about.png"));
    QSignalSpy accepted(&about, &QDialog::accepted);
    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(accepted.count(), 1);
    QVERIFY(!about.isVisible());

    TfmAbout splash("1.2.3");
    splash.SetSplash(true);
    QVERIFY(splash.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(splash.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!splash.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    splash.show();
    QVERIFY(QTest::qWaitForWindowExposed(&splash));
    QVERIFY(!splash.findChild<QPushButton*>("btOK")->isVisible());
    QCOMPARE(splash.size(), QSize(420, 260));
    QVERIFY(splash.grab().save(ScreenshotDir() + "/about-splash.png"));
  }
};

CORVANA_GUI_TEST_MAIN(TImageStripsTest)
#include "imagestrips_test.moc"
