// The attachment extension filters dialog: the quick-setup buttons and "Add / Remove" toggle
// their side's list (new items red), a click on an item fills the edit, OK gives both lists one
// per line and Cancel leaves them alone.
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

#include "gui/extensionsdialog.h"
#include "guitest.h"

using corvana::gui::EditExtensionFilters;
using corvana::gui::TfmExtensions;

namespace {

template <class T>
T* Child(QWidget& dialog, const QString& name) {
  T* w = dialog.findChild<T*>(name);
  if (!w) qFatal("no child %s", qPrintable(name));
  return w;
}

QPushButton* ButtonWithText(QWidget& dialog, const QString& objectPrefix, const QString& text) {
  for (QPushButton* b : dialog.findChildren<QPushButton*>())
    if (b->objectName().startsWith(objectPrefix) && b->text() == text) return b;
  qFatal("no button %s", qPrintable(text));
  return nullptr;
}

// The list's rows as "text" or "text*" for a red one.
QStringList Rows(QListWidget* box) {
  QStringList rows;
  for (int i = 0; i < box->count(); ++i) {
    const QListWidgetItem* item = box->item(i);
    const bool red = item->foreground().color() == QColor(Qt::red);
    rows << item->text() + (red ? "*" : "");
  }
  return rows;
}

// Runs the dialog EditExtensionFilters shows with an action once it is up.
bool RunEdit(std::string& include, std::string& exclude, std::function<void(TfmExtensions&)> act) {
  QTimer::singleShot(0, [act] {
    auto* d = qobject_cast<TfmExtensions*>(QApplication::activeModalWidget());
    if (!d) qFatal("no dialog");
    act(*d);
  });
  return EditExtensionFilters(nullptr, include, exclude);
}

}  // namespace

class TExtensionsDialogTest : public QObject {
  Q_OBJECT

private slots:
  void QuickSetupAddsThenRemoves() {
    TfmExtensions dialog("jpg", "", nullptr);
    QCOMPARE(dialog.size(), QSize(414, 478));
    QListWidget* inc = Child<QListWidget>(dialog, "lbInclude");
    QListWidget* exc = Child<QListWidget>(dialog, "lbExclude");
    QPushButton* images = ButtonWithText(dialog, "btInclude", "Images");

    // 'jpg' already there: the six others are added in red, 'jpg' stays once and unmarked.
    images->click();
    QCOMPARE(Rows(inc), QStringList({"bmp*", "gif*", "jpeg*", "jpg", "pic*", "png*", "psd*"}));
    QVERIFY(Rows(exc).isEmpty());
    // All present now: the whole set goes.
    images->click();
    QVERIFY(Rows(inc).isEmpty());
    images->click();
    QCOMPARE(inc->count(), 7);

    // The other side is separate; a later toggle clears the earlier marks of its list only.
    ButtonWithText(dialog, "btExclude", "Movies")->click();
    QCOMPARE(Rows(exc), QStringList({"avi*", "mov*", "mpeg*", "mpg*"}));
    ButtonWithText(dialog, "btExclude", "Programs (viruses ?)")->click();
    QCOMPARE(Rows(exc), QStringList({"avi", "bat*", "com*", "exe*", "lnk*", "mov", "mpeg", "mpg",
                                     "pif*", "scr*"}));
    QCOMPARE(Rows(inc).filter("*").size(), 7);
  }

  void TypedEntriesAndItemClicks() {
    TfmExtensions dialog("", "exe", nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QLineEdit* edit = Child<QLineEdit>(dialog, "edExtension");
    QListWidget* inc = Child<QListWidget>(dialog, "lbInclude");
    QListWidget* exc = Child<QListWidget>(dialog, "lbExclude");

    // Typed as is, dot and case kept, split at "," and ";".
    edit->setText(" .jpg ; Tiff,");
    Child<QPushButton>(dialog, "btAddRemoveInclude")->click();
    QCOMPARE(Rows(inc), QStringList({".jpg*", "Tiff*"}));
    QCOMPARE(Rows(exc), QStringList({"exe"}));

    // A click on an item copies its text into the edit; "Add / Remove" then removes it, in any
    // case.
    const QRect r = exc->visualItemRect(exc->item(0));
    QTest::mouseClick(exc->viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(edit->text(), QString("exe"));
    edit->setText("EXE");
    Child<QPushButton>(dialog, "btAddRemoveExclude")->click();
    QVERIFY(Rows(exc).isEmpty());

    QCOMPARE(dialog.IncludeText(), std::string(".jpg\r\nTiff"));
    QCOMPARE(dialog.ExcludeText(), std::string());
  }

  void OkStoresAndCancelKeeps() {
    std::string include = "gif\r\njpg", exclude = "exe";
    const bool ok = RunEdit(include, exclude, [](TfmExtensions& d) {
      ButtonWithText(d, "btExclude", "Office Files (viruses ?)")->click();
      Child<QLineEdit>(d, "edExtension")->setText("gif");
      Child<QPushButton>(d, "btAddRemoveInclude")->click();
      Child<QPushButton>(d, "btOK")->click();
    });
    QVERIFY(ok);
    QCOMPARE(include, std::string("jpg"));
    QCOMPARE(exclude, std::string("doc\r\ndot\r\nexe\r\nppt\r\nxls\r\nxlt"));

    const bool cancelled = !RunEdit(include, exclude, [](TfmExtensions& d) {
      ButtonWithText(d, "btInclude", "Images")->click();
      ButtonWithText(d, "btExclude", "Office Files (viruses ?)")->click();
      Child<QPushButton>(d, "btCancel")->click();
    });
    QVERIFY(cancelled);
    QCOMPARE(include, std::string("jpg"));
    QCOMPARE(exclude, std::string("doc\r\ndot\r\nexe\r\nppt\r\nxls\r\nxlt"));
  }
};

CORVANA_GUI_TEST_MAIN(TExtensionsDialogTest)
#include "extensionsdialog_test.moc"
