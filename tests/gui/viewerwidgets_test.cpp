// The viewer's own widgets: the attachment strip (icon size by height, row and caption
// positions, width, scrolling, clicks, the hot caption), the picture window (what it reads,
// its size) and the desktop opener's failure messages, checked with stand-in desktop tools.
#include <QFile>
#include <QImage>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "gui/attachmentstrip.h"
#include "gui/picturewindow.h"
#include "gui/shellopen.h"
#include "guitest.h"

using namespace corvana::gui;

namespace {

// Builds n entries with both fields set to the same numbered name, so Entries(2) yields
// "file0.txt" and "file1.txt". A count of zero gives an empty list.
QList<TStripEntry> Entries(int n, const QString& base = "file") {
  QList<TStripEntry> list;
  for (int i = 0; i < n; ++i) {
    const QString name = QString("%1%2.txt").arg(base).arg(i);
    list.append({name, name});
  }
  return list;
}

// Blue has to exceed both red and green by more than 80, so black, white and grey pixels, whose
// channels are equal, never count. (0, 0, 255) passes, while (40, 40, 120) just fails because 120
// is not above 40 + 80.
bool Bluish(QRgb p) { return qBlue(p) > qRed(p) + 80 && qBlue(p) > qGreen(p) + 80; }

// A failing QVERIFY returns from this helper only. The test is marked as failed, but the calling
// slot carries on with its next line.
void WriteText(const QString& path, const QByteArray& text) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(text);
}

// A folder of stand-in desktop tools that log their arguments: xdg-mime answers from the file
// "handlers" (lines "type desktop-file"), xdg-open and gtk-launch exit with the code in "rc".
class TFakeDesktop {
public:
  TFakeDesktop() {
    const QString d = FDir.path();
    // The script accepts only "query default TYPE" and exits 1 on anything else. It prints the
    // second word of each line in "handlers" whose first word equals TYPE. A type without a
    // handler still exits 0, so the caller sees that case as empty output and not as an error
    // code.
    Script("xdg-mime",
           "[ \"$1\" = query ] && [ \"$2\" = default ] || exit 1\n"
           "while read -r t h; do [ \"$t\" = \"$3\" ] && echo \"$h\"; done < " +
               d +
               "/handlers\n"
               "exit 0\n");
    // Both tools append their own name and arguments to "log" before they read the exit code, so a
    // launch that fails leaves a log line too.
    for (const char* tool : {"xdg-open", "gtk-launch"})
      Script(tool,
             QString("echo \"%1 $*\" >> %2/log\nread -r rc < %2/rc\nexit $rc\n").arg(tool, d));
    // Creates "handlers" and "rc" at once, so the scripts have files to read even before a test
    // calls Set().
    Set("", 0);
    FOldPath = qgetenv("PATH");
    // PATH is replaced, not extended, so the desktop tools installed on the machine can't be found
    // by name and started by accident. It also means the scripts have to manage with what the
    // shell itself provides, such as read and echo.
    qputenv("PATH", d.toLocal8Bit());
  }
  // Runs on an early return from a failed QCOMPARE as well, so a changed PATH never leaks into the
  // next test.
  ~TFakeDesktop() { qputenv("PATH", FOldPath); }

  void Set(const QString& handlers, int rc) {
    // The closing newline matters: read reports failure on a last line that lacks one, and the
    // loop in xdg-mime would then skip the only handler.
    WriteFile("handlers", handlers.toUtf8() + "\n");
    WriteFile("rc", QByteArray::number(rc) + "\n");
    // Drops the lines of earlier launches, so Log() covers only what ran since the latest Set().
    QFile::remove(FDir.filePath("log"));
  }
  // A log that doesn't exist means no tool was started, and it reads as an empty string, which the
  // tests compare against directly.
  QString Log() const {
    QFile f(FDir.filePath("log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  QString Path(const QString& name) const { return FDir.filePath(name); }

private:
  void WriteFile(const QString& name, const QByteArray& text) {
    // The file is closed when the function returns. Script() relies on that, since Linux refuses
    // to execute a file that is still open for writing.
    QFile f(FDir.filePath(name));
    if (f.open(QIODevice::WriteOnly)) f.write(text);
  }
  void Script(const QString& name, const QString& body) {
    WriteFile(name, ("#!/bin/sh\n" + body).toUtf8());
    // A newly created file has no execute permission, and without it the script couldn't be
    // started as a command.
    QFile::setPermissions(FDir.filePath(name),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  QTemporaryDir FDir;
  QByteArray FOldPath;
};

}  // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus "_data". Every test builds its own widgets and folders, so none depends on another having
// run first.
class TViewerWidgetsTest : public QObject {
  Q_OBJECT

private slots:
  void StripLayout_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("large");
    QTest::addColumn<bool>("buttons");
    // The rows sit around the limits of a strip 200 pixels high: 5 * 37 = 185 fits with large
    // icons, 6 * 37 = 222 doesn't but 6 * 21 = 126 does, and 12 * 21 = 252 needs the buttons even
    // with small icons.
    QTest::newRow("five fit large") << 5 << 200 << true << false;
    QTest::newRow("six go small") << 6 << 200 << false << false;
    QTest::newRow("twelve need buttons") << 12 << 200 << false << true;
    QTest::newRow("one in a low strip") << 1 << 25 << false << true;
  }
  void StripLayout() {
    QFETCH(int, count);
    QFETCH(int, height);
    QFETCH(bool, large);
    QFETCH(bool, buttons);
    TAttachmentStrip strip;
    strip.resize(150, height);
    strip.show();
    strip.SetEntries(Entries(count));
    QCOMPARE(strip.EntryCount(), count);
    QCOMPARE(strip.LargeIcons(), large);
    QCOMPARE(strip.UpVisible(), buttons);
    QCOMPARE(strip.DownVisible(), buttons);
    const int row = large ? 37 : 21;
    const int size = large ? 32 : 16;
    // Rows are measured from the first icon, so the test fixes the spacing between rows but not
    // the top margin.
    const QRect first = strip.IconRect(0);
    for (int i = 0; i < count; ++i) {
      const QRect icon = strip.IconRect(i);
      const QRect caption = strip.CaptionRect(i);
      QCOMPARE(icon.left(), 10);
      QCOMPARE(icon.size(), QSize(size, size));
      QCOMPARE(icon.top() - first.top(), i * row);
      QCOMPARE(caption.left(), large ? 48 : 30);
      // One pixel of difference is allowed, because the centre of a rectangle is rounded to whole
      // pixels and icon and caption may differ in height.
      QVERIFY2(qAbs(caption.center().y() - icon.center().y()) <= 1, qPrintable(QString::number(i)));
    }
    // The same entries in a taller strip switch back to large icons without buttons.
    strip.resize(150, count * 37 + 11);
    // Twelve entries now have 12 * 37 + 11 = 455 pixels, so the choice of icon size must be made
    // again on a resize and not only in SetEntries().
    QVERIFY(strip.LargeIcons());
    QVERIFY(!strip.UpVisible());
    QCOMPARE(strip.CaptionRect(count - 1).left(), 48);
  }

  void StripWidthAndVisibility() {
    TAttachmentStrip strip;
    strip.resize(100, 300);
    strip.SetEntries(
        {{"a.txt", "a.txt"}, {"a rather longer name.pdf", "a rather longer name.pdf"}});
    const int widest = strip.fontMetrics().horizontalAdvance("a rather longer name.pdf");
    // The width is made up of the caption's left edge beside a large icon (48), the widest caption
    // and 10 pixels to its right. The strip's current width of 100 plays no part.
    QCOMPARE(strip.PreferredWidth(), 48 + widest + 10);
    QCOMPARE(strip.sizeHint().width(), strip.PreferredWidth());

    strip.SetEntries({{QString(200, 'W') + ".doc", "x.doc"}});
    // The long first field drives the width, not the short "x.doc", and the result is capped at
    // 300.
    QCOMPARE(strip.PreferredWidth(), 300);

    // A top-level widget counts as hidden until it is first shown, so without this call the
    // isHidden() check below would pass whatever SetEntries() did.
    strip.show();
    strip.SetEntries({});
    QVERIFY(strip.isHidden());
    QVERIFY(!strip.UpVisible());
    strip.SetEntries(Entries(2));
    QVERIFY(!strip.isHidden());
  }

  void StripScrolling() {
    TAttachmentStrip strip;
    strip.resize(150, 200);
    strip.show();
    strip.SetEntries(Entries(12));
    QVERIFY(strip.DownVisible());
    const QRect start = strip.CaptionRect(0);
    strip.ScrollUp();  // already at the top
    QCOMPARE(strip.CaptionRect(0), start);

    // With a height of 200 the last usable pixel row is 183, as 16 pixels at the bottom are kept
    // out of the view and QRect::bottom() is inclusive.
    const int viewBottom = 200 - 16 - 1;
    auto lastBottom = [&] { return strip.IconRect(11).united(strip.CaptionRect(11)).bottom(); };
    int steps = 0;
    while (true) {
      const int before = strip.CaptionRect(0).top();
      strip.ScrollDown();
      const int moved = before - strip.CaptionRect(0).top();
      // The end is recognised by a step that moves nothing. Any step that does move must cover a
      // full small row of 21 pixels, so a shortened last step would fail.
      if (moved == 0) break;
      QCOMPARE(moved, 21);
      // Twelve entries need fewer than 20 steps, so this bound turns an endless loop into a
      // failure.
      QVERIFY2(++steps < 20, "down never stops");
    }
    QVERIFY(steps > 0);
    QVERIFY(lastBottom() <= viewBottom);      // the last entry is fully visible
    QVERIFY(lastBottom() + 21 > viewBottom);  // and was not one row earlier
    for (int i = 0; i < steps; ++i) strip.ScrollUp();
    QCOMPARE(strip.CaptionRect(0), start);
    strip.ScrollUp();
    QCOMPARE(strip.CaptionRect(0), start);

    // A single entry never scrolls, even when it does not fit.
    strip.resize(150, 20);
    strip.SetEntries(Entries(1));
    // The button shows here although ScrollDown() has no effect, so its visibility says that
    // entries don't fit, not that scrolling is possible.
    QVERIFY(strip.DownVisible());
    const QRect only = strip.CaptionRect(0);
    strip.ScrollDown();
    QCOMPARE(strip.CaptionRect(0), only);
  }

  void StripClickAndHover() {
    TAttachmentStrip strip;
    strip.resize(200, 200);
    strip.SetEntries(Entries(3, "attachment"));
    strip.show();
    QVERIFY(QTest::qWaitForWindowExposed(&strip));
    QSignalSpy clicked(&strip, &TAttachmentStrip::EntryClicked);

    // Entry 2 is clicked before entry 1, so the signal has to carry the index of the entry and
    // can't pass by merely counting clicks.
    QTest::mouseClick(&strip, Qt::LeftButton, {}, strip.CaptionRect(2).center());
    QTest::mouseClick(&strip, Qt::LeftButton, {}, strip.IconRect(1).center());
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(195, 195));  // empty space
    QCOMPARE(clicked.count(), 2);
    QCOMPARE(clicked[0][0].toInt(), 2);
    QCOMPARE(clicked[1][0].toInt(), 1);

    // Renders the strip afresh on each call, so every check sees the state left by the latest
    // event.
    auto blueIn = [&](int i) {
      return corvana::test::CountPixels(strip.grab().toImage(), strip.CaptionRect(i), Bluish);
    };
    QCOMPARE(blueIn(1), 0);
    const QPoint over = strip.CaptionRect(1).center();
    // The events are sent straight to the strip and handled before sendEvent() returns, so the
    // checks need neither a real pointer nor a wait.
    QEnterEvent enter(over, strip.mapToGlobal(over), strip.mapToGlobal(over));
    QApplication::sendEvent(&strip, &enter);
    QMouseEvent move(QEvent::MouseMove, over, strip.mapToGlobal(over), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&strip, &move);
    QCOMPARE(strip.HotIndex(), 1);
    QCOMPARE(strip.cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(blueIn(1) > 0);
    QCOMPARE(blueIn(0), 0);

    const QPoint away(195, 195);
    QMouseEvent moveAway(QEvent::MouseMove, away, strip.mapToGlobal(away), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&strip, &moveAway);
    QCOMPARE(strip.HotIndex(), -1);
    QCOMPARE(strip.cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(blueIn(1), 0);

    // Makes entry 1 hot again before the leave event; otherwise the last check would hold without
    // the leave event doing anything.
    QApplication::sendEvent(&strip, &move);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&strip, &leave);
    QCOMPARE(blueIn(1), 0);
  }

  void AttachmentIconsByType() {
    // The last two names have no known type, so a fallback icon is expected for them.
    for (const char* name : {"a.png", "b.pdf", "c.unknownextension", "noextension"})
      QVERIFY2(!AttachmentIcon(name).isNull(), name);
  }

  void PictureCanShow() {
    QTemporaryDir dir;
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(dir.filePath("red.png")));
    WriteText(dir.filePath("note.txt"), "just some text\n");
    // Carries a picture's extension but plain text inside, so CanShow() can't pass by looking at
    // the name alone.
    WriteText(dir.filePath("fake.png"), "not a picture at all\n");
    QVERIFY(TfmPicture::CanShow(dir.filePath("red.png")));
    QVERIFY(!TfmPicture::CanShow(dir.filePath("note.txt")));
    QVERIFY(!TfmPicture::CanShow(dir.filePath("fake.png")));
    QVERIFY(!TfmPicture::CanShow(dir.filePath("missing.png")));
  }

  void PictureWindowSize_data() {
    QTest::addColumn<QSize>("picture");
    QTest::newRow("small") << QSize(60, 40);
    QTest::newRow("big") << QSize(5000, 4000);
    // Only the width is too large here, which shows that each dimension is limited on its own.
    QTest::newRow("wide") << QSize(5000, 30);
  }
  void PictureWindowSize() {
    QFETCH(QSize, picture);
    QTemporaryDir dir;
    QImage image(picture, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString file = dir.filePath("pic.png");
    QVERIFY(image.save(file));

    QScreen* screen = QGuiApplication::primaryScreen();
    // The limit is the smaller of the available desktop and the primary screen, less 100. If both
    // are 1920 x 1080, it is 1820 x 980: "big" opens at that size, "wide" at 1820 x 30 and "small"
    // stays 60 x 40.
    const int maxW =
        std::min(screen->availableVirtualGeometry().width(), screen->geometry().width()) - 100;
    const int maxH =
        std::min(screen->availableVirtualGeometry().height(), screen->geometry().height()) - 100;
    const QSize expected(std::min(picture.width(), maxW), std::min(picture.height(), maxH));

    TfmPicture window(file);
    QCOMPARE(window.windowTitle(), QString("pic.png"));
    QCOMPARE(window.Picture().size(), picture);
    QCOMPARE(window.size(), expected);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The picture is shown at its own size: scrolling covers what does not fit.
    QScrollArea* area = window.ScrollArea();
    // For "wide" on such a screen the vertical bar goes unchecked, since a horizontal bar may take
    // some of the 30 pixels of height.
    if (picture == expected) {
      QCOMPARE(area->horizontalScrollBar()->maximum(), 0);
      QCOMPARE(area->verticalScrollBar()->maximum(), 0);
    }
    if (picture.width() > expected.width()) QVERIFY(area->horizontalScrollBar()->maximum() > 0);
    if (picture.height() > expected.height()) QVERIFY(area->verticalScrollBar()->maximum() > 0);
    QCOMPARE(area->frameShape(), QFrame::NoFrame);
  }

  // Escape closes the picture window (rejected), the focus being in its scroll area.
  void PictureWindowClosesOnEscape() {
    QTemporaryDir dir;
    QImage image(QSize(60, 40), QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString file = dir.filePath("pic.png");
    QVERIFY(image.save(file));
    TfmPicture window(file);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.ScrollArea()->setFocus();
    // The key goes to the scroll area, not to the window, so the test covers its way up to the
    // dialog.
    QTest::keyClick(window.ScrollArea(), Qt::Key_Escape);
    QVERIFY(!window.isVisible());
    QCOMPARE(window.result(), int(QDialog::Rejected));
  }

  void OpenWithDesktopFailures_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("handlers");
    QTest::addColumn<int>("rc");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");
    // Tells whether xdg-open was started at all. It separates rows with the same message: a
    // missing file is reported without a launch, while exit code 2 gives kOpenFileNotFound after
    // one.
    QTest::addColumn<bool>("opened");
    QTest::newRow("opens") << "note.txt"
                           << "text/plain editor.desktop" << 0 << true << "" << true;
    QTest::newRow("missing file") << "absent.txt"
                                  << "text/plain editor.desktop" << 0 << false << kOpenFileNotFound
                                  << false;
    QTest::newRow("no handler") << "note.txt"
                                << "image/png viewer.desktop" << 0 << false << kOpenNoApplication
                                << false;
    QTest::newRow("opener fails") << "note.txt"
                                  << "text/plain editor.desktop" << 4 << false
                                  << kOpenAssociationInvalid << true;
    QTest::newRow("opener misses file")
        << "note.txt"
        << "text/plain editor.desktop" << 2 << false << kOpenFileNotFound << true;
    QTest::newRow("opener misses tool")
        << "note.txt"
        << "text/plain editor.desktop" << 3 << false << kOpenNoApplication << true;
  }
  void OpenWithDesktopFailures() {
    QFETCH(QString, file);
    QFETCH(QString, handlers);
    QFETCH(int, rc);
    QFETCH(bool, ok);
    QFETCH(QString, message);
    QFETCH(bool, opened);
    QTemporaryDir dir;
    // Only "note.txt" is ever written, which is what makes "absent.txt" a missing file.
    WriteText(dir.filePath("note.txt"), "plain text\n");
    TFakeDesktop desktop;
    desktop.Set(handlers, rc);
    const QString path = dir.filePath(file);
    const TOpenResult result = OpenWithDesktop(path);
    QCOMPARE(result.Ok, ok);
    QCOMPARE(QString::fromStdString(result.Message), message);
    QCOMPARE(desktop.Log(), opened ? "xdg-open " + path + "\n" : QString());
  }

  void OpenWithMailProgram_data() {
    QTest::addColumn<QString>("handlers");
    QTest::addColumn<int>("rc");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");
    QTest::newRow("opens") << "message/rfc822 mail.desktop" << 0 << true << "";
    QTest::newRow("no mail program")
        << "text/plain editor.desktop" << 0 << false << kOpenNoApplication;
    QTest::newRow("launch fails") << "message/rfc822 mail.desktop" << 1 << false
                                  << kOpenAssociationInvalid;
  }
  void OpenWithMailProgram() {
    QFETCH(QString, handlers);
    QFETCH(int, rc);
    QFETCH(bool, ok);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString eml = dir.filePath("~Message1.eml");
    WriteText(eml, "Subject: hi\r\n\r\nbody\r\n");
    TFakeDesktop desktop;
    desktop.Set(handlers, rc);
    const TOpenResult result = corvana::gui::OpenWithMailProgram(eml);
    QCOMPARE(result.Ok, ok);
    QCOMPARE(QString::fromStdString(result.Message), message);
    // Apart from the row without a mail program, the log must hold the handler's desktop file
    // followed by the message path, and that includes the row where the launch fails.
    QCOMPARE(desktop.Log(),
             message == kOpenNoApplication ? QString() : "gtk-launch mail.desktop " + eml + "\n");
    // This runs for each row, so a missing message file must be reported as such even when there
    // is no mail program either.
    QCOMPARE(
        QString::fromStdString(corvana::gui::OpenWithMailProgram(dir.filePath("gone.eml")).Message),
        QString(kOpenFileNotFound));
  }
};

// The class is declared in a .cpp file, so the meta-object code generated for Q_OBJECT is included
// below, after the full class definition.
CORVANA_GUI_TEST_MAIN(TViewerWidgetsTest)
#include "viewerwidgets_test.moc"
