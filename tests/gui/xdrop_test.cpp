// Dragging messages out of the grid into another program on a real X server: a plain Qt drop
// target in a process of its own receives the mail files, which hold the messages' raw texts;
// a drag that ends without a drop leaves no file behind. The offscreen platform ends every drag
// at once, so this test starts its own X server (Xvfb) and runs on the xcb platform; it is
// skipped only when no X server can be started.
#include <QProcess>
#include <QWindow>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dbxwriter.h"
#include "gui/mainwindow.h"
#include "gui/outlookgrid.h"
#include "guitest.h"
#include "platform/tempfolder.h"
#include "readback.h"
#include "shell/dragout.h"
#include "windowrig.h"

using namespace corvana;
using corvana::test::ReadAll;
using namespace corvana::gui;
namespace fs = std::filesystem;

namespace {

pid_t gServer = -1;
bool gHaveServer = false;

// Starts Xvfb on a free display and points DISPLAY at it; false when none starts.
bool StartXServer() {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  gServer = ::fork();
  if (gServer < 0) return false;
  if (gServer == 0) {
    ::close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    const int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
    }
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string number;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  if (number.empty()) {
    ::waitpid(gServer, nullptr, 0);
    gServer = -1;
    return false;
  }
  ::setenv("DISPLAY", (":" + number).c_str(), 1);
  return true;
}

void StopXServer() {
  if (gServer <= 0) return;
  ::kill(gServer, SIGTERM);
  ::waitpid(gServer, nullptr, 0);
  gServer = -1;
}

}  // namespace

class TXDropTest : public QObject {
  Q_OBJECT

  // The drop target's window, in the screen's coordinates.
  const QRect FTargetRect{620, 80, 300, 300};

  // Starts the drop target and waits for its window.
  bool StartTarget(QProcess& target) {
    target.setProgram(QString::fromLatin1(CORVANA_BINARY_DIR) + "/tests/droptarget");
    target.setArguments({QString::number(FTargetRect.x()), QString::number(FTargetRect.y()),
                         QString::number(FTargetRect.width()),
                         QString::number(FTargetRect.height())});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    target.setProcessEnvironment(env);
    target.start();
    if (!target.waitForStarted(10000)) return false;
    return QTest::qWaitFor(
        [&] { return target.canReadLine() && target.readLine().startsWith("ready"); }, 20000);
  }

  // A drag of the selected rows, its pointer moving over the given screen points in turn and
  // released at the last; the drag's result.
  void DragThrough(const std::vector<QPoint>& points) {
    QWindow* window = FRig.window->windowHandle();
    const QPoint press = FRig.window->Grid()->viewport()->mapTo(
        FRig.window.get(),
        FRig.window->Grid()->visualRect(FRig.window->Grid()->model()->index(0, 1)).center());
    QTest::mousePress(window, Qt::LeftButton, {}, press);
    int delay = 300;
    for (const QPoint& p : points) {
      QTimer::singleShot(delay, window,
                         [window, p] { QTest::mouseMove(window, window->mapFromGlobal(p)); });
      delay += 250;
      QTimer::singleShot(delay, window, [window, p] {
        QTest::mouseMove(window, window->mapFromGlobal(p + QPoint(3, 3)));
      });
      delay += 400;
    }
    const QPoint last = points.back() + QPoint(3, 3);
    QTimer::singleShot(delay, window, [window, last] {
      QTest::mouseRelease(window, Qt::LeftButton, {}, window->mapFromGlobal(last));
    });
    FRig.window->StartMessageDrag();
  }

private slots:
  void initTestCase() {
    if (!gHaveServer) QSKIP("No X server could be started (Xvfb)");
    char pattern[] = "/tmp/xdrop-test-XXXXXX";
    QVERIFY(::mkdtemp(pattern));
    FDir = pattern;
    test::WriteBigFolder(FDir);
    fs::create_directories(FDir / "data");
    test::TWindowStart start;
    start.Args = {"-ff", (FDir / "big" / "Folders.dbx").string(), "-mf", "Small"};
    start.Program = (FDir / "corvana").string();
    start.DataFolder = (FDir / "data").string();
    start.Size = QSize(560, 500);
    test::StartWindow(FRig, start);
    FRig.window->move(0, 0);
    QVERIFY(QTest::qWaitForWindowExposed(FRig.window.get()));
    QTRY_VERIFY_WITH_TIMEOUT(!FRig.core->Opening() && !FRig.core->Jobs().Running(), 20000);
    QVERIFY(FRig.core->Grid().RowCount() > 3);
  }
  void cleanupTestCase() {
    if (!FRig.window) return;
    test::CloseWindow(FRig);
    std::error_code ec;
    fs::remove_all(FDir, ec);
  }

  // Two messages dropped into the other program: it reads two files at the drop, after the
  // drag has returned here, and they hold the messages' raw texts.
  void dropIntoAnotherProgram() {
    QProcess target;
    QVERIFY(StartTarget(target));
    FRig.core->SelectGridRow(1);
    FRig.window->Grid()->selectRow(0);
    FRig.window->Grid()->selectionModel()->select(
        FRig.window->Grid()->model()->index(1, 0),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const std::vector<int> rows = FRig.window->Grid()->SelectedRows();
    QCOMPARE(rows.size(), size_t(2));
    const std::vector<TMainCore::TRowMessage> messages = FRig.core->RowMessages(rows);
    DragThrough({FTargetRect.center() - QPoint(40, 40), FTargetRect.center()});
    // The target reads the data from this program's event loop: waiting must keep it running.
    QVERIFY2(QTest::qWaitFor([&] { return target.state() == QProcess::NotRunning; }, 20000),
             "the drop target never received the drop");
    const QByteArray output = target.readAllStandardOutput();
    QStringList drops;
    for (const QByteArray& line : output.split('\n'))
      if (line.startsWith("drop ")) drops << QString::fromUtf8(line.mid(5));
    QVERIFY2(drops.size() == 2, output.constData());
    TStoreTextReader reader;
    for (int i = 0; i < 2; ++i) {
      const QString path = drops[i].left(drops[i].lastIndexOf(' '));
      const std::string text =
          reader.Read(messages[size_t(i)].StoreFile, messages[size_t(i)].Offset);
      QCOMPARE(drops[i].mid(drops[i].lastIndexOf(' ') + 1).toLongLong(),
               static_cast<long long>(text.size()));
      QCOMPARE(ReadAll(path.toStdString()), text);
    }
  }

  // A drag that passes over the other program (which reads the files while hovering) and ends
  // over this window, where nothing takes it: no mail file stays behind.
  void abandonedDragLeavesNoFiles() {
    QProcess target;
    QVERIFY(StartTarget(target));
    FRig.window->Grid()->selectRow(0);
    const QPoint home = FRig.window->mapToGlobal(QPoint(200, 30));
    DragThrough({FTargetRect.center(), home});
    // The target asked for the files on the way, so they were written for it.
    QByteArray output;
    QTRY_VERIFY_WITH_TIMEOUT((output += target.readAllStandardOutput()).contains("hover 1"), 5000);
    QVERIFY(!output.contains("drop "));
    const std::string folder = TempFolder() + "drag/";
    QVERIFY(fs::is_directory(folder));
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(folder)) files += e.is_regular_file() ? 1 : 0;
    QCOMPARE(files, size_t(0));
    target.kill();
    (void)QTest::qWaitFor([&] { return target.state() == QProcess::NotRunning; }, 5000);
  }

private:
  fs::path FDir;
  test::TWindowRig FRig;
};

int main(int argc, char** argv) {
  gHaveServer = StartXServer();
  corvana::test::PrepareGuiTestEnvironment();
  if (gHaveServer) qputenv("QT_QPA_PLATFORM", "xcb");
  int rc;
  {
    QApplication app(argc, argv);
    TXDropTest test;
    rc = QTest::qExec(&test, argc, argv);
  }
  StopXServer();
  return rc;
}

#include "xdrop_test.moc"
