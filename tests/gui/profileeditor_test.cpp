// The profile options editor in the main window over a real core: the pattern fields and the
// sample, the pending-changes lock ("Main Screen" refused, the tree held, Save clearing the red
// marks), and a profile made in the editor archiving a generated store the way its pattern says.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>
#include <memory>
#include <set>

#include "archive/profileeditor.h"
#include "dbxwriter.h"
#include "gui/guihost.h"
#include "gui/mainwindow.h"
#include "gui/menulist.h"
#include "gui/profileeditor.h"
#include "guitest.h"
#include "windowrig.h"

using namespace corvana;
using namespace corvana::gui;
namespace fs = std::filesystem;

namespace {

struct TRig : test::TWindowRig {
  std::string profile;  // the profile chosen when a run asks
};

std::string Mail(const std::string& subject, const std::string& to) {
  return "From: Ann <ann@example.com>\r\nTo: " + to + "\r\nSubject: " + subject +
         "\r\nDate: Tue, 04 Mar 2003 10:20:30 +0000\r\nMIME-Version: 1.0\r\n"
         "Content-Type: text/plain\r\n\r\nHello " +
         subject + "\r\n";
}

std::set<std::string> FilesBelow(const fs::path& root, const std::string& extension) {
  std::set<std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && e.path().extension() == extension)
      files.insert(fs::relative(e.path(), root).generic_string());
  return files;
}

// Closes the next message box that opens and hands back its text.
class TBoxCatcher : public QObject {
public:
  TBoxCatcher() {
    FPoll.setInterval(20);
    connect(&FPoll, &QTimer::timeout, this, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        Texts.push_back(box->text());
        box->done(QMessageBox::Ok);
      }
    });
    FPoll.start();
  }
  QStringList Texts;

private:
  QTimer FPoll;
};

}  // namespace

class TProfileEditorTest : public QObject {
  Q_OBJECT

public:
  std::unique_ptr<TRig> Start() {
    auto rig = std::make_unique<TRig>();
    TRig* r = rig.get();
    rig->host.AnswerQuestion = [](const TQuestion&) { return mbYes; };
    rig->host.AnswerProfile = [r](const TChooseProfileRequest& req) {
      TChooseProfileResult result;
      for (const auto& item : req.Profiles)
        if (item.Name == r->profile) result.ProfileID = item.ID;
      result.OK = result.ProfileID >= 0;
      result.NoQuestions = true;
      return result;
    };
    test::TWindowStart start;
    start.Program = (FDir / "corvana").string();
    start.DataFolder = (FDir / "data").string();
    start.RegistryFile = (FDir / "none.reg").string();
    start.ScanContacts = true;  // the scan of a real start-up
    start.Size = QSize(1100, 800);
    test::StartWindow(*rig, start);
    rig->window->OpenFile(QString::fromStdString((FDir / "Inbox.dbx").string()));
    WaitIdle(*rig);
    return rig;
  }
  static void WaitIdle(TRig& rig) { QTRY_VERIFY_WITH_TIMEOUT(test::Idle(rig), 60000); }
  static TProfileEditorPage* Enter(TRig& rig) {
    rig.window->Button(QStringLiteral("Profiles Setup"))->click();
    TProfileEditorPage* page = rig.window->ProfileEditor();
    return page && !page->isHidden() ? page : nullptr;
  }
  static bool Enabled(TProfileEditorPage* page, const char* caption) {
    QPushButton* b = page->Button(QString::fromLatin1(caption));
    return b && b->isEnabled();
  }

private slots:
  void initTestCase() {
    char pattern[] = "/tmp/profile-editor-test-XXXXXX";
    QVERIFY(::mkdtemp(pattern));
    FDir = pattern;
    std::vector<gen::Message> messages;
    messages.push_back(gen::MessageFromRaw(Mail("Alpha", "Bob <bob@example.com>")));
    messages.push_back(
        gen::MessageFromRaw(Mail("Beta", "Bob <bob@example.com>, Cy <cy@example.com>")));
    for (gen::Message& m : messages) m.flags = 1;  // downloaded
    gen::StoreOptions options;
    options.folderName = "Inbox";
    gen::WriteFileBytes((FDir / "Inbox.dbx").string(), gen::BuildMessageStore(messages, options));
  }
  void cleanupTestCase() {
    std::error_code ec;
    fs::remove_all(FDir, ec);
  }
  void init() {
    std::error_code ec;
    fs::remove_all(FDir / "data", ec);
    fs::create_directories(FDir / "data");
  }

  // Typing into the pattern fields applies their rules and the sample follows, for the message
  // shown in the window.
  void editingTheNamingUpdatesTheSample() {
    auto rig = Start();
    TGridModel& grid = rig->core->Grid();
    int row = -1;
    for (int r = 1; r < grid.RowCount(); ++r)
      if (grid.Message(r) && grid.Message(r)->Data.Subject == "Alpha") row = r;
    QVERIFY(row > 0);
    rig->core->SelectGridRow(row);
    TProfileEditorPage* page = Enter(*rig);
    QVERIFY(page);
    QVERIFY(page->Selected());
    QCOMPARE(page->Selected()->SaveType() == stGroup, false);
    QVERIFY(page->SelectProfile(FindProfileByName(rig->core->Profiles(), "Mail files", true)));

    page->LayoutEdit()->clear();
    page->NamingEdit()->clear();
    QTest::keyClicks(page->NamingEdit(), QStringLiteral("x/%Subject\\"));
    QCOMPARE(page->NamingEdit()->text(), QStringLiteral("x%Subject"));
    QCOMPARE(page->SampleText(), QStringLiteral("xAlpha.eml"));

    // A text put in at once (pasted): doubled backslashes collapse, a slash is a delimiter
    // too and a final backslash is added.
    page->LayoutEdit()->insertPlainText(QStringLiteral("a\\\\b//c"));
    QCOMPARE(page->LayoutEdit()->toPlainText(), QStringLiteral("a\\b\\c\\"));
    QCOMPARE(page->SampleText(), QStringLiteral("a/b/c/xAlpha.eml"));
    // The pattern tree: one level per part, the file naming last.
    QTreeWidgetItem* top = page->PatternTree()->topLevelItem(0);
    QVERIFY(top);
    QCOMPARE(top->text(0), QStringLiteral("a"));
    QCOMPARE(top->child(0)->child(0)->child(0)->text(0), QStringLiteral("x%Subject"));
    QVERIFY(page->Pending());
  }

  // A pending change holds the editor: "Main Screen" warns and stays, the tree keeps its
  // selection and its buttons are off; changing the item back frees it again, and leaving
  // gives back the window's commands.
  void mainScreenRefusedWhilePending() {
    auto rig = Start();
    TProfileEditorPage* page = Enter(*rig);
    QVERIFY(page);
    QVERIFY(!rig->window->Button(QStringLiteral("Profiles Setup"))->isEnabled());
    QVERIFY(!rig->window->Button(QStringLiteral("Archive"))->isEnabled());
    QVERIFY(!rig->window->Button(QStringLiteral("Open File"))->isEnabled());
    QVERIFY(rig->window->Button(QStringLiteral("Main Screen"))->isEnabled());
    for (QAction* a : rig->window->menuBar()->actions()) QVERIFY(!a->isEnabled());
    QVERIFY(!Enabled(page, "Save"));

    TQVProfile* shown = page->Selected();
    page->ClickItem(eiDatesWithTime);
    QVERIFY(page->Pending());
    QVERIFY(Enabled(page, "Save") && Enabled(page, "Cancel"));
    QVERIFY(!Enabled(page, "New Profile"));
    QVERIFY(!page->SelectProfile(rig->core->RootGroup()));
    QCOMPARE(page->Selected(), shown);

    {
      TBoxCatcher boxes;
      rig->window->Button(QStringLiteral("Main Screen"))->click();
      QCOMPARE(boxes.Texts,
               QStringList{QStringLiteral("You must save or cancel the changes before exiting "
                                          "the options")});
    }
    QVERIFY(rig->window->ProfileEditorShown());

    page->ClickItem(eiDatesWithTime);
    QVERIFY(!page->Pending());
    QVERIFY(!Enabled(page, "Save"));
    QVERIFY(Enabled(page, "New Profile"));
    QVERIFY(rig->window->LeaveProfileEditor());
    QVERIFY(!rig->window->ProfileEditorShown());
    QVERIFY(rig->window->Button(QStringLiteral("Profiles Setup"))->isEnabled());
    QVERIFY(!rig->window->Button(QStringLiteral("Main Screen"))->isEnabled());
    QVERIFY(rig->window->Button(QStringLiteral("Open File"))->isEnabled());
    for (QAction* a : rig->window->menuBar()->actions()) QVERIFY(a->isEnabled());
  }

  // "Save" writes the option into the profile and clears the red marks; "Cancel" discards.
  void saveClearsMarksCancelDiscards() {
    auto rig = Start();
    TProfileEditorPage* page = Enter(*rig);
    QVERIFY(page);
    TQVProfile* p = page->Selected();
    const bool before = p->DatesWithTime();
    page->ClickItem(eiDatesWithTime);
    QVERIFY(page->State().Lists.Item(eiDatesWithTime)->Modified());
    QCOMPARE(page->List(elAdvanced)->TextColor(*page->State().Lists.Item(eiDatesWithTime)),
             QColor(255, 0, 0));
    page->Button(QStringLiteral("Save"))->click();
    QCOMPARE(p->DatesWithTime(), !before);
    QVERIFY(!page->State().Lists.AnyModified());
    QVERIFY(!Enabled(page, "Save"));
    QVERIFY(Enabled(page, "New Profile"));

    page->ClickItem(eiDatesWithTime);
    page->NamingEdit()->setText(QStringLiteral("changed"));
    page->Button(QStringLiteral("Cancel"))->click();
    QCOMPARE(p->DatesWithTime(), !before);
    QVERIFY(page->State().Lists.Checked(eiDatesWithTime) == !before);
    QVERIFY(page->NamingEdit()->text() != QStringLiteral("changed"));
    QVERIFY(!page->Pending());
  }

  // A profile made with "New Profile", given a root and a pattern with the recipients'
  // addresses and saved, archives the store at once with one file per recipient.
  void newProfileArchivesByItsPattern() {
    auto rig = Start();
    TProfileEditorPage* page = Enter(*rig);
    QVERIFY(page);
    page->NewProfile();
    TQVProfile* made = page->Selected();
    QVERIFY(made);
    QVERIFY(made->ParentProfile());
    QVERIFY(made->SaveType() != stGroup);
    // The in-place rename was started; end it with a new name.
    QTreeWidgetItem* node = page->ProfilesTree()->currentItem();
    QVERIFY(node);
    node->setText(0, QStringLiteral("By recipient"));
    QCOMPARE(made->Name(), std::string("By recipient"));
    QVERIFY(page->ProfilesTree()->currentItem() &&
            page->ProfilesTree()->currentItem()->text(0) == QStringLiteral("By recipient"));

    // The mail folders for other programs keep the folder tree: the pattern does not apply.
    page->ClickItem(eiSaveAsFolders);
    QVERIFY(!page->NamingEdit()->isEnabled() && !page->LayoutEdit()->isEnabled());
    page->ClickItem(eiSaveAsMail);
    QVERIFY(page->NamingEdit()->isEnabled() && page->LayoutEdit()->isEnabled());
    page->ClickItem(eiMailWithAttachments);
    const fs::path root = FDir / "root";
    fs::create_directories(root);
    page->ChooseRoot(false, QString::fromStdString(root.string()));
    QCOMPARE(page->RootTree()->topLevelItem(0)->text(0), QStringLiteral("/"));
    page->LayoutEdit()->setPlainText(QStringLiteral("%Folder name\\"));
    page->NamingEdit()->setText(QStringLiteral("%Subject %To (addresses)"));
    QVERIFY(page->Pending());
    QVERIFY(page->Store(smSave));
    QCOMPARE(made->SavingPattern(), std::string("%Folder name\\%Subject %To (addresses)"));
    QCOMPARE(made->RootPath(), root.string() + "/");
    QVERIFY(rig->window->LeaveProfileEditor());

    rig->profile = "By recipient";
    rig->window->ArchiveFolders(false);
    WaitIdle(*rig);
    const std::set<std::string> expected{"Inbox/Alpha bob@example.com.eml",
                                         "Inbox/Beta bob@example.com.eml",
                                         "Inbox/Beta cy@example.com.eml"};
    const std::set<std::string> files = FilesBelow(root, ".eml");
    if (files != expected)
      for (const std::string& f : files) qWarning("archived: %s", f.c_str());
    QVERIFY(files == expected);

    // The run's profile is the core's current profile; deleting it in the editor leaves the
    // core without one (never a freed profile), and a next run asks again.
    QCOMPARE(rig->core->CurrentProfile(), made);
    page = Enter(*rig);
    QVERIFY(page);
    page->SelectProfile(made);
    page->AskHook = [](const QString&, bool) { return true; };
    page->DeleteSelected();
    QVERIFY(rig->core->CurrentProfile() == nullptr);
    QVERIFY(rig->window->LeaveProfileEditor());
  }

  // "Save" and "Cancel" go with the page shown; while changes are pending a click on another
  // profile leaves the selection, drawn and current, on the profile being edited; a group shows
  // its own page in the place of the option pages, so nothing moves.
  void pagesKeepTheirButtonsTheSelectionAndTheirPlace() {
    auto rig = Start();
    TProfileEditorPage* page = Enter(*rig);
    QVERIFY(page);
    QVERIFY(page->Pages()->widget(0)->isAncestorOf(page->CurrentButtons()));
    page->Pages()->setCurrentIndex(1);
    QVERIFY(page->Pages()->widget(1)->isAncestorOf(page->CurrentButtons()));
    QTRY_VERIFY(page->Button(QStringLiteral("Save"))->isVisible());
    QVERIFY(page->Button(QStringLiteral("Cancel"))->isVisible());
    page->LayoutEdit()->setPlainText(QStringLiteral("%Folder path\\"));
    QVERIFY(page->Pending());
    QVERIFY(Enabled(page, "Save") && Enabled(page, "Cancel"));

    TQVProfile* edited = page->Selected();
    QTreeWidget* tree = page->ProfilesTree();
    QTreeWidgetItem* other = nullptr;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
      if ((*it)->data(0, Qt::UserRole + 1).value<void*>() != edited) other = *it;
    QVERIFY(other);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(other).center());
    QCOMPARE(page->Selected(), edited);
    QCOMPARE(tree->selectedItems().size(), 1);
    QCOMPARE(tree->selectedItems().front()->text(0), QString::fromStdString(edited->Name()));
    QCOMPARE(tree->currentItem()->text(0), QString::fromStdString(edited->Name()));

    page->Button(QStringLiteral("Cancel"))->click();
    QVERIFY(!page->Pending());
    const QRect treeBefore = tree->geometry();
    const QRect pagesBefore = page->Pages()->geometry();
    QVERIFY(page->SelectProfile(rig->core->RootGroup()));
    QVERIFY(page->GroupPage()->isVisible());
    QVERIFY(!page->Pages()->isVisible());
    QCOMPARE(tree->geometry(), treeBefore);
    QCOMPARE(page->GroupPage()->geometry(), pagesBefore);
    auto* members = page->GroupPage()->findChild<QTreeWidget*>(QStringLiteral("GroupMembers"));
    QVERIFY(members);
    QCOMPARE(members->topLevelItemCount(), rig->core->RootGroup()->SubProfiles().Count());
    QVERIFY(page->GroupPage()
                ->findChild<QLabel*>(QStringLiteral("GroupName"))
                ->text()
                .contains(QString::fromStdString(rig->core->RootGroup()->Name())));

    // A new profile made there names its files as the ready "Mail files" profile does.
    page->NewProfile();
    QCOMPARE(page->Selected()->SavingPattern(), std::string(kMailFilesPattern));
    QVERIFY(page->Pages()->isVisible());
    // An empty file naming is refused with a message, not saved.
    QString refused;
    page->NoticeHook = [&](const QString& text) { refused = text; };
    page->NamingEdit()->clear();
    QVERIFY(!page->Store(smSave));
    QVERIFY(refused.contains(QStringLiteral("file naming is empty")));
    QCOMPARE(page->Selected()->SavingPattern(), std::string(kMailFilesPattern));
    page->CancelChanges();
  }

private:
  fs::path FDir;
};

CORVANA_GUI_TEST_MAIN(TProfileEditorTest)
#include "profileeditor_test.moc"
