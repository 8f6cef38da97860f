// The MIME types window over a small registry: the type list, the subtype lines and their
// colours, copying, the columns at a width and the file of new pairs.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGroupBox>
#include <QListView>
#include <QListWidget>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <memory>

#include "gui/mimetypeswindow.h"
#include "guitest.h"

using namespace corvana;
using namespace corvana::gui;

namespace {

// Feeds the window every tests below open, one entry per case: image/png is a pair the window
// already knows, image/x-png a new subtype of a known type, x-epoc/x-sisx-app a new type
// altogether, and .xyz has an empty content type, which adds neither a type nor a line to the
// written file. The expected type count, line texts, colours and file contents all derive from
// these entries, so a change here has to be carried into each test.
std::vector<TMimeRegistryEntry> Registry() {
  return {{".png", "image/png", "PNG image"},
          {".xpng", "image/x-png", "Old PNG"},
          {".sisx", "x-epoc/x-sisx-app", "Installer"},
          {".xyz", "", "no content type"}};
}

// Matches the whole display text, so a lookup also checks how the line is formatted. Returns the
// first matching row, or -1 when there is none.
int RowOf(QAbstractItemModel* model, const QString& text) {
  for (int r = 0; r < model->rowCount(); ++r)
    if (model->index(r, 0).data().toString() == text) return r;
  return -1;
}

}  // namespace

class TMimeTypesWindowTest : public QObject {
  Q_OBJECT
private slots:
  void typesListedAndNewTypesRed() {
    // Declared before the window so that it is destroyed after it: the window writes its file into
    // this folder, which QTemporaryDir removes at the end of the scope.
    QTemporaryDir dir;
    TfmMIMETypes w(Registry(), dir.path());
    QCOMPARE(w.windowTitle(), QString("Registered MIME Types and Subtypes"));
    QVERIFY(w.isWindow());
    QVERIFY(!w.isModal());
    QListWidget* types = w.TypeList();
    QCOMPARE(types->count(), 21);  // the program's 20 and x-epoc
    QCOMPARE(types->item(0)->text(), QString("application"));
    QCOMPARE(w.ShownType(), QString("application"));
    QCOMPARE(w.SubTypeGroup()->title(), QString(" \"application\" MIME Subtypes "));
    // The two placeholder types are red although no registry entry names them; they are among the
    // program's own 20.
    for (const char* name : {"x-epoc", "unknown MIME type", "unspecified MIME type"}) {
      const auto found = types->findItems(name, Qt::MatchExactly);
      QCOMPARE(found.size(), 1);
      QCOMPARE(found[0]->foreground().color(), QColor(Qt::red));
    }
    // A type's colour tells whether the type itself is new: image stays out of red even though it
    // holds the new pair image/x-png.
    QVERIFY(types->findItems("image", Qt::MatchExactly)[0]->foreground().color() !=
            QColor(Qt::red));
    QVERIFY(w.minimumWidth() > 200 && w.minimumWidth() <= 201);
  }

  void selectingATypeShowsItsLinesByState() {
    QTemporaryDir dir;
    TfmMIMETypes w(Registry(), dir.path());
    w.TypeList()->setCurrentItem(w.TypeList()->findItems("image", Qt::MatchExactly)[0]);
    QCOMPARE(w.ShownType(), QString("image"));
    QCOMPARE(w.SubTypeGroup()->title(), QString(" \"image\" MIME Subtypes "));
    QAbstractItemModel* model = w.SubTypeList()->model();
    const int png = RowOf(model, "image/png (.png \"PNG image\")");
    const int xpng = RowOf(model, "image/x-png (.xpng \"Old PNG\")");
    // No registry entry has image/tiff, so its line comes with an empty extension and an empty
    // description.
    const int tiff = RowOf(model, "image/tiff ( \"\")");
    QVERIFY(png >= 0 && xpng >= 0 && tiff >= 0);
    QCOMPARE(model->index(png, 0).data(TfmMIMETypes::StateRole).toInt(), int(tsRegistered));
    QCOMPARE(model->index(xpng, 0).data(TfmMIMETypes::StateRole).toInt(), int(tsNew));
    QCOMPARE(model->index(tiff, 0).data(TfmMIMETypes::StateRole).toInt(), int(tsUnregistered));

    // The new pair is drawn in red, the registered one in blue, the unregistered one in neither.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Counts pixels of exactly this colour in one row, ignoring alpha. Blended edge pixels of the
    // text don't match. Only the visible viewport is grabbed, so the row has to be scrolled into
    // view before each call.
    auto pixels = [&](int row, QRgb rgb) {
      QListView* view = w.SubTypeList();
      const QImage image = view->viewport()->grab().toImage();
      return test::CountPixels(image, view->visualRect(model->index(row, 0)),
                               [rgb](QRgb p) { return (p & 0xFFFFFF) == (rgb & 0xFFFFFF); });
    };
    w.SubTypeList()->scrollTo(model->index(xpng, 0));
    QVERIFY(pixels(xpng, qRgb(255, 0, 0)) > 10);
    w.SubTypeList()->scrollTo(model->index(png, 0));
    QVERIFY(pixels(png, qRgb(0, 0, 255)) > 10);
    w.SubTypeList()->scrollTo(model->index(tiff, 0));
    // Counts can't be negative, so a sum of 0 means neither colour occurs.
    QCOMPARE(pixels(tiff, qRgb(255, 0, 0)) + pixels(tiff, qRgb(0, 0, 255)), 0);
  }

  void copiesSelectedLinesElseAll() {
    QTemporaryDir dir;
    TfmMIMETypes w(Registry(), dir.path());
    w.TypeList()->setCurrentItem(w.TypeList()->findItems("x-epoc", Qt::MatchExactly)[0]);
    // Choosing a type selects no subtype line, so the copy takes them all, here a single one.
    QCOMPARE(w.CopyText(), QString("x-epoc/x-sisx-app (.sisx \"Installer\")\r\n"));

    w.TypeList()->setCurrentItem(w.TypeList()->findItems("image", Qt::MatchExactly)[0]);
    QAbstractItemModel* model = w.SubTypeList()->model();
    const int all = model->rowCount();
    QVERIFY(all > 3);
    // The last line ends with a line break too, so breaks and rows are equal in number.
    QCOMPARE(w.CopyText().count("\r\n"), all);
    const int png = RowOf(model, "image/png (.png \"PNG image\")");
    const int xpng = RowOf(model, "image/x-png (.xpng \"Old PNG\")");
    QItemSelectionModel* sel = w.SubTypeList()->selectionModel();
    // Selected in reverse order; the copy follows the list.
    sel->select(model->index(xpng, 0), QItemSelectionModel::Select);
    sel->select(model->index(png, 0), QItemSelectionModel::Select);
    // Built from the actual row order, so the test holds whichever way the list sorts the two
    // lines.
    const QString expected =
        png < xpng ? "image/png (.png \"PNG image\")\r\nimage/x-png (.xpng \"Old PNG\")\r\n"
                   : "image/x-png (.xpng \"Old PNG\")\r\nimage/png (.png \"PNG image\")\r\n";
    QCOMPARE(w.CopyText(), expected);
    QCOMPARE(w.CopyAction()->text(), QString("Copy to clipboard"));
    QCOMPARE(w.CopyAction()->shortcut(), QKeySequence("Ctrl+C"));
    w.CopyAction()->trigger();
    QCOMPARE(QApplication::clipboard()->text(), expected);
  }

  void columnsFollowTheWidth() {
    QTemporaryDir dir;
    TfmMIMETypes w(Registry(), dir.path());
    w.TypeList()->setCurrentItem(w.TypeList()->findItems("image", Qt::MatchExactly)[0]);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QListView* view = w.SubTypeList();
    QAbstractItemModel* model = view->model();
    // The widths run from several columns down to the minimum window width, where one column must
    // remain.
    for (int width : {1100, 700, 201}) {
      w.resize(width, 480);
      // Lets the pending resize and layout events run before the geometry is read.
      QCoreApplication::processEvents();
      // Integer division: a view 650 wide gives 3 columns, while one under 210 gives 0, which is
      // raised to 1.
      const int expected = std::max(1, view->width() / 210);
      QCOMPARE(w.Columns(), expected);
      QCOMPARE(view->gridSize().height(), 17);
      // Rows 0 and 1 show the direction of flow: side by side with several columns, stacked with
      // one.
      const QRect first = view->visualRect(model->index(0, 0));
      const QRect second = view->visualRect(model->index(1, 0));
      QCOMPARE(first.height(), 17);
      if (expected > 1) {
        QCOMPARE(second.top(), first.top());
        QVERIFY(second.left() > first.left());
        // The count comes from the view's full width, but the cells must fit the viewport inside
        // its frame. With 3 columns in a viewport of 615, a cell may be at most 205 wide.
        QVERIFY(first.width() * expected <= view->viewport()->width());
      } else {
        QCOMPARE(second.left(), first.left());
        QVERIFY(second.top() > first.top());
      }
    }
    QVERIFY(w.minimumWidth() == 201);
  }

  void moreTextPointsToTheReadme() {
    const QString text = TfmMIMETypes::MoreText();
    QVERIFY(text.startsWith("A type/subtype combination is considered unregistered"));
    QVERIFY(text.contains("NewMimeTypesSubTypes.txt"));
    QVERIFY(
        text.contains("Please send this file to \n\nthe issue tracker named in Corvana's README"
                      "\n\nif it is not empty."));
    QVERIFY(text.endsWith("Thank you"));
    // The text must contain no mail address.
    QVERIFY(!text.contains('@'));
  }

  void newPairsFileWrittenWhenTheWindowGoes() {
    QTemporaryDir dir;
    // Old content is put in place first, so that appending to the file instead of replacing it
    // would show.
    const QString file = dir.filePath("NewMimeTypesSubTypes.txt");
    {
      QFile stale(file);
      QVERIFY(stale.open(QIODevice::WriteOnly));
      stale.write("old/line\nmore/old\n");
    }
    // Held by pointer so that the window can be destroyed before the file is read.
    auto w = std::make_unique<TfmMIMETypes>(Registry(), dir.path());
    QCOMPARE(w->NewTypesFile(), file);
    w->show();
    w->close();
    w.reset();
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // Only new pairs are written, one per line with a bare \n, unlike the \r\n of the clipboard
    // text. The known image/png and the entry without a content type are left out.
    QCOMPARE(written.readAll(), QByteArray("image/x-png\nx-epoc/x-sisx-app\n"));
    written.close();

    // No new pairs: the file is still replaced, empty.
    { TfmMIMETypes once(std::vector<TMimeRegistryEntry>{{".png", "image/png", ""}}, dir.path()); }
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.size(), 0);
  }
};

CORVANA_GUI_TEST_MAIN(TMimeTypesWindowTest)
#include "mimetypeswindow_test.moc"
