// The recovery window's pictures: its folder tree as "Recover Messages" opens it, a scan of a
// big store under way, and a result shown in the Mail tab after the scan.
#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QTabWidget>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "gui/mainwindow.h"
#include "gui/recoverwindow.h"

namespace corvana::gui {

void RecoverShots(TMainWindow& window, const std::filesystem::path& bigStore,
                  const std::function<void(QWidget*, const char*)>& save,
                  const std::function<void(int)>& wait) {
  window.ShowRecoverWindow();
  TfmRecover* r = window.RecoverWindow();
  if (!r) return;
  wait(800);
  save(r, "recover-folders.png");

  r->OpenRecoveryFile(bigStore.string());
  r->IgnoreValidBox()->setChecked(false);
  r->Go();
  wait(150);
  save(r, "recover-scanning.png");
  while (r->Busy()) wait(100);

  // A result in the Mail tab.
  r->BottomPages()->setCurrentIndex(0);
  const int row = std::min(3, r->Results()->count() - 1);
  if (row >= 0) r->Results()->setCurrentRow(row);
  wait(1500);
  save(r, "recover-result.png");
  r->BottomPages()->setCurrentIndex(1);
  save(r, "recover-source.png");
  r->close();
  wait(300);
}

}  // namespace corvana::gui
