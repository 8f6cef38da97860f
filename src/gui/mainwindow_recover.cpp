// The main window's side of "Recover Messages": the recovery window is made once, starts on
// the store the main window shows, takes the main window's bounds while it is open and gives
// them back when it closes.
#include <QApplication>
#include <QTabWidget>

#include "gui/guihost.h"
#include "gui/mainwindow.h"
#include "gui/outlooktree.h"
#include "gui/recoverwindow.h"

namespace corvana::gui {

void TMainWindow::ShowRecoverWindow() {
  if (FClosing) return;
  if (!FRecover) {
    TRecoverEnv env;
    env.Runner = &FCore.Jobs();
    env.Post = [](std::function<void()> f) {
      QMetaObject::invokeMethod(
          qApp, [f = std::move(f)] { f(); }, Qt::QueuedConnection);
    };
    env.Host = &FHost;
    env.PagesFolder = FOptions.PagesFolder;
    env.CodePage = FCodePage;
    // A window of its own (not a child: the main window hides while it shows), going with
    // the main window.
    FRecover = new TfmRecover(std::move(env), nullptr);
    connect(this, &QObject::destroyed, FRecover, [r = FRecover] { delete r; });
    FRecover->setWindowIcon(windowIcon());
    FRecover->OnClosed = [this] {
      setGeometry(FRecover->ClosedBounds());
      show();
      raise();
      activateWindow();
    };
    // The store the main window shows: its folder list, else the last store of the grid.
    if (FCore.FolderSource().Active()) {
      FRecover->OpenFolderList(FCore.FolderSource().FileName());
    } else if (FCore.Sources().Count() > 0) {
      FRecover->OpenRecoveryFile(FCore.Sources().Source(FCore.Sources().Count() - 1)->FileName());
    }
  }
  if (FRecover->LeftPages()->isTabVisible(0)) FRecover->LeftPages()->setCurrentIndex(0);
  FRecover->setGeometry(geometry());
  FRecover->Tree()->expandAll();
  FRecover->Tree()->scrollToTop();
  FRecover->show();
  FRecover->raise();
  FRecover->activateWindow();
  hide();
}

}  // namespace corvana::gui
