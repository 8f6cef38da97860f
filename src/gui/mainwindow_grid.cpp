// The main window's commands over the grid's selection (merging the selected mails, dragging
// them out as mail files) and the "Your Computer MIME Types" window.
#include <QApplication>
#include <QDrag>
#include <QPointer>
#include <QTimer>

#include "content/mimetypes.h"
#include "gui/dragdata.h"
#include "gui/guihost.h"
#include "gui/mainwindow.h"
#include "gui/messageviewer.h"
#include "gui/mimetypeswindow.h"
#include "gui/outlookgrid.h"
#include "gui/progresswindow.h"
#include "shell/dragout.h"

namespace corvana::gui {

// ---- the MIME types window --------------------------------------------------------------

void TMainWindow::ShowMimeTypes() {
  if (!FMimeTypes) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FMimeTypes = new TfmMIMETypes(ReadSharedMimeInfo(MimeDataDirs()),
                                  QString::fromStdString(FCore.DataFolder()), nullptr);
    FMimeTypes->setAttribute(Qt::WA_DeleteOnClose, false);
    QApplication::restoreOverrideCursor();
  }
  FMimeTypes->show();
  FMimeTypes->raise();
  FMimeTypes->activateWindow();
}

// ---- merging and dragging out ------------------------------------------------------------

void TMainWindow::MergeSelected() {
  if (FCore.Busy() || FClosing) return;
  const std::vector<int> rows = FGrid->SelectedRows();
  if (rows.empty()) return;
  bool started = false;
  FHost.Guard([&] { started = FCore.StartMerge(rows); });
  FMerging = started;
}

namespace {

// The progress of a drag's writing, painted at once (the drag loop is running).
class TDragProgress : public TRelaySink {
public:
  TDragProgress(IJobSink& host, QWidget* window) : TRelaySink(host), FWindow(window) {}
  void Progress(const TJobProgress& p) override {
    TRelaySink::Progress(p);
    if (FWindow && FWindow->isVisible()) FWindow->repaint();
  }
  void ShowPage(const std::string&) override {}

private:
  QPointer<QWidget> FWindow;
};

}  // namespace

void TMainWindow::StartMessageDrag() {
  if (FCore.Busy() || FClosing || !FCore.CurrentMessage().Record()) return;
  const std::vector<int> rows = FGrid->SelectedRows();
  if (rows.empty()) return;
  std::vector<TDragItem> items;
  if (!FHost.Guard([&] {
        const std::string folder = PrepareDragFolder();
        for (const TMainCore::TRowMessage& r : FCore.RowMessages(rows)) {
          TDragItem item;
          item.Path =
              DragFilePath(folder, r.Subject, uint32_t(std::max(r.BodyOffset, 0)), FCodePage);
          if (item.Path.size() > 240) QApplication::beep();
          item.StoreFile = r.StoreFile;
          item.Offset = r.Offset;
          item.Recreated = r.Recreated;
          item.Subject = r.Subject;
          items.push_back(std::move(item));
        }
      }))
    return;
  if (items.empty()) return;
  FProgress->Reset();
  QPointer<QWidget> progressWindow = FProgress;
  // Shared with the data: Qt may delete the data by the time exec() returns.
  auto writer = std::make_shared<TDragWriter>(std::move(items), FCodePage);
  auto* data = new TDragMimeData(writer, std::make_unique<TDragProgress>(FHost, FProgress),
                                 [this](const std::string& e) { FHost.Error(e); });
  // The files may be asked for after exec() returns (X11): the window goes once they are.
  connect(data, &TDragMimeData::Written, this, [progressWindow] {
    QTimer::singleShot(0, progressWindow, [progressWindow] {
      if (progressWindow) progressWindow->hide();
    });
  });
  // Never deleted here: Qt deletes the drag when it has ended, on X11 only once the drop target
  // has read the data, which happens after exec() has returned.
  auto* drag = new QDrag(FGrid);
  drag->setMimeData(data);
  const Qt::DropAction action = drag->exec(Qt::CopyAction, Qt::CopyAction);
  // No drop (Escape, or no target took it): nothing written for it stays.
  if (action == Qt::IgnoreAction) writer->RemoveWritten();
  FProgress->hide();
  FViewer->FollowAgain();
}

}  // namespace corvana::gui
