// The embedded HTML view: which local files a context may read, blocked network and outside
// requests, no scripts, external links handed out instead of followed, the history.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "gui/htmlview.h"
#include "guitest.h"

using namespace corvana::gui;

namespace {

// Before the application object exists (the test's main makes it).
const bool kPrepared = (PrepareWebEngineEnvironment(), true);

// Makes the parent folders first, so a test can name a path that does not exist yet. QVERIFY
// leaves by a plain return, which is why the function is void: a failure is recorded, but the
// caller goes on.
void WriteFile(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(text);
}

void WritePng(const QString& path) {
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  QVERIFY(image.save(path));
}

// Waits up to 300 times 50 ms, about 15 seconds, with the event loop running. The count is the
// total since the spy was made, not the number of new signals, so a later step has to pass a
// higher number.
bool WaitLoaded(QSignalSpy& spy, int count = 1) {
  for (int i = 0; i < 300 && spy.count() < count; ++i) QTest::qWait(50);
  return spy.count() >= count;
}

// Compares a part of the address in the signal's first argument, so a needle can be a file name or
// a host with its port.
bool ContainsUrl(const QSignalSpy& spy, const QString& needle) {
  for (const auto& args : spy)
    if (args.at(0).toUrl().toString().contains(needle)) return true;
  return false;
}

// A link that covers the top left corner of the page, so that a click at (40, 40) hits it.
QByteArray LinkPage(const QString& title, const QString& href) {
  // Both values go into one arg call, which fills the places in a single pass; a "%" sequence
  // inside the address is then not taken for another place.
  return QString(
             "<html><head><title>%1</title></head><body style='margin:0'>"
             "<a href='%2' style='display:block;position:absolute;left:0;top:0;"
             "width:300px;height:200px;background:#ccd'>link</a></body></html>")
      .arg(title, href)
      .toUtf8();
}

}  // namespace

// The folder tree is laid out once and shared, and the tests add pages to it. Each test makes its
// own view, so context and history do not carry over.
class THtmlViewTest : public QObject {
  Q_OBJECT

private:
  QTemporaryDir FDir;
  QString FRoot;
  QString FOutside;

  // Clicks at (40, 40) of the page until the view has painted enough to take it.
  void ClickLink(THtmlView& view) {
    // QWebEngineView takes its input through a child widget set as its focus proxy; a click sent
    // to the view itself would not reach the page.
    QWidget* target = view.View()->focusProxy() ? view.View()->focusProxy() : view.View();
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(40, 40));
  }

private slots:
  void initTestCase() {
    QVERIFY(kPrepared);
    QVERIFY(FDir.isValid());
    FRoot = FDir.path() + "/root";
    FOutside = FDir.path() + "/outside";
    QDir().mkpath(FRoot + "/sub");
    QDir().mkpath(FOutside);
    // Its name begins with that of the root, so a plain comparison of path beginnings would
    // wrongly take its files as inside.
    QDir().mkpath(FDir.path() + "/rootX");
    WritePng(FOutside + "/secret.png");
    WritePng(FRoot + "/inside.png");
    WriteFile(FDir.path() + "/rootX/a.html", "x");
    // Both links lie inside the root by their path and lead out of it by their target. They tell a
    // check of the resolved path from a check of its text.
    QVERIFY(QFile::link(FOutside, FRoot + "/escape"));
    QVERIFY(QFile::link(FOutside + "/secret.png", FRoot + "/secret-link.png"));
  }

  void FilesInsideTheRoot_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("inside");
    QTest::newRow("the root") << FRoot << true;
    QTest::newRow("a file") << FRoot + "/inside.png" << true;
    // A file need not exist to count as inside; its place decides. The row "missing outside" is
    // the counterpart.
    QTest::newRow("a missing file") << FRoot + "/sub/later.html" << true;
    QTest::newRow("down and up") << FRoot + "/sub/../inside.png" << true;
    QTest::newRow("up and out") << FRoot + "/../outside/secret.png" << false;
    // Leaving the root and coming back is fine, because the resolved path is judged and not the
    // steps on the way.
    QTest::newRow("up and back in") << FRoot + "/../root/inside.png" << true;
    QTest::newRow("missing outside") << FRoot + "/../nothing/x.html" << false;
    QTest::newRow("linked folder") << FRoot + "/escape/secret.png" << false;
    QTest::newRow("linked file") << FRoot + "/secret-link.png" << false;
    QTest::newRow("same prefix") << FDir.path() + "/rootX/a.html" << false;
    QTest::newRow("the parent") << FDir.path() << false;
  }

  void FilesInsideTheRoot() {
    QFETCH(QString, file);
    QFETCH(bool, inside);
    QCOMPARE(IsFileInside(FRoot, file), inside);
    // Repeated for each row, also for those inside the real root: an empty or missing root lets no
    // file through.
    QVERIFY(!IsFileInside(QString(), file));
    QVERIFY(!IsFileInside(FDir.path() + "/no-such-root", file));
  }

  // The page loads with its own image, the image outside the root, the linked one and the web
  // ones are blocked (no connection reaches a local web server), and its script does not run.
  void LoadsLocalPageAndBlocksTheRest() {
    // Listens on a free port and never accepts, so a request that got out would stay visible as a
    // pending connection.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QString web = QString("127.0.0.1:%1").arg(server.serverPort());
    WriteFile(FRoot + "/page.html",
              QString("<html><head><title>Original</title>"
                      "<link rel='stylesheet' href='http://%1/style.css'></head><body>"
                      "<script>document.title = 'Script ran';</script>"
                      "<img src='inside.png'><img src='../outside/secret.png'>"
                      "<img src='secret-link.png'><img src='http://%1/web.png'>"
                      "<img src='data:image/png;base64,iVBORw0KGgo='>"
                      "<iframe src='http://%1/frame.html'></iframe>"
                      "<p>Text</p></body></html>")
                  .arg(web)
                  .toUtf8());
    THtmlView view;
    view.resize(400, 300);
    view.show();
    // The context carries the root that the files are checked against, so it is set before the
    // first Navigate.
    view.SetContext(vcArchive, FRoot);
    QSignalSpy loaded(&view, &THtmlView::LoadFinished);
    QSignalSpy blocked(&view, &THtmlView::Blocked);
    view.Navigate(FRoot + "/page.html");
    QVERIFY(WaitLoaded(loaded));
    QCOMPARE(loaded.at(0).at(0).toBool(), true);
    QTest::qWait(200);  // queued reports of blocked requests
    // The page's script would have changed the title, so the unchanged one shows that it did not
    // run.
    QCOMPARE(view.Title(), QString("Original"));
    QCOMPARE(view.CurrentFile(), QFileInfo(FRoot + "/page.html").absoluteFilePath());
    QVERIFY(ContainsUrl(blocked, "outside/secret.png"));
    QVERIFY(ContainsUrl(blocked, "secret-link.png"));
    QVERIFY(ContainsUrl(blocked, web + "/frame.html"));
    // The first check finds connections already made, the second gives late ones another 200 ms.
    // They also cover the style sheet and web.png, which are not looked up among the reports.
    QVERIFY(!server.hasPendingConnections());
    QVERIFY(!server.waitForNewConnection(200));
    // What the page may use must not be reported either: its own image, the embedded data and the
    // page itself.
    QVERIFY(!ContainsUrl(blocked, "inside.png"));
    QVERIFY(!ContainsUrl(blocked, "data:"));
    QVERIFY(!ContainsUrl(blocked, "page.html"));
  }

  // A file outside the root, a web address or a data page is not even loaded.
  void NavigateRefusesOutsideTargets() {
    WriteFile(FOutside + "/other.html", "<title>Other</title>");
    THtmlView view;
    view.SetContext(vcProgramPages, FRoot);
    QSignalSpy loaded(&view, &THtmlView::LoadFinished);
    QSignalSpy blocked(&view, &THtmlView::Blocked);
    view.Navigate(FOutside + "/other.html");
    view.Navigate(FRoot + "/../outside/other.html");
    view.Navigate("http://127.0.0.1:9/");
    view.Navigate("data:text/html,<title>Data</title>");
    // Counted without waiting, so each refusal has to be reported from within Navigate.
    QCOMPARE(blocked.count(), 4);
    // Leaves time for a load that should not happen, since a count of 0 taken at once would prove
    // little.
    QTest::qWait(300);
    QCOMPARE(loaded.count(), 0);
    QVERIFY(view.CurrentFile().isEmpty());
  }

  void ExternalLinkIsReportedNotFollowed() {
    WriteFile(FRoot + "/links.html", LinkPage("Links", "http://127.0.0.1:9/away"));
    THtmlView view;
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.SetContext(vcArchive, FRoot);
    QSignalSpy loaded(&view, &THtmlView::LoadFinished);
    QSignalSpy external(&view, &THtmlView::ExternalLink);
    view.Navigate(FRoot + "/links.html");
    QVERIFY(WaitLoaded(loaded));
    // A click is lost while the page has not been painted, so it is repeated up to 40 times, 100
    // ms apart, and stops at the first report.
    for (int i = 0; i < 40 && external.isEmpty(); ++i) {
      ClickLink(view);
      QTest::qWait(100);
    }
    QCOMPARE(external.count(), 1);
    QCOMPARE(external.at(0).at(0).toUrl(), QUrl("http://127.0.0.1:9/away"));
    QTest::qWait(200);
    QCOMPARE(view.Title(), QString("Links"));
    // Still the one load of the first page: together with the old title this shows that the link
    // was not followed.
    QCOMPARE(loaded.count(), 1);
  }

  // Inside the archive a local link is followed; in a message it is not.
  void LocalLinksByContext() {
    WriteFile(FRoot + "/sub/target.html", "<html><head><title>Target</title></head></html>");
    WriteFile(FRoot + "/local.html", LinkPage("Local", "sub/target.html"));
    for (TViewContext context : {vcArchive, vcMessage}) {
      THtmlView view;
      view.resize(400, 300);
      view.show();
      QVERIFY(QTest::qWaitForWindowExposed(&view));
      view.SetContext(context, FRoot);
      QSignalSpy loaded(&view, &THtmlView::LoadFinished);
      QSignalSpy blocked(&view, &THtmlView::Blocked);
      view.Navigate(FRoot + "/local.html");
      QVERIFY(WaitLoaded(loaded));
      // Either outcome ends the clicking: a second load when the link is followed, a blocked
      // report when it is not.
      for (int i = 0; i < 40 && loaded.count() < 2 && blocked.isEmpty(); ++i) {
        ClickLink(view);
        QTest::qWait(100);
      }
      if (context == vcArchive) {
        // The loop may have ended with the load still under way, so this waits for the rest of it.
        QVERIFY(WaitLoaded(loaded, 2));
        QCOMPARE(view.Title(), QString("Target"));
        QVERIFY(view.CanGoBack());
      } else {
        QVERIFY(ContainsUrl(blocked, "sub/target.html"));
        QTest::qWait(200);
        QCOMPARE(view.Title(), QString("Local"));
        // A refused link must leave no entry in the history.
        QVERIFY(!view.CanGoBack());
      }
    }
  }

  void BackAndForward() {
    WriteFile(FRoot + "/one.html", "<html><head><title>One</title></head></html>");
    WriteFile(FRoot + "/two.html", "<html><head><title>Two</title></head></html>");
    THtmlView view;
    view.SetContext(vcProgramPages, FRoot);
    QSignalSpy loaded(&view, &THtmlView::LoadFinished);
    QSignalSpy history(&view, &THtmlView::HistoryChanged);
    QVERIFY(!view.CanGoBack());
    QVERIFY(!view.CanGoForward());
    view.Back();  // nothing to go back to: ignored
    view.Navigate(FRoot + "/one.html");
    // The numbers run through the whole test: 1 and 2 for the two pages, 3 for Back, 4 for
    // Forward, 5 for Refresh and 6 for Blank.
    QVERIFY(WaitLoaded(loaded, 1));
    view.Navigate(FRoot + "/two.html");
    QVERIFY(WaitLoaded(loaded, 2));
    QVERIFY(view.CanGoBack());
    QVERIFY(!view.CanGoForward());
    QVERIFY(history.count() >= 1);
    // Remembered so that the check after Back sees a further signal and not those of the first two
    // loads.
    int changes = history.count();
    view.Back();
    QVERIFY(WaitLoaded(loaded, 3));
    QCOMPARE(view.Title(), QString("One"));
    QVERIFY(view.CurrentFile().endsWith("/one.html"));
    QVERIFY(!view.CanGoBack());
    QVERIFY(view.CanGoForward());
    QVERIFY(history.count() > changes);
    view.Forward();
    QVERIFY(WaitLoaded(loaded, 4));
    QCOMPARE(view.Title(), QString("Two"));
    view.Refresh();
    QVERIFY(WaitLoaded(loaded, 5));
    QCOMPARE(view.Title(), QString("Two"));
    view.Blank();
    QVERIFY(WaitLoaded(loaded, 6));
    // The blank page finishes loading like any other but belongs to no file.
    QVERIFY(view.CurrentFile().isEmpty());
  }
};

CORVANA_GUI_TEST_MAIN(THtmlViewTest)
#include "htmlview_test.moc"
