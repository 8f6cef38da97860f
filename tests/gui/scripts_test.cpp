// Names across scripts in the window, for every row of the one table of scripts: the status
// caption (as a screen reader reads it), the tree and the grid, the contact chooser finding its
// own pick, the progress caption and the notification of an archive run, the profile editor's
// sample, and typed text kept as typed or refused with the characters named.
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <deque>
#include <filesystem>

#include "dbxwriter.h"
#include "gui/choosecontact.h"
#include "gui/mainwindow.h"
#include "gui/outlookgrid.h"
#include "gui/outlooktree.h"
#include "gui/profileeditor.h"
#include "gui/progresswindow.h"
#include "guitest.h"
#include "scripttable.h"
#include "windowrig.h"

using namespace corvana;
using namespace corvana::gui;
namespace fs = std::filesystem;

namespace {

QString Utf8(const char* s) { return QString::fromUtf8(s); }

QString AccessibleName(QWidget* w) {
  QAccessibleInterface* a = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
  return a ? a->text(QAccessible::Name) : QString();
}

struct TRig : test::TWindowRig {
  QStringList progressCaptions, balloonTitles;
};

}  // namespace

class TScriptsTest : public QObject {
  Q_OBJECT

  fs::path FDir;

private slots:
  void initTestCase() {
    QAccessible::setActive(true);
    char pattern[] = "/tmp/scripts-test-XXXXXX";
    QVERIFY(::mkdtemp(pattern));
    FDir = pattern;
  }
  void cleanupTestCase() {
    SetChooseContactHook({});
    std::error_code ec;
    fs::remove_all(FDir, ec);
  }

  void everyNameOfTheTableIsRightInTheWindow() {
    int row = 0;
    for (const test::TScriptCase& c : test::ScriptCases()) {
      const QByteArray label = QByteArray(c.Label);
      qInfo("%s", label.constData());
      const fs::path dir = FDir / std::to_string(row++);
      fs::create_directories(dir / "stores");
      fs::create_directories(dir / "data");
      test::WriteCharsetSettings((dir / "data").string(), "corvana.ini", c.Charset);
      const std::string open = test::WriteScriptStores((dir / "stores").string(), c);
      const std::string root = (dir / "archive").string();

      auto rig = std::make_unique<TRig>();
      rig->host.OnNotice = [](const std::string& t) { qWarning("notice: %s", t.c_str()); };
      test::TWindowStart start;
      start.Args = c.FolderBytes ? std::vector<std::string>{"-ff", open, "-mf", c.Folder}
                                 : std::vector<std::string>{open};
      for (const char* a : {"-a", "-p", "Mail files", "-root"}) start.Args.push_back(a);
      start.Args.push_back(root);
      start.Program = (dir / "corvana").string();
      start.DataFolder = (dir / "data").string();
      start.ScanContacts = true;
      start.Size = QSize(1000, 700);
      test::StartWindow(*rig, start);
      // Listen beside the window: the caption it gives its progress window, the notifications.
      TRig* r = rig.get();
      auto showProgress = rig->host.OnProgress;
      rig->host.OnProgress = [r, showProgress](const TJobProgress& p) {
        showProgress(p);
        r->progressCaptions << r->window->ProgressWindow()->windowTitle();
      };
      auto showBalloon = rig->host.OnBalloon;
      rig->host.OnBalloon = [r, showBalloon](const QString& title, const QString& text) {
        r->balloonTitles << title;
        showBalloon(title, text);
      };
      // The archive on start runs shortly after the start.
      QTRY_VERIFY_WITH_TIMEOUT(fs::exists(fs::path(root) / "archiveindex.html") && test::Idle(*rig),
                               30000);

      const QString folder = Utf8(c.Folder), sender = Utf8(c.Sender), subject = Utf8(c.Subject);
      // The status caption names the store file as it is on the file system.
      QWidget* status = rig->window->findChild<QWidget*>(QStringLiteral("lbStatus"));
      QCOMPARE(AccessibleName(status), Utf8(c.StoreFile) + QStringLiteral(" - 1 message"));
      QCOMPARE(rig->window->StatusText(), AccessibleName(status));
      QVERIFY(!AccessibleName(rig->window->findChild<QWidget*>(QStringLiteral("lbTip"))).isEmpty());
      QCOMPARE(AccessibleName(rig->window->ProfileSetLabel()),
               rig->window->ProfileSetLabel()->text());
      // The tree and the grid.
      if (c.FolderBytes) QVERIFY(test::FindNode(rig->window->Tree()->model(), folder).isValid());
      QAbstractItemModel* grid = rig->window->Grid()->model();
      QStringList cells;
      for (int col = 0; col < grid->columnCount(); ++col)
        cells << grid->index(0, col).data().toString();
      QVERIFY2(cells.contains(subject) && cells.contains(sender), qPrintable(cells.join('|')));
      // The progress caption and the notification of the folder.
      QVERIFY2(rig->progressCaptions.contains(folder), qPrintable(rig->progressCaptions.join('|')));
      QVERIFY2(rig->balloonTitles.contains(folder), qPrintable(rig->balloonTitles.join('|')));

      // The contact chooser lists the sender, and a search for its pick finds the message.
      QLineEdit edit;
      SetChooseContactHook([sender](TfmChooseContact& dialog) {
        QTimer::singleShot(0, &dialog, [&dialog, sender] {
          const auto found = dialog.ContactList()->findItems(sender, Qt::MatchExactly);
          if (!found.isEmpty()) dialog.ContactList()->setCurrentItem(found.first());
          dialog.OkButton()->click();
        });
      });
      QVERIFY(PickContact(&edit, rig->core->AddressBook()));
      SetChooseContactHook({});
      QCOMPARE(edit.text(), sender);
      TFilterFields fields = rig->core->FilterFields();
      fields.EasyVisible = false;
      fields.Sender = edit.text().toStdString();
      fields.Fuzzy = false;  // the contact's own name, exactly
      QVERIFY(rig->core->ApplyFilter(fields));
      QTRY_VERIFY_WITH_TIMEOUT(test::Idle(*rig), 20000);
      QCOMPARE(rig->core->Grid().MessageCount(), 1);

      // The profile editor's sample of the message shown, and typed text: kept as typed when
      // the International page holds it, refused with the characters named when it does not.
      // A profile named in the International page (as the Windows program kept it) shows right.
      rig->core->Profiles().AddNew()->SetName(c.SenderBytes);
      rig->core->SelectGridRow(1);
      rig->window->Button(QStringLiteral("Profiles Setup"))->click();
      TProfileEditorPage* page = rig->window->ProfileEditor();
      QVERIFY(page && page->Selected());
      QVERIFY(!page->ProfilesTree()
                   ->findItems(sender, Qt::MatchExactly | Qt::MatchRecursive)
                   .isEmpty());
      const auto mailFiles = page->ProfilesTree()->findItems(QStringLiteral("Mail files"),
                                                             Qt::MatchExactly | Qt::MatchRecursive);
      QVERIFY(!mailFiles.isEmpty());
      page->ProfilesTree()->setCurrentItem(mailFiles.front());
      QCOMPARE(QString::fromStdString(page->Selected()->Name()), QStringLiteral("Mail files"));
      QStringList refused;
      page->NoticeHook = [&refused](const QString& text) { refused << text; };
      page->LayoutEdit()->clear();
      page->NamingEdit()->clear();
      QTest::keyClicks(page->NamingEdit(), QStringLiteral("%From (name) %Subject"));
      QCOMPARE(page->SampleText(), sender + QStringLiteral(" ") + subject + QStringLiteral(".eml"));
      for (QChar ch : Utf8(c.Needle)) page->LayoutEdit()->insertPlainText(QString(ch));
      QVERIFY(page->LayoutEdit()->toPlainText().startsWith(Utf8(c.Needle)));
      QVERIFY(refused.isEmpty());
      const QString before = page->LayoutEdit()->toPlainText();
      page->LayoutEdit()->insertPlainText(QStringLiteral("\u2603"));  // a snowman: no page has it
      QCOMPARE(page->LayoutEdit()->toPlainText(), before);
      QCOMPARE(refused.size(), 1);
      QVERIFY(refused.front().contains(QStringLiteral("\u2603")));
      page->CancelChanges();

      test::CloseWindow(*rig);
    }
  }
};

CORVANA_GUI_TEST_MAIN(TScriptsTest)
#include "scripts_test.moc"
