#include "gui/app.h"

#include <sys/socket.h>
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QIcon>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "gui/aboutwindow.h"
#include "gui/guihost.h"
#include "gui/htmlview.h"
#include "gui/imagestrips.h"
#include "gui/mainwindow.h"
#include "gui/windowfit.h"
#include "shell/datafolder.h"

namespace corvana::gui {

namespace {

bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// The splash shows the main window after 1.8 s and goes at 3.0 s.
constexpr int kShowWindowAfterMs = 1800;
constexpr int kSplashEndsAfterMs = 3000;

// SIGTERM and SIGHUP (logout, shutdown) reach the event loop through this pair of sockets.
int gSignalPipe[2] = {-1, -1};

void OnEndSignal(int) {
  const char byte = 1;
  const ssize_t written = ::write(gSignalPipe[0], &byte, 1);
  (void)written;
}

}  // namespace

void UseInstalledIconTheme() {
  // Without a desktop session (a bare X server, a window manager alone) Qt knows no icon theme:
  // the first full theme installed then gives the pictures of file types.
  const QString current = QIcon::themeName();
  if (!current.isEmpty() && current != QLatin1String("hicolor")) return;
  for (const char* theme : {"Adwaita", "breeze", "gnome", "oxygen"})
    for (const QString& dir : QIcon::themeSearchPaths())
      if (QFileInfo::exists(dir + QLatin1Char('/') + QLatin1String(theme) +
                            QStringLiteral("/index.theme"))) {
        QIcon::setThemeName(QString::fromLatin1(theme));
        return;
      }
}

int RunWindowed(int argc, char** argv, const TCommandLine& line, const TAppOptions& options,
                TIdentitySource identities) {
  // Without a platform named by the user, the window system of the session, else nothing:
  // the offscreen platform then only tells that no window can be shown.
  const bool platformNamed = EnvSet("QT_QPA_PLATFORM");
  if (!platformNamed)
    qputenv("QT_QPA_PLATFORM", EnvSet("WAYLAND_DISPLAY") && !EnvSet("DISPLAY")
                                   ? "wayland;xcb;offscreen"
                                   : "xcb;wayland;offscreen");
  // Trying a display that is not there is not worth Qt's warnings (the program says it once),
  // nor is the web engine's report of its graphics set-up.
  if (!EnvSet("QT_LOGGING_RULES"))
    QLoggingCategory::setFilterRules(
        QStringLiteral("qt.qpa.xcb=false\nqt.qpa.plugin=false\nqt.webenginecontext.info=false"));
  PrepareWebEngineEnvironment();
  QApplication app(argc, argv);
  if (!platformNamed && QApplication::platformName() == QLatin1String("offscreen")) {
    qunsetenv("QT_QPA_PLATFORM");
    std::fprintf(stderr, "No display could be opened: running without windows\n");
    return -1;
  }
  if (!EnvSet("QT_LOGGING_RULES"))
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
  QApplication::setApplicationName(QStringLiteral("Corvana"));
  QApplication::setApplicationVersion(QString::fromStdString(options.Version));
  QApplication::setDesktopFileName(QStringLiteral("org.corvana.Corvana"));
  QApplication::setWindowIcon(ProgramIcon());
  UseInstalledIconTheme();
  QApplication::setQuitOnLastWindowClosed(false);

  TGuiHost host;
  TMainCoreConfig config;
  config.ProgramPath = options.ProgramPath;
  config.DataFolder = options.DataFolder;
  config.Identities = std::move(identities);
  config.RegisterAssociation = true;
  const QSize desktop = DesktopExtent();
  config.DesktopWidth = desktop.width();
  config.DesktopHeight = desktop.height();
  config.PostToOwner = [](std::function<void()> f) {
    QMetaObject::invokeMethod(
        qApp, [f = std::move(f)] { f(); }, Qt::QueuedConnection);
  };
  TMainCore core(host, line, config);
  TWindowOptions windowOptions;
  // The pages of this copy: beside a build or portable copy, in the install's share folder.
  const TProgramLayout layout = ProgramLayout(options.ProgramPath);
  windowOptions.PagesFolder = layout.PagesFolder.empty()
                                  ? layout.ProgramFolder + "htdocs"
                                  : layout.PagesFolder.substr(0, layout.PagesFolder.size() - 1);
  windowOptions.Version = options.Version;
  TMainWindow window(core, host, windowOptions);
  core.SetObserver(&window);

  // Asked to end by the session: the window closes as its close button closes it (the settings,
  // contacts and profiles are saved); a running job is cancelled first.
  std::unique_ptr<QSocketNotifier> endNotifier;
  QTimer endTimer;
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalPipe) == 0) {
    endNotifier = std::make_unique<QSocketNotifier>(gSignalPipe[1], QSocketNotifier::Read);
    endTimer.setInterval(100);
    auto tryEnd = [&] {
      if (window.Closing()) {
        endTimer.stop();
        return;
      }
      if (core.Busy() || core.Jobs().Running()) host.Cancel().Request();
      window.CloseForSession();
    };
    QObject::connect(&endTimer, &QTimer::timeout, &window, tryEnd);
    QObject::connect(endNotifier.get(), &QSocketNotifier::activated, &window, [&, tryEnd] {
      char byte;
      const ssize_t got = ::read(gSignalPipe[1], &byte, 1);
      (void)got;
      endTimer.start();
      tryEnd();
    });
    // The web engine sets the signals up its own way when it starts (on the first page): the
    // handler is set again after it, and at every page load after that.
    auto install = [] {
      struct sigaction action = {};
      action.sa_handler = OnEndSignal;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESTART;
      sigaction(SIGTERM, &action, nullptr);
      sigaction(SIGHUP, &action, nullptr);
    };
    install();
    QTimer::singleShot(0, &window, install);
    for (THtmlView* view : window.findChildren<THtmlView*>())
      QObject::connect(view, &THtmlView::LoadFinished, &window, install);
  }
  const bool toTray = line.Minimized;
  const bool splashShown = !options.NoSplash && !toTray;
  std::unique_ptr<TfmAbout> splash;
  QElapsedTimer t0;
  if (splashShown) {
    splash = std::make_unique<TfmAbout>(QString::fromStdString(options.Version));
    splash->SetSplash(true);
    splash->show();
    splash->repaint();
    window.SetSplash(splash.get());
  }
  t0.start();

  bool failed = false;
  QString failure;
  try {
    core.Start();
  } catch (const ECommandLineError&) {
    failed = true;  // its own box was shown
  } catch (const std::exception& e) {
    failed = true;
    failure = UiText(e.what());
  }
  if (!failed) window.AfterCoreStart();

  auto showWindow = [&] {
    if (window.Closing()) return;  // the session ended during the start
    if (toTray && QSystemTrayIcon::isSystemTrayAvailable()) return;  // only the tray icon
    window.ShowAsSaved(toTray);
  };
  auto fail = [&] {
    if (line.Archive) {
      // An unattended run reports as without windows: nobody is there to close a box.
      if (!failure.isEmpty()) std::cerr << failure.toStdString() << "\n";
      std::cerr << kStartupFailed << "\n";
      core.Close();
      return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Corvana"), UiText(kStartupFailed),
                    QMessageBox::Ok);
    if (!failure.isEmpty()) box.setDetailedText(failure);
    box.exec();
    core.Close();
  };
  int status = 0;
  if (!splashShown) {
    if (failed) {
      fail();
      return 1;
    }
    showWindow();
    window.Started();
  } else {
    const int elapsed = static_cast<int>(t0.elapsed());
    QTimer::singleShot(std::max(0, kShowWindowAfterMs - elapsed), &window, [&] {
      if (!failed) showWindow();
    });
    QTimer::singleShot(std::max(0, kSplashEndsAfterMs - elapsed), &window, [&] {
      splash->close();
      window.SetSplash(nullptr);
      splash.reset();
      if (failed) {
        fail();
        QApplication::exit(1);
        return;
      }
      window.Started();
    });
  }
  if (!layout.MissingPagesText.empty()) {
    // Said on the terminal, and in the window unless the run is unattended.
    std::fprintf(stderr, "%s\n", layout.MissingPagesText.c_str());
    if (!line.Archive)
      QTimer::singleShot(splashShown ? kSplashEndsAfterMs : 0, &window, [&] {
        QMessageBox::warning(&window, QStringLiteral("Corvana"),
                             QString::fromStdString(layout.MissingPagesText));
      });
  }
  status = window.Closing() ? 0 : QApplication::exec();
  signal(SIGTERM, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  if (!failed && !window.Closing()) window.close();
  core.SetObserver(nullptr);
  // An archive on start ends the program with the status of its run.
  return failed ? 1 : status != 0 ? status : window.ExitStatus();
}

}  // namespace corvana::gui
