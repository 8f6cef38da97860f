#pragma once
// Starting a main window on a real core in a window test: the core's jobs post their
// completions to the UI thread, and the start-up runs as the program runs it (without the
// start-up contact scan unless the test asks for it, so that no job of its own is in the way).
#include <QApplication>
#include <QMetaObject>
#include <functional>

#include "gui/mainwindow.h"
#include "shell/maincore.h"

namespace corvana::test {

inline TPostToOwner PostToUiThread() {
  return [](std::function<void()> f) {
    QMetaObject::invokeMethod(
        qApp, [f = std::move(f)] { f(); }, Qt::QueuedConnection);
  };
}

// The core's start-up with the window as its observer, then the window's.
inline void StartWindowOnCore(TMainCore& core, gui::TMainWindow& window,
                              bool scanContacts = false) {
  core.SetObserver(&window);
  core.Start();
  core.SetOption(&TSettings::FolderScanAtStartup, scanContacts);
  window.AfterCoreStart();
}

}  // namespace corvana::test
