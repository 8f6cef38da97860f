// Archiving from the window over a real core: the run of the real identity against the run
// without windows, the profile dialog asked from the job, the progress window and "Cancel",
// closing refused during a run, the window kept responsive, the blinking folder, the folder menu
// assigning a profile, the index and the error report at the end, "Delete Last Saved", and the
// archive on start with '-ax'.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "archive/archivedelete.h"
#include "dbxwriter.h"
#include "gui/foldermenu.h"
#include "gui/guihost.h"
#include "gui/htmlview.h"
#include "gui/mainwindow.h"
#include "gui/messageviewer.h"
#include "gui/outlookgrid.h"
#include "gui/outlooktree.h"
#include "gui/profiledialog.h"
#include "gui/progresswindow.h"
#include "guitest.h"
#include "windowrig.h"

using namespace corvana;
using namespace corvana::gui;
using corvana::test::FindAction;
namespace fs = std::filesystem;

namespace {

struct TRig : test::TWindowRig {
  std::vector<std::string> notices;
  std::vector<TQuestionKind> questions;
  std::vector<TChooseProfileRequest> dialogs;
  TMsgDlgBtn answer = mbYes;
  std::string profile = "Mail files";  // the profile chosen in the dialog ("" cancels)
};

QModelIndex FindNode(TOutlookTreeView* tree, const QString& text) {
  return test::FindNode(tree->model(), text);
}

TFolderNode* Node(TRig& rig, const QString& name) {
  const QModelIndex i = FindNode(rig.window->Tree(), name);
  return i.isValid() ? static_cast<TFolderNode*>(i.internalPointer()) : nullptr;
}

// The regular files below a folder, by their path relative to it, with their bytes.
std::map<std::string, std::string> FilesBelow(const fs::path& root) {
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files[fs::relative(e.path(), root).string()] = bytes.str();
  }
  return files;
}

// The archived mails only (the index pages and their pictures name the root they lie in).
std::map<std::string, std::string> MailsBelow(const fs::path& root) {
  std::map<std::string, std::string> mails;
  for (auto& [name, bytes] : FilesBelow(root))
    if (name.size() > 4 && name.substr(name.size() - 4) == ".eml") mails[name] = bytes;
  return mails;
}

int32_t ProfileID(const TChooseProfileRequest& r, const std::string& name) {
  for (const auto& item : r.Profiles)
    if (item.Name == name) return item.ID;
  return -1;
}

}  // namespace

class TArchiveWindowTest : public QObject {
  Q_OBJECT

public:
  std::unique_ptr<TRig> Start(std::vector<std::string> args, bool started = true,
                              bool scanContacts = false) {
    auto rig = std::make_unique<TRig>();
    TRig* r = rig.get();
    rig->host.OnNotice = [r](const std::string& t) { r->notices.push_back(t); };
    rig->host.AnswerQuestion = [r](const TQuestion& q) {
      r->questions.push_back(q.Kind);
      return r->answer;
    };
    rig->host.AnswerProfile = [r](const TChooseProfileRequest& req) {
      r->dialogs.push_back(req);
      TChooseProfileResult result;
      result.ProfileID = ProfileID(req, r->profile);
      result.OK = result.ProfileID >= 0;
      result.NoQuestions = true;  // "Apply to all folders"
      result.AutoRebuildIndex = req.AutoRebuildIndex;
      return result;
    };
    test::TWindowStart start;
    start.Args = std::move(args);
    start.Program = Program();
    start.DataFolder = (FDir / "data").string();
    start.RegistryFile = (FDir / "user.reg").string();
    start.Drives = {{'C', CORVANA_FIXTURES_DIR}};
    start.ScanContacts = scanContacts;
    start.Size = QSize(1000, 700);
    start.Started = started;
    test::StartWindow(*rig, start);
    WaitIdle(*rig);
    return rig;
  }
  static void WaitIdle(TRig& rig, int ms = 120000) {
    QTRY_VERIFY_WITH_TIMEOUT(test::Idle(rig), ms);
  }
  void Click(TRig& rig, const QString& folder) {
    TFolderNode* node = Node(rig, folder);
    QVERIFY2(node, qPrintable(folder));
    rig.window->FolderClicked(node, false);
    WaitIdle(rig);
  }
  std::string Program() const { return (FDir / "corvana").string(); }
  std::string Big() const { return (FDir / "big" / "Folders.dbx").string(); }
  fs::path Root(const char* name) const { return FDir / "roots" / name; }

private slots:
  void initTestCase() {
    char pattern[] = "/tmp/archive-window-test-XXXXXX";
    QVERIFY(::mkdtemp(pattern));
    FDir = pattern;
    test::WriteBigFolder(FDir);
    std::ofstream reg(FDir / "user.reg");
    reg << "WINE REGISTRY Version 2\n\n"
           "[Identities] 1\n\"Default User ID\"=\"{A}\"\n\n"
           "[Identities\\\\{A}] 1\n\"Username\"=\"Main Identity\"\n\n"
           "[Identities\\\\{A}\\\\Software\\\\Microsoft\\\\Outlook Express\\\\5.0] 1\n"
           "\"Store Root\"=\"C:\\\\oe-identity\"\n";
  }
  void cleanupTestCase() {
    std::error_code ec;
    fs::remove_all(FDir, ec);
  }

  // The boxes of "Clear Archive" have No as their default: Enter answers No, so an Enter meant
  // for one box never empties a root.
  void clearArchiveQuestionsDefaultToNo() {
    TGuiHost host;
    TClearPlan plan;
    plan.HasManifest = plan.RootExists = true;
    plan.Delete = {"a.eml"};
    for (const TQuestion& q :
         {ClearArchiveRootQuestion("/tmp/x/", plan), OpenArchiveFolderQuestion("/tmp/x/")}) {
      bool defaultIsNo = false;
      QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        defaultIsNo = box->defaultButton() == box->button(QMessageBox::No);
        QTest::keyClick(box, Qt::Key_Return);
      });
      QCOMPARE(host.Ask(q), mbNo);
      QVERIFY(defaultIsNo);
    }
  }
  void init() {
    std::error_code ec;
    fs::remove_all(FDir / "data", ec);
    fs::create_directories(FDir / "data");
  }

  // The real identity archived from the window with "Mail files" gives the files the program
  // without windows writes for the same command.
  void identityLikeHeadless() {
    const fs::path headless = Root("headless"), windowed = Root("windowed");
    const std::string list = std::string(CORVANA_FIXTURES_DIR) + "/oe-identity/Folders.dbx";
    {
      QProcess p;
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert("TZ", "UTC");
      p.setProcessEnvironment(env);
      fs::create_directories(FDir / "data-headless");
      p.start(QString::fromLatin1(CORVANA_BINARY_DIR "/corvana"),
              {"-headless", "-data", QString::fromStdString((FDir / "data-headless").string()),
               "-ff", QString::fromStdString(list), "-asf", "-a", "-p", "Mail files", "-root",
               QString::fromStdString(headless.string())});
      QVERIFY(p.waitForFinished(120000));
      QCOMPARE(p.exitCode(), 0);
    }
    auto rig = Start({"-ff", list, "-asf", "-root", windowed.string()});
    QVERIFY(rig->window->Button("Archive All")->isEnabled());
    rig->window->Button("Archive All")->click();
    QVERIFY(rig->core->Busy());
    WaitIdle(*rig);
    QVERIFY(!rig->dialogs.empty());
    // The dialog names the folder and offers the profiles that are not groups.
    QVERIFY(ProfileID(rig->dialogs.front(), "Mail files") >= 0);
    const auto expected = MailsBelow(headless);
    QVERIFY(!expected.empty());
    QCOMPARE(MailsBelow(windowed), expected);
    QVERIFY(rig->questions.empty());
    // The end: the index of the root in the main view, the run's files remembered.
    QCOMPARE(QString::fromStdString(rig->core->Settings().LastRootPath),
             QString::fromStdString(windowed.string() + "/"));
    QTRY_COMPARE_WITH_TIMEOUT(rig->window->Viewer()->View()->CurrentFile(),
                              QString::fromStdString((windowed / "archiveindex.html").string()),
                              20000);
    QCOMPARE(rig->window->Viewer()->View()->Context(), vcArchive);
    QVERIFY(!rig->window->ProgressWindow()->isVisible());
  }

  // The profile dialog itself comes up from the job, modal over the window, and its answer
  // goes back to the run; Cancel ends the run without a file.
  void profileDialogFromTheJob() {
    auto rig = Start({"-ff", Big(), "-mf", "Small", "-root", Root("dialog").string()});
    rig->host.AnswerProfile = nullptr;
    QStringList seen;
    bool cancel = true;
    QTimer poll;
    poll.setInterval(50);
    connect(&poll, &QTimer::timeout, this, [&] {
      auto* dialog = qobject_cast<TfmChoseProfile*>(QApplication::activeModalWidget());
      if (!dialog) return;
      seen << dialog->windowTitle();
      if (cancel) {
        dialog->reject();
        return;
      }
      auto* combo = dialog->findChild<QComboBox*>();
      QVERIFY(combo);
      const int i = combo->findText(QStringLiteral("Mail files"));
      QVERIFY(i >= 0);
      combo->setCurrentIndex(i);
      dialog->accept();
    });
    poll.start();
    rig->window->ArchiveFolders(false);
    WaitIdle(*rig);
    QCOMPARE(seen, QStringList{QStringLiteral("Chose a profile")});
    QVERIFY(MailsBelow(Root("dialog")).empty());
    cancel = false;
    rig->window->ArchiveFolders(false);
    WaitIdle(*rig);
    QCOMPARE(seen.size(), 2);
    QCOMPARE(MailsBelow(Root("dialog")).size(), size_t(3));
  }

  // During a run over 20,000 messages: the progress window shows, the folder blinks with the
  // profiles shown, closing is refused, a timer of the window fires and the grid repaints; a
  // click on "Cancel" stops the run at the next message, and no file is left half written.
  void runCancelCloseAndResponsiveness() {
    auto rig = Start({"-ff", Big(), "-mf", "Inbox", "-root", Root("big").string()});
    rig->core->ProfileSets().ViewFoldersDefaultProfiles = false;
    TfmProgress* progress = rig->window->ProgressWindow();
    int ticksWhileBusy = 0, paintsWhileBusy = 0;
    bool latch = false;
    QTimer ticker;
    ticker.setInterval(25);
    connect(&ticker, &QTimer::timeout, this, [&] {
      if (!rig->core->Busy()) return;
      ++ticksWhileBusy;
      rig->window->Grid()->viewport()->repaint();
      ++paintsWhileBusy;
      if (ticksWhileBusy >= 5 && paintsWhileBusy >= 5) latch = true;
    });
    ticker.start();
    rig->window->ArchiveFolders(false);
    QVERIFY(rig->core->Busy());
    QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible(), 20000);
    // The latch opens while the run still goes on.
    QTRY_VERIFY_WITH_TIMEOUT(latch, 20000);
    QVERIFY(rig->core->Busy());
    QVERIFY(rig->core->TreeLocked());
    QVERIFY(!rig->window->Button("Archive")->isEnabled());
    QVERIFY(rig->core->ProfileSets().ViewFoldersDefaultProfiles);
    TFolderNode* inbox = Node(*rig, "Inbox");
    QTRY_COMPARE_WITH_TIMEOUT(rig->window->Tree()->BlinkNode(), inbox, 10000);
    QVERIFY(rig->window->Tree()->Blinking());
    // A click on another folder changes nothing meanwhile.
    rig->window->FolderClicked(Node(*rig, "Small"), false);
    QCOMPARE(rig->core->Tree().Selected(), inbox);
    // Closing is refused while the progress window shows.
    QVERIFY(!rig->window->close());
    QVERIFY(rig->window->isVisible());
    QVERIFY(!rig->window->Closing());
    // Messages are being saved (the first line names the one in hand).
    QTRY_VERIFY_WITH_TIMEOUT(progress->LineText(0).contains(QStringLiteral("Weekly status")),
                             10000);
    progress->findChild<QPushButton*>(QStringLiteral("btCancel"))->click();
    WaitIdle(*rig);
    ticker.stop();
    const TArchiveResult& result = rig->core->LastArchiveResult();
    QVERIFY(result.Cancelled);
    QVERIFY(result.MessagesDone > 0);
    QVERIFY(result.MessagesDone < 20000);
    // Every file there is one the run finished and listed.
    const auto files = MailsBelow(Root("big"));
    QCOMPARE(files.size(), rig->core->LastSavedFiles().size());
    for (const std::string& f : rig->core->LastSavedFiles()) {
      const std::string name = fs::relative(f, Root("big")).string();
      QVERIFY2(files.count(name), name.c_str());
      QVERIFY2(files.at(name).find("\r\n\r\n") != std::string::npos, name.c_str());
    }
    for (const auto& e : fs::recursive_directory_iterator(Root("big")))
      if (e.is_regular_file()) {
        const std::string ext = e.path().extension().string();
        QVERIFY2(ext == ".eml" || ext == ".html" || ext == ".png" || ext == ".gif" ||
                     e.path().filename() == ".corvana-archive",
                 e.path().c_str());
      }
    // After the run: the window is whole again and closes.
    QVERIFY(!progress->isVisible());
    QVERIFY(!rig->window->Tree()->BlinkNode());
    QVERIFY(!rig->core->ProfileSets().ViewFoldersDefaultProfiles);
    QVERIFY(rig->window->Button("Archive")->isEnabled());
    QVERIFY(rig->window->close());
  }

  // The folder menu: "Set profile" assigns the profile to the folder in the profile-set file,
  // and the tree shows it; the label names the current set and opens the set items.
  void folderMenuAssignsProfile() {
    auto rig = Start({"-ff", Big()});
    TFolderNode* small = Node(*rig, "Small");
    QVERIFY(small);
    rig->window->FolderContextMenu(small, rig->window->Tree()->mapToGlobal(QPoint(20, 20)));
    QMenu* menu = rig->window->FolderMenu()->Menu();
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(rig->core->Tree().Selected(), small);
    QAction* set = FindAction(menu, QStringLiteral("Set profile"));
    QVERIFY(set && set->menu());
    QAction* mail = FindAction(set->menu(), QStringLiteral("Mail files"));
    QVERIFY(mail);
    menu->hide();
    mail->trigger();
    const TTreeDecoration d = rig->window->Tree()->DecorationOf(small);
    QVERIFY(d.ShowProfile);
    QCOMPARE(d.ProfileName, std::string("Mail files"));
    // The file holds the folder's profile by number under the current set.
    std::ifstream in(rig->core->ProfileSets().FileName());
    std::stringstream text;
    text << in.rdbuf();
    TQVProfile* profile = rig->core->ProfileSets().FolderProfile(*small->Folder());
    QVERIFY(profile);
    QCOMPARE(profile->Name(), std::string("Mail files"));
    QVERIFY(text.str().find("[Default Profiles]") != std::string::npos);
    QVERIFY(text.str().find("=" + std::to_string(profile->ID())) != std::string::npos);
    // The label.
    QLabel* label = rig->window->ProfileSetLabel();
    QCOMPARE(label->text(), QStringLiteral("Current Profile Set : Default Profiles"));
    QVERIFY(label->isVisible());
  }

  // A run with an error: the report in the main view, "View Last Errors" afterwards;
  // "Delete Last Saved (N Files)" takes the run's files away again.
  void errorReportAndDeleteLastSaved() {
    auto rig = Start({"-ff", Big(), "-root", Root("errors").string()});
    // No archive yet: nothing to index, the working folder is never indexed.
    rig->window->ArchiveMenu()->popup(QPoint(0, 0));
    QAction* rebuild =
        FindAction(rig->window->ArchiveMenu(), QStringLiteral("Rebuild Archive Index"));
    QVERIFY(rebuild && !rebuild->isEnabled());
    rig->window->ArchiveMenu()->hide();
    Click(*rig, "Lost");
    rig->window->FolderClicked(Node(*rig, "Small"), true);
    WaitIdle(*rig);
    rig->window->ArchiveFolders(false);
    WaitIdle(*rig);
    QVERIFY(rig->core->HasLastErrors());
    QCOMPARE(MailsBelow(Root("errors")).size(), size_t(3));
    QTRY_VERIFY_WITH_TIMEOUT(
        rig->window->Viewer()->View()->CurrentFile().endsWith(".html") &&
            !rig->window->Viewer()->View()->CurrentFile().endsWith("archiveindex.html"),
        20000);
    const QString report = rig->window->Viewer()->View()->CurrentFile();
    QCOMPARE(rig->window->Viewer()->View()->Context(), vcMessage);
    // The menu shows it again, as a new page.
    rig->window->ViewMenu()->popup(QPoint(0, 0));
    QAction* last = FindAction(rig->window->ViewMenu(), QStringLiteral("View Last Errors"));
    QVERIFY(last && last->isEnabled());
    rig->window->ViewMenu()->hide();
    last->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(rig->window->Viewer()->View()->CurrentFile() != report &&
                                 rig->window->Viewer()->View()->CurrentFile().endsWith(".html"),
                             20000);
    // Undo the run.
    rig->window->ArchiveMenu()->popup(QPoint(0, 0));
    QAction* undo =
        FindAction(rig->window->ArchiveMenu(), QStringLiteral("Delete Last Saved (3 Files)"));
    QVERIFY(undo && undo->isEnabled());
    QVERIFY(rebuild->isEnabled());  // the run's root is known now
    rig->window->ArchiveMenu()->hide();
    undo->trigger();
    WaitIdle(*rig);
    QVERIFY(MailsBelow(Root("errors")).empty());
    QVERIFY(fs::exists(Root("errors")));
  }

  // The View menu's pages: "View Archive" from the button and from the menu, the archive
  // folders (a folder listing of the program; a folder gone is said), the identity's folder;
  // "Save All Current Identity ..." copies the store files.
  void viewPagesAndStoreCopies() {
    auto rig = Start({"-ff", Big(), "-mf", "Small", "-root", Root("view").string()});
    rig->window->ArchiveFolders(false);
    WaitIdle(*rig);
    const QString index = QString::fromStdString((Root("view") / "archiveindex.html").string());
    rig->window->ViewArchive(false);
    QTRY_COMPARE_WITH_TIMEOUT(rig->window->Viewer()->View()->CurrentFile(), index, 20000);
    rig->window->ShowIdentityFolder();
    QTRY_VERIFY_WITH_TIMEOUT(rig->window->Viewer()->View()->CurrentFile().endsWith(".html") &&
                                 rig->window->Viewer()->View()->CurrentFile() != index,
                             20000);
    QCOMPARE(rig->window->Viewer()->View()->Context(), vcMessage);
    rig->window->ViewArchive(true);
    QTRY_COMPARE_WITH_TIMEOUT(rig->window->Viewer()->View()->CurrentFile(), index, 20000);
    // The profiles' roots (all the same here) in the menu.
    rig->window->ViewMenu()->popup(QPoint(0, 0));
    QAction* folders = FindAction(rig->window->ViewMenu(), QStringLiteral("View Archive Folder"));
    QVERIFY(folders && folders->menu() && folders->isEnabled());
    QCOMPARE(folders->menu()->actions().size(), 1);
    rig->window->ViewMenu()->hide();
    folders->menu()->actions().front()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(rig->window->Viewer()->View()->CurrentFile() != index, 20000);
    rig->window->ViewArchiveFolder(QString::fromStdString(Root("gone").string()));
    QCOMPARE(rig->notices.back(), std::string("The directory does not exist !"));
    // The store files of the folder list, copied.
    const fs::path copies = FDir / "copies";
    rig->window->SaveAllStoreFiles(QString::fromStdString(copies.string()));
    WaitIdle(*rig);
    for (const char* name : {"Folders.dbx", "Inbox.dbx", "Small.dbx"})
      QVERIFY2(fs::exists(copies / name), name);
  }

  // '-ax': the run starts by itself a second after the start, the window closes when it ends,
  // and the exit status is the one of the program without windows. The start-up contact scan
  // runs first (the run waits for it, its names may use the contacts).
  void archiveOnStartClosesTheWindow() {
    auto rig = Start(
        {"-ff", Big(), "-mf", "Small", "-ax", "-p", "Mail files", "-root", Root("ax").string()},
        false, true);
    rig->window->Started();
    QTRY_VERIFY_WITH_TIMEOUT(rig->window->Closing(), 60000);
    QCOMPARE(rig->window->ExitStatus(), 0);
    QCOMPARE(MailsBelow(Root("ax")).size(), size_t(3));
    QVERIFY(rig->dialogs.empty());
    QVERIFY(rig->core->AddressBook().Count() > 0);
  }

private:
  fs::path FDir;
};

CORVANA_GUI_TEST_MAIN(TArchiveWindowTest)
#include "archive_test.moc"
