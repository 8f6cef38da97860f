// Pictures of the profile options editor in the main window: each option list expanded, a
// profile with pending changes, and the "Save mail as..." page with the field buttons and a
// sample for the message shown.
#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>

#include "gui/mainwindow.h"
#include "gui/menulist.h"
#include "gui/profileeditor.h"
#include "shots.h"

using namespace corvana;
using namespace corvana::gui;
using namespace corvana::shots;

void ShootProfileEditor(TMainWindow& window, const QString& outDir) {
  window.EnterProfileEditor();
  TProfileEditorPage* page = window.ProfileEditor();
  if (!page) return;
  SaveShot(&window, outDir, "editor-main.png", 400);
  page->List(elAdvanced)->SetDroppedDown(true);
  SaveShot(&window, outDir, "editor-advanced.png", 400);
  page->List(elMarking)->SetDroppedDown(true);
  SaveShot(&window, outDir, "editor-marking.png", 400);
  page->List(elMain)->SetDroppedDown(true);
  Pause(300);

  // Pending changes: red items, Save and Cancel on, the tree's buttons off.
  page->ClickItem(eiDatesWithTime);
  page->ClickItem(eiPreferText);
  page->ClickItem(eiSaveAsText);
  SaveShot(&window, outDir, "editor-pending.png", 400);
  page->CancelChanges();

  // "Save mail as...": the layout field has the focus, so the field buttons show.
  page->Pages()->setCurrentIndex(1);
  window.activateWindow();
  page->LayoutEdit()->setFocus();
  page->LayoutEdit()->moveCursor(QTextCursor::End);
  SaveShot(&window, outDir, "editor-saveas.png", 400);
  // A change on that page: "Save" and "Cancel" are there with it.
  page->LayoutEdit()->setPlainText(QStringLiteral("%Folder path\\%Year\\"));
  page->LayoutEdit()->setFocus();
  SaveShot(&window, outDir, "editor-saveas-pending.png", 400);
  page->CancelChanges();
  page->Pages()->setCurrentIndex(0);
  // A group: its page in the same place, with its members.
  page->ProfilesTree()->setCurrentItem(page->ProfilesTree()->topLevelItem(0));
  SaveShot(&window, outDir, "editor-group.png", 400);
  window.LeaveProfileEditor();
}
