// Pictures of the profile options editor in the main window: each option list expanded, a
// profile with pending changes, and the "Save mail as..." page with the field buttons and a
// sample for the message shown.
#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>

#include "gui/mainwindow.h"
#include "gui/menulist.h"
#include "gui/profileeditor.h"

using namespace corvana;
using namespace corvana::gui;

namespace {

void Pause(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void Shot(QWidget* w, const QString& outDir, const char* name) {
  Pause(400);
  const QString file = outDir + "/" + name;
  w->grab().save(file);
  std::printf("%s\n", qPrintable(file));
}

}  // namespace

void ShootProfileEditor(TMainWindow& window, const QString& outDir) {
  window.EnterProfileEditor();
  TProfileEditorPage* page = window.ProfileEditor();
  if (!page) return;
  Shot(&window, outDir, "editor-main.png");
  page->List(elAdvanced)->SetDroppedDown(true);
  Shot(&window, outDir, "editor-advanced.png");
  page->List(elMarking)->SetDroppedDown(true);
  Shot(&window, outDir, "editor-marking.png");
  page->List(elMain)->SetDroppedDown(true);
  Pause(300);

  // Pending changes: red items, Save and Cancel on, the tree's buttons off.
  page->ClickItem(eiDatesWithTime);
  page->ClickItem(eiPreferText);
  page->ClickItem(eiSaveAsText);
  Shot(&window, outDir, "editor-pending.png");
  page->CancelChanges();

  // "Save mail as...": the layout field has the focus, so the field buttons show.
  page->Pages()->setCurrentIndex(1);
  window.activateWindow();
  page->LayoutEdit()->setFocus();
  page->LayoutEdit()->moveCursor(QTextCursor::End);
  Shot(&window, outDir, "editor-saveas.png");
  page->CancelChanges();
  page->Pages()->setCurrentIndex(0);
  window.LeaveProfileEditor();
}
