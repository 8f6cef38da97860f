// screenshots OUT_DIR SAMPLE_DESC FIXTURES_DIR PAGES_DIR: makes the sample stores, opens the main
// window on them and on the real identity of the fixtures, and writes PNG files of the windows
// in the states worth looking at. Run it on a real display server (scripts/screenshots.sh starts
// Xvfb); on the offscreen platform it works too, without window decorations or menus on screen.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "dbxwriter.h"
#include "gui/aboutwindow.h"
#include "gui/app.h"
#include "gui/attachmentstrip.h"
#include "gui/foldermenu.h"
#include "gui/guihost.h"
#include "gui/htmlview.h"
#include "gui/mainwindow.h"
#include "gui/messageviewer.h"
#include "gui/mimetypeswindow.h"
#include "gui/outlookgrid.h"
#include "gui/outlooktree.h"
#include "gui/picturewindow.h"
#include "gui/profiledialog.h"
#include "gui/progresswindow.h"
#include "shell/maincore.h"
#include "shots.h"
#include "store/gridmodel.h"

using namespace corvana;
using namespace corvana::gui;
namespace fs = std::filesystem;

namespace corvana::gui {
// Gets Save and Wait as function arguments, because both live in the unnamed namespace of this
// file and cannot be called by name from another one. ContactShots is given them in the same way.
void RecoverShots(TMainWindow& window, const fs::path& bigStore,
                  const std::function<void(QWidget*, const char*)>& save,
                  const std::function<void(int)>& wait);
void ContactShots(TMainCore& core, TMainWindow& window, const fs::path& work,
                  const fs::path& bigFolders,
                  const std::function<void(QWidget*, const char*)>& save,
                  const std::function<void(int)>& wait);
}  // namespace corvana::gui
// This and the next function write their own pictures, so they are handed the output folder
// instead of the Save callback.
void ShootMenuList(const QString& outDir);
void ShootProfileEditor(corvana::gui::TMainWindow& window, const QString& outDir);

namespace {

// Output folder of the pictures. Set once near the start of main and read by Save and SaveScreen,
// so it has to be filled before the first picture.
QString gOut;

using shots::WaitIdle;

// Has the plain signature that the std::function parameters above expect. Loops that poll the core
// depend on events being handled during the pause, because the core's posted calls arrive through
// the event loop.
void Wait(int ms) { shots::Pause(ms); }

void Save(QWidget* w, const char* name) { shots::SaveShot(w, gOut, name); }

// Grabs the whole screen instead of one widget. Menus and dialogs are top-level windows of their
// own and would be missing from a picture of the main window. The pause gives them time to be
// drawn.
void SaveScreen(const char* name) {
  Wait(300);
  QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
  const QString file = gOut + "/" + name;
  shot.save(file);
  std::printf("%s\n", qPrintable(file));
}

// Searches depth first and returns the first node whose display text equals the given text
// exactly; a parent is tested before its children. When two branches hold an "Inbox", the one
// higher up in the tree's order wins. No match gives an invalid index, which callers test with
// isValid().
QModelIndex FindNode(QAbstractItemModel* m, const QString& text, const QModelIndex& parent = {}) {
  for (int r = 0; r < m->rowCount(parent); ++r) {
    const QModelIndex i = m->index(r, 0, parent);
    if (i.data().toString() == text) return i;
    const QModelIndex below = FindNode(m, text, i);
    if (below.isValid()) return below;
  }
  return {};
}

// Searches depth first through nested profiles. A group is not returned even if its name matches,
// but its content is searched, so a group and a profile may share a name. The result is the list's
// own object, not a copy; null means no such profile.
TQVProfile* ProfileNamed(const TQVProfileList& list, const std::string& name) {
  for (int i = 0; i < list.Count(); ++i) {
    TQVProfile* p = list.Items(i);
    if (p->SaveType() != stGroup && p->Name() == name) return p;
    if (TQVProfile* inner = ProfileNamed(p->SubProfiles(), name)) return inner;
  }
  return nullptr;
}

// Compares the full action text and does not look into submenus. Returns null when nothing
// matches.
QAction* FindAction(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions())
    if (a->text() == text) return a;
  return nullptr;
}

// Makes the message whose subject starts with Subject current and waits for its page.
void ShowMessage(TMainCore& core, TMainWindow& window, const std::string& subject) {
  // The search starts at row 1, as do the other loops over the grid here, and passes over rows
  // without a message. Calling rfind with position 0 is a "starts with" test: "Stock table" also
  // finds "Stock table, corrected". The first match is taken.
  TGridModel& grid = core.Grid();
  for (int row = 1; row < grid.RowCount(); ++row)
    if (grid.Message(row) && grid.Message(row)->Data.Subject.rfind(subject, 0) == 0) {
      // The grid widget and the core each keep a current row, so both are set before the viewer is
      // told to go on.
      window.Grid()->SelectRow(row);
      core.SelectGridRow(row);
      window.Viewer()->ShowMailTimer();
      break;
    }
  // Waits until the view shows the very file made for the current message, for at most 200 pauses
  // of 50 ms, about 10 seconds, and then goes on in any case. The isEmpty test is needed because
  // two empty names would otherwise count as a loaded page.
  for (int i = 0; i < 200; ++i) {
    if (!window.Viewer()->CurrentMessagePage().isEmpty() &&
        window.Viewer()->View()->CurrentFile() == window.Viewer()->CurrentMessagePage())
      break;
    Wait(50);
  }
  Wait(700);  // the page painted
}

// The viewer's messages with a port of their HTML one put in (nothing listens there).
void WriteViewerStores(const fs::path& dataDir, const fs::path& work) {
  // The mails are changed on the way, so they are copied into the work folder and the fixtures
  // stay as they are. The copy keeps the subfolder name viewer, as the file names in viewer.desc
  // are resolved against viewer-src.
  fs::create_directories(work / "viewer-src" / "viewer");
  for (const auto& e : fs::directory_iterator(dataDir / "viewer")) {
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    // The number 6 is the length of the mark. ":@PORT@/a" becomes ":9/a"; as the replacement
    // cannot form a new mark, the loop ends once all are gone.
    for (size_t at; (at = text.find("@PORT@")) != std::string::npos;) text.replace(at, 6, "9");
    std::ofstream(work / "viewer-src" / "viewer" / e.path().filename(), std::ios::binary) << text;
  }
  // The description is read as text and parsed with viewer-src as its base folder. Reading it by
  // its path would tie relative names to the folder of the original mails, where the port is not
  // filled in.
  std::ifstream desc(dataDir / "viewer.desc", std::ios::binary);
  std::ostringstream text;
  text << desc.rdbuf();
  fs::create_directories(work / "viewer");
  gen::WriteStores(gen::ParseDescription(text.str(), (work / "viewer-src").string()),
                   (work / "viewer").string());
}

// Selects a folder the way a click does and returns when its messages are loaded. With add set,
// the folder joins those already selected; otherwise it replaces them. A name that is not in the
// tree leaves everything unchanged.
void SelectFolder(TMainCore& core, TMainWindow& window, const QString& name, bool add) {
  const QModelIndex i = FindNode(window.Tree()->model(), name);
  if (!i.isValid()) return;
  // The cast relies on the tree's model keeping a TFolderNode in each index, so the index must
  // come from window.Tree()->model().
  window.FolderClicked(static_cast<TFolderNode*>(i.internalPointer()), add);
  while (core.Opening() || core.Jobs().Running()) Wait(50);
}

}  // namespace

void FilterShots(TMainCore& core, TMainWindow& window,
                 const std::function<void(QWidget*, const char*)>& save);

// Runs as one long session in which identity, selected folders, viewer state and host answers
// carry over from picture to picture. Moving a block can therefore change the pictures after it,
// unless it sets up what it needs and puts back what it changed.
int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: screenshots OUT_DIR SAMPLE_DESC FIXTURES_DIR PAGES_DIR\n");
    return 2;
  }
  // Kept ahead of QApplication, so that the environment is prepared before Qt starts.
  PrepareWebEngineEnvironment();
  QApplication app(argc, argv);
  UseInstalledIconTheme();
  gOut = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(gOut);
  const fs::path work = fs::path(argv[1]) / "work";
  // Starts from an empty work folder, so stores, settings and archives of an earlier run cannot
  // appear in the pictures. Pictures already in the output folder are not removed, just
  // overwritten when they have the same name.
  fs::remove_all(work);
  fs::create_directories(work / "sample");
  fs::create_directories(work / "data");
  fs::create_directories(work / "big");
  // SAMPLE_DESC also tells where the other inputs are: big.desc, viewer.desc and the viewer folder
  // are expected beside it.
  gen::WriteStores(gen::ReadDescription(argv[2]), (work / "sample").string());
  gen::WriteStores(gen::ReadDescription((fs::path(argv[2]).parent_path() / "big.desc").string()),
                   (work / "big").string());
  WriteViewerStores(fs::path(argv[2]).parent_path(), work);
  {
    // The block closes the stream, and so completes the file, before the core reads it. A registry
    // file doubles its backslashes and C++ doubles them again: "D:\\\\sample" here is D:\\sample
    // in the file and means D:\sample. The order of the identities matters, as main later picks
    // the first two by their position in the identity box.
    std::ofstream reg(work / "user.reg");
    reg << "WINE REGISTRY Version 2\n\n"
           "[Identities] 1\n\"Default User ID\"=\"{B}\"\n\n"
           "[Identities\\\\{A}] 1\n\"Username\"=\"Main Identity\"\n\n"
           "[Identities\\\\{A}\\\\Software\\\\Microsoft\\\\Outlook Express\\\\5.0] 1\n"
           "\"Store Root\"=\"C:\\\\oe-identity\"\n\n"
           "[Identities\\\\{B}] 1\n\"Username\"=\"Ann Smith\"\n\n"
           "[Identities\\\\{B}\\\\Software\\\\Microsoft\\\\Outlook Express\\\\5.0] 1\n"
           "\"Store Root\"=\"D:\\\\sample\"\n\n"
           "[Identities\\\\{C}] 1\n\"Username\"=\"Mail Reader\"\n\n"
           "[Identities\\\\{C}\\\\Software\\\\Microsoft\\\\Outlook Express\\\\5.0] 1\n"
           "\"Store Root\"=\"D:\\\\viewer\"\n";
  }

  ShootMenuList(gOut);

  // The splash.
  {
    // Lives in its own block, so the splash is gone before the main window is made.
    TfmAbout splash(QStringLiteral(CORVANA_VERSION));
    splash.SetSplash(true);
    splash.show();
    Save(&splash, "splash.png");
  }

  TGuiHost host;
  // Starts the program as if these keys had been typed. The archive root is inside the work
  // folder, so runs started below leave their files there and the next start clears them.
  const std::vector<std::string> args = {"-i",    "Ann Smith", "-mf",
                                         "Inbox", "-root",     (work / "archive").string()};
  TRunParams params(args, (work / "corvana").string());
  TMainCoreConfig config;
  config.ProgramPath = (work / "corvana").string();
  config.DataFolder = (work / "data").string();
  config.Identities.RegistryFile = (work / "user.reg").string();
  // Maps the drives named in user.reg to real folders: C:\oe-identity is looked up in
  // FIXTURES_DIR, while D:\sample and D:\viewer are the folders just filled under work.
  config.Identities.Drives = {{'C', argv[3]}, {'D', work.string()}};
  // Hands the core's calls to the thread of qApp as queued events. They run when the event loop
  // next turns and not inside the caller, so waiting for the core without handling events would
  // not get anywhere.
  config.PostToOwner = [](std::function<void()> f) {
    QMetaObject::invokeMethod(
        qApp, [f = std::move(f)] { f(); }, Qt::QueuedConnection);
  };
  TMainCore core(host, params, config);
  TWindowOptions options;
  options.PagesFolder = argv[4];
  options.Version = CORVANA_VERSION;
  TMainWindow window(core, host, options);
  // The observer is set before Start so that the window hears of what happens during it. The
  // window is declared after the core and is thus destroyed first, which is why the observer is
  // cleared again before main returns.
  core.SetObserver(&window);
  core.Start();
  window.AfterCoreStart();
  // With this variable set, two pictures are made and the rest is skipped. Its value becomes part
  // of the names: "small" gives main-small.png and screen-small.png. An empty value counts as not
  // set. The window is not resized or moved here, unlike in the normal run.
  if (const char* tag = std::getenv("CORVANA_SHOT_SCREEN"); tag && *tag) {
    // The window as a first start places it on this screen (its size and scale), a folder and a
    // thread selected: the window alone, and the whole screen to show that it fits.
    window.show();
    window.Started();
    while (core.Opening() || core.Jobs().Running()) Wait(50);
    SelectFolder(core, window, QStringLiteral("Inbox"), false);
    TGridModel& rows = core.Grid();
    for (int row = 1; row < rows.RowCount(); ++row)
      if (rows.HasReplies(row)) {
        window.Grid()->SelectRow(row);
        core.SelectGridRow(row);
        break;
      }
    Wait(1500);
    const std::string name = std::string("main-") + tag + ".png";
    Save(&window, name.c_str());
    const QString screen = gOut + "/screen-" + tag + ".png";
    QGuiApplication::primaryScreen()->grabWindow(0).save(screen);
    std::printf("%s\n", qPrintable(screen));
    window.close();
    core.SetObserver(nullptr);
    return 0;
  }
  // A fixed size and position keep the pictures alike from run to run and place the window in the
  // corner of whole-screen pictures.
  window.resize(1180, 760);
  window.move(0, 0);
  window.show();
  window.Started();
  while (core.Opening() || core.Jobs().Running()) Wait(50);
  Wait(1500);  // the start page
  Save(&window, "main.png");

  // A thread selected.
  TGridModel& grid = core.Grid();
  for (int row = 1; row < grid.RowCount(); ++row)
    if (grid.HasReplies(row)) {
      window.Grid()->SelectRow(row);
      core.SelectGridRow(row);
      break;
    }
  Save(&window, "main-thread.png");
  ShootProfileEditor(window, gOut);

  // The grid's context menu, over the window.
  window.BuildGridMenu();
  // popup() returns while the menu is still open; exec() would block until it closes, with no
  // chance to take the picture. The point is given in the grid's coordinates and has to be mapped
  // to the screen.
  window.GridMenu()->popup(window.Grid()->viewport()->mapToGlobal(QPoint(240, 90)));
  Wait(200);
  SaveScreen("grid-menu.png");
  window.GridMenu()->hide();

  // Three folders at once.
  SelectFolder(core, window, QStringLiteral("Inbox"), false);
  // The first call passes false and starts a new selection, while this one and the next pass true
  // and add to it, so three folders are shown together.
  SelectFolder(core, window, QStringLiteral("Sent Items"), true);
  SelectFolder(core, window, QStringLiteral("Projects"), true);
  Save(&window, "main-merged.png");

  // A newsgroup: recreated parents and threads by references.
  SelectFolder(core, window, QStringLiteral("comp.mail.misc"), false);
  Save(&window, "news.png");

  // "International": Cyrillic.
  SelectFolder(core, window, QStringLiteral("Inbox"), false);
  window.SetCharset(204);
  Save(&window, "international.png");
  // Set to 1 again so that the Cyrillic choice does not carry over to the pictures that follow.
  window.SetCharset(1);
  FilterShots(core, window, [](QWidget* w, const char* name) { Save(w, name); });
  ContactShots(core, window, work, work / "big" / "Folders.dbx", Save, Wait);

  // The real identity of the fixtures.
  window.IdentityBox()->setCurrentIndex(0);
  // QComboBox sends activated when a user picks an entry, not when setCurrentIndex is called. It
  // is emitted by hand here and at the other identity changes so that the window really switches.
  emit window.IdentityBox()->activated(0);
  while (core.Opening() || core.Jobs().Running()) Wait(50);
  SelectFolder(core, window, QStringLiteral("Inbox"), false);
  Save(&window, "identity.png");

  // Archiving. The tree with the folders' profiles, and the folder menu with "Set profile" open.
  window.IdentityBox()->setCurrentIndex(1);
  emit window.IdentityBox()->activated(1);
  WaitIdle(core);
  SelectFolder(core, window, QStringLiteral("Inbox"), false);
  // Looks the node up anew on each call instead of keeping pointers, since the tree's content
  // changes with the identity. Gives null when no folder has that name.
  auto nodeNamed = [&](const char* name) {
    const QModelIndex i = FindNode(window.Tree()->model(), QString::fromLatin1(name));
    return i.isValid() ? static_cast<TFolderNode*>(i.internalPointer()) : nullptr;
  };
  const std::pair<const char*, const char*> assigned[] = {{"Inbox", "Mail files"},
                                                          {"Sent Items", "Mail files"},
                                                          {"Projects", "Web pages"},
                                                          {"Archive 2003", "Attachments only"},
                                                          {"comp.mail.misc", "Store copies"}};
  // Pairs whose folder is not in the tree are skipped. The profile is found by its exact name,
  // also inside groups.
  for (const auto& [folder, profile] : assigned)
    if (TFolderNode* n = nodeNamed(folder))
      window.FolderMenu()->AssignProfile(n, ProfileNamed(core.Profiles(), profile));
  Save(&window, "tree-profiles.png");
  if (TFolderNode* projects = nodeNamed("Projects")) {
    const QRect r = window.Tree()->RectOf(projects);
    window.FolderContextMenu(projects, window.Tree()->viewport()->mapToGlobal(r.center()));
    Wait(200);
    if (QMenu* menu = window.FolderMenu()->Menu())
      if (QAction* set = FindAction(menu, QStringLiteral("Set profile"))) {
        // Opened as the keyboard opens it, where the menu puts it.
        menu->setActiveAction(set);
        // A Right key opens the submenu of the active action, so setActiveAction has to come
        // first. sendEvent delivers the event before it returns, which allows the event to be a
        // local object.
        QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        QApplication::sendEvent(menu, &right);
      }
    SaveScreen("folder-menu.png");
    if (QMenu* menu = window.FolderMenu()->Menu()) menu->close();
  }

  // The profile dialog of a run, over the window (cancelled).
  SelectFolder(core, window, QStringLiteral("Projects"), false);
  // Takes away the profile that the loop above gave to Projects. With one assigned, the run would
  // have no need to ask and the dialog would not come up.
  core.ProfileSets().SetFolderProfile(*nodeNamed("Projects")->Folder(), nullptr);
  {
    // ArchiveFolders does not return while its modal dialog is open, so the picture has to be
    // taken from inside the dialog's event loop. A timer looks for the dialog every 100 ms,
    // chooses a profile, takes the picture and rejects the dialog, which lets the call below
    // return.
    bool shot = false;
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<TfmChoseProfile*>(QApplication::activeModalWidget());
      if (!dialog || shot) return;
      // Set before the picture is taken, because SaveScreen waits 300 ms and the timer fires again
      // meanwhile. Without the flag the handler would enter itself.
      shot = true;
      if (auto* combo = dialog->findChild<QComboBox*>()) {
        combo->setCurrentIndex(combo->findText(QStringLiteral("Web pages")));
        emit combo->activated(combo->currentIndex());
      }
      SaveScreen("profile-dialog.png");
      dialog->reject();
    });
    poll.start();
    window.ArchiveFolders(false);
    WaitIdle(core);
  }

  // A run over 20,000 messages: the progress window, the folder blinking in the tree.
  host.AnswerProfile = [](const TChooseProfileRequest& req) {
    TChooseProfileResult r;
    for (const auto& item : req.Profiles)
      if (item.Name == "Mail files") r.ProfileID = item.ID;
    r.OK = r.ProfileID >= 0;
    r.NoQuestions = true;
    return r;
  };
  window.OpenFolderList(QString::fromStdString((work / "big" / "Folders.dbx").string()));
  WaitIdle(core);
  SelectFolder(core, window, QStringLiteral("Inbox"), false);
  window.ArchiveFolders(false);
  while (core.Busy() && !window.ProgressWindow()->isVisible()) Wait(20);
  // The loop above also ends when the run finishes before its window appears, so it cannot hang on
  // a fast machine. The large store is there to keep the run going long enough for this picture.
  SaveScreen("progress.png");
  // Cancelling is a request; the wait after it lets the run wind down before the next one starts.
  window.ProgressWindow()->RequestCancel();
  WaitIdle(core);

  // The index of the archive at the end of a run, then the error report of a run that met a
  // folder whose store is gone.
  SelectFolder(core, window, QStringLiteral("Small"), false);
  window.ArchiveFolders(false);
  WaitIdle(core);
  // WaitIdle covers the core's work, while the page is loaded by the view afterwards and needs
  // this extra time.
  Wait(1500);
  Save(&window, "index.png");
  SelectFolder(core, window, QStringLiteral("Lost"), false);
  window.ArchiveFolders(false);
  WaitIdle(core);
  Wait(1500);
  Save(&window, "error-report.png");
  host.AnswerProfile = nullptr;

  // Reading mail: the viewer's folder with the content of mails shown.
  {
    // Found by part of its text, so the entry may show more than the bare name and its position
    // does not matter.
    const int reader =
        window.IdentityBox()->findText(QStringLiteral("Mail Reader"), Qt::MatchContains);
    window.IdentityBox()->setCurrentIndex(reader);
    emit window.IdentityBox()->activated(reader);
    WaitIdle(core);
    SelectFolder(core, window, QStringLiteral("Inbox"), false);
    // ToggleMailView flips the state, so the setting is tested first. From here the view is on; it
    // is turned off and on again for the note, and off at the end of the block.
    if (!core.Settings().ShowMailView) window.Viewer()->ToggleMailView();
    ShowMessage(core, window, "Holiday picture");
    Save(&window, "viewer-html.png");
    ShowMessage(core, window, "Hostile newsletter");
    Save(&window, "viewer-remote.png");
    ShowMessage(core, window, "Plain text minutes");
    Save(&window, "viewer-plain.png");
    // Every text of a message: text, picture, text; a forwarded message inline; a plain text
    // table sent flowed, with links and quoted levels.
    ShowMessage(core, window, "Text, picture, text");
    Save(&window, "viewer-parts.png");
    ShowMessage(core, window, "Fwd: Quarterly figures");
    Save(&window, "viewer-forward.png");
    ShowMessage(core, window, "Stock table");
    Save(&window, "viewer-plain-table.png");
    // The view turned off, then a message chosen: the note with its link.
    window.Viewer()->ToggleMailView();
    window.Viewer()->MessageChosen();
    ShowMessage(core, window, "Plain text minutes");
    // Waits for the note page, for at most 100 pauses of 50 ms, about 5 seconds.
    for (int i = 0;
         i < 100 && window.Viewer()->View()->CurrentFile() != window.Viewer()->NotePage(); ++i)
      Wait(50);
    Wait(700);
    Save(&window, "viewer-off-note.png");
    window.Viewer()->ToggleMailView();
    // Six attachments in a lower window: the strip with small icons.
    window.resize(1180, 560);
    ShowMessage(core, window, "Six documents");
    Save(&window, "viewer-attachments.png");
    // Restores the normal height, which the pictures after this one expect.
    window.resize(1180, 760);
    window.Pages()->setCurrentIndex(2);
    Save(&window, "viewer-details.png");
    window.Pages()->setCurrentIndex(1);
    Save(&window, "viewer-source.png");
    // Back to the first tab, so that later pictures show the message again.
    window.Pages()->setCurrentIndex(0);
    window.ShowMimeTypes();
    // ShowMimeTypes returns no pointer, so its window is searched for among the top-level ones.
    // topLevelWidgets() gives a list of its own, which closing a window does not disturb.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* types = qobject_cast<TfmMIMETypes*>(w)) {
        Save(types, "mime-types.png");
        types->close();
      }
    // The picture window on a picture of its own.
    const QString pictureFile = QString::fromStdString((work / "picture.png").string());
    {
      QImage image(480, 320, QImage::Format_RGB32);
      QPainter painter(&image);
      QLinearGradient gradient(0, 0, 480, 320);
      gradient.setColorAt(0, QColor(40, 90, 170));
      gradient.setColorAt(1, QColor(240, 180, 60));
      painter.fillRect(image.rect(), gradient);
      painter.setPen(Qt::white);
      painter.setFont(QFont(QStringLiteral("Sans"), 28, QFont::Bold));
      painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("beach.png"));
      // The painter has to finish before the image is saved.
      painter.end();
      image.save(pictureFile);
    }
    {
      TfmPicture picture(pictureFile, &window);
      // Shown without blocking, so that the picture can be taken and the window closed from here.
      picture.setModal(false);
      picture.show();
      Save(&picture, "picture.png");
      picture.close();
    }
    // The five messages merged into one page, shown in the main view.
    window.Grid()->selectAll();
    // Says yes to whatever the merge asks, as there is nobody to click. Removed afterwards so that
    // later steps do not inherit it.
    host.AnswerQuestion = [](const TQuestion&) { return mbYes; };
    window.MergeSelected();
    WaitIdle(core);
    Wait(1500);
    Save(&window, "merged.png");
    host.AnswerQuestion = nullptr;
    window.Viewer()->ToggleMailView();
  }

  RecoverShots(window, work / "big" / "Inbox.dbx", Save, Wait);

  // A dark desktop.
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(45, 45, 48));
  dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
  dark.setColor(QPalette::Base, QColor(30, 30, 32));
  dark.setColor(QPalette::AlternateBase, QColor(40, 40, 44));
  dark.setColor(QPalette::Text, QColor(230, 230, 230));
  dark.setColor(QPalette::Button, QColor(50, 50, 54));
  dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
  dark.setColor(QPalette::Highlight, QColor(53, 132, 228));
  dark.setColor(QPalette::HighlightedText, Qt::white);
  // The calls above name no colour group and so set all of them, the disabled one included. These
  // have to come after, or they would be overwritten.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    dark.setColor(QPalette::Disabled, role, QColor(120, 120, 125));
  // The style is set before the palette, since a change of style may reset the colours. Fusion
  // draws with the palette it is given, where a native style may keep its own. Nothing puts the
  // light look back, so this block stays last.
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QApplication::setPalette(dark);
  window.IdentityBox()->setCurrentIndex(1);
  emit window.IdentityBox()->activated(1);
  while (core.Opening() || core.Jobs().Running()) Wait(50);
  SelectFolder(core, window, QStringLiteral("Inbox"), false);
  Save(&window, "main-dark.png");

  window.close();
  // Detaches the window before it is destroyed, which happens ahead of the core.
  core.SetObserver(nullptr);
  return 0;
}
