#pragma once
// The progress window of the long jobs (an archive run, deleting archive files, the contact
// scan, dragging messages out): a caption, a bold first line, a second and a third line (each
// may be hidden), a bar from 0 to 1000 and a "Cancel" button. It is not modal and stays on top
// of its owner; it has no close, minimise or maximise buttons, and closing it through the window
// manager does nothing: "Cancel" (or Escape) is the way to stop a job, and a report that is not
// visible (or hide()) puts the window away. Below the lines: the count done of the total and
// the time left. Texts from the core are UTF-8, shown on one line
// each and shortened in the middle when they do not fit.
//
//   TfmProgress progress(mainWindow);
//   progress.SetCancelToken(&host.Cancel());
//   host.OnProgress = [&](const TJobProgress& p) { progress.Show(p); };
//
// Used on the UI thread only; the token may be read from any thread.
#include <QDialog>
#include <QElapsedTimer>
#include <QString>

#include "platform/job.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace corvana::gui {

class TElidedLabel;

// The line under the progress window's texts: "done of total" (messages, else items) and, once
// 3 s and 2 % of the work show the pace, the time left.
QString ProgressTotals(const corvana::TJobProgress& p, qint64 elapsedMs);

class TfmProgress : public QDialog {
  Q_OBJECT

public:
  // The caption shown when a report brings none.
  static QString DefaultCaption();

  explicit TfmProgress(QWidget* owner);

  // Applies a report: caption, the three lines and whether each shows, the bar; shows the
  // window when the report is visible (without taking the focus; not when mayShow is false, the
  // owner being minimised: a visible window stays), hides it when not.
  void Show(const corvana::TJobProgress& p, bool mayShow = true);
  // The token "Cancel" requests (may be null: the button only emits CancelRequested).
  void SetCancelToken(corvana::TCancelToken* token) { FToken = token; }
  corvana::TCancelToken* CancelToken() const { return FToken; }
  // Back to the state of a new window: default caption, empty visible lines, bar at 0, the
  // "Cancel" button enabled again. The token is left as it is (its owner resets it for the next
  // job). The window's visibility does not change.
  void Reset();
  // True from a click on "Cancel" to the next Reset().
  bool Cancelling() const { return FCancelling; }
  // The text a line was given, before shortening (0: first line, 1: second, 2: third).
  QString LineText(int line) const;
  // "n of total", and the time left once the pace is known.
  QString TotalsText() const;

signals:
  // "Cancel" was clicked (once until the next Reset()).
  void CancelRequested();

public slots:
  // What the "Cancel" button does.
  void RequestCancel();

protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

private:
  TElidedLabel* FLines[3] = {};
  // The count done of the total and the time left (the pace since the bar left 0).
  QLabel* FTotals = nullptr;
  QElapsedTimer FClock;
  QProgressBar* FBar = nullptr;
  QPushButton* FCancel = nullptr;
  corvana::TCancelToken* FToken = nullptr;
  bool FCancelling = false;
};

}  // namespace corvana::gui
