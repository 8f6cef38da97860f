// The main window's commands over the grid's selection (merging the selected mails, dragging
// them out as mail files) and the "Your Computer MIME Types" window.
#include <QApplication>
#include <QDrag>
#include <QPointer>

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
  TDragProgress progress(FHost, FProgress);
  auto* data = new TDragMimeData(std::make_unique<TDragWriter>(std::move(items), FCodePage),
                                 progress, [this](const std::string& e) { FHost.Error(e); });
  QDrag drag(FGrid);
  drag.setMimeData(data);
  drag.exec(Qt::CopyAction, Qt::CopyAction);
  FProgress->hide();
  FViewer->FollowCurrentMessage();
}

}  // namespace corvana::gui
