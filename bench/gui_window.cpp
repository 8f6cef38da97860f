// The main window opening a big folder, as a user clicks it: bench_gui_window FOLDERS.DBX DATA
// starts the program's window over the folder list (offscreen unless QT_QPA_PLATFORM names
// another platform, the settings in DATA), clicks its folder "Inbox" and waits until the list
// shows it. Prints "bytes_per_message N" (the resident memory the shown folder added, per
// message) and "ui_blocked_ms N" (the longest the UI thread did not answer a 1 ms timer while
// the folder opened). bench_wholerun runs it as a process of its own.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "gui/guihost.h"
#include "gui/htmlview.h"
#include "gui/mainwindow.h"
#include "shell/maincore.h"

using namespace corvana;

namespace {

double ResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) * 1024.0;
  return 0;
}

// Runs the event loop until done() holds (or 60 s passed); the longest gap between two ticks
// of a 1 ms timer meanwhile, in ms.
template <class F>
double LoopUntil(F done) {
  QElapsedTimer clock;
  clock.start();
  qint64 last = clock.elapsed(), longest = 0;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    longest = std::max(longest, now - last);
    last = now;
  });
  tick.start(1);
  while (!done() && clock.elapsed() < 60000)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  longest = std::max(longest, clock.elapsed() - last);
  return double(longest);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FOLDERS.DBX DATA\n", argv[0]);
    return 2;
  }
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  gui::PrepareWebEngineEnvironment();
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  gui::TGuiHost host;
  const std::string program = std::filesystem::canonical("/proc/self/exe").string();
  std::filesystem::create_directories(argv[2]);
  TRunParams params({"-ff", argv[1]}, program);
  TMainCoreConfig config;
  config.ProgramPath = program;
  config.DataFolder = argv[2];
  config.PostToOwner = [](std::function<void()> f) {
    QMetaObject::invokeMethod(
        qApp, [f = std::move(f)] { f(); }, Qt::QueuedConnection);
  };
  TMainCore core(host, params, config);
  gui::TMainWindow window(core, host, gui::TWindowOptions{});
  core.SetObserver(&window);
  core.Start();
  core.SetOption(&TSettings::FolderScanAtStartup, false);
  window.AfterCoreStart();
  window.resize(1000, 700);
  window.show();
  window.Started();
  const auto idle = [&] { return !core.Opening() && !core.Jobs().Running() && !core.Busy(); };
  LoopUntil(idle);
  TFolderNode* inbox = nullptr;
  for (TFolderNode* n : core.Tree().Nodes())
    if (n->Text() == "Inbox") inbox = n;
  if (!inbox) {
    std::fprintf(stderr, "no folder Inbox\n");
    return 1;
  }
  const double before = ResidentBytes();
  QElapsedTimer clock;
  clock.start();
  bool clicked = false;
  // The click is one event of the loop, as a user's click is.
  QTimer::singleShot(0, &window, [&] {
    window.FolderClicked(inbox, false);
    clicked = true;
  });
  const double blocked =
      LoopUntil([&] { return clicked && idle() && core.Grid().MessageCount() > 0; });
  // The list painted once.
  window.repaint();
  QCoreApplication::processEvents();
  const double after = ResidentBytes();
  const double messages = double(core.Grid().MessageCount());
  std::printf("messages %.0f rows %d seconds %.3f\n", messages, core.Grid().VisibleRowCount(),
              double(clock.elapsed()) / 1000.0);
  std::printf("bytes_per_message %.1f\nui_blocked_ms %.1f\n",
              messages > 0 ? (after - before) / messages : -1.0, blocked);
  core.SetObserver(nullptr);
  window.close();
  core.Close();
  return 0;
}
