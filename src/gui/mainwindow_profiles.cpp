// The main window's second face: the profile options editor in place of the main area.
#include <QBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QSplitter>
#include <QToolButton>

#include "gui/guihost.h"
#include "gui/mainwindow.h"
#include "gui/profileeditor.h"

namespace corvana::gui {

// Swaps the main area for the profile editor and back. Entering makes the editor page on first
// use, greys the tool buttons and menus, hides the tip line and the bottom splitter, then hands
// the page the selected folder's profile or null. Leaving is refused while edits are pending,
// otherwise it brings everything back. The page's own hidden flag is the only record of which face
// is on.
bool TMainWindow::ProfileEditorShown() const {
  return FProfileEditor && !FProfileEditor->isHidden();
}

void TMainWindow::DisableForProfileEditor() {
  for (const char* caption :
       {"Open File", "Archive", "Archive All", "View Archive", "Help", "Profiles Setup"})
    if (QToolButton* b = Button(QString::fromLatin1(caption))) b->setEnabled(false);
  if (QToolButton* b = Button(QStringLiteral("Main Screen"))) b->setEnabled(!FCore.Busy());
  for (QAction* a : menuBar()->actions()) a->setEnabled(false);
  menuBar()->setEnabled(true);
}

void TMainWindow::EnterProfileEditor() {
  if (FCore.Busy() || ProfileEditorShown()) return;
  if (!FProfileEditor) {
    FProfileEditor = new TProfileEditorPage(FCore, centralWidget());
    static_cast<QBoxLayout*>(centralWidget()->layout())->addWidget(FProfileEditor, 1);
  }
  // The selected folder's profile in the current set, when there is one.
  TQVProfile* profile = nullptr;
  if (TFolderNode* node = FCore.Tree().Selected())
    if (node->Folder()) profile = FCore.ProfileSets().FolderProfile(*node->Folder());
  DisableForProfileEditor();
  FTip->hide();
  FTipIcon->hide();
  FBottomSplitter->hide();
  FProfileEditor->show();
  FProfileEditor->Enter(profile);
}

bool TMainWindow::LeaveProfileEditor() {
  if (!ProfileEditorShown()) return true;
  if (FProfileEditor->Pending()) {
    QMessageBox::warning(this, QStringLiteral("Corvana"), UiText(kWarningPendingChanges));
    return false;
  }
  FProfileEditor->hide();
  FBottomSplitter->show();
  FTip->show();
  FTipIcon->show();
  // DisableForProfileEditor greyed these entries one by one; EnableCommands switches only the bar
  // as a whole and would leave them grey.
  for (QAction* a : menuBar()->actions()) a->setEnabled(true);
  if (QToolButton* b = Button(QStringLiteral("Profiles Setup"))) b->setEnabled(true);
  if (QToolButton* b = Button(QStringLiteral("Main Screen"))) b->setEnabled(false);
  // Has to follow the hide() above: while the editor counts as shown, EnableCommands turns back
  // into DisableForProfileEditor.
  EnableCommands();
  // The folders' profile marks may name edited profiles.
  RefreshProfileDecoration();
  return true;
}

}  // namespace corvana::gui
