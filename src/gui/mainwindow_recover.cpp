// The main window's side of "Recover Messages": the recovery window is made once, starts on
// the store the main window shows, takes the main window's bounds while it is open and gives
// them back when it closes.
#include <QApplication>
#include <QTabWidget>
#include <QTimer>
#include <filesystem>

#include "gui/guihost.h"
#include "gui/mainwindow.h"
#include "gui/outlooktree.h"
#include "gui/recoverwindow.h"
#include "platform/paths.h"
#include "store/storedamage.h"

namespace corvana::gui {

void TMainWindow::ShowRecoverWindow(const std::string& file) {
  if (FClosing) return;
  if (!FRecover) {
    TRecoverEnv env;
    env.Runner = &FCore.Jobs();
    env.Post = [](std::function<void()> f) {
      QMetaObject::invokeMethod(
          qApp, [f = std::move(f)] { f(); }, Qt::QueuedConnection);
    };
    env.Host = &FHost;
    env.PagesFolder = FOptions.PagesFolder;
    env.CodePage = FCodePage;
    // A window of its own (not a child: the main window hides while it shows), going with
    // the main window.
    FRecover = new TfmRecover(std::move(env), nullptr);
    connect(this, &QObject::destroyed, FRecover, [r = FRecover] { delete r; });
    FRecover->setWindowIcon(windowIcon());
    FRecover->OnClosed = [this] {
      setGeometry(FRecover->ClosedBounds());
      show();
      raise();
      activateWindow();
    };
    // The store the main window shows: its folder list, else the last store of the grid.
    if (FCore.FolderSource().Active()) {
      FRecover->OpenFolderList(FCore.FolderSource().FileName());
    } else if (FCore.Sources().Count() > 0) {
      FRecover->OpenRecoveryFile(FCore.Sources().Source(FCore.Sources().Count() - 1)->FileName());
    }
  }
  if (!file.empty()) FRecover->OpenRecoveryFile(file);
  else if (FRecover->LeftPages()->isTabVisible(0)) FRecover->LeftPages()->setCurrentIndex(0);
  FRecover->setGeometry(geometry());
  FRecover->Tree()->expandAll();
  FRecover->Tree()->scrollToTop();
  FRecover->show();
  FRecover->raise();
  FRecover->activateWindow();
  hide();
}

// The sentence of an open's error: the innermost reader's text (the quoted one of "Could not
// open ..."), on one line.
std::string OneSentence(const std::string& error) {
  std::string text = error;
  const size_t reported = text.find("Reported error:");
  if (reported != std::string::npos) {
    const size_t open = text.find('"', reported);
    const size_t close = text.rfind('"');
    if (open != std::string::npos && close > open) text = text.substr(open + 1, close - open - 1);
  }
  std::string out;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

void TMainWindow::OfferRecoveryOrSay(const std::string& fileName, const std::string& error) {
  const std::string file = FindStoreFile(fileName);
  std::error_code ec;
  if (std::filesystem::is_regular_file(file, ec)) OfferRecovery(file, error);
  else FHost.Error(error);
}

bool TMainWindow::OfferRecovery(const std::string& file, const std::string& error) {
  if (FClosing) return false;
  const std::string text = "\"" + ExtractFileName(file) +
                           "\" cannot be opened: " + OneSentence(error) +
                           "\r\n\r\nDo you want to open it in \"Corvana Recover\" ?";
  const TMsgDlgBtn answer =
      FHost.Ask({TQuestionKind::qkOpenInRecover, text, TMsgDlgType::mtWarning, mbYesNo});
  if (answer != mbYes) return false;
  ShowRecoverWindow(file);
  return true;
}

bool TMainWindow::StoreNotOpened(const std::string& file, const std::string& error) {
  if (FClosing || FCore.ArchiveOnStartRequested()) return false;
  // Asked once the open has ended, not inside the core's handling of it.
  QTimer::singleShot(0, this, [this, file, error] {
    // An archive run started meanwhile (asked for while the store opened) keeps the window:
    // the error is told as it was before.
    if (FCore.Busy()) FHost.Notice(error);
    else OfferRecovery(file, error);
  });
  return true;
}

}  // namespace corvana::gui
