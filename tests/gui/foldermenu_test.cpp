// The folder tree's context menu and the tree's profile decoration over a main core started on a
// folder list made for the test: the items and their order, what the commands store in the
// profile-set file, the name checks of a new set, and the blinking of the folder being archived.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <memory>

#include "dbxwriter.h"
#include "folderlist.h"
#include "gui/foldermenu.h"
#include "gui/outlooktree.h"
#include "guitest.h"
#include "recordingsink.h"
#include "shell/maincore.h"

namespace g = corvana::gen;
using namespace corvana;
using namespace corvana::gui;

using corvana::test::CountPixels;

namespace {

// Each test starts from the fresh core made in init, builds a menu with TFolderMenu::Build, finds
// an entry by its displayed text and triggers it as a click would. The outcome is then read back
// through ProfileDecoration, the core's profile sets and the set file on disk. Questions are
// answered from the recording sink's Answers, so these have to be filled before the trigger; what
// was asked or announced is checked in Asked and Notices. The last test paints the tree and the
// menu, counts pixels by colour and leaves two pictures in the screenshot folder.
const QString kScreenshots = QStringLiteral(CORVANA_BINARY_DIR "/screenshots");

// Separators become "-", so one list comparison checks the grouping as well as the order. The
// texts are taken raw: a doubled "&" stays doubled, and a submenu appears just by its title.
QStringList Texts(const QMenu* menu) {
  QStringList texts;
  for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return texts;
}

// Looks at the menu's own actions and not into submenus, so a nested entry takes one call per
// level. The text has to match exactly, doubled "&" included.
QAction* Item(const QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions())
    if (a->text() == text) return a;
  return nullptr;
}

// The messages are dated one day apart from 1 March 2004: a count of 3 gives the days 1, 2 and 3.
// The index is used as the day of the month, so keep the count at 31 or below.
void WriteStore(const std::string& path, int count) {
  std::vector<g::Message> messages;
  for (int i = 0; i < count; ++i) {
    g::Message m;
    std::string subject = "Subject " + std::to_string(i);
    m.subject = subject;
    m.text = "From: a@example.com\r\nSubject: " + subject + "\r\n\r\nBody\r\n";
    m.flags = 1;
    m.receivedTime = g::FileTimeFromUtc(2004, 3, i + 1, 12);
    messages.push_back(m);
  }
  g::WriteFileBytes(path, g::BuildMessageStore(messages, {}));
}

// The limits leave room for blended text edges, yet a half mixed pixel such as (255, 128, 128) on
// white does not count. White itself fails because its other channels are high.
bool IsRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80; }
bool IsBlue(QRgb c) { return qBlue(c) > 200 && qRed(c) < 80 && qGreen(c) < 80; }
// An exact match, unlike its neighbours: blended edges of grey letters are not counted, just
// pixels in the full text colour.
bool IsGrey(QRgb c) { return c == qRgb(160, 160, 160); }
// All three channels have to be low, so pure red, pure blue and the grey of 160 fall outside and
// the four tests never count the same pixel twice.
bool IsDark(QRgb c) { return qRed(c) < 100 && qGreen(c) < 100 && qBlue(c) < 100; }

}  // namespace

// The temporary folder is made once and shared by the tests, while the sink, the parameters and
// the core are new for each. The core is declared last and so destroyed first, before the sink it
// was given by reference and the folder its files lie in.
class TFolderMenuTest : public QObject {
  Q_OBJECT

  QTemporaryDir FDir;
  std::unique_ptr<test::TRecordingSink> FHostPtr;
  TRunParams FParams;
  std::unique_ptr<TMainCore> FCore;

  std::string Path(const QString& rel) const { return (FDir.path() + "/" + rel).toStdString(); }

  // Returns the first node with that text, which is enough because the folder names made in init
  // differ. The nodes belong to the core, so a pointer must not be kept past cleanup.
  TFolderNode* Node(const std::string& name) const {
    for (TFolderNode* n : FCore->Tree().Nodes())
      if (n->Text() == name) return n;
    return nullptr;
  }

  // The set file as the core wrote it.
  QString SetFile() const {
    // A file that cannot be opened reads as an empty text, so a check that expects an entry fails
    // then instead of stopping the program.
    QFile f(QString::fromStdString(FCore->ProfileSets().FileName()));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

  // Builds the line expected in the set file. A null profile gives -1, the value stored after a
  // reset: "Local Folders - Inbox=-1".
  QString Key(const char* name, const TQVProfile* p) const {
    return QStringLiteral("%1=%2").arg(QString::fromLatin1(name)).arg(p ? p->ID() : -1);
  }

  TQVProfile* Profile(const std::string& name) const {
    // Held in a std::function because the lambda calls itself. The search goes depth first, each
    // profile before its own sub-profiles, so "Q&A" is found inside its group.
    std::function<TQVProfile*(const TQVProfileList&)> find = [&](const TQVProfileList& list) {
      for (int i = 0; i < list.Count(); ++i) {
        if (list[i]->Name() == name) return list[i];
        if (TQVProfile* p = find(list[i]->SubProfiles())) return p;
      }
      // The cast keeps the deduced return type the same on all paths; a bare nullptr would have a
      // type of its own and the lambda would not compile.
      return static_cast<TQVProfile*>(nullptr);
    };
    return find(FCore->Profiles());
  }

private slots:
  // QtTest calls this before each test function and skips that function when a check in here
  // fails.
  void init() {
    QVERIFY(FDir.isValid());
    // cleanup deletes the temporary folder itself, so mkpath has to make it again along with its
    // subfolders from the second test on.
    QDir().mkpath(FDir.path() + "/data");
    QDir().mkpath(FDir.path() + "/store");
    // A row holds the folder's number, its parent's number, the name, the store file and the
    // message count. "Old" has parent 3 and so lies below "Projects", which gives the key "Local
    // Folders - Projects - Old" checked later. The counts agree with the stores written next.
    test::WriteFolderList(Path("store/Folders.dbx"), {{1, 0, "Local Folders", nullptr, 0},
                                                      {2, 1, "Inbox", "Inbox.dbx", 2},
                                                      {3, 1, "Projects", "Projects.dbx", 3},
                                                      {4, 3, "Old", "Old.dbx", 1}});
    WriteStore(Path("store/Inbox.dbx"), 2);
    WriteStore(Path("store/Projects.dbx"), 3);
    WriteStore(Path("store/Old.dbx"), 1);
    std::ofstream(Path("user.reg")) << "WINE REGISTRY Version 2\n";
    // The old core has to be gone before the sink it refers to is replaced.
    FCore.reset();
    FHostPtr = std::make_unique<test::TRecordingSink>();
    FParams = TRunParams({"-ff", Path("store/Folders.dbx")}, Path("corvana"));
    TMainCoreConfig config;
    config.ProgramPath = Path("corvana");
    config.DataFolder = Path("data/");
    config.Identities.RegistryFile = Path("user.reg");
    FCore = std::make_unique<TMainCore>(*FHostPtr, FParams, config);
    FCore->Start();
    // Shows that the core has read the folder list, since the tests use the nodes without looking
    // further.
    QVERIFY(Node("Inbox"));
    // Beside the ready profiles: a group whose members carry "&", and a profile with a
    // sub-profile (listed beside it).
    TQVProfileList& top = FCore->RootGroup()->SubProfiles();
    TQVProfile* group = top.AddNew();
    group->SetName("Yearly & Monthly");
    group->SetSaveType(stGroup);
    group->SubProfiles().AddNew()->SetName("Q&A");
    TQVProfile* archive = top.AddNew();
    archive->SetName("Archive");
    archive->SubProfiles().AddNew()->SetName("Archive old");
    // The set file refers to profiles by ID, so the IDs are given out after the last profile has
    // been added and before a test assigns one.
    AssignAutomaticIDs(FCore->Profiles());
  }

  void cleanup() {
    FCore.reset();
    QDir(FDir.path()).removeRecursively();
  }

  void MenuItemsOrderAndProfileTree() {
    test::TRecordingSink& FHost = *FHostPtr;
    TFolderMenu menu(*FCore, FHost);
    const QStringList setItems = {"Change Current Profile Set", "-", "New Profile Set", "-",
                                  "Delete Profile Set"};
    QMenu* m = menu.Build(Node("Inbox"));
    // No profile has been used yet, so the list opens with a separator where a quick profile would
    // otherwise stand before it.
    QCOMPARE(Texts(m), QStringList({"-", "Set profile", "Set this folder profile for all", "-",
                                    "Reset Profile", "Reset all Profiles", "-"}) +
                           setItems);
    // Only the set items for the root and for the label (no node).
    QCOMPARE(Texts(menu.Build(FCore->Tree().Root())), setItems);
    QCOMPARE(Texts(menu.Build(nullptr)), setItems);

    m = menu.Build(Node("Inbox"));
    QMenu* profiles = Item(m, "Set profile")->menu();
    QVERIFY(profiles);
    // Sorted by name, with the sub-profile "Archive old" on the same level as its parent. The "&"
    // is doubled because Qt takes a single one in a menu text as the mark of a shortcut letter.
    QCOMPARE(Texts(profiles), QStringList({"Archive", "Archive old", "Attachments only",
                                           "Mail files", "Mailbox files (mbox)", "Maildir folders",
                                           "Store copies", "Web pages", "Yearly && Monthly"}));
    QAction* group = Item(profiles, "Yearly && Monthly");
    QVERIFY(group->menu());
    // The group opens a submenu and cannot be assigned itself, so it lacks the blue mark that the
    // profiles carry.
    QVERIFY(!group->property(TFolderMenu::kBlueProperty).toBool());
    QCOMPARE(Texts(group->menu()), QStringList({"Q&&A"}));
    QVERIFY(Item(profiles, "Mail files")->property(TFolderMenu::kBlueProperty).toBool());
    // No folder has a profile at the start, hence no check mark anywhere.
    for (QAction* a : profiles->actions()) QVERIFY(!a->isChecked());

    // One set: it is the current (checked, disabled) and cannot be deleted.
    QAction* change = Item(m, "Change Current Profile Set");
    QCOMPARE(Texts(change->menu()), QStringList({"Default Profiles"}));
    QVERIFY(change->menu()->actions()[0]->isChecked());
    QVERIFY(!change->menu()->actions()[0]->isEnabled());
    QVERIFY(!Item(m, "Delete Profile Set")->isEnabled());
  }

  void AssigningAndResettingAProfileIsStoredAndDecorated() {
    test::TRecordingSink& FHost = *FHostPtr;
    TFolderMenu menu(*FCore, FHost);
    QSignalSpy changed(&menu, &TFolderMenu::TreeDecorationChanged);
    // Switched off first, so that the later check of ShowProfile proves that the assignment turned
    // it on.
    FCore->ProfileSets().ViewFoldersDefaultProfiles = false;
    TFolderNode* inbox = Node("Inbox");
    QCOMPARE(ProfileDecoration(*FCore, inbox).ShowProfile, false);

    QMenu* m = menu.Build(inbox);
    Item(Item(Item(m, "Set profile")->menu(), "Yearly && Monthly")->menu(), "Q&&A")->trigger();
    TQVProfile* qa = Profile("Q&A");
    QCOMPARE(changed.count(), 1);
    QVERIFY(SetFile().contains("[Default Profiles]"));
    QVERIFY2(SetFile().contains(Key("Local Folders - Inbox", qa)), qPrintable(SetFile()));
    // Assigning switches the view on; the decoration reports the name for level 2 and deeper.
    TTreeDecoration d = ProfileDecoration(*FCore, inbox);
    QVERIFY(d.ShowProfile);
    QCOMPARE(d.ProfileName, std::string("Q&A"));
    // The root's first child is level 1 and never shows a profile; "Local Folders" lies deeper and
    // does.
    TFolderNode* level1 = FCore->Tree().Root()->Child(0);
    QCOMPARE(level1->Level(), 1);
    QCOMPARE(ProfileDecoration(*FCore, level1).ShowProfile, false);
    QCOMPARE(ProfileDecoration(*FCore, Node("Local Folders")).ShowProfile, true);
    // A folder without a profile still reports ShowProfile, with an empty name, so the two values
    // have to be read together.
    TTreeDecoration none = ProfileDecoration(*FCore, Node("Projects"));
    QVERIFY(none.ShowProfile);
    QCOMPARE(none.ProfileName, std::string());

    // The quick profile leads the next menu; the folder's profile is checked.
    m = menu.Build(Node("Projects"));
    QCOMPARE(Texts(m).mid(0, 3), QStringList({"Q&&A", "-", "Set profile"}));
    QVERIFY(m->actions()[0]->property(TFolderMenu::kBlueProperty).toBool());
    QVERIFY(!m->actions()[0]->isChecked());
    m = menu.Build(inbox);
    QVERIFY(m->actions()[0]->isChecked());
    m->actions()[0]->trigger();  // the quick profile on Inbox again: nothing new
    // The quick profile can be used on a folder other than the one it was first assigned to.
    Item(menu.Build(Node("Old")), "Q&&A")->trigger();
    QVERIFY(SetFile().contains(Key("Local Folders - Projects - Old", qa)));

    Item(menu.Build(inbox), "Reset Profile")->trigger();
    // A reset keeps the folder's line and stores -1 in it. "Old" has its own entry and keeps its
    // profile.
    QVERIFY(SetFile().contains(Key("Local Folders - Inbox", nullptr)));
    QCOMPARE(ProfileDecoration(*FCore, inbox).ProfileName, std::string());
    QCOMPARE(ProfileDecoration(*FCore, Node("Old")).ProfileName, std::string("Q&A"));

    // For all (after Yes): every folder of level 2 and deeper gets the selected one's profile.
    Item(Item(menu.Build(Node("Projects")), "Set profile")->menu(), "Web pages")->trigger();
    // The answers are used in order: the first trigger below gets No and must change nothing, the
    // second gets Yes.
    FHost.Answers = {mbNo, mbYes};
    // Taken after "Web pages" has been assigned, so that the comparison sees just the signals of
    // the refused command.
    int before = changed.count();
    Item(menu.Build(Node("Projects")), "Set this folder profile for all")->trigger();
    QCOMPARE(ProfileDecoration(*FCore, inbox).ProfileName, std::string());
    QCOMPARE(changed.count(), before);
    Item(menu.Build(Node("Projects")), "Set this folder profile for all")->trigger();
    QCOMPARE(FHost.Asked.back(), std::string(kSetForAllQuestion));
    for (const char* name : {"Inbox", "Projects", "Old"})
      QCOMPARE(ProfileDecoration(*FCore, Node(name)).ProfileName, std::string("Web pages"));
    FHost.Answers = {mbYes};
    Item(menu.Build(inbox), "Reset all Profiles")->trigger();
    QCOMPARE(FHost.Asked.back(), std::string(kResetAllQuestion));
    for (const char* name : {"Inbox", "Projects", "Old"})
      QCOMPARE(ProfileDecoration(*FCore, Node(name)).ProfileName, std::string());
  }

  void ProfileSetsNewSwitchAndDelete() {
    test::TRecordingSink& FHost = *FHostPtr;
    TFolderMenu menu(*FCore, FHost);
    QSignalSpy changed(&menu, &TFolderMenu::TreeDecorationChanged);
    std::vector<QString> answers;
    std::vector<QString> asked;
    // Stands in for the input dialog. It records the caption and the suggested value as one text,
    // then hands out the next prepared answer; an empty queue means that the user cancelled.
    menu.AskText = [&](const QString& caption, const QString&,
                       const QString& value) -> std::optional<QString> {
      asked.push_back(caption + "|" + value);
      if (answers.empty()) return std::nullopt;
      QString a = answers.front();
      answers.erase(answers.begin());
      return a;
    };
    auto newSet = [&](const QString& answer) {
      answers = {answer};
      Item(menu.Build(Node("Inbox")), "New Profile Set")->trigger();
    };
    // A name of nothing but spaces counts as empty and is refused with a notice.
    newSet("   ");
    QCOMPARE(asked.back(), QStringLiteral("New Profile|New Profile"));
    QCOMPARE(FHost.Notices.back(), std::string(kInvalidProfileName));
    // The match ignores case as well as accepting a part of an existing name.
    newSet("profiles");  // part of "Default Profiles"
    QCOMPARE(FHost.Notices.back(), std::string(kProfileNameExists));
    // Neither refused name may have announced a change.
    QCOMPARE(changed.count(), 0);
    answers.clear();
    Item(menu.Build(nullptr), "New Profile Set")->trigger();  // cancelled
    QCOMPARE(FCore->ProfileSets().Sets().size(), size_t(1));

    // The spaces around the name are dropped, and the new set becomes the current one at once.
    newSet(" R&D ");
    QCOMPARE(changed.count(), 1);
    QCOMPARE(FCore->ProfileSets().CurrentProfileSet(), std::string("R&D"));
    QCOMPARE(FCore->ProfileSets().LabelCaption(), std::string("Current Profile Set : R&D"));

    // The sets sorted, "&" doubled, the current one checked and disabled.
    QMenu* m = menu.Build(nullptr);
    QMenu* change = Item(m, "Change Current Profile Set")->menu();
    QCOMPARE(Texts(change), QStringList({"Default Profiles", "R&&D"}));
    QVERIFY(change->actions()[1]->isChecked() && !change->actions()[1]->isEnabled());
    QVERIFY(Item(m, "Delete Profile Set")->isEnabled());
    change->actions()[0]->trigger();
    QCOMPARE(FCore->ProfileSets().CurrentProfileSet(), std::string("Default Profiles"));
    QVERIFY(SetFile().contains("[R&D]"));  // kept by the switch away from it

    // No for the first deletion, Yes for the second. The menu is built again in between, and the
    // question is asked anew.
    FHost.Answers = {mbNo, mbYes};
    QMenu* remove = Item(menu.Build(nullptr), "Delete Profile Set")->menu();
    QCOMPARE(Texts(remove), QStringList({"Default Profiles", "R&&D"}));
    int before = changed.count();
    remove->actions()[1]->trigger();
    QCOMPARE(FHost.Asked.back(), DeleteProfileSetQuestion("R&D"));
    QCOMPARE(FCore->ProfileSets().Sets().size(), size_t(2));
    QCOMPARE(changed.count(), before);
    Item(Item(menu.Build(nullptr), "Delete Profile Set")->menu(), "R&&D")->trigger();
    QCOMPARE(FCore->ProfileSets().Sets(), std::vector<std::string>({"Default Profiles"}));
    QVERIFY(!SetFile().contains("[R&D]"));
    QCOMPARE(changed.count(), before + 1);
  }

  void TreeDrawsProfilesAndBlinks() {
    test::TRecordingSink& FHost = *FHostPtr;
    TFolderMenu menu(*FCore, FHost);
    TOutlookTreeView view;
    view.SetTree(&FCore->Tree());
    // The view asks this for the state of a node, so it draws what the core holds at that moment.
    // The core therefore has to outlive the view's painting.
    view.SetDecoration([&](const TFolderNode* n) { return ProfileDecoration(*FCore, n); });
    QObject::connect(&menu, &TFolderMenu::TreeDecorationChanged, &view,
                     &TOutlookTreeView::RefreshDecoration);
    view.resize(300, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The rows have to be open before their rectangles are asked for and their pixels counted.
    view.expandAll();
    menu.AssignProfile(Node("Inbox"), Profile("Mail files"));
    menu.AssignProfile(Node("Old"), Profile("Q&A"));
    // "Projects" is selected so that "Inbox" and "Old" are painted in their own colours and not in
    // those of the highlight.
    FCore->SelectFolder(Node("Projects"));
    view.SyncSelection();
    QApplication::processEvents();

    QRect inbox = view.RectOf(Node("Inbox"));
    QRect root = view.RectOf(FCore->Tree().Root()->Child(0)).adjusted(20, 0, 0, 0);  // its label
    // The counts use a picture of the viewport, the area the row rectangles refer to; the saved
    // picture shows the whole view.
    QImage image = view.viewport()->grab().toImage();
    QDir().mkpath(kScreenshots);
    view.grab().save(kScreenshots + "/tree-profiles.png");
    // Level 2 and deeper: a grey name and the profile in blue; level 1 keeps its plain colours.
    QVERIFY(CountPixels(image, inbox, IsGrey) > 0);
    QVERIFY(CountPixels(image, inbox, IsBlue) > 0);
    QVERIFY(CountPixels(image, root, IsDark) > 20);
    // No dark pixel means that the name itself is drawn in grey and not in the plain text colour.
    QCOMPARE(CountPixels(image, inbox, IsDark), 0);
    QCOMPARE(CountPixels(image, inbox, IsRed), 0);
    // The profile name starts 40 pixels into the label: nothing blue before that.
    QRect labelStart(inbox.left() + 16, inbox.top(), 40, inbox.height());
    QCOMPARE(CountPixels(image, labelStart, IsBlue), 0);
    // The selected folder: highlight colours, no grey or blue.
    QRect projects = view.RectOf(Node("Projects"));
    QCOMPARE(CountPixels(image, projects, IsGrey), 0);
    QCOMPARE(CountPixels(image, projects, IsBlue), 0);

    // Blinking: the phase flips on the timer and the profile turns red in one phase.
    view.StartBlink(Node("Inbox"));
    QVERIFY(view.Blinking());
    bool phase = view.BlinkPhase();
    // Waiting for the opposite phase and then for the first one again shows that the timer keeps
    // running and does not fire just once.
    QTRY_COMPARE_WITH_TIMEOUT(view.BlinkPhase(), !phase, 2000);
    QTRY_COMPARE_WITH_TIMEOUT(view.BlinkPhase(), phase, 2000);
    // Red belongs to the phase in which BlinkPhase is true, so the picture is taken after waiting
    // for that one.
    QTRY_VERIFY_WITH_TIMEOUT(view.BlinkPhase(), 2000);
    image = view.viewport()->grab().toImage();
    QVERIFY(CountPixels(image, inbox, IsRed) > 0);
    QCOMPARE(CountPixels(image, inbox, IsBlue), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!view.BlinkPhase(), 2000);
    image = view.viewport()->grab().toImage();
    QCOMPARE(CountPixels(image, inbox, IsRed), 0);
    QVERIFY(CountPixels(image, inbox, IsBlue) > 0);
    view.StopBlink();
    QTRY_VERIFY_WITH_TIMEOUT(!view.Blinking(), 2000);

    // Several open stores: the unselected ones among them in red, the others as before.
    FCore->SelectFolder(Node("Inbox"));
    // The second argument adds the store to the open ones instead of replacing them, which gives
    // two sources.
    FCore->SelectFolder(Node("Old"), true);
    QCOMPARE(FCore->Sources().Count(), 2);
    QVERIFY(ProfileDecoration(*FCore, Node("Old")).OpenElsewhere);
    QVERIFY(!ProfileDecoration(*FCore, Node("Projects")).OpenElsewhere);
    // A highlighted row would hide the red, so the view's selection is cleared while both stores
    // stay open in the core.
    view.selectionModel()->clearSelection();
    view.RefreshDecoration();
    image = view.viewport()->grab().toImage();
    QVERIFY(CountPixels(image, view.RectOf(Node("Old")), IsRed) > 0);
    QCOMPARE(CountPixels(image, view.RectOf(Node("Projects")), IsRed), 0);

    // The menu of a folder with "Set profile" open.
    FCore->SelectFolder(Node("Inbox"));
    view.SyncSelection();
    QMenu* m = menu.Build(Node("Inbox"));
    // popup returns at once; exec would wait here until the menu is closed.
    m->popup(view.mapToGlobal(QPoint(20, 20)));
    QVERIFY(QTest::qWaitForWindowExposed(m));
    QAction* setProfile = Item(m, "Set profile");
    QMenu* sub = setProfile->menu();
    QRect at = m->actionGeometry(setProfile);
    sub->popup(m->mapToGlobal(QPoint(m->width() - 4, at.top())));
    QVERIFY(QTest::qWaitForWindowExposed(sub));
    QPixmap main = m->grab(), open = sub->grab();
    // The submenu overlaps the menu by 4 pixels: widths of 200 and 150 give a picture 346 wide.
    // The height reaches down to whichever of the two ends lower.
    QImage shot(main.width() + open.width() - 4, std::max(main.height(), at.top() + open.height()),
                QImage::Format_RGB32);
    shot.fill(Qt::white);
    {
      // The block ends the painter before the picture is saved.
      QPainter p(&shot);
      p.drawPixmap(0, 0, main);
      p.drawPixmap(main.width() - 4, at.top(), open);
    }
    shot.save(kScreenshots + "/folder-menu.png");
    // The profile items are blue, the group is not.
    QImage subImage = open.toImage();
    // actionGeometry is relative to the submenu, so the pixels are counted in its own picture and
    // not in the combined one.
    QVERIFY(CountPixels(subImage, sub->actionGeometry(Item(sub, "Mail files")), IsBlue) > 0);
    QCOMPARE(CountPixels(subImage, sub->actionGeometry(Item(sub, "Yearly && Monthly")), IsBlue), 0);
    sub->hide();
    m->hide();
  }
};

CORVANA_GUI_TEST_MAIN(TFolderMenuTest)
#include "foldermenu_test.moc"
