// The progress window: what a report shows, hiding it, the "Cancel" button and its token, long
// texts, and a picture of a run in build/screenshots/progress.png.
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QWindow>

#include "gui/progresswindow.h"
#include "guitest.h"

using corvana::TCancelToken;
using corvana::TJobProgress;
using corvana::gui::TfmProgress;

namespace {

// A typical running report that the tests take and alter field by field. The three LineNVisible
// flags keep their defaults here, so a test that depends on one sets it. Position counts in
// thousandths, as the bar runs from 0 to 1000: 62 stands for 6.2 percent.
TJobProgress ArchiveReport() {
  TJobProgress p;
  p.Caption = "Archiving mails...";
  p.Line1 = "Archiving Inbox (1,234 of 20,000)";
  // The escapes spell the UTF-8 bytes of an en dash and a u with diaeresis. A hex escape swallows
  // every hex digit that follows it, so the character after each sequence must not be one; here
  // they are a space and an n.
  p.Line2 = "Re: Quarterly figures \xE2\x80\x93 M\xC3\xBCnchen office, draft 3";
  p.Line3 = "Parsed 12.4 MB - 3.1 MB/s - 1,230 new files (45.2 MB)";
  p.Position = 62;
  p.Visible = true;
  return p;
}

}  // namespace

// The tests feed reports to Show and read the window back through its child widgets and LineText.
// Each progress window is a local of its test, so it is destroyed before cleanup deletes the owner
// window it was given.
class TProgressWindowTest : public QObject {
  Q_OBJECT

private:
  QMainWindow* FOwner = nullptr;

  // The label names do not follow the order of the lines: Label1 carries the first line, Label4
  // the second and Label3 the third.
  QLabel* Line(TfmProgress& w, const char* name) { return w.findChild<QLabel*>(name); }
  QProgressBar* Bar(TfmProgress& w) { return w.findChild<QProgressBar*>("G32_ProgressBar1"); }
  QPushButton* CancelButton(TfmProgress& w) { return w.findChild<QPushButton*>("btCancel"); }

private slots:
  // Runs before each test, and before each data row of a data-driven one, so no owner window is
  // shared between them.
  void init() {
    FOwner = new QMainWindow;
    FOwner->resize(800, 600);
    FOwner->show();
  }
  void cleanup() { delete FOwner; }

  void NewWindowLooksIdle() {
    TfmProgress w(FOwner);
    QCOMPARE(w.windowTitle(), QString("Archiving mails..."));
    // Constructing the window does not show it; that is left to the first visible report.
    QVERIFY(!w.isVisible());
    QVERIFY(!w.isModal());
    QVERIFY(w.windowFlags() & Qt::Tool);
    QVERIFY(!(w.windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(w.windowFlags() & Qt::WindowMinMaxButtonsHint));
    QCOMPARE(Bar(w)->minimum(), 0);
    QCOMPARE(Bar(w)->maximum(), 1000);
    QVERIFY(Line(w, "Label1")->font().bold());
    QVERIFY(!Line(w, "Label4")->font().bold());
    QCOMPARE(CancelButton(w)->text(), QString("Cancel"));
    QVERIFY(w.width() <= 480);
  }

  // The last column is the value expected on the bar. It differs from the position only where that
  // lies outside 0 to 1000.
  void ShowAppliesEveryField_data() {
    QTest::addColumn<bool>("v1");
    QTest::addColumn<bool>("v2");
    QTest::addColumn<bool>("v3");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("bar");
    QTest::newRow("all lines") << true << true << true << 500 << 500;
    QTest::newRow("third hidden") << true << true << false << 0 << 0;
    QTest::newRow("only the third") << false << false << true << 1000 << 1000;
    // 1234 is past the maximum and must stop at 1000, not be dropped.
    QTest::newRow("none, bar past the end") << false << false << false << 1234 << 1000;
    // -5 is below the minimum and must become 0.
    QTest::newRow("bar below zero") << true << false << true << -5 << 0;
    QTest::newRow("middle hidden") << true << false << true << 1 << 1;
  }
  void ShowAppliesEveryField() {
    QFETCH(bool, v1);
    QFETCH(bool, v2);
    QFETCH(bool, v3);
    QFETCH(int, position);
    QFETCH(int, bar);
    TfmProgress w(FOwner);
    TJobProgress p = ArchiveReport();
    p.Caption = "Deleting files from archive";
    p.Line1Visible = v1;
    p.Line2Visible = v2;
    p.Line3Visible = v3;
    p.Position = position;
    w.Show(p);
    QVERIFY(w.isVisible());
    QCOMPARE(w.windowTitle(), QString("Deleting files from archive"));
    // isVisibleTo asks whether the label would show along with the window, so it reflects the
    // label's own flag.
    QCOMPARE(Line(w, "Label1")->isVisibleTo(&w), v1);
    QCOMPARE(Line(w, "Label4")->isVisibleTo(&w), v2);
    QCOMPARE(Line(w, "Label3")->isVisibleTo(&w), v3);
    // Hidden or not, every line carries its text (UTF-8 decoded).
    QCOMPARE(w.LineText(0), QString("Archiving Inbox (1,234 of 20,000)"));
    QCOMPARE(w.LineText(1), QString::fromUtf8(p.Line2));
    // Finding the single character U+00FC proves that its two bytes were decoded as UTF-8 and not
    // taken as two separate characters.
    QVERIFY(w.LineText(1).contains(QChar(0x00FC)));
    QCOMPARE(w.LineText(2), QString::fromStdString(p.Line3));
    // A visible line shows it whole (it fits).
    if (v1) QCOMPARE(Line(w, "Label1")->text(), w.LineText(0));
    if (v2) QCOMPARE(Line(w, "Label4")->text(), w.LineText(1));
    if (v3) QCOMPARE(Line(w, "Label3")->text(), w.LineText(2));
    QCOMPARE(Bar(w)->value(), bar);
  }

  void LaterReportsReplaceEarlierOnes() {
    TfmProgress w(FOwner);
    TJobProgress p = ArchiveReport();
    w.Show(p);
    // Taken with all the lines of the first report in place, to be compared after the third one is
    // hidden.
    const QSize size = w.size();
    p.Caption.clear();  // no caption: the window's own
    p.Line1 = "Removing Directories";
    p.Line2.clear();
    p.Line3Visible = false;
    p.Position = 999;
    w.Show(p);
    QCOMPARE(w.windowTitle(), QString("Archiving mails..."));
    QCOMPARE(w.LineText(0), QString("Removing Directories"));
    QCOMPARE(Line(w, "Label4")->text(), QString());
    // An empty text does not hide a line; only its flag does.
    QVERIFY(Line(w, "Label4")->isVisibleTo(&w));
    QVERIFY(!Line(w, "Label3")->isVisibleTo(&w));
    QCOMPARE(Bar(w)->value(), 999);
    // Hiding a line does not make the window jump.
    QCOMPARE(w.size(), size);
  }

  void LineBreaksBecomeOneLine() {
    TfmProgress w(FOwner);
    TJobProgress p = ArchiveReport();
    // The line break and the tab after it form one run of white space and must shrink to a single
    // space.
    p.Line1 = "Re: a subject folded\r\n\tover two lines";
    // The break at the very end leaves nothing behind, not even a trailing space.
    p.Line2 = "first\nsecond\r\nthird\r\n";
    p.Caption = "Deleting\r\nfiles";
    w.Show(p);
    QCOMPARE(w.LineText(0), QString("Re: a subject folded over two lines"));
    QCOMPARE(w.LineText(1), QString("first second third"));
    QCOMPARE(w.windowTitle(), QString("Deleting files"));
  }

  void VisibleFalseHides() {
    TfmProgress w(FOwner);
    TJobProgress p = ArchiveReport();
    w.Show(p);
    QVERIFY(w.isVisible());
    p.Visible = false;
    p.Line1 = "Rebuilding Archive Index";
    p.Position = 10;
    // This report both hides the window and changes a text and the position, so the checks can
    // tell hiding from ignoring.
    w.Show(p);
    QVERIFY(!w.isVisible());
    // The report is applied all the same: showing again brings it back as it was left.
    QCOMPARE(w.LineText(0), QString("Rebuilding Archive Index"));
    QCOMPARE(Bar(w)->value(), 10);
    p.Visible = true;
    p.Line1Visible = false;
    p.Line2 = "A subject that came while the line was hidden";
    w.Show(p);
    QVERIFY(w.isVisible());
    // A line whose text came while it was hidden is shown whole once it shows again.
    p.Line1Visible = true;
    w.Show(p);
    QCOMPARE(Line(w, "Label1")->text(), QString("Rebuilding Archive Index"));
  }

  void LongTextsAreShortenedInTheMiddle() {
    TfmProgress w(FOwner);
    TJobProgress p = ArchiveReport();
    // The path has 308 characters, far more than fit in a window held to 480 pixels, and its start
    // and end are distinct enough to show where the cut was made.
    const QString path = "D:\\Archive\\" + QString("Very long folder name ").repeated(12) +
                         "\\2026-12-15 Re: the end of it.eml";
    p.Line2 = path.toStdString();
    w.Show(p);
    // The shortening depends on the label's real width, so the window has to be laid out and on
    // screen first.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.width() <= 480);
    QLabel* line = Line(w, "Label4");
    const QString shown = line->text();
    QVERIFY(shown.size() < path.size());
    // The mark is the single ellipsis character U+2026, and both ends of the path have to survive
    // around it.
    QVERIFY(shown.contains(QChar(0x2026)));
    QVERIFY(shown.startsWith("D:\\Archive"));
    QVERIFY(shown.endsWith("the end of it.eml"));
    QVERIFY(line->fontMetrics().horizontalAdvance(shown) <= line->contentsRect().width());
    // The label shows a shortened copy only: the tool tip and LineText still give the full path.
    QCOMPARE(line->toolTip(), path);
    QCOMPARE(w.LineText(1), path);
    // A short text afterwards is shown whole, without a tip.
    p.Line2 = "Message 3 out of 7";
    w.Show(p);
    QCOMPARE(line->text(), QString("Message 3 out of 7"));
    // The tip of the earlier long text must be cleared, or it would describe a line no longer
    // shown.
    QVERIFY(line->toolTip().isEmpty());
  }

  void CancelSetsTheTokenOnce() {
    TfmProgress w(FOwner);
    TCancelToken token;
    w.SetCancelToken(&token);
    // Counts the signal, so a second request for the same job would show as 2.
    QSignalSpy spy(&w, &TfmProgress::CancelRequested);
    w.Show(ArchiveReport());
    QPushButton* cancel = CancelButton(w);
    QTest::mouseClick(cancel, Qt::LeftButton);
    QVERIFY(token.Requested());
    QCOMPARE(spy.count(), 1);
    QVERIFY(w.Cancelling());
    QVERIFY(!cancel->isEnabled());
    QCOMPARE(cancel->text(), QString("Cancelling..."));
    // Further clicks and reports change nothing until the next Reset().
    QTest::mouseClick(cancel, Qt::LeftButton);
    // A direct call does not go through the disabled button, so the window itself has to remember
    // that it is already cancelling.
    w.RequestCancel();
    // Reports keep coming until the job notices the token, and none of them may enable the button
    // again.
    w.Show(ArchiveReport());
    QCOMPARE(spy.count(), 1);
    QVERIFY(!cancel->isEnabled());

    // Reset makes the window ready for another job: button, caption, lines and bar return to their
    // idle state.
    w.Reset();
    QVERIFY(cancel->isEnabled());
    QCOMPARE(cancel->text(), QString("Cancel"));
    QVERIFY(!w.Cancelling());
    QCOMPARE(w.windowTitle(), QString("Archiving mails..."));
    QCOMPARE(w.LineText(0), QString());
    QCOMPARE(Bar(w)->value(), 0);
    // The token belongs to its owner, who clears it for the next job.
    QVERIFY(token.Requested());
    token.Reset();
    // The token is set again without another SetCancelToken, so Reset must leave the window's link
    // to it in place.
    QTest::mouseClick(cancel, Qt::LeftButton);
    QVERIFY(token.Requested());
    QCOMPARE(spy.count(), 2);
  }

  // The token is optional: without one, the request reaches listeners through the signal alone,
  // and the button is still disabled.
  void CancelWithoutTokenStillSignals() {
    TfmProgress w(FOwner);
    QSignalSpy spy(&w, &TfmProgress::CancelRequested);
    w.Show(ArchiveReport());
    QTest::mouseClick(CancelButton(w), Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QVERIFY(!CancelButton(w)->isEnabled());
  }

  // The window manager's close does nothing; Escape is "Cancel" (the window stays until the
  // job ends).
  void ClosingDoesNothingEscapeCancels() {
    TfmProgress w(FOwner);
    TCancelToken token;
    w.SetCancelToken(&token);
    QSignalSpy spy(&w, &TfmProgress::CancelRequested);
    w.Show(ArchiveReport());
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // A close from outside (as the window manager's) arrives through the platform window.
    QVERIFY(!w.windowHandle()->close());
    QVERIFY(w.isVisible());
    // QWidget::close returns false when the close event is refused.
    QVERIFY(!w.close());
    QVERIFY(w.isVisible());
    // Refusing to close is not a request to cancel, so no signal may have been sent yet.
    QCOMPARE(spy.count(), 0);
    QTest::keyClick(&w, Qt::Key_Escape);
    QVERIFY(w.isVisible());
    QCOMPARE(spy.count(), 1);
    QVERIFY(token.Requested());
  }

  // The count and the time left, as the pace gives it.
  void TotalsAndTimeLeft() {
    TJobProgress p;
    p.MessagesDone = 1234;
    p.MessagesTotal = 20000;
    p.Position = 250;
    // The second argument is the time elapsed in milliseconds. A quarter done after one second
    // would give three seconds left, but that early only the count is shown.
    QCOMPARE(corvana::gui::ProgressTotals(p, 1000), QStringLiteral("1234 of 20000"));
    // 250 of 1000 took 60000 ms, so the other 750 need 60000 * 750 / 250 = 180000 ms, which is 3
    // minutes.
    QCOMPARE(corvana::gui::ProgressTotals(p, 60000),
             QStringLiteral("1234 of 20000 \u2013 about 3 min left"));
    p.Position = 900;
    // The last 100 need 60000 * 100 / 900, about 6667 ms, so words replace the number of minutes.
    QCOMPARE(corvana::gui::ProgressTotals(p, 60000),
             QStringLiteral("1234 of 20000 \u2013 less than a minute left"));
    // Without message totals the item counts take their place.
    TJobProgress items;
    items.ItemsDone = 3;
    items.ItemsTotal = 7;
    QCOMPARE(corvana::gui::ProgressTotals(items, 0), QStringLiteral("3 of 7"));
    // With nothing to count the text stays empty, however much time has passed.
    QCOMPARE(corvana::gui::ProgressTotals(TJobProgress{}, 60000), QString());
  }

  void Screenshot() {
    TfmProgress w(FOwner);
    w.Show(ArchiveReport());
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The lower bounds catch a window that has collapsed, the upper ones a window stretched by its
    // texts.
    QVERIFY(w.width() >= 400 && w.width() <= 480);
    QVERIFY(w.height() >= 100 && w.height() <= 200);
    const QString dir = QStringLiteral(CORVANA_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    // save returns false when the picture cannot be written, which fails the test.
    QVERIFY(w.grab().save(dir + "/progress.png"));
  }
};

// The moc output is included after this because the Q_OBJECT class is defined in a .cpp and not in
// a header.
CORVANA_GUI_TEST_MAIN(TProgressWindowTest)
#include "progresswindow_test.moc"
