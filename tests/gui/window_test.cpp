// The main window as the desktop meets it.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QToolButton>
#include <QWebEngineView>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "dbxwriter.h"
#include "gui/guihost.h"
#include "gui/htmlview.h"
#include "gui/mainwindow.h"
#include "gui/messageviewer.h"
#include "gui/outlookgrid.h"
#include "gui/outlooktree.h"
#include "gui/progresswindow.h"
#include "guitest.h"
#include "store/gridmodel.h"
#include "windowrig.h"

using namespace corvana;
using namespace corvana::gui;
namespace fs = std::filesystem;

namespace {
struct TRig : test::TWindowRig {
  std::vector<std::string> notices;
  TMsgDlgBtn answer = mbNo;
};
}  // namespace

class TWindowTest : public QObject {
  Q_OBJECT

public:
  std::unique_ptr<TRig> Start(std::vector<std::string> args) {
    auto rig = std::make_unique<TRig>();
    rig->host.OnNotice = [r = rig.get()](const std::string& t) { r->notices.push_back(t); };
    rig->host.AnswerQuestion = [r = rig.get()](const TQuestion&) { return r->answer; };
    test::TWindowStart start;
    start.Args = std::move(args);
    start.Program = (FDir / "corvana").string();
    start.DataFolder = (FDir / "data").string();
    start.RegistryFile = (FDir / "user.reg").string();
    start.Drives = {{'C', CORVANA_FIXTURES_DIR}, {'D', FDir.string()}};
    test::StartWindow(*rig, start);
    Wait(*rig);
    return rig;
  }
  static void Wait(TRig& rig) { QTRY_VERIFY_WITH_TIMEOUT(test::Idle(rig, false), 20000); }

private slots:
  void initTestCase() {
    char pattern[] = "/tmp/window-test-XXXXXX";
    QVERIFY(::mkdtemp(pattern));
    FDir = pattern;
    test::WriteSampleFolder(
        FDir,
        "\n[Identities\\\\{C}] 1\n\"Username\"=\"Broken\"\n\n"
        "[Identities\\\\{C}\\\\Software\\\\Microsoft\\\\Outlook Express\\\\5.0] 1\n"
        "\"Store Root\"=\"D:\\\\missing\"\n");
  }
  void cleanupTestCase() {
    std::error_code ec;
    fs::remove_all(FDir, ec);
  }

  // A store opened by name, whichever way, shows the default columns of its kind although the
  // registry lists identities (none with a column layout).
  void StoreOpenedByNameShowsColumns() {
    const std::string inbox = (FDir / "sample" / "Inbox.dbx").string();
    const std::vector<TOutlookColumn> mail = DefaultColumnSet(atMail, false);
    auto columns = [](const TGridModel& grid) {
      std::vector<TOutlookColumn> c;
      for (int i = 0; i < grid.ColumnCount(); ++i) c.push_back(grid.Column(i));
      return c;
    };
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{inbox}, {"-mf", inbox}, {}}) {
      auto rig = Start(args);
      if (args.empty()) {
        // After an identity's folder: "Open File..." and "No" to the folder list beside it.
        rig->core->SelectIdentity(0);
        Wait(*rig);
        rig->window->OpenFile(QString::fromStdString(inbox));
        Wait(*rig);
      }
      QCOMPARE(rig->core->Sources().Count(), 1);
      QVERIFY(columns(rig->core->Grid()) == mail);
      QCOMPARE(rig->window->Grid()->model()->columnCount(), int(mail.size()));
      QVERIFY(rig->notices.empty());
    }
  }

  // The window opens where and as large as it closed, start after start; a saved place larger
  // than the screen, or beyond it, is fitted to the screen it opens on.
  void GeometrySurvivesStartsAndFitsTheScreen() {
    fs::remove(FDir / "data" / "corvana.ini");
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QRect first;
    {
      auto rig = Start({});
      // A first start: centred, every caption of the top bar whole.
      QTRY_VERIFY(available.contains(rig->window->frameGeometry()));
      for (QToolButton* b : rig->window->findChildren<QToolButton*>())
        if (b->isVisible() && !b->text().isEmpty())
          QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(b->text()));
      rig->window->move(available.topLeft() + QPoint(37, 41));
      rig->window->resize(available.width() - 90, available.height() - 70);
      first = QRect(rig->window->pos(), rig->window->size());
      QVERIFY(rig->window->close());
    }
    for (int run = 0; run < 3; ++run) {
      auto rig = Start({});
      QCOMPARE(QRect(rig->window->pos(), rig->window->size()), first);
      QVERIFY(rig->window->close());
    }
    // Saved on a larger screen at another scale.
    WriteIni(
        "[Start]\r\nWindowLeft=3000\r\nWindowTop=2500\r\nWindowWidth=65534\r\n"
        "WindowHeight=65534\r\n");
    {
      auto rig = Start({});
      QTRY_VERIFY(available.contains(rig->window->frameGeometry()));
      QVERIFY(rig->window->minimumWidth() <= available.width());
      QVERIFY(rig->window->minimumHeight() <= available.height());
      QVERIFY(rig->window->close());
    }
    fs::remove(FDir / "data" / "corvana.ini");
  }

  // A shown store that shrank on disk is told once; the status then says the file changed at
  // every check, with no more boxes.
  void ShrunkStoreIsToldOnce() {
    const fs::path file = FDir / "shrinking.dbx";
    gen::Message m;
    m.text = "Subject: soon gone\r\n\r\nbody\r\n";
    m.subject = "soon gone";
    gen::WriteFileBytes(file.string(), gen::BuildMessageStore({m}, {}));
    auto rig = Start({file.string()});
    QCOMPARE(rig->window->StatusText(), QStringLiteral("shrinking.dbx - 1 message"));
    fs::resize_file(file, 64);
    for (int check = 0; check < 3; ++check) rig->window->UpdateStatusLabels();
    QCOMPARE(rig->notices.size(), size_t(1));
    QVERIFY(rig->notices[0].find("shrinking.dbx changed on disk") != std::string::npos);
    QCOMPARE(rig->window->StatusText(), QStringLiteral("shrinking.dbx (file changed) - 1 message"));
  }

  // "Load Identity..." switches as the chooser does; a switch that fails leaves the previous
  // identity whole: its tree, the chooser, the columns, the buttons.
  void IdentitySwitchesAreWhole() {
    auto rig = Start({"-i", "Sample"});
    QMenu* file = rig->window->FileMenu();
    emit file->aboutToShow();
    QMenu* identities = test::FindAction(file, QStringLiteral("Load Identity..."))->menu();
    test::FindAction(identities, QStringLiteral("Main Identity"))->trigger();
    Wait(*rig);
    QCOMPARE(rig->core->IdentityIndex(), 0);
    QCOMPARE(rig->core->Grid().Identity(), 0);
    QCOMPARE(rig->window->IdentityBox()->currentIndex(), 0);
    const int nodes = rig->window->Tree()->model()->rowCount();
    const bool archiveAll = rig->window->Button(QStringLiteral("Archive All"))->isEnabled();
    emit file->aboutToShow();
    test::FindAction(identities, QStringLiteral("Broken"))->trigger();
    Wait(*rig);
    QCOMPARE(rig->notices.size(), size_t(1));
    QCOMPARE(rig->core->IdentityIndex(), 0);
    QCOMPARE(rig->core->Grid().Identity(), 0);
    QCOMPARE(rig->window->IdentityBox()->currentIndex(), 0);
    QVERIFY(rig->core->FolderSource().Active());
    QCOMPARE(rig->window->Tree()->model()->rowCount(), nodes);
    QVERIFY(test::FindNode(rig->window->Tree()->model(), QStringLiteral("Inbox")).isValid());
    QCOMPARE(rig->window->Button(QStringLiteral("Archive All"))->isEnabled(), archiveAll);
  }

  // A search shows the progress window; Escape there cancels it and the list stays as it was.
  void SearchIsCancelledFromTheProgressWindow() {
    const fs::path file = FDir / "big.dbx";
    std::vector<gen::Message> messages(20000);
    for (size_t i = 0; i < messages.size(); ++i) {
      messages[i].subject = "note " + std::to_string(i);
      messages[i].text =
          "Subject: " + *messages[i].subject + "\r\n\r\n" + std::string(300, 'x') + " body\r\n";
    }
    gen::WriteFileBytes(file.string(), gen::BuildMessageStore(messages, {}));
    auto rig = Start({file.string()});
    QCOMPARE(rig->core->Grid().MessageCount(), 20000);
    TfmProgress* progress = rig->window->ProgressWindow();
    bool shown = false;
    auto shows = rig->host.OnProgress;
    rig->host.OnProgress = [&](const TJobProgress& p) {
      shows(p);
      if (p.Phase == TJobPhase::jpSearching && p.Visible && !shown) {
        shown = progress->isVisible();
        QTest::keyClick(progress, Qt::Key_Escape);
      }
    };
    TFilterFields fields = rig->core->FilterFields();
    fields.EasyVisible = false;
    fields.Text = "no such words";
    QVERIFY(rig->core->ApplyFilter(fields));
    // The window answers at once, as an idle window does.
    QElapsedTimer clock;
    clock.start();
    while (rig->core->Busy() && clock.elapsed() < 20000) QCoreApplication::processEvents();
    QVERIFY(!rig->core->Busy());
    QVERIFY(shown);
    QVERIFY(!rig->core->IsFilterActive());
    QCOMPARE(rig->core->Grid().MessageCount(), 20000);
    QVERIFY(!progress->isVisible());
  }

  // The sort mark shows the order the rows are in: a first click on it reverses what is seen.
  void SortMarkAgreesWithTheRows() {
    auto rig = Start({"-i", "Sample"});
    const QModelIndex inbox = test::FindNode(rig->window->Tree()->model(), QStringLiteral("Inbox"));
    rig->window->FolderClicked(static_cast<TFolderNode*>(inbox.internalPointer()), false);
    Wait(*rig);
    TGridModel& grid = rig->core->Grid();
    auto received = [&] {
      std::vector<double> dates;
      for (int v = 0; v < grid.VisibleRowCount(); ++v)
        if (!grid.Message(grid.VisibleRow(v))->ParentMessage())
          dates.push_back(grid.Message(grid.VisibleRow(v))->GetReceivedDate());
      return dates;
    };
    int column = -1;
    for (int i = 0; i < grid.ColumnCount(); ++i)
      if (grid.Column(i) == ocReceived) column = i;
    QVERIFY(column >= 0);
    QCOMPARE(grid.SortMark(column), 3);
    std::vector<double> dates = received();
    QVERIFY(std::is_sorted(dates.rbegin(), dates.rend()));
    grid.HeaderClicked(column);
    QCOMPARE(grid.SortMark(column), 2);
    dates = received();
    QVERIFY(std::is_sorted(dates.begin(), dates.end()));
  }

  // Without a mouse: Tab goes tree, list, tabs; the identity chooser lets Tab go; the list
  // opens and closes threads with +/-/Right/Left, goes Home and End, finds a sender as it is
  // typed and opens the message with Enter; the menus have Alt letters.
  void KeyboardReachesTheWindow() {
    auto rig = Start({"-i", "Sample"});
    const QModelIndex inbox = test::FindNode(rig->window->Tree()->model(), QStringLiteral("Inbox"));
    rig->window->FolderClicked(static_cast<TFolderNode*>(inbox.internalPointer()), false);
    Wait(*rig);
    rig->window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(rig->window.get()));
    rig->window->Tree()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), rig->window->Grid());
    // Then the message view; its page keeps Tab for its links, F6 and Shift+F6 leave it.
    QWidget* page = rig->window->Viewer()->View()->View();
    auto inPage = [page] {
      QWidget* f = QApplication::focusWidget();
      return f && (f == page || page->isAncestorOf(f));
    };
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(inPage());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
    QCOMPARE(QApplication::focusWidget(), rig->window->Pages()->tabBar());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(inPage());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), rig->window->Grid());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), rig->window->Tree());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), rig->window->Pages()->tabBar());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
    QCOMPARE(QApplication::focusWidget(), rig->window->Tree());
    // Shift+Tab from the list goes back to the tree.
    rig->window->Grid()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), rig->window->Tree());
    rig->window->IdentityBox()->setFocus();
    QTest::keyClick(rig->window->IdentityBox(), Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() != rig->window->IdentityBox());

    TOutlookGrid* view = rig->window->Grid();
    TGridModel& grid = rig->core->Grid();
    view->setFocus();
    int head = 0;
    for (int row = 1; row < grid.RowCount() && !head; ++row)
      if (grid.HasReplies(row) && !grid.Message(row)->ParentMessage()) head = row;
    QVERIFY(head > 0);
    view->SelectRow(head);
    const int all = grid.VisibleRowCount();
    QVERIFY(grid.Expanded(head));
    for (auto [close, open] :
         {std::pair{Qt::Key_Minus, Qt::Key_Plus}, {Qt::Key_Left, Qt::Key_Right}}) {
      QTest::keyClick(view, close);
      QVERIFY(!grid.Expanded(head));
      QVERIFY(grid.VisibleRowCount() < all);
      QCOMPARE(view->CurrentRow(), head);
      QTest::keyClick(view, open);
      QVERIFY(grid.Expanded(head));
      QCOMPARE(grid.VisibleRowCount(), all);
    }
    // Left on a reply: to its parent.
    int reply = 0;
    for (int row = head + 1; row < grid.RowCount() && !reply; ++row)
      if (grid.Message(row)->ParentMessage() == grid.Message(head)) reply = row;
    QVERIFY(reply > 0);
    view->SelectRow(reply);
    QTest::keyClick(view, Qt::Key_Left);
    QCOMPARE(view->CurrentRow(), head);
    QTest::keyClick(view, Qt::Key_End);
    QCOMPARE(view->CurrentRow(), grid.VisibleRow(grid.VisibleRowCount() - 1));
    QTest::keyClick(view, Qt::Key_Home);
    QCOMPARE(view->CurrentRow(), grid.VisibleRow(0));
    // Type-ahead: the first letters of another row's sender.
    const TCustomMessageRec* last = grid.Message(grid.VisibleRow(grid.VisibleRowCount() - 1));
    const QString sender = QString::fromLatin1(last->Data.SenderName.c_str());
    QVERIFY(sender.size() >= 3);
    QTest::keyClicks(view, sender.left(3));
    QVERIFY(grid.Message(view->CurrentRow())
                ->Data.SenderName.rfind(last->Data.SenderName.substr(0, 3), 0) == 0);
    QSignalSpy open(view, &TOutlookGrid::OpenRequested);
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(open.count(), 1);
    QCOMPARE(open[0][0].toInt(), view->CurrentRow());

    // Every item of the File menu has its Alt letter, none twice.
    QMenu* file = rig->window->FileMenu();
    emit file->aboutToShow();
    QString letters;
    for (QAction* a : file->actions()) {
      if (a->isSeparator()) continue;
      const int amp = a->text().indexOf(QLatin1Char('&'));
      QVERIFY2(amp >= 0, qPrintable(a->text()));
      QVERIFY(!letters.contains(a->text().at(amp + 1).toLower()));
      letters += a->text().at(amp + 1).toLower();
    }
  }

  // The Subject column takes the free width; widths and chosen columns survive a folder switch
  // and a restart, kept per folder kind in the settings file.
  void ColumnsFitAndSurvive() {
    fs::remove(FDir / "data" / "corvana.ini");
    auto open = [&](TRig& rig, const QString& folder) {
      const QModelIndex i = test::FindNode(rig.window->Tree()->model(), folder);
      rig.window->FolderClicked(static_cast<TFolderNode*>(i.internalPointer()), false);
      Wait(rig);
    };
    auto indexOf = [](const TGridModel& g, TOutlookColumn c) {
      for (int i = 0; i < g.ColumnCount(); ++i)
        if (g.Column(i) == c) return i;
      return -1;
    };
    int width = 0;
    {
      auto rig = Start({"-i", "Sample"});
      open(*rig, QStringLiteral("Inbox"));
      TOutlookGrid* view = rig->window->Grid();
      TGridModel& grid = rig->core->Grid();
      // A narrow Subject of its own: the rest of the width is its too.
      view->horizontalHeader()->resizeSection(indexOf(grid, ocSubject), 30);
      QTRY_COMPARE(view->horizontalHeader()->length(), view->viewport()->width());
      QVERIFY(view->SubjectFill() > 0);
      const int from = indexOf(grid, ocFrom);
      view->horizontalHeader()->resizeSection(from, view->columnWidth(from) + 40);
      width = grid.ColumnWidth(from);
      // The header's menu adds the Size column.
      view->ChooseColumns(QPoint());
      test::FindAction(view->ColumnMenu(), QStringLiteral("Size"))->trigger();
      QVERIFY(indexOf(grid, ocSize) >= 0);
      open(*rig, QStringLiteral("Sent Items"));  // another kind: its own columns
      QCOMPARE(indexOf(grid, ocSize), -1);
      open(*rig, QStringLiteral("Inbox"));
      QCOMPARE(grid.ColumnWidth(indexOf(grid, ocFrom)), width);
      QVERIFY(indexOf(grid, ocSize) >= 0);
      QVERIFY(rig->window->close());
    }
    std::ifstream ini(FDir / "data" / "corvana.ini");
    const std::string text((std::istreambuf_iterator<char>(ini)), {});
    QVERIFY(text.find("[Columns]") != std::string::npos);
    QVERIFY(text.find("Mail (In)=") != std::string::npos);
    auto rig = Start({"-i", "Sample"});
    open(*rig, QStringLiteral("Inbox"));
    QCOMPARE(rig->core->Grid().ColumnWidth(indexOf(rig->core->Grid(), ocFrom)), width);
    QVERIFY(indexOf(rig->core->Grid(), ocSize) >= 0);
    QVERIFY(rig->window->close());
    fs::remove(FDir / "data" / "corvana.ini");
  }

  // A view of several folders has a "Folder" column naming each message's folder.
  void SeveralFoldersShowTheFolderColumn() {
    auto rig = Start({"-i", "Sample"});
    for (const char* name : {"Inbox", "Projects"}) {
      const QModelIndex i = test::FindNode(rig->window->Tree()->model(), QString::fromLatin1(name));
      rig->window->FolderClicked(static_cast<TFolderNode*>(i.internalPointer()),
                                 std::string(name) != "Inbox");
      Wait(*rig);
    }
    TGridModel& grid = rig->core->Grid();
    int folder = -1;
    for (int i = 0; i < grid.ColumnCount(); ++i)
      if (grid.Column(i) == ocFolder) folder = i;
    QVERIFY(folder >= 0);
    QSet<QString> names;
    QAbstractItemModel* model = rig->window->Grid()->model();
    for (int r = 0; r < model->rowCount(); ++r)
      names.insert(model->data(model->index(r, folder)).toString());
    QVERIFY(names.contains(QStringLiteral("Inbox")));
    QVERIFY(names.contains(QStringLiteral("Projects")));
    // One folder again: no such column.
    const QModelIndex inbox = test::FindNode(rig->window->Tree()->model(), QStringLiteral("Inbox"));
    rig->window->FolderClicked(static_cast<TFolderNode*>(inbox.internalPointer()), false);
    Wait(*rig);
    for (int i = 0; i < grid.ColumnCount(); ++i) QVERIFY(grid.Column(i) != ocFolder);
  }

  // An unreadable message: one box naming its sender and subject; the list keeps its place
  // and Down goes on to the next message.
  void UnreadableMessageIsNamedAndKeepsThePlace() {
    const fs::path file = FDir / "damaged.dbx";
    std::vector<gen::Message> messages(3);
    for (size_t i = 0; i < messages.size(); ++i) {
      messages[i].subject = "note " + std::to_string(i);
      messages[i].senderName = "Sender " + std::to_string(i);
      messages[i].text = "Subject: " + *messages[i].subject + "\r\n\r\nbody\r\n";
    }
    messages[1].bodyOffset = 0x7FFFFF00u;
    gen::WriteFileBytes(file.string(), gen::BuildMessageStore(messages, {}));
    auto rig = Start({file.string()});
    if (!rig->core->Settings().ShowMailView) rig->core->SetOption(&TSettings::ShowMailView, true);
    TOutlookGrid* grid = rig->window->Grid();
    TGridModel& model = rig->core->Grid();
    int damaged = 0;
    for (int row = 1; row < model.RowCount(); ++row)
      if (model.Message(row)->Data.Subject == "note 1") damaged = row;
    QVERIFY(damaged > 0);
    grid->setFocus();
    grid->SelectRow(damaged);
    rig->core->SelectGridRow(damaged);
    QTRY_COMPARE(rig->notices.size(), size_t(1));
    QVERIFY(rig->notices[0].find("\"note 1\" from Sender 1") != std::string::npos);
    QCOMPARE(grid->CurrentRow(), damaged);
    QCOMPARE(grid->SelectedRows(), std::vector<int>{damaged});
    const int next = model.VisibleIndexOf(damaged) + 1 < model.VisibleRowCount()
                         ? model.VisibleRow(model.VisibleIndexOf(damaged) + 1)
                         : model.VisibleRow(model.VisibleIndexOf(damaged) - 1);
    QTest::keyClick(grid, next > damaged ? Qt::Key_Down : Qt::Key_Up);
    QCOMPARE(grid->CurrentRow(), next);
  }

private:
  void WriteIni(const std::string& text) {
    std::ofstream(FDir / "data" / "corvana.ini", std::ios::binary) << text;
  }
  fs::path FDir;
};

CORVANA_GUI_TEST_MAIN(TWindowTest)
#include "window_test.moc"
