// The main window over a real core: identities from a registry file (the real store folder of
// the fixtures and a generated one), folder selection, the grid, the status labels, the menus,
// "International" and the close sequence.
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "dbxwriter.h"
#include "gui/guihost.h"
#include "gui/mainwindow.h"
#include "gui/outlookgrid.h"
#include "gui/outlooktree.h"
#include "guitest.h"
#include "shell/display.h"
#include "store/gridmodel.h"
#include "windowrig.h"

using namespace corvana;
using namespace corvana::gui;
using corvana::test::FindAction;
namespace fs = std::filesystem;

namespace {

// A core and its window, as the program makes them.
struct TRig : test::TWindowRig {
  std::vector<std::string> notices;
  std::vector<TQuestionKind> questions;
  TMsgDlgBtn answer = mbNo;
};

QModelIndex FindNode(TOutlookTreeView* tree, const QString& text) {
  return test::FindNode(tree->model(), text);
}

QStringList Children(TOutlookTreeView* tree, const QModelIndex& parent) {
  QStringList names;
  for (int r = 0; r < tree->model()->rowCount(parent); ++r)
    names << tree->model()->index(r, 0, parent).data().toString();
  return names;
}

}  // namespace

class TMainWindowTest : public QObject {
  Q_OBJECT

public:
  std::unique_ptr<TRig> Start(std::vector<std::string> args) {
    auto rig = std::make_unique<TRig>();
    rig->host.OnNotice = [r = rig.get()](const std::string& t) { r->notices.push_back(t); };
    rig->host.AnswerQuestion = [r = rig.get()](const TQuestion& q) {
      r->questions.push_back(q.Kind);
      return r->answer;
    };
    test::TWindowStart start;
    start.Args = std::move(args);
    start.Program = Program();
    start.DataFolder = (FDir / "data").string();
    start.RegistryFile = (FDir / "user.reg").string();
    start.Drives = {{'C', CORVANA_FIXTURES_DIR}, {'D', FDir.string()}};
    test::StartWindow(*rig, start);
    WaitForStores(*rig);
    return rig;
  }
  static void WaitForStores(TRig& rig) { QTRY_VERIFY_WITH_TIMEOUT(test::Idle(rig, false), 20000); }
  static void Click(TRig& rig, const QString& folder, bool add = false) {
    const QModelIndex i = FindNode(rig.window->Tree(), folder);
    QVERIFY2(i.isValid(), qPrintable(folder));
    auto* node = static_cast<TFolderNode*>(i.internalPointer());
    rig.window->FolderClicked(node, add);
    WaitForStores(rig);
  }
  std::string Program() const { return (FDir / "corvana").string(); }

private slots:
  void initTestCase() {
    char pattern[] = "/tmp/mainwindow-test-XXXXXX";
    QVERIFY(::mkdtemp(pattern));
    FDir = pattern;
    test::WriteSampleFolder(FDir);
  }
  void cleanupTestCase() {
    std::error_code ec;
    fs::remove_all(FDir, ec);
  }
  void init() {
    std::error_code ec;
    fs::remove(FDir / "data" / "corvana.ini", ec);
  }

  // The real identity: its tree, root first and expanded, the chooser on it, nothing open.
  void RealIdentityOpens() {
    auto rig = Start({"-i", "Main Identity"});
    TOutlookTreeView* tree = rig->window->Tree();
    QVERIFY(rig->window->TreePanel()->isVisible());
    QCOMPARE(rig->window->IdentityBox()->currentText(), QStringLiteral(" Main Identity"));
    const QModelIndex root = tree->model()->index(0, 0);
    QCOMPARE(root.data().toString(), QStringLiteral("Outlook Express"));
    QVERIFY(tree->isExpanded(root));
    const QModelIndex local = FindNode(tree, QStringLiteral("Local Folders"));
    QVERIFY(local.isValid());
    // Ordinary folders first, then by special-folder number.
    QCOMPARE(Children(tree, local),
             (QStringList{"Inbox", "Outbox", "Sent Items", "Deleted Items", "Drafts"}));
    Click(*rig, QStringLiteral("Inbox"));
    QCOMPARE(rig->window->StatusText(), QStringLiteral("Inbox.dbx - 1 message"));
    QCOMPARE(rig->core->Grid().MessageCount(), 1);
    QVERIFY(rig->notices.empty());
  }

  // The folder list's own "Outlook Express" record stands in the root's place: one top item of
  // that name, holding the accounts. The core keeps both nodes, its selection (the root) shows
  // on the top item, and a click on it reports the list's node.
  void TreeHasOneOutlookExpressRoot() {
    auto rig = Start({"-i", "Main Identity"});
    TOutlookTreeView* tree = rig->window->Tree();
    TFolderTree& core = rig->core->Tree();
    QVERIFY(core.Root() && core.Root()->Count() == 1);
    TFolderNode* listRoot = core.Root()->Child(0);
    QCOMPARE(QString::fromStdString(listRoot->Text()), QStringLiteral("Outlook Express"));
    QAbstractItemModel* m = tree->model();
    QCOMPARE(m->rowCount(), 1);
    const QModelIndex top = m->index(0, 0);
    QCOMPARE(top.data().toString(), QStringLiteral("Outlook Express"));
    QVERIFY(tree->isExpanded(top));
    QVERIFY(!m->parent(top).isValid());
    int named = 0;
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
      for (int r = 0; r < m->rowCount(parent); ++r) {
        const QModelIndex child = m->index(r, 0, parent);
        QCOMPARE(m->parent(child), parent);
        if (child.data().toString() == QStringLiteral("Outlook Express")) ++named;
        walk(child);
      }
    };
    walk(QModelIndex());
    QCOMPARE(named, 1);
    QVERIFY(Children(tree, top).contains(QStringLiteral("Local Folders")));
    QCOMPARE(tree->Model()->IndexOf(core.Root()), top);
    QCOMPARE(tree->Model()->IndexOf(listRoot), top);
    QCOMPARE(core.Selected(), core.Root());
    QVERIFY(tree->selectionModel()->isSelected(top));
    QSignalSpy clicked(tree, &TOutlookTreeView::FolderClicked);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(top).center());
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked[0][0].value<TFolderNode*>(), listRoot);
  }

  // Unread folders are bold with their count; the chooser switches identities.
  void UnreadFoldersAndIdentitySwitch() {
    auto rig = Start({"-i", "Sample"});
    TOutlookTreeView* tree = rig->window->Tree();
    const QModelIndex inbox = FindNode(tree, QStringLiteral("Inbox"));
    QCOMPARE(inbox.data(TFolderTreeModel::kUnreadRole).toInt(), 5);
    QCOMPARE(
        FindNode(tree, QStringLiteral("Sent Items")).data(TFolderTreeModel::kUnreadRole).toInt(),
        0);
    QCOMPARE(rig->window->IdentityBox()->count(), 2);
    rig->window->IdentityBox()->setCurrentIndex(0);
    emit rig->window->IdentityBox()->activated(0);
    WaitForStores(*rig);
    QCOMPARE(rig->core->IdentityIndex(), 0);
    QVERIFY(FindNode(rig->window->Tree(), QStringLiteral("Hotmail")).isValid());
  }

  // One folder, then three with Ctrl (merged, newest first), then one of them deselected.
  void SelectingFoldersMergesAndDeselects() {
    auto rig = Start({"-i", "Sample"});
    Click(*rig, QStringLiteral("Inbox"));
    QCOMPARE(rig->window->StatusText(), QStringLiteral("Inbox.dbx - 12 messages"));
    Click(*rig, QStringLiteral("Sent Items"), true);
    Click(*rig, QStringLiteral("Projects"), true);
    QCOMPARE(rig->core->Sources().Count(), 3);
    QCOMPARE(rig->window->StatusText(), QStringLiteral("3 Folders Open - 19 messages"));
    TGridModel& grid = rig->core->Grid();
    // Newest first: the first row was received last.
    TCustomMessageRec* first = grid.Message(grid.VisibleRow(0));
    QVERIFY(first);
    for (int row = 1; row < grid.RowCount(); ++row)
      QVERIFY(grid.Message(row)->GetReceivedDate() <= first->GetReceivedDate());
    Click(*rig, QStringLiteral("Sent Items"), true);
    QCOMPARE(rig->core->Sources().Count(), 2);
    QCOMPARE(rig->window->StatusText(), QStringLiteral("2 Folders Open - 16 messages"));
    // A plain click closes the others.
    Click(*rig, QStringLiteral("Projects"));
    QCOMPARE(rig->core->Sources().Count(), 1);
    QCOMPARE(rig->window->StatusText(), QStringLiteral("Projects.dbx - 4 messages"));
  }

  // Header clicks sort and move the sort mark; the expander closes and opens a thread.
  void HeaderClicksAndThreads() {
    auto rig = Start({"-i", "Sample"});
    Click(*rig, QStringLiteral("Inbox"));
    TGridModel& grid = rig->core->Grid();
    TOutlookGrid* view = rig->window->Grid();
    int subject = -1, received = -1;
    for (int i = 0; i < grid.ColumnCount(); ++i) {
      if (grid.Column(i) == ocSubject) subject = i;
      if (grid.Column(i) == ocReceived) received = i;
    }
    QVERIFY(subject >= 0 && received >= 0);
    QHeaderView* header = view->horizontalHeader();
    auto clickHeader = [&](int column) {
      QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                        QPoint(header->sectionViewportPosition(column) + 12, header->height() / 2));
    };
    clickHeader(subject);
    QCOMPARE(grid.SortColumn(), ocSubject);
    QCOMPARE(grid.SortMark(subject), 2);
    clickHeader(received);
    QCOMPARE(grid.SortMark(received), 3);
    QCOMPARE(grid.SortMark(subject), -1);
    clickHeader(received);
    QCOMPARE(grid.SortMark(received), 2);

    // "Holiday plans" heads a discussion of three: its expander shows and hides two rows.
    int head = 0;
    for (int row = 1; row < grid.RowCount(); ++row)
      if (grid.HasReplies(row)) head = row;
    QVERIFY(head > 0);
    const bool open = grid.Expanded(head);
    const int before = grid.VisibleRowCount();
    const int thread = grid.ThreadColumn();
    const QRect cell = view->visualRect(view->model()->index(grid.VisibleIndexOf(head), thread));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.topLeft() + QPoint(6, 8));
    QCOMPARE(grid.Expanded(head), !open);
    QCOMPARE(grid.VisibleRowCount(), before + (open ? -2 : 2));
    QCOMPARE(view->model()->rowCount(), grid.VisibleRowCount());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.topLeft() + QPoint(6, 8));
    QCOMPARE(grid.VisibleRowCount(), before);
    const int visible = grid.RowCount() - 1;
    // The context menu's "Full collapse" and "Full expand".
    rig->window->BuildGridMenu();
    FindAction(rig->window->GridMenu(), QStringLiteral("Full collapse"))->trigger();
    QVERIFY(grid.VisibleRowCount() < visible);
    FindAction(rig->window->GridMenu(), QStringLiteral("Full expand"))->trigger();
    QCOMPARE(grid.VisibleRowCount(), visible);
  }

  // "International": a Windows-1251 subject shows as Cyrillic once "Cyrillic" is chosen.
  void InternationalChangesTheShownSubject() {
    auto rig = Start({"-i", "Sample"});
    Click(*rig, QStringLiteral("Inbox"));
    TGridModel& grid = rig->core->Grid();
    int subject = -1;
    for (int i = 0; i < grid.ColumnCount(); ++i)
      if (grid.Column(i) == ocSubject) subject = i;
    QVERIFY(subject >= 0);
    int row = -1;
    for (int r = 1; r < grid.RowCount(); ++r)
      if (grid.Message(r)->Data.Subject.rfind("\xCF\xF0", 0) == 0) row = r;
    QVERIFY(row > 0);
    QAbstractItemModel* model = rig->window->Grid()->model();
    const QModelIndex cell = model->index(grid.VisibleIndexOf(row), subject);
    QCOMPARE(
        model->data(cell).toString(),
        QString::fromUtf8("\xC3\x8F\xC3\xB0\xC3\xA8\xC3\xA2\xC3\xA5\xC3\xB2"
                          " \xC3\xA8\xC3\xA7 \xC3\x8C\xC3\xAE\xC3\xB1\xC3\xAA\xC3\xA2\xC3\xBB"));
    QAction* cyrillic = nullptr;
    rig->window->BuildGridMenu();
    cyrillic = FindAction(rig->window->GridMenu(), QStringLiteral("Cyrillic"));
    QVERIFY(cyrillic);
    cyrillic->trigger();
    QCOMPARE(rig->core->Settings().Charset, 204);
    QCOMPARE(model->data(cell).toString(), QString::fromUtf8("Привет из Москвы"));
  }

  // Menus and buttons follow what is open: "Refresh Folder" and "Archive" the sources; what is
  // not built yet is present and disabled.
  void MenusEnableWhatWorks() {
    auto rig = Start({"-i", "Sample"});
    QMenu* file = rig->window->FileMenu();
    QAction* refresh = FindAction(file, QStringLiteral("Refresh Folder"));
    emit file->aboutToShow();
    QVERIFY(!refresh->isEnabled());
    Click(*rig, QStringLiteral("Inbox"));
    emit file->aboutToShow();
    QVERIFY(refresh->isEnabled());
    QMenu* identities = FindAction(file, QStringLiteral("Load Identity..."))->menu();
    QCOMPARE(identities->actions().size(), 2);
    // A folder with messages can be archived; "Archive All" wants subfolders.
    QVERIFY(rig->window->Button(QStringLiteral("Archive"))->isEnabled());
    QVERIFY(!rig->window->Button(QStringLiteral("Archive All"))->isEnabled());
    QVERIFY(rig->window->Button(QStringLiteral("Open File"))->isEnabled());
    // The three message tabs, the filter page and the contact page.
    for (int i = 0; i < rig->window->Pages()->count(); ++i)
      QVERIFY(rig->window->Pages()->isTabEnabled(i));
    rig->window->BuildGridMenu();
    QAction* organize =
        FindAction(rig->window->GridMenu(), QStringLiteral("Organize in Discussions"));
    QVERIFY(organize && organize->isChecked());
    // Flat list: the thread of three is three rows of their own, none with replies.
    organize->trigger();
    WaitForStores(*rig);
    QVERIFY(!rig->core->Discussions().OrganizeInDiscussions());
    for (int row = 1; row < rig->core->Grid().RowCount(); ++row)
      QVERIFY(!rig->core->Grid().HasReplies(row));
    QVERIFY(!rig->window->TipText().trimmed().isEmpty());
  }

  // A store that Outlook Express holds open reads "(in use)"; opening a missing file is an
  // error box; a store beside a folder list asks first.
  void OpeningFilesAndInUseStatus() {
    const fs::path loose = FDir / "loose";
    fs::create_directories(loose);
    gen::Message m;
    m.text = "Subject: busy\r\n\r\nbody\r\n";
    m.subject = "busy";
    gen::StoreOptions busy;
    busy.inUse = 1;
    gen::WriteFileBytes((loose / "Busy.dbx").string(), gen::BuildMessageStore({m}, busy));
    auto rig = Start({});
    rig->window->OpenFile(QString::fromStdString((loose / "Busy.dbx").string()));
    WaitForStores(*rig);
    QCOMPARE(rig->window->StatusText(), QStringLiteral("Busy.dbx (in use) - 1 message"));
    QVERIFY(rig->window->StatusInUse());
    QVERIFY(!rig->window->TreePanel()->isVisible());
    rig->window->OpenFile(QString::fromStdString((loose / "Missing.dbx").string()));
    QCOMPARE(rig->notices.size(), size_t(1));
    QVERIFY(rig->notices[0].rfind("Could not open", 0) == 0);
    // The sample's Inbox lies beside its folder list: "No" opens the store alone.
    rig->answer = mbNo;
    rig->window->OpenFile(QString::fromStdString((FDir / "sample" / "Inbox.dbx").string()));
    WaitForStores(*rig);
    QCOMPARE(rig->questions.size(), size_t(1));
    QCOMPARE(rig->questions[0], TQuestionKind::qkOpenFolderListInstead);
    QCOMPARE(rig->window->StatusText(), QStringLiteral("Inbox.dbx - 12 messages"));
    QVERIFY(!rig->window->TreePanel()->isVisible());
  }

  // The list and the view share the height by the saved ratio; a moved splitter keeps its
  // proportion through a resize and into the next start.
  void PanelRatioSurvivesResizeAndRestart() {
    auto ratioOf = [](QSplitter* s) {
      const QList<int> sizes = s->sizes();
      return double(sizes[0]) / double(sizes[1]);
    };
    double moved = 0;
    {
      auto rig = Start({"-i", "Sample"});
      QSplitter* split = rig->window->BottomSplitter();
      QTRY_VERIFY(std::abs(ratioOf(split) - 1.0) < 0.02);
      QSplitterHandle* handle = split->handle(1);
      const QPoint mid(handle->width() / 2, handle->height() / 2);
      QTest::mousePress(handle, Qt::LeftButton, {}, mid);
      QTest::mouseMove(handle, mid + QPoint(0, -80));
      QTest::mouseRelease(handle, Qt::LeftButton, {}, mid + QPoint(0, -80));
      moved = ratioOf(split);
      QVERIFY(moved < 0.9);
      rig->window->resize(rig->window->width(), rig->window->height() + 150);
      QTRY_VERIFY(std::abs(ratioOf(split) - moved) < 0.03);
      QVERIFY(rig->window->close());
    }
    auto rig = Start({"-i", "Sample"});
    QTRY_VERIFY(std::abs(ratioOf(rig->window->BottomSplitter()) - moved) < 0.03);
  }

  // A setting changed through the core, by whoever changes it, shows in the window: store text
  // is read in the code page of the character set chosen.
  void FollowsTheSettingsOfTheCore() {
    auto rig = Start({"-i", "Sample"});
    const QString cyrillicA = QString::fromUtf8("\xD0\x90");
    QVERIFY(rig->window->DisplayText("\xC0") != cyrillicA);
    rig->core->SetCharset(204);
    QCOMPARE(rig->window->DisplayText("\xC0"), cyrillicA);
  }

  // Closing is refused while the splash is up; the close saves the settings.
  void CloseSavesSettings() {
    auto rig = Start({"-i", "Sample"});
    QWidget splash;
    rig->window->SetSplash(&splash);
    QVERIFY(!rig->window->close());
    QVERIFY(rig->window->isVisible());
    rig->window->SetSplash(nullptr);
    rig->window->SetCharset(204);
    QVERIFY(rig->window->close());
    QVERIFY(rig->window->Closing());
    QFile ini(QString::fromStdString((FDir / "data" / "corvana.ini").string()));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    QVERIFY(text.contains("Charset=204"));
    QVERIFY(text.contains("Identity=1"));
    QVERIFY(text.contains("TobBottomRatio="));
  }

private:
  fs::path FDir;
};

CORVANA_GUI_TEST_MAIN(TMainWindowTest)
#include "mainwindow_test.moc"
