// A damaged store is one step from recovery in the window: given at the start (a bare path, as a
// double click in the file manager gives it) the main window comes up and offers to open it in
// "Corvana Recover" (Yes shows the recovery window on that file and starts nothing else; No
// leaves the main window as it is); "Open File..." and "Open Outlook Express Configuration
// File..." on such a file make the same offer, as does a folder chosen in the tree whose store
// does not open; the recovery window opens any store itself.
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <filesystem>
#include <memory>

#include "dbxwriter.h"
#include "folderlist.h"
#include "gui/recoverwindow.h"
#include "windowrig.h"

using namespace corvana;
using namespace corvana::gui;

namespace {

struct TRig : test::TWindowRig {
  std::vector<TQuestion> asked;
  std::vector<std::string> errors;
  bool windowUpWhenAsked = false;
};

}  // namespace

class TRecoveryOfferTest : public QObject {
  Q_OBJECT

  QTemporaryDir FDir;

  // A store of three mails whose header was zeroed: it opens as nothing, its mail is still there.
  std::string ZeroedStore(const QString& name) {
    gen::StoreSpec spec;
    gen::GenerateOptions g;
    g.count = 3;
    g.extraFlags = 0x1;
    spec.messages = gen::GenerateMessages(g);
    spec.damages = {"wipe-header"};
    const std::string path = (FDir.path() + "/" + name).toStdString();
    gen::WriteFileBytes(path, gen::BuildStore(spec));
    return path;
  }

  std::unique_ptr<TRig> Start(const std::vector<std::string>& args, TMsgDlgBtn answer) {
    auto rig = std::make_unique<TRig>();
    TRig* r = rig.get();
    rig->host.AnswerQuestion = [r, answer](const TQuestion& q) {
      r->asked.push_back(q);
      r->windowUpWhenAsked = r->window && r->window->isVisible();
      return answer;
    };
    rig->host.OnNotice = [r](const std::string& t) { r->errors.push_back(t); };
    test::TWindowStart start;
    start.Args = args;
    start.Program = (FDir.path() + "/corvana").toStdString();
    start.DataFolder = (FDir.path() + "/data").toStdString();
    std::filesystem::create_directories(start.DataFolder);
    test::StartWindow(*rig, start);
    return rig;
  }

  static bool IsOffer(const TQuestion& q, const std::string& file) {
    const std::string name = std::filesystem::path(file).filename().string();
    return q.Kind == TQuestionKind::qkOpenInRecover &&
           q.Text.find("\"" + name + "\" cannot be opened: The store is damaged") == 0 &&
           q.Text.find("Do you want to open it in \"Corvana Recover\" ?") != std::string::npos;
  }

private slots:
  void initTestCase() { QVERIFY(FDir.isValid()); }

  void damagedStoreAtStartOffersRecovery() {
    const std::string store = ZeroedStore("Inbox.dbx");
    auto rig = Start({store}, mbYes);
    QTRY_COMPARE(rig->asked.size(), size_t(1));
    QVERIFY(IsOffer(rig->asked[0], store));
    QVERIFY(rig->windowUpWhenAsked);
    // Yes: the recovery window on that file, and nothing else started.
    TfmRecover* recover = rig->window->RecoverWindow();
    QVERIFY(recover);
    QTRY_VERIFY(recover->isVisible());
    QCOMPARE(recover->MessageSource().FileName(), store);
    QCOMPARE(recover->LeftPages()->tabText(recover->LeftPages()->currentIndex()),
             QStringLiteral("Scan Info"));
    QVERIFY(!recover->Busy());
    QVERIFY(!rig->core->Busy());
    QVERIFY(rig->errors.empty());
    recover->close();
    QTRY_VERIFY(rig->window->isVisible());
  }

  void noKeepsTheMainWindow() {
    const std::string store = ZeroedStore("Work.dbx");
    auto rig = Start({store}, mbNo);
    QTRY_COMPARE(rig->asked.size(), size_t(1));
    QVERIFY(IsOffer(rig->asked[0], store));
    QVERIFY(rig->window->isVisible());
    QVERIFY(!rig->window->RecoverWindow());
  }

  void openFileAndFolderListOfferItToo() {
    const std::string store = ZeroedStore("Sent.dbx");
    auto rig = Start({}, mbNo);
    QVERIFY(rig->asked.empty());
    rig->window->OpenFile(QString::fromStdString(store));
    QCOMPARE(rig->asked.size(), size_t(1));
    QVERIFY(IsOffer(rig->asked[0], store));
    // (made after the store was opened: a folder list beside it would be asked about first)
    const std::string list = ZeroedStore("Folders.dbx");
    rig->window->OpenFolderList(QString::fromStdString(list));
    QCOMPARE(rig->asked.size(), size_t(2));
    QVERIFY(IsOffer(rig->asked[1], list));
    QVERIFY(rig->errors.empty());
  }

  void damagedFolderStoreOffersRecovery() {
    // A sound folder list whose Inbox store has a zeroed header: choosing the folder in the
    // tree offers its store to the recovery window instead of a notice.
    QTemporaryDir dir;
    const std::string list = (dir.path() + "/Folders.dbx").toStdString();
    test::WriteFolderList(list,
                          {{1, 0, "Local Folders", nullptr, 0}, {2, 1, "Inbox", "Inbox.dbx", 3}});
    const QString inbox = dir.path() + "/Inbox.dbx";
    QVERIFY(QFile::copy(QString::fromStdString(ZeroedStore("Zeroed.dbx")), inbox));
    auto rig = Start({"-ff", list}, mbYes);
    QVERIFY(rig->asked.empty());
    TFolderNode* node = nullptr;
    for (TFolderNode* n : rig->core->Tree().Nodes())
      if (n->Text() == "Inbox") node = n;
    QVERIFY(node);
    rig->core->SelectFolder(node);
    QTRY_COMPARE(rig->asked.size(), size_t(1));
    QVERIFY(IsOffer(rig->asked[0], inbox.toStdString()));
    QVERIFY(rig->errors.empty());
    TfmRecover* recover = rig->window->RecoverWindow();
    QVERIFY(recover);
    QTRY_VERIFY(recover->isVisible());
    QCOMPARE(recover->MessageSource().FileName(), inbox.toStdString());
    recover->close();
  }

  void recoveryWindowOpensAnyStore() {
    const std::string first = ZeroedStore("One.dbx");
    const std::string second = ZeroedStore("Two.dbx");
    auto rig = Start({first}, mbYes);
    QTRY_VERIFY(rig->window->RecoverWindow() && rig->window->RecoverWindow()->isVisible());
    TfmRecover* recover = rig->window->RecoverWindow();
    recover->ChooseFileHook = [&] { return QString::fromStdString(second); };
    QTest::mouseClick(recover->OpenFileButton(), Qt::LeftButton);
    QCOMPARE(recover->MessageSource().FileName(), second);
    // The scan of the chosen store finds its three mails.
    recover->Go();
    QTRY_VERIFY_WITH_TIMEOUT(!recover->Busy(), 20000);
    QCOMPARE(int(recover->Listed().size()), 3);
    recover->close();
  }
};

CORVANA_GUI_TEST_MAIN(TRecoveryOfferTest)
#include "recoveroffer_test.moc"
