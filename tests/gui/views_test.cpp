// The folder tree view and the message grid view over stores made for the test and over the
// real store folder: what they show, what a click or a key reports, and how they look.
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>
#include <cmath>
#include <memory>

#include "dbxwriter.h"
#include "gui/outlookgrid.h"
#include "gui/outlooktree.h"
#include "guitest.h"
#include "store/dbxrecords.h"
#include "store/foldertree.h"
#include "store/gridmodel.h"
#include "store/sources.h"

namespace g = corvana::gen;
using namespace corvana;
using namespace corvana::gui;

using corvana::test::CountPixels;

namespace {

// The folder comes from a macro the build sets, joined to the suffix as one string literal at
// compile time, so the pictures land in the build tree.
const QString kScreenshots = QStringLiteral(CORVANA_BINARY_DIR "/screenshots");

// mkpath also succeeds when the folder is already there, so each call may run it again. The result
// of save is not checked: the pictures are for people to look at, and no test passes or fails on
// them.
void Save(QWidget& widget, const QString& name) {
  QDir().mkpath(kScreenshots);
  widget.grab().save(kScreenshots + "/views-" + name + ".png");
}

bool IsBlue(QRgb c) {
  return qBlue(c) > 180 && qRed(c) < 140 && qGreen(c) < 190 && qBlue(c) - qRed(c) > 80;
}

// qGray weighs blue least: (0, 0, 255) gives only 39 and is left out, while a colour such as (120,
// 170, 255) gives 166 and passes.
bool IsLightBlue(QRgb c) { return IsBlue(c) && qGray(c) > 120; }
bool IsPureBlue(QRgb c) { return c == qRgb(0, 0, 255); }

// Only the roles set here differ from the default palette. Base and Window are dark enough to
// count as ink in a test for dark pixels, so such counts belong on pictures drawn with the light
// palette.
QPalette DarkPalette() {
  QPalette dark;
  dark.setColor(QPalette::Base, QColor(30, 30, 34));
  dark.setColor(QPalette::Window, QColor(45, 45, 48));
  dark.setColor(QPalette::Button, QColor(45, 45, 48));
  dark.setColor(QPalette::Text, QColor(230, 230, 230));
  dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
  dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
  dark.setColor(QPalette::Highlight, QColor(40, 80, 140));
  dark.setColor(QPalette::HighlightedText, Qt::white);
  return dark;
}

QImage Render(QWidget& widget) {
  return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Builds only the folder's record; the .dbx file it names is not created. A parent of -1 marks the
// store's top folder, which the tree test also gives account type 4 instead of the default 3.
g::Folder MakeFolder(int id, int parent, const std::string& name, int special, int unread,
                     int account = 3) {
  g::Folder f;
  f.id = id;
  f.parentId = parent;
  f.name = name;
  f.fileName = name + ".dbx";
  f.flags = 1;  // shown
  f.specialFolder = special;
  f.unreadCount = unread;
  f.accountType = account;
  return f;
}

}  // namespace

class TViewsTest : public QObject {
  Q_OBJECT

private:
  // Deleted with everything in it when the test object goes, so stores written here need no
  // clean-up.
  QTemporaryDir FDir;

  std::string WriteStore(const std::string& name, const std::vector<g::Message>& messages) {
    std::string path = FDir.filePath(QString::fromStdString(name)).toStdString();
    g::WriteFileBytes(path, g::BuildMessageStore(messages, {}));
    return path;
  }

  // A store of `count` messages in discussions of three (the first of each is the start).
  std::string ThreadStore(uint32_t count, uint32_t threadLength = 3) {
    g::GenerateOptions options;
    options.count = count;
    options.threadLength = threadLength;
    options.minSize = 200;
    options.maxSize = 300;
    std::vector<g::Message> messages = g::GenerateMessages(options);
    // Half of them unread, one struck through (state bit 1 comes from flag bit 1).
    for (size_t i = 0; i < messages.size(); ++i)
      if (i % 2) messages[i].flags = *messages[i].flags & ~g::kMsgFlagRead;
    // The file name carries the count but not the thread length. Two stores with equal counts and
    // different thread lengths would therefore go to the same path, and must not be needed at the
    // same time.
    return WriteStore("threads" + std::to_string(count) + ".dbx", messages);
  }

  // A set holding one store, threaded by references and shown fully expanded.
  struct TGridFixture {
    // The order of the members matters. They are destroyed from last to first, so the grid goes
    // before the model it points to, and the model before the set it was built on.
    TMessageSources Set;
    std::unique_ptr<TGridModel> Model;
    TOutlookGrid Grid;
    explicit TGridFixture(const std::string& path, bool thread = true) {
      Set.Add(std::make_unique<TMessageSource>())->SetFileName(path);
      Model = std::make_unique<TGridModel>(Set);
      // The hook is in place before the store is opened, so that changes the model reports from
      // then on reach the grid. It keeps a pointer to this fixture, which must stay where it was
      // built.
      Model->OnChanged = [this] { Grid.Reload(); };
      Grid.SetModel(Model.get());
      Set.OpenAll();
      // Threading comes after opening, since it needs the messages, and before ExpandAll, which
      // needs the discussions.
      if (thread) Set.Thread(false, {});
      Model->ExpandAll();
      Grid.resize(900, 400);
      Grid.show();
    }
    // Gives the column's position in the current layout, or -1 if the layout does not have it; a
    // caller should check before using it as an index.
    int Column(TOutlookColumn column) const {
      for (int i = 0; i < Model->ColumnCount(); ++i)
        if (Model->Column(i) == column) return i;
      return -1;
    }
    QString Text(int viewRow, int column) const {
      return Grid.model()->index(viewRow, column).data().toString();
    }
    // The point is in viewport coordinates, at mid-height of the row. x counts pixels from the
    // cell's left edge, and a negative x, the default, means the middle of the cell. The cell has
    // to be scrolled into view for a click there to hit it.
    QPoint CellPoint(int viewRow, int column, int x = -1) const {
      QRect r = Grid.visualRect(Grid.model()->index(viewRow, column));
      return QPoint(x < 0 ? r.center().x() : r.left() + x, r.center().y());
    }
    // The first view row whose message has replies.
    int ThreadStartRow() const {
      // Two ways of counting meet here. View rows start at 0 and skip hidden messages; VisibleRow
      // turns one into a grid row, which starts at 1 and counts hidden messages too. With
      // discussions of three all collapsed, view row 1 is grid row 4.
      for (int i = 0; i < Model->VisibleRowCount(); ++i)
        if (Model->HasReplies(Model->VisibleRow(i))) return i;
      return -1;
    }
  };

private slots:
  // Qt Test calls this before the other slots, and if it fails none of them run, so they can rely
  // on the temporary folder.
  void initTestCase() { QVERIFY(FDir.isValid()); }

  // ---- the folder tree ----

  void TreeShowsTheRootFirstExpandedThenTheFoldersInOrder() {
    // Siblings: ordinary folders (special 0) first by name, then the special folders by number.
    std::vector<g::Folder> folders = {
        MakeFolder(0, -1, "Local Folders", 0, 0, 4),
        MakeFolder(1, 0, "Sent Items", 3, 0),
        MakeFolder(2, 0, "Inbox", 1, 3),
        MakeFolder(3, 0, "Zeta", 0, 0),
        MakeFolder(4, 0, "Archive", 0, 0),
        MakeFolder(5, 2, "Lists", 0, 1),
    };
    folders[0].flags = 1u | (1u << 4);
    g::StoreOptions options;
    options.form = g::StoreForm::OEFolders;
    std::string path = FDir.filePath("Folders.dbx").toStdString();
    g::WriteFileBytes(path, g::BuildFolderList(folders, options));
    TFolderSource source;
    source.SetFileName(path);
    source.Open();
    TFolderTree tree;
    tree.Rebuild(source.Folders());
    TOutlookTreeView view;
    view.SetTree(&tree);
    view.resize(250, 380);
    view.show();

    QAbstractItemModel* m = view.model();
    QModelIndex root = m->index(0, 0);
    QCOMPARE(root.data().toString(), QStringLiteral("Outlook Express"));
    QVERIFY(view.isExpanded(root));
    // The program's own root holds the store's top folder as its one child; the folders whose
    // parent is 0 come a level below that.
    QCOMPARE(m->rowCount(root), 1);
    QModelIndex local = m->index(0, 0, root);
    QCOMPARE(local.data().toString(), QStringLiteral("Local Folders"));
    QStringList names;
    for (int i = 0; i < m->rowCount(local); ++i) names << m->index(i, 0, local).data().toString();
    // The records were written as Sent Items, Inbox, Zeta, Archive, so this order can only come
    // from sorting: the two with special number 0 by name, then 1 and 3.
    QCOMPARE(names, (QStringList{"Archive", "Zeta", "Inbox", "Sent Items"}));
    view.expandAll();

    // An unread folder: bold name, then "(3)" in blue; a folder without unread messages has
    // neither. Bold shows as more ink for the same name than in a tree where it is read.
    TFolderNode* inbox = tree.Root()->Child(0)->Child(2);
    // The child numbers follow the sorted order checked above: 0 is Archive and 2 is Inbox.
    TFolderNode* archive = tree.Root()->Child(0)->Child(0);
    QCOMPARE(QString::fromStdString(inbox->Text()), QStringLiteral("Inbox"));
    QImage image = Render(view);
    Save(view, "tree");
    // RectOf answers in viewport coordinates while the picture shows the whole widget, hence the
    // shift. The row is stretched to the view's right edge so that the count after the name is
    // inside it.
    auto rowOf = [&](TFolderNode* node) {
      QRect r = view.RectOf(node).translated(view.viewport()->pos());
      return QRect(r.left(), r.top(), view.width() - r.left(), r.height());
    };
    QVERIFY(CountPixels(image, rowOf(inbox), IsBlue) > 5);
    QCOMPARE(CountPixels(image, rowOf(archive), IsBlue), 0);
    // Counts dark pixels in a box as wide as the name in the normal font. Blue has to be ruled out
    // by itself, because pure blue has a grey value of 39 and would pass as dark. The box is the
    // same for both pictures, which makes the two counts comparable.
    auto ink = [&](const QImage& img, TFolderNode* node) {
      QRect r = rowOf(node);
      r.setLeft(r.left() + 20);  // past the image
      r.setWidth(QFontMetrics(view.font()).horizontalAdvance("Inbox") + 4);
      return CountPixels(img, r, [](QRgb c) { return qGray(c) < 110 && !IsBlue(c); });
    };
    int boldInk = ink(image, inbox);
    // On a dark palette the count takes a light blue.
    QApplication::setPalette(DarkPalette());
    view.setPalette(DarkPalette());
    QImage dark = Render(view);
    Save(view, "tree-dark");
    QVERIFY(CountPixels(dark, rowOf(inbox), IsLightBlue) > 5);
    QCOMPARE(CountPixels(dark, rowOf(inbox), IsPureBlue), 0);
    // The palette belongs to the whole application. It goes back to light here because the next
    // picture is compared with the first one, and on the dark ground the background itself would
    // count as ink.
    QApplication::setPalette(QPalette());
    view.setPalette(QPalette());
    // Changes the record in memory only, and the tree is not rebuilt: a repaint has to be enough,
    // so the view must read the unread count while it draws.
    const_cast<TCustomFolderRec*>(inbox->Folder())->Data.UnreadCount = 0;
    view.viewport()->update();
    QImage plain = Render(view);
    QCOMPARE(CountPixels(plain, rowOf(inbox), IsBlue), 0);
    // Bold must give over a tenth more ink: with 100 dark pixels in the plain name, 111 are
    // needed.
    QVERIFY2(boldInk > ink(plain, inbox) * 11 / 10,
             qPrintable(QString("bold %1, plain %2").arg(boldInk).arg(ink(plain, inbox))));
  }

  void TreeReportsClicksAndKeysAndShowsOnlyTheCoresSelection() {
    TFolderSource source;
    source.SetFileName(std::string(CORVANA_FIXTURES_DIR) + "/oe-identity/Folders.dbx");
    source.Open();
    TFolderTree tree;
    tree.Rebuild(source.Folders());
    TOutlookTreeView view;
    view.SetTree(&tree);
    view.resize(250, 380);
    view.expandAll();
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    Save(view, "tree-fixture");
    std::vector<TFolderNode*> nodes = tree.Nodes();
    QVERIFY(nodes.size() >= 3);
    TFolderNode* a = nodes[1];
    TFolderNode* b = nodes[2];
    QCOMPARE(view.NodeAt(view.RectOf(a).center()), a);

    QSignalSpy clicked(&view, &TOutlookTreeView::FolderClicked);
    QSignalSpy menu(&view, &TOutlookTreeView::FolderContextMenu);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.RectOf(a).center());
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier,
                      view.RectOf(b).center());
    QCOMPARE(clicked.count(), 2);
    QCOMPARE(clicked[0][0].value<TFolderNode*>(), a);
    QCOMPARE(clicked[0][1].toBool(), false);
    QCOMPARE(clicked[1][0].value<TFolderNode*>(), b);
    QCOMPARE(clicked[1][1].toBool(), true);
    // Nothing is selected until the core says so.
    QVERIFY(view.selectionModel()->selectedIndexes().isEmpty());
    tree.Select(a);
    tree.Select(b, true);
    view.SyncSelection();
    QCOMPARE(view.selectionModel()->selectedIndexes().size(), 2);
    QVERIFY(view.selectionModel()->isSelected(view.Model()->IndexOf(a)));

    // The keyboard moves to the next node and reports it as a plain click.
    clicked.clear();
    view.setFocus();
    view.selectionModel()->setCurrentIndex(view.Model()->IndexOf(a), QItemSelectionModel::NoUpdate);
    QTest::keyClick(&view, Qt::Key_Down);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked[0][0].value<TFolderNode*>(), nodes[2]);
    QCOMPARE(clicked[0][1].toBool(), false);
    QCOMPARE(view.selectionModel()->selectedIndexes().size(), 2);

    // A right click asks for the folder menu and selects nothing.
    QTest::mouseClick(view.viewport(), Qt::RightButton, {}, view.RectOf(b).center());
    QCOMPARE(menu.count(), 1);
    QCOMPARE(menu[0][0].value<TFolderNode*>(), b);
    QCOMPARE(menu[0][1].toPoint(), view.viewport()->mapToGlobal(view.RectOf(b).center()));

    // A rebuild of the core tree shows the new nodes with their expansion.
    tree.Rebuild(source.Folders());
    view.Rebuild();
    QCOMPARE(view.Model()->rowCount(), 1);
    QVERIFY(view.isExpanded(view.model()->index(0, 0)));
    QVERIFY(view.selectionModel()->selectedIndexes().isEmpty());
  }

  // ---- the grid ----

  void GridListsTheVisibleRowsAndColumns() {
    // No source: one empty row under the single undefined column.
    {
      TMessageSources set;
      TGridModel model(set);
      TOutlookGrid grid;
      grid.SetModel(&model);
      QCOMPARE(grid.model()->rowCount(), 1);
      QCOMPARE(grid.model()->columnCount(), 1);
      QCOMPARE(model.Column(0), ocUndefined);
    }
    TGridFixture f(ThreadStore(12));
    QCOMPARE(f.Grid.model()->rowCount(), 12);
    QCOMPARE(f.Grid.model()->columnCount(), f.Model->ColumnCount());
    // On screen the widths grow with a font wider than the layouts were made for.
    const double scale = f.Grid.WidthScale();
    QVERIFY(scale >= 1.0);
    // The Subject column also takes the width the others leave free.
    for (int i = 0; i < f.Model->ColumnCount(); ++i)
      QCOMPARE(f.Grid.columnWidth(i),
               int(std::lround(f.Model->ColumnWidth(i) * scale)) +
                   (f.Model->Column(i) == ocSubject ? f.Grid.SubjectFill() : 0));
    f.Model->CollapseAll();
    QCOMPARE(f.Grid.model()->rowCount(), 4);
    QCOMPARE(f.Grid.model()->rowCount(), f.Model->VisibleRowCount());
    // Resizing a column by hand is written back.
    f.Grid.horizontalHeader()->resizeSection(1, int(std::lround(123 * scale)));
    QCOMPARE(f.Model->ColumnWidth(1), 123);
  }

  // On a grid narrower than its columns the Subject gives up width (down to a readable one), so
  // that the date after it stays in view without scrolling; its own width is kept.
  void NarrowGridKeepsTheLastColumnInView() {
    TGridFixture f(ThreadStore(12));
    int subject = -1, others = 0;
    for (int i = 0; i < f.Model->ColumnCount(); ++i) {
      if (f.Model->Column(i) == ocSubject) subject = i;
      else others += f.Grid.columnWidth(i);
    }
    QVERIFY(subject >= 0 && subject < f.Model->ColumnCount() - 1);
    const int own = f.Model->ColumnWidth(subject);
    f.Grid.resize(others + int(130 * f.Grid.WidthScale()) + 2 * f.Grid.frameWidth() +
                      f.Grid.verticalScrollBar()->sizeHint().width(),
                  300);
    f.Grid.show();
    QTRY_VERIFY(f.Grid.SubjectFill() < 0);
    QVERIFY(f.Grid.horizontalHeader()->length() <= f.Grid.viewport()->width());
    QCOMPARE(f.Model->ColumnWidth(subject), own);
  }

  void GridHeaderClickSortsAndMovesTheMark() {
    // Discussions of one message have no replies to keep under their start, so the whole list can
    // run in the order of the sorted column.
    TGridFixture f(ThreadStore(10, 1));
    int received = f.Column(ocReceived);
    int subject = f.Column(ocSubject);
    QVERIFY(received >= 0 && subject >= 0);
    QHeaderView* header = f.Grid.horizontalHeader();
    // Clicks the middle of the section, away from the edges, where a press would begin a resize
    // instead.
    auto click = [&](int section) {
      QPoint p(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
               header->height() / 2);
      QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, p);
    };
    // Whether the rows run in the column's order, ascending or descending.
    auto ordered = [&](TOutlookColumn column, bool ascending) {
      // Compares neighbours only, which is enough for the whole list. Equal values count as in
      // order both ways, so the later check that the opposite order fails needs at least two
      // different values in the column.
      for (int v = 1; v < f.Model->VisibleRowCount(); ++v) {
        const TCustomMessageRec* a = f.Model->Message(f.Model->VisibleRow(v - 1));
        const TCustomMessageRec* b = f.Model->Message(f.Model->VisibleRow(v));
        bool inOrder = column == ocSubject
                           ? (ascending ? a->Data.Subject <= b->Data.Subject
                                        : a->Data.Subject >= b->Data.Subject)
                           : (ascending ? a->GetReceivedDate() <= b->GetReceivedDate()
                                        : a->GetReceivedDate() >= b->GetReceivedDate());
        if (!inOrder) return false;
      }
      return true;
    };
    // The steps build on each other: the second click on the received column turns the order round
    // only because the first one left it newest first. Mark 2 stands for ascending and 3 for
    // descending.
    struct {
      int Section;
      TOutlookColumn Column;
      int Mark;
    } steps[] = {
        {subject, ocSubject, 2},    // a new text column starts ascending
        {received, ocReceived, 3},  // a date column starts newest first
        {received, ocReceived, 2},  // again: oldest first
        {received, ocReceived, 3},
    };
    for (const auto& step : steps) {
      click(step.Section);
      QCOMPARE(f.Model->SortColumn(), step.Column);
      QCOMPARE(f.Model->SortMark(step.Section), step.Mark);
      // Only one column carries a mark at a time; the other one must be back to -1.
      QCOMPARE(f.Model->SortMark(step.Section == subject ? received : subject), -1);
      QCOMPARE(f.Grid.model()->rowCount(), 10);
      QVERIFY(ordered(step.Column, step.Mark == 2));
      QVERIFY(!ordered(step.Column, step.Mark != 2));
    }
    Save(f.Grid, "grid-sorted");
  }

  void GridExpanderClickHidesAndShowsReplies() {
    TGridFixture f(ThreadStore(9));
    int thread = f.Model->ThreadColumn();
    int start = f.ThreadStartRow();
    QVERIFY(start >= 0);
    int startRow = f.Model->VisibleRow(start);
    int replies = 0;
    for (int r = startRow + 1; r <= f.Model->MessageCount() && f.Model->Depth(r) > 0; ++r)
      ++replies;
    QVERIFY(replies > 0);
    QCOMPARE(f.Grid.model()->rowCount(), 9);
    // A click right of the expander area changes nothing.
    QTest::mouseClick(f.Grid.viewport(), Qt::LeftButton, {},
                      f.CellPoint(start, thread, 16 * f.Model->Depth(startRow) + 60));
    QCOMPARE(f.Grid.model()->rowCount(), 9);
    TGridCellView cell = f.Model->Cell(startRow, thread, false);
    QCOMPARE(cell.Expander, 5);
    QPoint expander = f.CellPoint(start, thread, cell.Indent + 2 + 8);
    QTest::mouseClick(f.Grid.viewport(), Qt::LeftButton, {}, expander);
    QCOMPARE(f.Grid.model()->rowCount(), 9 - replies);
    QCOMPARE(f.Model->Cell(startRow, thread, false).Expander, 4);
    Save(f.Grid, "grid-collapsed");
    QTest::mouseClick(f.Grid.viewport(), Qt::LeftButton, {}, expander);
    QCOMPARE(f.Grid.model()->rowCount(), 9);
  }

  void GridSelectionReportsGridRows() {
    TGridFixture f(ThreadStore(12));
    f.Model->CollapseAll();  // grid rows 1, 4, 7, 10 are the visible ones
    QCOMPARE(f.Grid.model()->rowCount(), 4);
    QSignalSpy current(&f.Grid, &TOutlookGrid::CurrentRowChanged);
    int column = f.Column(ocFrom);
    QTest::mouseClick(f.Grid.viewport(), Qt::LeftButton, {}, f.CellPoint(1, column));
    QCOMPARE(current.count(), 1);
    QCOMPARE(current[0][0].toInt(), f.Model->VisibleRow(1));
    QVERIFY(f.Model->VisibleRow(1) > 2);
    QCOMPARE(f.Grid.CurrentRow(), f.Model->VisibleRow(1));
    QTest::keyClick(f.Grid.viewport(), Qt::Key_Down);
    QCOMPARE(current.count(), 2);
    QCOMPARE(current[1][0].toInt(), f.Model->VisibleRow(2));
    QTest::keyClick(f.Grid.viewport(), Qt::Key_Up);
    QCOMPARE(current[2][0].toInt(), f.Model->VisibleRow(1));

    struct {
      Qt::KeyboardModifiers Modifiers;
      int ViewRow;
      std::vector<int> Selected;  // view rows
    } clicks[] = {
        {{}, 0, {0}},
        {Qt::ShiftModifier, 2, {0, 1, 2}},
        {Qt::ControlModifier, 1, {0, 2}},
        {Qt::ControlModifier, 3, {0, 2, 3}},
        {{}, 1, {1}},
    };
    for (const auto& c : clicks) {
      QTest::mouseClick(f.Grid.viewport(), Qt::LeftButton, c.Modifiers,
                        f.CellPoint(c.ViewRow, column));
      std::vector<int> expected;
      for (int v : c.Selected) expected.push_back(f.Model->VisibleRow(v));
      QCOMPARE(f.Grid.SelectedRows(), expected);
    }
    QTest::keyClick(f.Grid.viewport(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(f.Grid.SelectedRows(), (std::vector<int>{1, 4, 7, 10}));

    // Selecting from the program makes the row current without a signal.
    current.clear();
    f.Grid.SelectRow(7);
    QCOMPARE(f.Grid.CurrentRow(), 7);
    QCOMPARE(f.Grid.SelectedRows(), std::vector<int>{7});
    QCOMPARE(current.count(), 0);
    f.Grid.SelectRow(5);  // hidden: nothing selected
    QVERIFY(f.Grid.SelectedRows().empty());

    QSignalSpy menu(&f.Grid, &TOutlookGrid::ContextMenuRequested);
    QPoint p = f.CellPoint(0, column);
    QContextMenuEvent event(QContextMenuEvent::Mouse, p, f.Grid.viewport()->mapToGlobal(p));
    QApplication::sendEvent(f.Grid.viewport(), &event);
    QCOMPARE(menu.count(), 1);
    QCOMPARE(menu[0][0].toPoint(), f.Grid.viewport()->mapToGlobal(p));
  }

  void GridDrawsRepliesInBlueAndTheFilteredBackground() {
    TGridFixture f(ThreadStore(6));
    f.Grid.SetHintProvider(
        [] { return QStringLiteral("Press Ctrl-A to select all the messages"); });
    QVERIFY(QTest::qWaitForWindowExposed(&f.Grid));
    QTest::mouseMove(f.Grid.viewport(), f.CellPoint(1, 1));
    QCOMPARE(f.Grid.CurrentHint(), QStringLiteral("Press Ctrl-A to select all the messages"));

    int subject = f.Column(ocSubject);
    QImage image = Render(f.Grid);
    Save(f.Grid, "grid");
    auto textArea = [&](int viewRow) {
      QRect r = f.Grid.visualRect(f.Grid.model()->index(viewRow, subject));
      return r.translated(f.Grid.viewport()->pos());
    };
    for (int v = 0; v < f.Model->VisibleRowCount(); ++v) {
      bool reply = f.Model->Depth(f.Model->VisibleRow(v)) > 0;
      int blue = CountPixels(image, textArea(v), IsBlue);
      QVERIFY2(reply ? blue > 10 : blue == 0, qPrintable(QString("row %1: %2").arg(v).arg(blue)));
    }

    // On a dark palette the replies take a light blue that reads on it; a selected reply takes
    // the highlight's text colour (a blue on the blue highlight could not be read).
    QPalette dark = DarkPalette();
    // (as a dark desktop theme gives it: to the application and to its item views)
    QApplication::setPalette(dark);
    f.Grid.setPalette(dark);
    f.Grid.SelectRow(f.Model->VisibleRow(1));
    QImage darkImage = Render(f.Grid);
    Save(f.Grid, "grid-dark");
    QVERIFY(CountPixels(image, textArea(2), IsPureBlue) > 10);
    const QRgb highlightedText = dark.color(QPalette::HighlightedText).rgb();
    QVERIFY(CountPixels(darkImage, textArea(1), [&](QRgb c) { return c == highlightedText; }) > 10);
    QCOMPARE(CountPixels(darkImage, textArea(1), IsLightBlue), 0);
    QVERIFY(CountPixels(darkImage, textArea(2), IsLightBlue) > 30);
    for (int v : {1, 2}) QCOMPARE(CountPixels(darkImage, textArea(v), IsPureBlue), 0);
    QApplication::setPalette(QPalette());
    f.Grid.setPalette(QPalette());
    f.Grid.SelectRow(0);

    // Filtered: the area below the rows turns pale yellow with the word in light orange.
    f.Grid.SetFiltered(true);
    QImage filtered = Render(f.Grid);
    Save(f.Grid, "grid-filtered");
    QRect empty(f.Grid.viewport()->pos() + QPoint(0, textArea(5).bottom() + 4),
                f.Grid.viewport()->rect().bottomRight() + f.Grid.viewport()->pos());
    QVERIFY(CountPixels(filtered, empty, [](QRgb c) { return c == qRgb(255, 255, 238); }) > 1000);
    QVERIFY(CountPixels(filtered, empty, [](QRgb c) { return c == qRgb(255, 238, 221); }) > 100);
    QCOMPARE(CountPixels(image, empty, [](QRgb c) { return c == qRgb(255, 255, 238); }), 0);
  }

  void GridOfManyMessagesPaintsOnlyTheVisibleRows() {
    // The store is left unthreaded; only the number of rows matters here.
    TGridFixture f(ThreadStore(100000, 1), false);
    QCOMPARE(f.Grid.model()->rowCount(), 100000);
    QVERIFY(QTest::qWaitForWindowExposed(&f.Grid));
    f.Grid.grab();
    // Whole rows that fit, plus one cut off at the top and one at the bottom: a viewport of 370
    // pixels with rows of 18 gives 20 + 2 = 22.
    int perPage = f.Grid.viewport()->height() / f.Grid.RowHeight() + 2;
    QVERIFY(f.Grid.PaintedCells() > 0);
    QVERIFY2(f.Grid.PaintedCells() <= perPage * f.Model->ColumnCount(),
             qPrintable(QString::number(f.Grid.PaintedCells())));
    // Painting at the far end must cost no more than at the top. The limit is not raised for the
    // second grab, so PaintedCells has to count one paint and not a running total.
    f.Grid.verticalScrollBar()->setValue(f.Grid.verticalScrollBar()->maximum());
    f.Grid.grab();
    QVERIFY(f.Grid.PaintedCells() <= perPage * f.Model->ColumnCount());
    // The last message is grid row 100000, which is view row 99999.
    f.Grid.SelectRow(100000);
    QCOMPARE(f.Grid.CurrentRow(), 100000);
  }
};

// The class with Q_OBJECT is declared in this source file and not in a header, so moc's output has
// to be included here, after the class.
CORVANA_GUI_TEST_MAIN(TViewsTest)
#include "views_test.moc"
