// The message viewer of the main window over a real core: a generated folder of messages (plain
// text, hostile HTML pointing at a local server, an inline picture, six attachments, Windows-1251
// text) shown as pages, with the compact header, the remote images bar, the attachment strip, the
// source and details tabs, and what the view is allowed to load.
#include <sys/wait.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTcpServer>
#include <QTreeWidget>
#include <QWebEnginePage>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "content/viewpage.h"
#include "dbxwriter.h"
#include "gui/attachmentstrip.h"
#include "gui/guihost.h"
#include "gui/htmlview.h"
#include "gui/mainwindow.h"
#include "gui/messageviewer.h"
#include "gui/outlookgrid.h"
#include "gui/outlooktree.h"
#include "guitest.h"
#include "platform/tempfolder.h"
#include "readback.h"
#include "shell/maincore.h"
#include "store/gridmodel.h"
#include "windowrig.h"

using namespace corvana;
using corvana::test::ReadAll;
using namespace corvana::gui;
namespace fs = std::filesystem;

namespace {

struct TRequest {
  QUrl Url;
  bool Allowed;
};

struct TRig : test::TWindowRig {
  std::vector<TRequest> requests;
};

QString Utf8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

}  // namespace

class TViewerTest : public QObject {
  Q_OBJECT

public:
  std::unique_ptr<TRig> Start() {
    auto rig = std::make_unique<TRig>();
    test::TWindowStart start;
    start.Args = {"-i", "Viewer"};
    start.Program = Program();
    start.DataFolder = (FDir / "data").string();
    start.RegistryFile = (FDir / "user.reg").string();
    start.Drives = {{'D', FDir.string()}};
    start.PagesFolder = (FDir / "htdocs").string();
    start.Size = QSize(1000, 700);
    test::StartWindow(*rig, start);
    WaitIdle(*rig);
    rig->window->Viewer()->View()->OnRequest = [r = rig.get()](const QUrl& url, bool allowed) {
      r->requests.push_back({url, allowed});
    };
    const QModelIndex inbox = test::FindNode(rig->window->Tree()->model(), QStringLiteral("Inbox"));
    if (!inbox.isValid()) return nullptr;
    rig->window->FolderClicked(static_cast<TFolderNode*>(inbox.internalPointer()), false);
    WaitIdle(*rig);
    if (!rig->core->Settings().ShowMailView) rig->window->Viewer()->ToggleMailView();
    return rig;
  }
  static void WaitIdle(TRig& rig) { QTRY_VERIFY_WITH_TIMEOUT(test::Idle(rig, false), 20000); }
  // Makes the message whose subject starts with Subject current, as a click in the grid does.
  static bool Select(TRig& rig, const std::string& subject) {
    TGridModel& grid = rig.core->Grid();
    int row = -1;
    for (int r = 1; r < grid.RowCount(); ++r)
      if (grid.Message(r) && grid.Message(r)->Data.Subject.rfind(subject, 0) == 0) row = r;
    if (row < 0) return false;
    rig.requests.clear();
    rig.window->Viewer()->MessageChosen();
    rig.core->SelectGridRow(row);
    rig.window->Grid()->SelectRow(row);
    rig.window->Viewer()->ShowMailTimer();
    return true;
  }
  // Select, then waits for the message's page in the view.
  static bool Show(TRig& rig, const std::string& subject) {
    if (!Select(rig, subject)) return false;
    THtmlView* view = rig.window->Viewer()->View();
    return QTest::qWaitFor(
        [&] {
          return !rig.window->Viewer()->CurrentMessagePage().isEmpty() &&
                 view->CurrentFile() == rig.window->Viewer()->CurrentMessagePage();
        },
        20000);
  }
  static QString PageText(TRig& rig) {
    QString text;
    bool done = false;
    rig.window->Viewer()->View()->Page()->toPlainText([&](const QString& t) {
      text = t;
      done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000)) return QStringLiteral("(no page text)");
    return text;
  }
  // Every request of the shown page: local files only inside the page's folder, no network.
  // Only the message page's own requests are judged: they start with the page itself (what
  // the view showed before, the start page among them, may still report its requests).
  void CheckRequests(TRig& rig) {
    const QString page = rig.window->Viewer()->CurrentMessagePage();
    const QString folder = QFileInfo(page).absolutePath();
    auto isPage = [&](const TRequest& r) {
      return r.Url.isLocalFile() && r.Url.toLocalFile() == page;
    };
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(rig.requests.begin(), rig.requests.end(), isPage), 10000);
    const auto first = std::find_if(rig.requests.begin(), rig.requests.end(), isPage);
    for (auto it = first; it != rig.requests.end(); ++it) {
      const TRequest& r = *it;
      if (!r.Allowed) continue;
      QVERIFY2(r.Url.scheme() != "http" && r.Url.scheme() != "https", qPrintable(r.Url.toString()));
      if (r.Url.isLocalFile())
        QVERIFY2(IsFileInside(folder, r.Url.toLocalFile()), qPrintable(r.Url.toString()));
    }
  }
  std::string Program() const { return (FDir / "corvana").string(); }

private slots:
  void initTestCase() {
    char pattern[] = "/tmp/viewer-test-XXXXXX";
    QVERIFY(::mkdtemp(pattern));
    FDir = pattern;
    QVERIFY(FServer.listen(QHostAddress::LocalHost));
    connect(&FServer, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = FServer.nextPendingConnection()) {
        ++FConnections;
        s->close();
      }
    });
    // The messages with the server's port in the HTML one.
    const fs::path data = fs::path(CORVANA_TESTDATA_DIR) / "gui";
    fs::create_directories(FDir / "src" / "viewer");
    for (const auto& e : fs::directory_iterator(data / "viewer")) {
      std::string text = ReadAll(e.path());
      for (size_t at; (at = text.find("@PORT@")) != std::string::npos;)
        text.replace(at, 6, std::to_string(FServer.serverPort()));
      std::ofstream(FDir / "src" / "viewer" / e.path().filename(), std::ios::binary) << text;
    }
    fs::create_directories(FDir / "data");
    fs::create_directories(FDir / "htdocs");
    std::ofstream(FDir / "htdocs" / "Default.htm") << "<html><body>Start page</body></html>";
    fs::create_directories(FDir / "viewer");
    // A long message of one line: "View Mail Source" shows its beginning first.
    {
      std::ofstream big(FDir / "src" / "viewer" / "big.eml", std::ios::binary);
      big << "From: Big Sender <big@example.com>\r\nSubject: One long line\r\n\r\n"
          << std::string(3 << 20, 'x') << "\r\n";
    }
    // A message of many parts: the details tree makes its items a batch at a time.
    {
      std::ofstream many(FDir / "src" / "viewer" / "many.eml", std::ios::binary);
      many << "From: Many <many@example.com>\r\nSubject: Many parts\r\n"
              "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
              "--b\r\nContent-Type: multipart/alternative; boundary=a\r\n\r\n"
              "--a\r\nContent-Type: text/plain\r\n\r\nmany\r\n"
              "--a\r\nContent-Type: text/html\r\n\r\n<p>many</p>\r\n--a--\r\n";
      for (int i = 1; i < 2500; ++i)
        many << "--b\r\nContent-Type: application/octet-stream; name=p" << i << ".bin\r\n\r\nx\r\n";
      many << "--b--\r\n";
    }
    gen::WriteStores(gen::ParseDescription(ReadAll(data / "viewer.desc") +
                                               "[message]\neml = viewer/big.eml\nflags = 0x81\n"
                                               "[message]\neml = viewer/many.eml\nflags = 0x81\n",
                                           (FDir / "src").string()),
                     (FDir / "viewer").string());
    std::ofstream reg(FDir / "user.reg");
    reg << "WINE REGISTRY Version 2\n\n"
           "[Identities] 1\n\"Default User ID\"=\"{A}\"\n\n"
           "[Identities\\\\{A}] 1\n\"Username\"=\"Viewer\"\n\n"
           "[Identities\\\\{A}\\\\Software\\\\Microsoft\\\\Outlook Express\\\\5.0] 1\n"
           "\"Store Root\"=\"D:\\\\viewer\"\n";
  }
  void cleanupTestCase() {
    std::error_code ec;
    fs::remove_all(FDir, ec);
  }

  // Plain text: its lines kept and its markup shown as text; the header names sender and
  // subject; no bar, no strip. The source tab shows the raw text.
  void PlainTextMessage() {
    auto rig = Start();
    QVERIFY(rig);
    QVERIFY(Show(*rig, "Plain text minutes"));
    const QString text = PageText(*rig);
    QVERIFY2(
        text.contains("the minutes of the meeting: first line\nsecond line <b>not bold</b> & more"),
        qPrintable(text));
    QVERIFY(!text.contains("Subject:"));  // no mail-information block in the page
    const QString header = rig->window->Viewer()->ViewHeader()->text();
    QVERIFY2(header.contains("Paul Martin") && header.contains("Plain text minutes"),
             qPrintable(header));
    QVERIFY(!rig->window->Viewer()->RemoteImagesBar()->isVisible());
    QVERIFY(!rig->window->Viewer()->AttachmentStrip()->isVisible());
    QCOMPARE(rig->window->Viewer()->AttachmentStrip()->EntryCount(), 0);
    CheckRequests(*rig);

    rig->window->Pages()->setCurrentIndex(1);
    QTRY_VERIFY(rig->window->Viewer()->SourceView()->isVisible());
    const QString source = rig->window->Viewer()->SourceView()->toPlainText();
    QVERIFY2(source.contains("Subject: Plain text minutes") &&
                 source.contains("second line <b>not bold</b> & more"),
             qPrintable(source));
  }

  // Hostile HTML: the text shows, the script does not run, remote images are counted in the
  // bar, the local server never hears from the view, no network or outside file is loaded.
  void HostileHtmlLoadsNothing() {
    auto rig = Start();
    QVERIFY(rig);
    QVERIFY(Show(*rig, "Hostile newsletter"));
    const QString text = PageText(*rig);
    QVERIFY2(text.contains("Newsletter body text"), qPrintable(text));
    QVERIFY(!text.contains("passwd"));
    QVERIFY(rig->window->Viewer()->View()->Title() != QStringLiteral("script ran"));
    QVERIFY(rig->window->Viewer()->RemoteImagesBar()->isVisible());
    QCOMPARE(rig->window->Viewer()->RemoteImagesBar()->text(),
             QStringLiteral("2 remote images were left out of this message."));
    QTest::qWait(500);  // time for any stray load to reach the server
    QCOMPARE(FConnections, 0);
    CheckRequests(*rig);
    for (const TRequest& r : rig->requests)
      QVERIFY2(!(r.Allowed && r.Url.path() == "/etc/passwd"), qPrintable(r.Url.toString()));
    const QString header = rig->window->Viewer()->ViewHeader()->text();
    QVERIFY2(header.contains("News Letter") && header.contains("Hostile newsletter"),
             qPrintable(header));
  }

  // A picture referenced by cid: is extracted beside the page and loaded from there.
  void InlineImageIsShown() {
    auto rig = Start();
    QVERIFY(rig);
    QVERIFY(Show(*rig, "Holiday picture"));
    QVERIFY(PageText(*rig).contains("Look at this picture"));
    const QString folder = QFileInfo(rig->window->Viewer()->CurrentMessagePage()).absolutePath();
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(rig->requests.begin(), rig->requests.end(),
                                         [&](const TRequest& r) {
                                           return r.Allowed && r.Url.isLocalFile() &&
                                                  r.Url.toLocalFile() !=
                                                      rig->window->Viewer()->CurrentMessagePage() &&
                                                  IsFileInside(folder, r.Url.toLocalFile());
                                         }),
                             5000);
    QVERIFY(!rig->window->Viewer()->RemoteImagesBar()->isVisible());
    CheckRequests(*rig);
  }

  // Six attachments: six entries, small icons when they do not fit, large when they do; the
  // details tab lists the MIME tree with decoded names.
  void AttachmentsAndDetails() {
    auto rig = Start();
    QVERIFY(rig);
    QVERIFY(Show(*rig, "Six documents"));
    QVERIFY(PageText(*rig).contains("Here are the six documents."));
    TAttachmentStrip* strip = rig->window->Viewer()->AttachmentStrip();
    QTRY_VERIFY(strip->isVisible());
    QCOMPARE(strip->EntryCount(), 6);
    QCOMPARE(strip->LargeIcons(), LargeAttachmentIcons(6, strip->height()));
    QStringList captions;
    for (int i = 0; i < strip->EntryCount(); ++i) captions << strip->Caption(i);
    QCOMPARE(captions, (QStringList{"notes.txt", "chart.png", "contract.pdf",
                                    Utf8("R\xC3\xA9sum\xC3\xA9.txt"), "archive.zip", "page.html"}));
    // The strip follows its height.
    rig->window->resize(1000, 420);
    QTRY_VERIFY(strip->height() < 6 * 37 + 10);
    QTRY_VERIFY(!strip->LargeIcons());
    rig->window->resize(1000, 1100);
    QTRY_VERIFY(strip->height() > 6 * 37 + 10);
    QTRY_VERIFY(strip->LargeIcons());

    rig->window->Pages()->setCurrentIndex(2);
    QTreeWidget* tree = rig->window->Viewer()->PartsTree();
    QTRY_COMPARE(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* top = tree->topLevelItem(0);
    QCOMPARE(top->text(0), QStringLiteral("multipart/mixed"));
    QStringList children;
    for (int i = 0; i < top->childCount(); ++i) children << top->child(i)->text(0);
    QCOMPARE(
        children,
        (QStringList{"text/plain", "text/plain (base64) - notes.txt",
                     "image/png (base64) - chart.png", "application/pdf (base64) - contract.pdf",
                     Utf8("text/plain (base64) - R\xC3\xA9sum\xC3\xA9.txt"),
                     "application/zip (base64) - archive.zip", "text/html (base64) - page.html"}));
  }

  // A message of many parts: the details tree makes a batch of children, the last item shows
  // the next batch, and a node's children are made when it is expanded.
  void DetailsOfManyParts() {
    auto rig = Start();
    QVERIFY(rig);
    QVERIFY(Show(*rig, "Many parts"));
    rig->window->Pages()->setCurrentIndex(2);
    QTreeWidget* tree = rig->window->Viewer()->PartsTree();
    QTRY_COMPARE(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* top = tree->topLevelItem(0);
    QTRY_COMPARE(top->childCount(), 1001);
    QCOMPARE(top->child(1000)->text(0), QStringLiteral("Show 1500 more parts..."));
    QCOMPARE(top->child(999)->text(0), QStringLiteral("application/octet-stream - p999.bin"));
    QTreeWidgetItem* alternative = top->child(0);
    QCOMPARE(alternative->text(0), QStringLiteral("multipart/alternative"));
    QCOMPARE(alternative->childCount(), 0);
    alternative->setExpanded(true);
    QCOMPARE(alternative->childCount(), 2);
    QCOMPARE(alternative->child(1)->text(0), QStringLiteral("text/html"));
    emit tree->itemActivated(top->child(1000), 0);
    QCOMPARE(top->childCount(), 2001);
    QCOMPARE(top->child(1000)->text(0), QStringLiteral("application/octet-stream - p1000.bin"));
    emit tree->itemActivated(top->child(2000), 0);
    QCOMPARE(top->childCount(), 2500);
    QCOMPARE(top->child(2499)->text(0), QStringLiteral("application/octet-stream - p2499.bin"));
    // A part of the tree shows its header.
    tree->setCurrentItem(top->child(2499));
    QPlainTextEdit* header = nullptr;
    for (auto* e : QApplication::allWidgets())
      if (e->objectName() == QLatin1String("rePartHeader"))
        header = qobject_cast<QPlainTextEdit*>(e);
    QVERIFY(header);
    QVERIFY(header->toPlainText().contains("p2499.bin"));
  }

  // Windows-1251 text: the header and the page decode it from its own charset.
  void CyrillicMessage() {
    auto rig = Start();
    QVERIFY(rig);
    QVERIFY(Show(*rig, "\xCF\xF0\xE8\xE2\xE5\xF2"));
    const QString header = rig->window->Viewer()->ViewHeader()->text();
    QVERIFY2(header.contains(QString::fromUtf8("Привет из Москвы")) &&
                 header.contains(QString::fromUtf8("Иван Петров")),
             qPrintable(header));
    const QString text = PageText(*rig);
    QVERIFY2(
        text.contains(QString::fromUtf8("Добрый день, Анна!\nПисьмо в кодировке Windows-1251.")),
        qPrintable(text));
  }

  // With the view hidden the start page comes back, without header, bar or strip.
  void HiddenViewShowsTheStartPage() {
    auto rig = Start();
    QVERIFY(rig);
    QVERIFY(Show(*rig, "Six documents"));
    const QString page = rig->window->Viewer()->CurrentMessagePage();
    rig->window->Viewer()->ToggleMailView();
    QVERIFY(!rig->core->Settings().ShowMailView);
    QVERIFY(rig->window->Viewer()->CurrentMessagePage().isEmpty());
    QTRY_VERIFY(rig->window->Viewer()->View()->CurrentFile() != page);
    QTRY_VERIFY(rig->window->Viewer()->View()->CurrentFile().endsWith("/Default.htm"));
    QVERIFY(!rig->window->Viewer()->AttachmentStrip()->isVisible());
    QVERIFY(!rig->window->Viewer()->ViewHeader()->isVisible());
    QVERIFY(!rig->window->Viewer()->RemoteImagesBar()->isVisible());
    // Another message chosen while hidden: not shown, a note says why, and its link turns the
    // view on again, with that message.
    QVERIFY(Select(*rig, "Plain text minutes"));
    QTRY_VERIFY(!rig->window->Viewer()->NotePage().isEmpty());
    QTRY_COMPARE(rig->window->Viewer()->View()->CurrentFile(), rig->window->Viewer()->NotePage());
    QVERIFY(rig->window->Viewer()->CurrentMessagePage().isEmpty());
    QVERIFY(!rig->window->Viewer()->ViewHeader()->isVisible());
    QVERIFY2(PageText(*rig).contains("View the content of mails"), qPrintable(PageText(*rig)));
    // The link, as a click follows it.
    emit rig->window->Viewer()->View()->Blocked(QUrl(QStringLiteral("corvana:view-mails")));
    QVERIFY(rig->core->Settings().ShowMailView);
    QTRY_VERIFY_WITH_TIMEOUT(!rig->window->Viewer()->CurrentMessagePage().isEmpty() &&
                                 rig->window->Viewer()->View()->CurrentFile() ==
                                     rig->window->Viewer()->CurrentMessagePage(),
                             20000);
    QVERIFY(PageText(*rig).contains("the minutes of the meeting"));
  }

  // Every text of a message on its page: two text parts with the picture between them, the
  // forwarded message's header and body, a plain text table with its columns, flowed text as
  // one line, links, quoted levels.
  void EveryTextIsOnThePage() {
    auto rig = Start();
    QVERIFY(rig);
    QVERIFY(Show(*rig, "Text, picture, text"));
    QString text = PageText(*rig);
    QVERIFY2(text.contains("first text part") && text.contains("second text part, after") &&
                 text.contains("Holiday list footer"),
             qPrintable(text));
    QVERIFY(text.indexOf("first text part") < text.indexOf("second text part"));
    QCOMPARE(rig->window->Viewer()->AttachmentStrip()->EntryCount(), 1);  // the picture
    CheckRequests(*rig);
    const QString folder = QFileInfo(rig->window->Viewer()->CurrentMessagePage()).absolutePath();
    QTRY_VERIFY(std::any_of(rig->requests.begin(), rig->requests.end(), [&](const TRequest& r) {
      return r.Allowed && r.Url.isLocalFile() && r.Url.toLocalFile() == folder + "/view.png";
    }));

    QVERIFY(Show(*rig, "Fwd: Quarterly figures"));
    text = PageText(*rig);
    QVERIFY2(text.contains("See the forwarded mail below.") &&
                 text.contains("Subject: Quarterly figures") && text.contains("Finance Team") &&
                 text.contains("Forwarded body: the figures went up this quarter."),
             qPrintable(text));
    QCOMPARE(rig->window->Viewer()->AttachmentStrip()->EntryCount(), 1);  // it stays listed

    QVERIFY(Show(*rig, "Stock table"));
    text = PageText(*rig);
    // The page's text keeps the runs of blanks only when the page keeps its white space.
    QVERIFY2(text.contains("Item        Qty   Price\nPencils      12    0.50\n"
                           "Notebooks     3    2.25"),
             qPrintable(text));
    QVERIFY2(text.contains("sent as flowed text and reads as one line."), qPrintable(text));
    CheckRequests(*rig);
  }

  // An arrow key held in the list (auto-repeated, the show timer running meanwhile) ends on the
  // message highlighted at the release: its header and its body, never another's body.
  void HeldArrowKeyEndsOnTheRightBody() {
    auto rig = Start();
    QVERIFY(rig);
    QVERIFY(Show(*rig, "Plain text minutes"));
    TOutlookGrid* grid = rig->window->Grid();
    grid->setFocus();
    auto key = [&](QEvent::Type type, Qt::Key k, bool repeat, Qt::KeyboardModifiers mods = {}) {
      QKeyEvent e(type, k, mods, QString(), repeat);
      QApplication::sendEvent(grid, &e);
    };
    const int startRow = grid->CurrentRow();
    key(QEvent::KeyPress, Qt::Key_Down, false);
    for (int i = 0; i < 2; ++i) {
      QTest::qWait(250);  // longer than the show timer
      key(QEvent::KeyPress, Qt::Key_Down, true);
    }
    QTest::qWait(250);
    key(QEvent::KeyRelease, Qt::Key_Down, false);
    const int endRow = grid->CurrentRow();
    QVERIFY(endRow != startRow);
    const std::map<std::string, QString> bodies = {
        {"Plain text minutes", "the minutes of the meeting"},
        {"Hostile newsletter", "Newsletter body text"},
        {"Holiday picture", "Look at this picture"},
        {"Six documents", "Here are the six documents."},
        {"\xCF\xF0\xE8\xE2\xE5\xF2 \xE8\xE7 \xCC\xEE\xF1\xEA\xE2\xFB",
         QString::fromUtf8("Добрый день")},
        {"One long line", "xxxxxxxx"},
        {"Many parts", "many"}};
    const std::string subject = rig->core->Grid().Message(endRow)->Data.Subject;
    QVERIFY2(bodies.count(subject), subject.c_str());
    THtmlView* view = rig->window->Viewer()->View();
    QTRY_VERIFY_WITH_TIMEOUT(
        rig->window->Viewer()->CurrentMessageFile().size() > 0 &&
            view->CurrentFile() == rig->window->Viewer()->CurrentMessagePage() &&
            PageText(*rig).contains(bodies.at(subject)),
        20000);
    const TViewHeader h = ViewHeaderOf(*rig->core->CurrentMessage().GetMime(), 1252);
    QVERIFY(rig->window->Viewer()->ViewHeader()->text().contains(Utf8(h.Subject).toHtmlEscaped()));

    // Ctrl+End and Ctrl+Home move the highlight with the current message: one state.
    for (Qt::Key k : {Qt::Key_End, Qt::Key_Home}) {
      key(QEvent::KeyPress, k, false, Qt::ControlModifier);
      key(QEvent::KeyRelease, k, false, Qt::ControlModifier);
      const std::vector<int> selected = grid->SelectedRows();
      QCOMPARE(selected.size(), size_t(1));
      QCOMPARE(selected.front(), grid->CurrentRow());
      QCOMPARE(rig->core->CurrentMessage().Record(), rig->core->Grid().Message(grid->CurrentRow()));
    }
  }

  // Attachments are written apart from the program's own files, and can all be saved into a
  // folder, numbered when a name is taken there.
  void AttachmentsSavedAndApart() {
    auto rig = Start();
    QVERIFY(rig);
    QVERIFY(Show(*rig, "Six documents"));
    TMessageViewer* viewer = rig->window->Viewer();
    const QString file = viewer->AttachmentFile(0);
    QVERIFY(file.endsWith("/attachments/notes.txt"));
    QCOMPARE(QFileInfo(file).absolutePath(), QString::fromStdString(TempFolder() + "attachments"));
    QVERIFY(QFileInfo(viewer->CurrentMessageFile()).absolutePath() !=
            QFileInfo(file).absolutePath());
    const fs::path out = FDir / "saved";
    fs::create_directories(out);
    QCOMPARE(viewer->SaveAllAttachments(QString::fromStdString(out.string())), 6);
    QCOMPARE(viewer->SaveAllAttachments(QString::fromStdString(out.string())), 6);
    QVERIFY(fs::exists(out / "notes.txt") && fs::exists(out / "notes_001.txt"));
    QVERIFY(fs::exists(out / "chart_001.png"));
    QCOMPARE(ReadAll(out / "notes.txt"), ReadAll(file.toStdString()));
    QVERIFY(viewer->SaveAttachmentAs(1, QString::fromStdString((out / "picture.png").string())));
    QCOMPARE(ReadAll(out / "picture.png"), ReadAll(out / "chart.png"));
  }

  // Two copies of the program: each writes its files in a folder of its own, and one's
  // emptying at its close leaves the other's files; a copy that has ended loses its folder.
  void TwoCopiesKeepTheirOwnFiles() {
    auto rig = Start();
    QVERIFY(rig);
    QVERIFY(Show(*rig, "Plain text minutes"));
    std::string mine = TempFolder();
    mine.pop_back();
    const std::string base = mine.substr(0, mine.rfind('/'));
    int ready[2], finish[2];
    QVERIFY(::pipe(ready) == 0 && ::pipe(finish) == 0);
    const pid_t other = ::fork();
    QVERIFY(other >= 0);
    if (other == 0) {
      // The other copy (plain calls only): its own folder and a mail file of the same name.
      int lock = -1;
      const std::string folder = MakeInstanceFolder(base, lock);
      std::ofstream(folder + "~Message1.eml") << "the other copy's message";
      (void)!::write(ready[1], folder.data(), folder.size());
      char c;
      (void)!::read(finish[0], &c, 1);
      ::_exit(0);
    }
    char buf[4096];
    const ssize_t n = ::read(ready[0], buf, sizeof buf);
    QVERIFY(n > 0);
    const std::string theirs(buf, size_t(n));
    QVERIFY(theirs != mine + "/");
    QCOMPARE(QFileInfo(rig->window->Viewer()->CurrentMessageFile()).absolutePath(),
             QString::fromStdString(mine));
    // This copy empties its folder as it does at its close.
    EmptyTempFolder();
    QVERIFY(!fs::exists(rig->window->Viewer()->CurrentMessageFile().toStdString()));
    QCOMPARE(ReadAll(theirs + "~Message1.eml"), std::string("the other copy's message"));
    (void)!::write(finish[1], "x", 1);
    int status = 0;
    QCOMPARE(::waitpid(other, &status, 0), other);
    EmptyTempFolder();
    QVERIFY(!fs::exists(theirs));
    QVERIFY(fs::exists(mine));
    for (int fd : {ready[0], ready[1], finish[0], finish[1]}) ::close(fd);
  }

  // A long source of one line: its beginning is shown with a bar saying so; "Show All" shows
  // the whole.
  void LongSourceShowsItsBeginning() {
    auto rig = Start();
    QVERIFY(rig);
    QVERIFY(Select(*rig, "One long line"));
    rig->window->Pages()->setCurrentIndex(1);
    QPlainTextEdit* source = rig->window->Viewer()->SourceView();
    QTRY_VERIFY(source->isVisible() && !source->toPlainText().isEmpty());
    QVERIFY(source->toPlainText().startsWith("From: Big Sender"));
    QVERIFY(source->toPlainText().size() <= (1 << 20));
    QVERIFY(rig->window->Viewer()->SourceBar()->isVisible());
    QVERIFY2(rig->window->Viewer()->SourceBar()->text().contains("Show All"),
             qPrintable(rig->window->Viewer()->SourceBar()->text()));
    rig->window->Viewer()->ShowWholeSource();
    QVERIFY(source->toPlainText().size() > (3 << 20));
    QVERIFY(!rig->window->Viewer()->SourceBar()->isVisible());
  }

private:
  fs::path FDir;
  QTcpServer FServer;
  int FConnections = 0;
};

CORVANA_GUI_TEST_MAIN(TViewerTest)
#include "viewer_test.moc"
