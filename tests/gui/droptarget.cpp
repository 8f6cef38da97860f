// A plain Qt drop target in a process of its own, for the drag tests on a real X server: a
// window at the given place that accepts file drops, reads the addresses at the drop, prints
// "drop <path> <size>" for each file (then "end") and exits. While a drag moves over it, it asks
// for the addresses too (as file managers do to show what would be copied) and prints "hover".
//
//   droptarget X Y WIDTH HEIGHT
#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {

class TDropTarget : public QWidget {
public:
  TDropTarget() { setAcceptDrops(true); }

protected:
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
  }
  void dragMoveEvent(QDragMoveEvent* e) override {
    if (!FHovered) {
      FHovered = true;
      std::printf("hover %d\n", int(e->mimeData()->urls().size()));
      std::fflush(stdout);
    }
    e->acceptProposedAction();
  }
  void dropEvent(QDropEvent* e) override {
    for (const QUrl& url : e->mimeData()->urls())
      std::printf("drop %s %lld\n", qPrintable(url.toLocalFile()),
                  static_cast<long long>(QFileInfo(url.toLocalFile()).size()));
    std::printf("end\n");
    std::fflush(stdout);
    e->acceptProposedAction();
    QTimer::singleShot(200, qApp, &QApplication::quit);
  }

private:
  bool FHovered = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 5) return 2;
  TDropTarget target;
  target.setWindowTitle(QStringLiteral("Drop target"));
  target.setGeometry(atoi(argv[1]), atoi(argv[2]), atoi(argv[3]), atoi(argv[4]));
  target.show();
  QTimer::singleShot(500, [] {
    std::printf("ready\n");
    std::fflush(stdout);
  });
  return app.exec();
}
