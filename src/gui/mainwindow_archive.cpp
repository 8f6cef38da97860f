// The main window's archiving side: the Archive and View menus, the buttons that start a run,
// the progress window, the blinking folder, the folder menu and the profile-set label, the
// pages the runs leave (the index, the error report) and the run of '-a'/'-ax'.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <iostream>

#include "archive/archivejob.h"
#include "gui/foldermenu.h"
#include "gui/guihost.h"
#include "gui/htmlview.h"
#include "gui/linklabel.h"
#include "gui/mainwindow.h"
#include "gui/messageviewer.h"
#include "gui/notifications.h"
#include "gui/outlookgrid.h"
#include "gui/progresswindow.h"
#include "platform/tempfolder.h"
#include "shell/runsummary.h"

namespace corvana::gui {

namespace {

// The terminal side of an archive on start in the window: its notices go where the summary
// goes, the window having shown the run itself.
class TTerminalNotices : public TRelaySink {
public:
  using TRelaySink::TRelaySink;
  void Notice(const std::string& text) override { std::cerr << text << "\n"; }
  void Balloon(const std::string&, const std::string&) override {}
  void Progress(const TJobProgress&) override {}
  void ShowPage(const std::string&) override {}
};

}  // namespace

// ---- menus ------------------------------------------------------------------------------------

void TMainWindow::BuildArchiveMenus() {
  // View
  FViewMenu = menuBar()->addMenu(QStringLiteral("&View"));
  FViewLastErrors = FViewMenu->addAction(QStringLiteral("View Last Errors"));
  connect(FViewLastErrors, &QAction::triggered, this, [this] { ViewLastErrors(); });
  FViewProfiles = FViewMenu->addAction(QStringLiteral("View Folders Default Profiles"));
  FViewProfiles->setCheckable(true);
  connect(FViewProfiles, &QAction::triggered, this, [this] {
    FCore.SetViewFoldersDefaultProfiles(!FCore.ProfileSets().ViewFoldersDefaultProfiles);
    RefreshProfileDecoration();
  });
  FViewIdentityFolder = FViewMenu->addAction(
      QStringLiteral("View Outlook Express's Folder for the Current Identity"));
  connect(FViewIdentityFolder, &QAction::triggered, this, [this] { ShowIdentityFolder(); });
  FArchiveFolders = FViewMenu->addMenu(QStringLiteral("View Archive Folder"));
  FViewMenu->addSeparator();
  QAction* viewArchive = FViewMenu->addAction(QStringLiteral("View Archive"));
  connect(viewArchive, &QAction::triggered, this, [this] { ViewArchive(true); });
  connect(FViewMenu, &QMenu::aboutToShow, this, [this] {
    FViewLastErrors->setEnabled(FCore.HasLastErrors());
    FViewProfiles->setEnabled(FCore.TreeVisible());
    FViewProfiles->setChecked(FCore.ProfileSets().ViewFoldersDefaultProfiles);
    FViewIdentityFolder->setEnabled(FCore.TreeVisible());
    FArchiveFolders->clear();
    std::vector<std::string> roots;
    FHost.Guard([&] { roots = FCore.ArchiveFolderRoots(); });
    for (const std::string& root : roots) {
      const QString folder = QString::fromStdString(root);
      QAction* a = FArchiveFolders->addAction(
          QString(folder).replace(QLatin1Char('&'), QLatin1String("&&")));
      connect(a, &QAction::triggered, this, [this, folder] { ViewArchiveFolder(folder); });
    }
    FArchiveFolders->setEnabled(!roots.empty());
  });

  // Archive
  FArchiveMenu = menuBar()->addMenu(QStringLiteral("&Archive"));
  auto item = [this](const char* caption, std::function<void()> command) {
    QAction* a = FArchiveMenu->addAction(QString::fromLatin1(caption));
    a->setObjectName(QString::fromLatin1(caption));
    connect(a, &QAction::triggered, this, [command] { command(); });
    return a;
  };
  item("Save Message", [this] { SaveMessage(); });
  item("Save Whole Folder", [this] { ArchiveFolders(false); });
  item("Save Whole Folder with Subfolders", [this] { ArchiveFolders(true); });
  FArchiveMenu->addSeparator();
  item("Delete Last Saved", [this] { DeleteLastSaved(); });
  FArchiveMenu->addSeparator();
  item("Save All Current Identity Outlook Express Mail Files", [this] { SaveAllStoreFiles(); });
  FArchiveMenu->addSeparator();
  item("Rebuild Archive Index", [this] { RebuildIndex(); });
  item("Clear Archive", [this] { ClearArchive(); });
  connect(FArchiveMenu, &QMenu::aboutToShow, this, [this] { UpdateArchiveMenu(); });
  UpdateArchiveMenu();
}

void TMainWindow::UpdateArchiveMenu() {
  const TArchiveMenuState m = FCore.ArchiveMenuState();
  const bool idle = !FCore.Busy();
  auto set = [this](const char* name, bool enabled) {
    if (QAction* a = FArchiveMenu->findChild<QAction*>(QString::fromLatin1(name)))
      a->setEnabled(enabled);
  };
  set("Save Message", idle && m.SaveMessage);
  set("Save Whole Folder", idle && m.SaveWholeFolder);
  set("Save Whole Folder with Subfolders", idle && m.SaveWholeFolderWithSubfolders);
  set("Delete Last Saved", idle && m.DeleteLastSaved);
  if (QAction* a = FArchiveMenu->findChild<QAction*>(QStringLiteral("Delete Last Saved")))
    a->setText(UiText(m.DeleteLastSavedCaption));
  set("Save All Current Identity Outlook Express Mail Files", idle && m.SaveAllStoreFiles);
  set("Rebuild Archive Index", idle && m.RebuildArchiveIndex);
  set("Clear Archive", idle);
}

// ---- commands ---------------------------------------------------------------------------------

void TMainWindow::ArchiveFolders(bool withSubfolders) {
  if (FCore.Busy() || FClosing) return;
  FHost.Guard([&] { FCore.StartArchive(withSubfolders, 0); });
}

void TMainWindow::SaveMessage() {
  if (FCore.Busy() || FClosing) return;
  FHost.Guard([&] { FCore.StartSaveMessage(); });
}

void TMainWindow::SaveAllStoreFiles(const QString& chosen) {
  if (FCore.Busy() || FClosing) return;
  QString folder = chosen;
  if (folder.isEmpty()) {
    folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Select a directory to copy the files to"), QDir::homePath(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (folder.isEmpty()) return;
  }
  FHost.Guard([&] { FCore.StartSaveAllStoreFiles(folder.toStdString()); });
}

void TMainWindow::RebuildIndex() {
  if (FCore.Busy() || FClosing) return;
  ShowMainViewPage();
  FHost.Guard([&] { FCore.StartRebuildIndex(); });
}

void TMainWindow::ClearArchive() {
  if (FCore.Busy() || FClosing) return;
  FHost.Guard([&] { FCore.StartClearArchive(); });
}

void TMainWindow::DeleteLastSaved() {
  if (FCore.Busy() || FClosing) return;
  FHost.Guard([&] { FCore.StartDeleteLastSaved(); });
}

void TMainWindow::ViewArchive(bool fromMenu) {
  ShowMainViewPage();
  std::string page;
  FHost.Guard([&] { page = FCore.ArchivePage(fromMenu); });
  // No index there: the start page.
  FViewer->Navigate(QString::fromStdString(page));
}

void TMainWindow::ViewArchiveFolder(const QString& folder) {
  ShowMainViewPage();
  if (!QFileInfo(folder).isDir()) {
    FHost.Error("The directory does not exist !");
    return;
  }
  std::string page;
  if (!FHost.Guard([&] { page = FCore.WriteFolderPage(folder.toStdString()); }) || page.empty())
    return;
  FViewer->SetListedFolder(folder);
  FViewer->View()->Blank();
  FViewer->Navigate(QString::fromStdString(page));
}

void TMainWindow::ViewLastErrors() {
  ShowMainViewPage();
  FHost.Guard([&] { FCore.ShowLastErrors(); });
}

void TMainWindow::ShowMainViewPage() { FPages->setCurrentIndex(0); }

// ---- the folder tree's menu and the profile-set label ----------------------------------------

void TMainWindow::FolderContextMenu(TFolderNode* node, const QPoint& globalPos) {
  if (!node || FCore.Busy() || FClosing) return;
  // A right click selects the folder first; the menu is about the folder then selected.
  FolderClicked(node, false);
  TFolderNode* selected = FCore.Tree().Selected();
  FFolderMenu->Popup(selected, globalPos);
}

QLabel* TMainWindow::ProfileSetLabel() const { return FProfileSet; }

void TMainWindow::RefreshProfileDecoration() {
  FTree->RefreshDecoration();
  SetProfileSetCaption();
}

// ---- the run as it goes -----------------------------------------------------------------------

void TMainWindow::ShowJobProgress(const TJobProgress& p) {
  if (p.Phase == TJobPhase::jpOpeningStore) {
    // Reading a big store: its progress in the tip line.
    if (p.Visible)
      SetTipText(QStringLiteral(" ") + UiText(p.Line1.empty() ? p.Caption : p.Line1) +
                 QStringLiteral(" (%1%)").arg(p.Position / 10));
    return;
  }
  // Not over a minimised window; the tray brings it back.
  FProgress->Show(p, isVisible() && !isMinimized());
}

void TMainWindow::JobEvent(const TJobEvent& e) {
  switch (e.Kind) {
    case TJobEvent::jeFolderStarted:
      if (TFolderNode* node = FindFolderByKey(FCore.Tree(), e.FolderKey)) {
        FTree->StartBlink(node);
        FTree->scrollTo(FTree->Model()->IndexOf(node));
      }
      break;
    case TJobEvent::jeFoldersChanged: FTree->RefreshDecoration(); break;
    case TJobEvent::jeFolderStopped: FTree->StopBlink(); break;
  }
}

void TMainWindow::EnableCommands() {
  const bool busy = FCore.Busy();
  if (busy && !FWasBusy) {
    FProgress->Reset();
    FRunNotification->NewRun();  // one notification per run
  }
  if (!busy && FProgress->isVisible()) FProgress->hide();
  FWasBusy = busy;
  if (ProfileEditorShown()) return DisableForProfileEditor();
  // While a job runs nothing else starts: the menus, the buttons and the chooser are off, and
  // the tree refuses a new selection (TreeLocked) but still scrolls and shows the blinking.
  menuBar()->setEnabled(!busy);
  for (const char* caption : {"Open File", "View Archive", "Help"})
    if (QToolButton* b = Button(QString::fromLatin1(caption))) b->setEnabled(!busy);
  FArchive->setEnabled(!busy && FCore.ArchiveEnabled());
  FArchiveAll->setEnabled(!busy && FCore.ArchiveAllEnabled());
  FIdentities->setEnabled(!busy);
  FProfileSet->setEnabled(!busy);
}

void TMainWindow::ShowBalloon(const QString& title, const QString& text) {
  // A desktop notification; without a notification service, the tip line says it.
  if (FRunNotification->Show(title, text, 10000)) return;
  SetTipText(QStringLiteral(" ") + title + QStringLiteral(": ") + text);
}

void TMainWindow::TrayClicked() {
  RestoreFromTray();
  if (FCore.Busy()) {
    FProgress->show();
    FProgress->raise();
  }
}

// ---- the run of '-a'/'-ax' --------------------------------------------------------------------

void TMainWindow::RunArchiveOnStart() {
  FArchiveAfterJob = false;
  if (FClosing) return;
  if (FScanAfterJob || FCore.Busy() || FCore.Jobs().Running()) {
    FArchiveAfterJob = true;  // after the start-up contact scan or the opening of the stores
    return;
  }
  TArchiveResult notStarted;
  bool started = false;
  if (!FHost.Guard([&] { started = FCore.BeginArchiveOnStart(notStarted); })) {
    notStarted.Started = true;
    notStarted.Failed = true;
  }
  if (started) {
    FArchivingOnStart = true;
    return;
  }
  FExitStatus = ArchiveOnStartEnded(notStarted);
  if (FCore.ExitWhenDone()) close();
}

int TMainWindow::ArchiveOnStartEnded(const TArchiveResult& result) {
  TTerminalNotices notices(FHost);
  return ArchiveOnStartSummary(FCore, result, false, notices, std::cout, std::cerr);
}

}  // namespace corvana::gui
