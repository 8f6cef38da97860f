#include "gui/shellopen.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace corvana::gui {

namespace {

// How long an opener may take to report (the window waits that long at most); one still
// running then is taken as launched and left to finish on its own. Openers hand the file to
// the program and return at once, so a failure is known well within this.
constexpr int kLaunchWaitMs = 2500;
constexpr int kQueryWaitMs = 2500;

TOpenResult Success() { return {true, {}}; }
TOpenResult Failure(const char* message) { return {false, message}; }

QString Tool(const QString& name) { return QStandardPaths::findExecutable(name); }

// The desktop file of the default handler of a type ("" for none), as xdg-mime reports it.
QString DefaultHandler(const QString& xdgMime, const QString& type) {
  QProcess query;
  query.setProcessChannelMode(QProcess::SeparateChannels);
  query.start(xdgMime, {"query", "default", type});
  if (!query.waitForFinished(kQueryWaitMs)) {
    query.kill();
    query.waitForFinished(1000);
    return {};
  }
  if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return {};
  return QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
}

// True when the desktop has a program for the type or one of the types it derives from.
bool HasHandler(const QString& xdgMime, const QMimeType& mime) {
  QStringList types{mime.name()};
  types += mime.aliases();
  types += mime.allAncestors();
  for (const QString& type : types)
    if (!DefaultHandler(xdgMime, type).isEmpty()) return true;
  return false;
}

enum class TRun { Started, Finished, Failed };

// Runs program with args; exitCode receives its exit code when it finishes in time. A program
// still running after the wait keeps running, its process object freed when it ends.
TRun Run(const QString& program, const QStringList& args, const QString& workDir, int* exitCode) {
  auto* process = new QProcess;
  process->setProgram(program);
  process->setArguments(args);
  process->setWorkingDirectory(workDir);
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  process->start();
  if (!process->waitForStarted()) {
    delete process;
    return TRun::Failed;
  }
  if (!process->waitForFinished(kLaunchWaitMs)) {
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    return TRun::Started;
  }
  *exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
  delete process;
  return TRun::Finished;
}

// xdg-open's exit codes: 0 success, 2 file missing, 3 a required tool missing, others failure.
TOpenResult XdgOpenResult(TRun run, int exitCode) {
  if (run == TRun::Started) return Success();
  if (run == TRun::Failed) return Failure(kOpenAssociationInvalid);
  switch (exitCode) {
    case 0: return Success();
    case 2: return Failure(kOpenFileNotFound);
    case 3: return Failure(kOpenNoApplication);
    default: return Failure(kOpenAssociationInvalid);
  }
}

// Opens the file with xdg-open, or through the platform's services without it.
TOpenResult OpenFile(const QFileInfo& file, const char* whenServicesFail) {
  const QString xdgOpen = Tool("xdg-open");
  if (xdgOpen.isEmpty()) {
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath()))) return Success();
    return Failure(whenServicesFail);
  }
  int exitCode = 0;
  const TRun run = Run(xdgOpen, {file.absoluteFilePath()}, file.absolutePath(), &exitCode);
  return XdgOpenResult(run, exitCode);
}

// The path of an installed desktop file by its id, "" when none is found.
QString DesktopFilePath(const QString& id) {
  return QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id);
}

}  // namespace

TOpenResult OpenWithDesktop(const QString& path) {
  const QFileInfo file(path);
  if (path.isEmpty() || !file.exists()) return Failure(kOpenFileNotFound);
  const QString xdgMime = Tool("xdg-mime");
  if (xdgMime.isEmpty()) return OpenFile(file, kOpenNoApplication);
  if (!HasHandler(xdgMime, QMimeDatabase().mimeTypeForFile(file)))
    return Failure(kOpenNoApplication);
  return OpenFile(file, kOpenAssociationInvalid);
}

TOpenResult OpenWithMailProgram(const QString& emlPath) {
  const QFileInfo file(emlPath);
  if (emlPath.isEmpty() || !file.exists()) return Failure(kOpenFileNotFound);
  const QString xdgMime = Tool("xdg-mime");
  if (xdgMime.isEmpty()) return OpenFile(file, kOpenNoApplication);
  const QString handler = DefaultHandler(xdgMime, "message/rfc822");
  if (handler.isEmpty()) return Failure(kOpenNoApplication);

  int exitCode = 0;
  if (const QString gtkLaunch = Tool("gtk-launch"); !gtkLaunch.isEmpty()) {
    const TRun run =
        Run(gtkLaunch, {handler, file.absoluteFilePath()}, file.absolutePath(), &exitCode);
    if (run == TRun::Started || (run == TRun::Finished && exitCode == 0)) return Success();
    return Failure(kOpenAssociationInvalid);
  }
  const QString gio = Tool("gio");
  const QString desktopFile = DesktopFilePath(handler);
  if (!gio.isEmpty() && !desktopFile.isEmpty()) {
    const TRun run =
        Run(gio, {"launch", desktopFile, file.absoluteFilePath()}, file.absolutePath(), &exitCode);
    if (run == TRun::Started || (run == TRun::Finished && exitCode == 0)) return Success();
    return Failure(kOpenAssociationInvalid);
  }
  return OpenFile(file, kOpenAssociationInvalid);
}

}  // namespace corvana::gui
