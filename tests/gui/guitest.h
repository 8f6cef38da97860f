#pragma once
// The start of every window test program: an offscreen platform, the user's folders
// (XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR) pointed at a private
// temporary folder, the web engine prepared (without its sandbox when running as root), then the
// application object and the test class.
//
//   CORVANA_GUI_TEST_MAIN(TMainWindowTest)
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QMetaObject>
#include <QRect>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include <functional>

#include "gui/htmlview.h"
#include "platform/job.h"

namespace corvana::test {

// Sets the environment of a window test; the folder lives as long as the program.
inline void PrepareGuiTestEnvironment() {
  static QTemporaryDir home;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  for (const char* name :
       {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
    QString dir = home.path() + "/" + QString::fromLatin1(name).toLower();
    QDir().mkpath(dir);
    QFile::setPermissions(dir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv(name, dir.toUtf8());
  }
  qputenv("HOME", home.path().toUtf8());
  // What the web engine needs before the application exists (and its sandbox off as root).
  corvana::gui::PrepareWebEngineEnvironment();
}

// The completions of jobs, posted to the UI thread (what a window's core or job runner is given).
inline TPostToOwner PostToUiThread() {
  return [](std::function<void()> f) {
    QMetaObject::invokeMethod(
        qApp, [f = std::move(f)] { f(); }, Qt::QueuedConnection);
  };
}

// Pixels of a rectangle of an image that satisfy a test.
template <class F>
int CountPixels(const QImage& image, const QRect& rect, F test) {
  int n = 0;
  QRect r = rect.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (test(image.pixel(x, y))) ++n;
  return n;
}

// The first item of a tree model whose text is Text, searched depth first.
inline QModelIndex FindNode(QAbstractItemModel* m, const QString& text,
                            const QModelIndex& parent = {}) {
  for (int r = 0; r < m->rowCount(parent); ++r) {
    const QModelIndex i = m->index(r, 0, parent);
    if (i.data().toString() == text) return i;
    const QModelIndex below = FindNode(m, text, i);
    if (below.isValid()) return below;
  }
  return {};
}

// The first action of a menu or its submenus with that text (its Alt letter's mark aside).
inline QAction* FindAction(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions()) {
    if (QString(a->text()).remove(QLatin1Char('&')) == text) return a;
    if (a->menu())
      if (QAction* inner = FindAction(a->menu(), text)) return inner;
  }
  return nullptr;
}

}  // namespace corvana::test

#define CORVANA_GUI_TEST_MAIN(TestClass)        \
  int main(int argc, char** argv) {             \
    corvana::test::PrepareGuiTestEnvironment(); \
    QApplication app(argc, argv);               \
    TestClass test;                             \
    return QTest::qExec(&test, argc, argv);     \
  }
