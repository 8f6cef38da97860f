#pragma once
// The window "Corvana Recover": a store is chosen in its own folder tree, "Go !" scans the raw
// file for message chains the index may not reach, the results are listed by sender and
// subject, shown as the viewer shows a message, and saved as mail files into a chosen folder.
// The scan, the listing with its duplicate removal and the saving are jobs on the worker; the
// window only shows their progress (at most every 200 ms) and their results.
#include <QElapsedTimer>
#include <QListWidget>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/job.h"
#include "store/foldertree.h"
#include "store/recovery.h"
#include "store/sources.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace corvana::gui {

class THtmlView;
class TOutlookTreeView;
struct TSharedProgress;

// What the window needs of the program: the job runner (one job at a time, shared with the
// main window), how calls reach the UI thread, the sink for notices, the program's pages.
struct TRecoverEnv {
  TJobRunner* Runner = nullptr;
  TPostToOwner Post;
  IJobSink* Host = nullptr;
  // The folder of the program's pages ("Help/corvanarecover.html" below it).
  std::string PagesFolder;
  // The code page for texts without a declared charset (0: the ANSI page).
  int CodePage = 0;
};

inline constexpr const char* kIgnoreValidHint =
    "Uncheck this option if you want Corvana Recover to show\r\nyou mails that should be shown "
    "by Outlook Express also";
inline constexpr const char* kRecoverBanner =
    "--== Recovered messages will be displayed in this window ==--";
inline constexpr const char* kRecoverTip =
    "Once saved, recovered messages can the be selected and draged and dropped into any Outlook "
    "Express folder.";

// The results list: 16-pixel rows, the message icon, the sender in blue, the subject in bold.
class TRecoveredList : public QListWidget {
  Q_OBJECT
public:
  explicit TRecoveredList(QWidget* parent = nullptr);
  // Item data: the index of the result in the window's list, -1 for the banner.
  static constexpr int kResultRole = Qt::UserRole + 1;
  static constexpr int kSubjectRole = Qt::UserRole + 2;
};

class TfmRecover : public QWidget {
  Q_OBJECT

public:
  explicit TfmRecover(TRecoverEnv env, QWidget* parent = nullptr);
  ~TfmRecover() override;

  // Opens a folder list in the window's tree (the "Folders" tab).
  void OpenFolderList(const std::string& fileName);
  // A store file to scan: for an existing file the scan file is forgotten, the message source
  // opens it (errors ignored), "Scan Info" is selected and "Folders" hidden. For a missing file
  // only the scan file is forgotten.
  void OpenRecoveryFile(const std::string& fileName);
  // "Open File...": a store chosen anywhere (ChooseFileHook instead of the dialog when set).
  void OpenFileDialog();
  std::function<QString()> ChooseFileHook;
  // The tree's choice of a folder (refused when its store file does not exist).
  bool ChooseFolder(TFolderNode* node);

  // "Go !": starts a scan, or asks the running one to stop.
  void Go();
  // "Stop".
  void Stop();
  // "Results": lists the results again (with duplicate removal).
  void ListResults();
  // "Save recovered" into a folder (empty: asks for one).
  void SaveRecovered(const QString& folder = QString());
  void ShowHelp();
  // Clicking the item of a result (-1: the banner or empty space).
  void ShowResult(int row);

  bool Scanning() const { return FScanning; }
  bool Listing() const { return FListing; }
  bool Saving() const { return FSaving; }
  bool Busy() const { return FScanning || FListing || FSaving; }

  // ---- what the main window, the tests and the screenshots reach ----
  TFolderSource& FolderSource() { return *FFolderSource; }
  TMessageSource& MessageSource() { return *FMessageSource; }
  TOutlookTreeView* Tree() const { return FTree; }
  QTabWidget* LeftPages() const { return FLeftPages; }
  QTabWidget* BottomPages() const { return FBottomPages; }
  TRecoveredList* Results() const { return FList; }
  THtmlView* MailView() const { return FView; }
  QPlainTextEdit* SourceView() const { return FSource; }
  QLabel* FileLabel() const { return FFileLabel; }
  QLabel* FoundLabel() const { return FFound; }
  QToolButton* GoButton() const { return FGo; }
  QToolButton* StopButton() const { return FStopButton; }
  QToolButton* ResultsButton() const { return FResultsButton; }
  QToolButton* OpenFileButton() const { return FOpenFile; }
  QCheckBox* IgnoreValidBox() const { return FIgnoreValid; }
  QCheckBox* DeletedBox() const { return FDeleted; }
  QPushButton* SaveButton() const { return FSave; }
  QProgressBar* ProgressBar() const { return FBar; }
  // The results listed, in list order.
  const std::vector<TRecoveredMessage>& Listed() const { return FListed; }
  // The temporary file of the shown result ("" when none).
  QString ViewFile() const { return FViewFile; }
  // What the last "Save recovered" did.
  const TRecoverySaveResult& LastSave() const { return FLastSave; }
  // The last message the window gave (a job that could not start, a save that failed).
  QString LastNotice() const { return FLastNotice; }
  // Chooses the folder "Save recovered" saves into instead of the dialog (tests).
  std::function<QString()> ChooseFolderHook;
  // Opens the saved folder instead of the desktop opener (tests).
  std::function<void(const QString&)> OpenFolderHook;
  // Told when the window closed (the main window takes its bounds back).
  std::function<void()> OnClosed;
  // The bounds the window closed with.
  QRect ClosedBounds() const { return FClosedBounds; }

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  class TSink;
  void BuildBar();
  void BuildLeft(QWidget* parent);
  void BuildRight(QWidget* parent);
  void SetBanner();
  void ClearView();
  void ShowPlaceholder();
  void ShowViewFile();
  void Notice(const QString& text);
  // Starts a job through the runner; false (said in the window) when another job runs.
  bool StartJob(const std::string& name, std::function<void(IJobSink&)> job,
                std::function<void()> done);
  void ApplyProgress();
  void ScanEnded(const TRecoveryResult& result);
  void ListingEnded();
  void FillList();
  void UpdateFoundLabel();
  void UpdateButtons();
  QString Decode(std::string_view bytes) const;
  // Writes a job's progress where the refresh timer reads it (any thread).
  std::function<void(const TRecoveryProgress&)> ProgressWriter();

  TRecoverEnv FEnv;
  std::unique_ptr<TFolderSource> FFolderSource;
  std::unique_ptr<TMessageSource> FMessageSource;
  std::unique_ptr<TFolderTree> FFolderTree;
  class TTreeLink;
  std::unique_ptr<TTreeLink> FTreeLink;
  std::unique_ptr<TSink> FSink;
  std::unique_ptr<TMarshalSink> FMarshal;

  QToolButton* FGo = nullptr;
  QToolButton* FStopButton = nullptr;
  QToolButton* FResultsButton = nullptr;
  QToolButton* FHelp = nullptr;
  QToolButton* FOpenFile = nullptr;
  QCheckBox* FIgnoreValid = nullptr;
  QCheckBox* FDeleted = nullptr;
  QLabel* FFileLabel = nullptr;
  QTabWidget* FLeftPages = nullptr;
  QWidget* FFoldersPage = nullptr;
  QWidget* FInfoPage = nullptr;
  TOutlookTreeView* FTree = nullptr;
  QLabel* FSize = nullptr;
  QLabel* FSpeed = nullptr;
  QLabel* FFound = nullptr;
  QLabel* FTotal = nullptr;
  QLabel* FRemaining = nullptr;
  QProgressBar* FBar = nullptr;
  QPushButton* FSave = nullptr;
  TRecoveredList* FList = nullptr;
  QTabWidget* FBottomPages = nullptr;
  THtmlView* FView = nullptr;
  QPlainTextEdit* FSource = nullptr;

  // The scan's results and what the listing made of them.
  std::vector<TRecoveredMessage> FResults;
  std::vector<TRecoveredMessage> FListed;
  std::string FScanFile;
  bool FScanDeleted = false;
  bool FScanning = false;
  bool FListing = false;
  bool FSaving = false;
  bool FClosingAllowed = false;
  // The latest progress of the running job and the timer that shows it.
  std::shared_ptr<TSharedProgress> FShared;
  // Completions of jobs check that the window still exists.
  std::shared_ptr<int> FAlive = std::make_shared<int>(0);
  QTimer FRefresh;
  QTimer FViewTimer;
  QString FViewFile;
  QString FViewFolder;
  QString FViewPage;
  QString FLastNotice;
  QRect FClosedBounds;
  TRecoverySaveResult FLastSave;
};

}  // namespace corvana::gui
