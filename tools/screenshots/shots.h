#pragma once
// What every picture of the screenshot program needs: a pause that lets the windows paint,
// saving a widget's picture, and waiting until the core's jobs have ended.
#include <QEventLoop>
#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "shell/maincore.h"

namespace corvana::shots {

inline void Pause(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Saves w's picture as outDir/name after letting it paint for settleMs, and prints the file.
inline void SaveShot(QWidget* w, const QString& outDir, const char* name, int settleMs = 300) {
  Pause(settleMs);
  const QString file = outDir + "/" + name;
  w->grab().save(file);
  std::printf("%s\n", qPrintable(file));
}

inline void WaitIdle(TMainCore& core) {
  while (core.Opening() || core.Jobs().Running() || core.Busy()) Pause(50);
}

}  // namespace corvana::shots
