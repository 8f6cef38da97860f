// The recovery window over generated stores: a store whose index is gone gives every message
// back in the list (senders, subjects, the shown text byte for byte), "Ignore valid mails"
// leaves out what the index lists, "Save recovered" writes the files without replacing one,
// the window cannot be closed while a scan runs, and a busy runner is said, not queued.
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "dbxwriter.h"
#include "gui/guihost.h"
#include "gui/recoverwindow.h"
#include "guitest.h"
#include "readback.h"

using namespace corvana;
using corvana::test::ReadAll;
using namespace corvana::gui;
namespace fs = std::filesystem;

namespace {

std::string Mail(const std::string& from, const std::string& subject, const std::string& body) {
  return "From: " + from + "\r\nTo: someone@example.com\r\nSubject: " + subject +
         "\r\nDate: Mon, 5 Jan 2004 12:00:00 +0100\r\nMessage-ID: <" + std::to_string(body.size()) +
         "." + subject.substr(0, 3) + "@example.com>\r\n\r\n" + body + "\r\n";
}

// Three messages; the third is longer than one block so its chain has several.
std::vector<std::string> Texts() {
  std::string longBody;
  for (int i = 0; i < 200; ++i) longBody += "Line " + std::to_string(i) + " of a long letter.\r\n";
  return {Mail("Carol <carol@example.com>", "Minutes", "See the minutes."),
          Mail("Alice <alice@example.com>", "Lunch", "Lunch at noon?"),
          Mail("Bob <bob@example.com>", "=?iso-8859-1?Q?R=E9sum=E9?=", longBody)};
}

struct TRig {
  TGuiHost host;
  std::vector<std::string> notices;
  std::unique_ptr<TJobRunner> runner;
  std::unique_ptr<TfmRecover> window;
  std::vector<QString> opened;
};

}  // namespace

class TRecoverWindowTest : public QObject {
  Q_OBJECT

  QTemporaryDir FDir;

  // A store of the three texts; damaged: its index points past the end of the file.
  std::string Store(const QString& name, bool damaged) {
    std::vector<gen::Message> messages;
    for (const std::string& t : Texts()) messages.push_back(gen::MessageFromRaw(t));
    gen::StoreOptions options;
    gen::Layout layout;
    std::string bytes = gen::BuildMessageStore(messages, options, &layout);
    if (damaged) {
      gen::Damage d;
      d.kind = gen::DamageKind::RootOutOfRange;
      gen::ApplyDamage(bytes, layout, d);
    }
    const std::string path = (FDir.path() + "/" + name).toStdString();
    gen::WriteFileBytes(path, bytes);
    return path;
  }

  std::unique_ptr<TRig> Open(const std::string& store) {
    auto rig = std::make_unique<TRig>();
    TRig* r = rig.get();
    rig->host.OnNotice = [r](const std::string& t) { r->notices.push_back(t); };
    const TPostToOwner post = test::PostToUiThread();
    rig->runner = std::make_unique<TJobRunner>(post);
    TRecoverEnv env;
    env.Runner = rig->runner.get();
    env.Post = post;
    env.Host = &rig->host;
    env.PagesFolder = CORVANA_BINARY_DIR;
    rig->window = std::make_unique<TfmRecover>(env);
    rig->window->OpenFolderHook = [r](const QString& f) { r->opened.push_back(f); };
    rig->window->OpenRecoveryFile(store);
    rig->window->show();
    return rig;
  }

  static void Scan(TRig& rig) {
    rig.window->Go();
    QVERIFY(rig.window->Scanning());
    QTRY_VERIFY_WITH_TIMEOUT(!rig.window->Busy(), 20000);
  }

private slots:
  void initTestCase() { QVERIFY(FDir.isValid()); }

  void damagedStoreListsEveryMessage() {
    const std::string store = Store("Damaged.dbx", true);
    auto rig = Open(store);
    TfmRecover& w = *rig->window;
    // The index cannot be read: the store counts no valid message, "Folders" is hidden.
    QCOMPARE(
        w.FileLabel()->text(),
        QStringLiteral("Corvana Recover - Damaged.dbx (Messages valid in Oulook Express : 0)"));
    QVERIFY(!w.LeftPages()->isTabVisible(0));
    QVERIFY(w.IgnoreValidBox()->isChecked());
    QVERIFY(!w.StopButton()->isEnabled());
    Scan(*rig);
    if (QTest::currentTestFailed()) return;

    // Key order: sender, subject; the encoded subject decoded.
    QCOMPARE(int(w.Listed().size()), 3);
    QCOMPARE(QString::fromStdString(w.Listed()[0].From),
             QStringLiteral("Alice <alice@example.com>"));
    QCOMPARE(QString::fromStdString(w.Listed()[1].From), QStringLiteral("Bob <bob@example.com>"));
    QCOMPARE(QString::fromUtf8(w.Listed()[1].Subject.c_str()), QStringLiteral("Résumé"));
    QCOMPARE(QString::fromStdString(w.Listed()[2].Subject), QStringLiteral("Minutes"));
    QCOMPARE(w.Results()->count(), 3);
    QCOMPARE(w.Results()->item(0)->text(), QStringLiteral("Alice <alice@example.com>"));
    QCOMPARE(w.FoundLabel()->text(), QStringLiteral("Found messages : 3   "));
    QVERIFY(w.SaveButton()->isVisibleTo(&w));
    QVERIFY(!w.StopButton()->isEnabled());
    QVERIFY(!w.ResultsButton()->isEnabled());
    QVERIFY(w.GoButton()->isEnabled());

    // Showing the long one: its whole chain, in the source view and as the temporary mail file.
    w.Results()->setCurrentRow(1);
    const std::string bob = Texts()[2];
    QCOMPARE(w.SourceView()->toPlainText().remove(QLatin1Char('\r')).trimmed(),
             QString::fromLatin1(bob.c_str()).remove(QLatin1Char('\r')).trimmed());
    const QString first = w.ViewFile();
    QVERIFY(first.contains(QStringLiteral("tempview")) && first.endsWith(QStringLiteral(".eml")));
    QCOMPARE(ReadAll(first.toStdString()), bob);
    QTest::qWait(5);
    w.Results()->setCurrentRow(0);
    QVERIFY(w.ViewFile() != first);
    QVERIFY(!QFile::exists(first));
    QCOMPARE(ReadAll(w.ViewFile().toStdString()), Texts()[1]);

    // A store file that has gone: the chain cannot be read and the view says why.
    fs::rename(store, store + ".gone");
    w.Results()->setCurrentRow(2);
    QVERIFY(w.SourceView()->toPlainText().startsWith(QStringLiteral("Error - ")));
    fs::rename(store + ".gone", store);
  }

  // "Ignore valid mails" over a sound store: what the index lists is left out unless unchecked;
  // "Recover deleted" adds the deleted messages to the others, so it leaves the choice alone.
  void ignoreValidMails_data() {
    QTest::addColumn<bool>("ignore");
    QTest::addColumn<int>("found");
    QTest::newRow("ignoring") << true << 0;
    QTest::newRow("showing all") << false << 3;
  }
  void ignoreValidMails() {
    QFETCH(bool, ignore);
    QFETCH(int, found);
    auto rig = Open(Store("Sound.dbx", false));
    TfmRecover& w = *rig->window;
    QCOMPARE(w.FileLabel()->text(),
             QStringLiteral("Corvana Recover - Sound.dbx (Messages valid in Oulook Express : 3)"));
    w.DeletedBox()->setChecked(true);
    QVERIFY(w.IgnoreValidBox()->isEnabled());
    w.DeletedBox()->setChecked(false);
    QVERIFY(w.IgnoreValidBox()->isEnabled());
    w.IgnoreValidBox()->setChecked(ignore);
    Scan(*rig);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(int(w.Listed().size()), found);
    QCOMPARE(w.FoundLabel()->text(), QStringLiteral("Found messages : %1   ").arg(found));
    QCOMPARE(w.SaveButton()->isVisibleTo(&w), found > 0);
    if (found == 0) {
      QCOMPARE(w.Results()->count(), 1);
      QCOMPARE(w.Results()->item(0)->text(), QString::fromLatin1(kRecoverBanner));
    }
  }

  void saveWritesFilesByteForByteBesideExistingOnes() {
    auto rig = Open(Store("Damaged2.dbx", true));
    TfmRecover& w = *rig->window;
    Scan(*rig);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(int(w.Listed().size()), 3);
    const fs::path target = fs::path(FDir.path().toStdString()) / "saved";
    fs::create_directories(target);
    { std::ofstream(target / "0.eml", std::ios::binary) << "keep me"; }
    w.ChooseFolderHook = [&] { return QString::fromStdString(target.string()); };
    QTest::mouseClick(w.SaveButton(), Qt::LeftButton);
    QVERIFY(w.Saving());
    QTRY_VERIFY_WITH_TIMEOUT(!w.Busy(), 20000);
    QCOMPARE(ReadAll(target / "0.eml"), std::string("keep me"));
    // List order: Alice, Bob, Carol.
    const std::vector<std::string> t = Texts();
    QCOMPARE(ReadAll(target / "1.eml"), t[1]);
    QCOMPARE(ReadAll(target / "2.eml"), t[2]);
    QCOMPARE(ReadAll(target / "3.eml"), t[0]);
    QVERIFY(!fs::exists(target / "4.eml"));
    QCOMPARE(rig->opened.size(), size_t(1));
    QVERIFY(rig->notices.empty());
  }

  void closeRefusedWhileScanning() {
    auto rig = Open(Store("Damaged3.dbx", true));
    TfmRecover& w = *rig->window;
    w.Go();
    QVERIFY(w.Scanning());
    QVERIFY(!w.close());
    QVERIFY(w.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!w.Busy(), 20000);
    bool told = false;
    w.OnClosed = [&] { told = true; };
    QVERIFY(w.close());
    QTRY_VERIFY(told);
  }

  // Escape closes the window as its close button does: refused while the scan runs.
  void escapeClosesUnlessScanning() {
    auto rig = Open(Store("Damaged5.dbx", true));
    TfmRecover& w = *rig->window;
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.Results()->setFocus();
    bool told = false;
    w.OnClosed = [&] { told = true; };
    w.Go();
    QVERIFY(w.Scanning());
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &w, Qt::Key_Escape);
    QVERIFY(w.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!w.Busy(), 20000);
    QVERIFY(!told);
    w.Results()->setFocus();
    QTest::keyClick(w.Results(), Qt::Key_Escape);
    QVERIFY(!w.isVisible());
    QTRY_VERIFY(told);
  }

  void busyRunnerIsSaidNotQueued() {
    auto rig = Open(Store("Damaged4.dbx", true));
    std::atomic<bool> release{false};
    TRelaySink sink(rig->host);
    QVERIFY(rig->runner->Start(
        "Archiving",
        [&](IJobSink&) {
          while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        },
        sink));
    rig->window->Go();
    QVERIFY(!rig->window->Scanning());
    QCOMPARE(rig->notices.size(), size_t(1));
    QVERIFY(QString::fromStdString(rig->notices[0]).contains(QStringLiteral("Archiving")));
    release = true;
    rig->runner->Wait();
    Scan(*rig);
    QCOMPARE(int(rig->window->Listed().size()), 3);
  }
};

CORVANA_GUI_TEST_MAIN(TRecoverWindowTest)
#include "recover_test.moc"
