#pragma once
// The main window: the top bar (buttons, status of the open stores, identity chooser, tip
// line), the folder tree, the message grid and the page control below them (the message
// viewer's three pages, the filter page, the contact page), the menus, the tray icon and the
// timers. It shows what the core holds, follows the core's observer and hands every user
// action to the core; the core decides. The windows change the core's state (the settings and
// the address book too) only through the core's methods, which tell the observer.
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "gui/outlooktree.h"
#include "shell/maincore.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QSplitter;
class QSystemTrayIcon;
class QTabWidget;
class QToolButton;
class QWidget;

namespace corvana::gui {

class TContactsPage;
class TFolderMenu;
class TfmMIMETypes;
class TGuiHost;
class TLinkLabel;
class TMessageViewer;
class TfmProgress;
class TOutlookGrid;
class TRunNotification;
class TShadowLabel;
class TfmAbout;
class TfmRecover;
class TFilterPage;
class TProfileEditorPage;

// How the window was started.
struct TWindowOptions {
  // The folder of the program's pages ("Default.htm", "Help/").
  std::string PagesFolder;
  std::string Version;
};

// The texts of an open dialog's filter for store files and for folder lists.
inline constexpr const char* kStoreFileFilter = "Outlook Express Files (*.dbx)";
inline constexpr const char* kFolderListFilter = "Outlook Express Configuration File (Folders.dbx)";
inline constexpr const char* kMinimizeToTrayHint =
    "Minimized to tray means that the minimized application\r\nhas no button in the task bar. "
    "Click the small icon in the tray\r\nnear the time display to bring back the window";

class TMainWindow : public QMainWindow, public ICoreObserver {
  Q_OBJECT

public:
  TMainWindow(TMainCore& core, TGuiHost& host, TWindowOptions options);
  ~TMainWindow() override;

  // ---- start-up (the program calls these in order) ----
  // After the core's start: applies the settings (placement, panels, fonts, options, timers)
  // and shows what the core opened.
  void AfterCoreStart();
  // The splash window exists from the start until the splash wait ends; the window cannot be
  // closed meanwhile.
  void SetSplash(QWidget* splash) { FSplash = splash; }
  // Shows the window in its saved state (minimised: as '-rm' asks).
  void ShowAsSaved(bool minimized);
  // The end of the start-up: tips, timers; showing the window from now on reloads the list.
  void Started();

  // ---- the observer ----
  void TreeChanged() override;
  void MessageListChanged() override;
  void CurrentMessageChanged() override;
  void StatusChanged() override;
  void BusyChanged() override;
  void ShowPage(const std::string& fileName) override;
  void JobFinished() override;
  void CloseRequested() override;
  void ContactsChanged() override;
  void SettingsChanged() override;
  bool StoreNotOpened(const std::string& file, const std::string& error) override;

  // ---- what the tests and the screenshots reach ----
  TOutlookTreeView* Tree() const { return FTree; }
  TOutlookGrid* Grid() const { return FGrid; }
  QComboBox* IdentityBox() const { return FIdentities; }
  // The reading side: the "Main View", "View Mail Source" and "View Mail Details" pages.
  TMessageViewer* Viewer() const { return FViewer; }
  QTabWidget* Pages() const { return FPages; }
  TFilterPage* FilterPage() const { return FFilterPage; }
  QString StatusText() const;
  bool StatusInUse() const;
  QString TipText() const;
  QMenu* FileMenu() const { return FFileMenu; }
  QMenu* SettingsMenu() const { return FSettingsMenu; }
  QMenu* GridMenu() const { return FGridMenu; }
  QMenu* ViewMenu() const { return FViewMenu; }
  QMenu* ArchiveMenu() const { return FArchiveMenu; }
  TfmProgress* ProgressWindow() const { return FProgress; }
  TFolderMenu* FolderMenu() const { return FFolderMenu; }
  TContactsPage* ContactsPage() const { return FContactsPage; }
  // The scan after start-up ("Scan Contacts" on): one shot, 200 ms after Started().
  QTimer& ScanContactsTimer() { return FScanContactsTimer; }
  QLabel* ProfileSetLabel() const;
  // The exit status of the program when the window closes (an archive on start sets it as the
  // program without windows would).
  int ExitStatus() const { return FExitStatus; }
  QWidget* TreePanel() const { return FTreePanel; }
  QSplitter* BottomSplitter() const { return FBottomSplitter; }
  QToolButton* Button(const QString& caption) const;
  // Decodes 8-bit store text with the code page chosen under "International".
  QString DisplayText(std::string_view bytes) const;
  // The tip line and the profile-set label, with their accessible names (what a screen reader
  // reads; the window tests read them too).
  void SetTipText(const QString& text);
  void SetProfileSetCaption();
  // "International": a character-set number of the menu (repaints tree and grid).
  void SetCharset(int charset);
  // Opening, as the menu commands do after their dialogs.
  void OpenFile(const QString& fileName);
  void OpenFolderList(const QString& fileName);
  // The tree's click handler: select (or, with add, add or remove) a folder.
  void FolderClicked(TFolderNode* node, bool add);
  void ShowRandomTip();
  // Reads the stores' status anew (the in-use check) and shows it.
  void UpdateStatusLabels();
  void UpdateArchiveButtons();
  bool Closing() const { return FClosing; }
  // The session ends (SIGTERM): the close sequence as the close button runs it, without the
  // splash in the way and without bringing back the progress window of a job being cancelled.
  void CloseForSession();
  // The grid's context menu as it is built when it opens.
  void BuildGridMenu();

  // ---- archiving ----
  // "Archive" / "Archive All" and the menu's "Save Whole Folder ...": the run over the selection.
  void ArchiveFolders(bool withSubfolders);
  void SaveMessage();
  // "Save All Current Identity ...": into the folder chosen (a dialog asks when empty).
  void SaveAllStoreFiles(const QString& folder = QString());
  void RebuildIndex();
  void ClearArchive();
  void DeleteLastSaved();
  // "View Archive": the button (fromMenu false) or the View menu's item.
  void ViewArchive(bool fromMenu);
  void ViewArchiveFolder(const QString& folder);
  void ViewLastErrors();
  // "View Outlook Express's Folder for the Current Identity": a listing page of the folder.
  void ShowIdentityFolder();
  // The Archive menu as it is built when it opens (enabling and the "Delete Last Saved" count).
  void UpdateArchiveMenu();
  // ---- the grid's commands and the tools ----
  void ShowMimeTypes();
  // "Recover Messages": the recovery window takes the place (and the bounds) of this one; with
  // a file, it opens on that file (and starts nothing else).
  void ShowRecoverWindow(const std::string& file = {});
  // A store that does not open: says what is wrong with it in one sentence and offers to open
  // it in "Corvana Recover" (true when the user said Yes and the window shows it).
  bool OfferRecovery(const std::string& file, const std::string& error);
  TfmRecover* RecoverWindow() const { return FRecover; }
  // "Merge Selected Mails" over the grid's selection.
  void MergeSelected();
  // Drags the selected messages out as mail files (written when the target asks).
  void StartMessageDrag();

  // The right click on a folder: selects it and opens the folder menu.
  void FolderContextMenu(TFolderNode* node, const QPoint& globalPos);
  // The unattended run of '-a'/'-ax' (the start-up timer calls it).
  void RunArchiveOnStart();
  // The start-up contact scan (waits for a job holding the worker).
  void StartupContactScan();
  // A balloon: a desktop notification, or the tip line when no notification service answers.
  void ShowBalloon(const QString& title, const QString& text);
  // What a left click on the tray icon does.
  void TrayClicked();
  // ---- the profile options editor ----
  // "Profiles Setup" / "Profile Options": the editor replaces the main area (refused while a
  // job runs). "Main Screen": back, refused with a warning while changes are pending.
  void EnterProfileEditor();
  bool LeaveProfileEditor();
  bool ProfileEditorShown() const;
  TProfileEditorPage* ProfileEditor() const { return FProfileEditor; }
  // The open dialogs' filter: store files whatever the case of their extension.
  static bool IsStoreFileName(const QString& name);

protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void BuildTopBar();
  void BuildPanels();
  void BuildMenus();
  void BuildTray();
  void BuildDisplayMenu(QMenu* menu);
  // Alt letters for the items of a menu and its submenus, given as it opens.
  void GiveMnemonics(QMenu* menu);
  void FillIdentities();
  void SelectIdentity(int index);
  void OpenFileDialog();
  void OpenFolderListDialog();
  void RefreshFolder();
  void ShowHelp();
  void ShowAbout();
  void ApplyPanelRatio();
  void ApplyTreeVisibility();
  // Shows the status the core holds.
  void ShowStatus();
  // Store text to screen text, in the code page chosen under "International".
  TTextDecoder Decoder() const;
  // The code page of the "International" setting, given to the views when it changed.
  void ApplyCodePage(bool always);
  void RestoreFromTray();
  void GatherPlacement();
  // The saved place and size fitted to the screen the window opens on (a first start: the
  // size of StartSize, centred).
  void PlaceAsSaved();
  QSize StartSize(const QRect& available) const;
  int TopBarCaptionWidth() const;
  void FitTopBarButtons();
  std::vector<QToolButton*> FTopButtons;
  // The minimum size, no larger than the screen.
  void FitMinimumSize(const QRect& available);
  static constexpr int kMinimumWidth = 730;
  static constexpr int kMinimumHeight = 574;
  // The viewer's page for a tab of the bottom panel.
  void TabChanged(int index);
  QAction* Disabled(QMenu* menu, const QString& caption, const QString& why);
  void BuildArchiveMenus();
  void ShowJobProgress(const TJobProgress& progress);
  void DisableForProfileEditor();
  void JobEvent(const TJobEvent& event);
  void EnableCommands();
  void RefreshProfileDecoration();
  void ShowMainViewPage();
  // The end of the run of '-a'/'-ax': its summary on the terminal and the exit status.
  int ArchiveOnStartEnded(const TArchiveResult& result);

  TMainCore& FCore;
  TGuiHost& FHost;
  TWindowOptions FOptions;
  std::mt19937 FRandom;
  int FCodePage = 0;

  QWidget* FTopBar = nullptr;
  TShadowLabel* FStatus = nullptr;
  QComboBox* FIdentities = nullptr;
  QLabel* FTip = nullptr;
  QLabel* FTipIcon = nullptr;
  QWidget* FTreePanel = nullptr;
  TOutlookTreeView* FTree = nullptr;
  TOutlookGrid* FGrid = nullptr;
  QSplitter* FTopSplitter = nullptr;
  QSplitter* FBottomSplitter = nullptr;
  QTabWidget* FPages = nullptr;
  TFilterPage* FFilterPage = nullptr;
  TMessageViewer* FViewer = nullptr;
  QMenu* FFileMenu = nullptr;
  QMenu* FViewMenu = nullptr;
  QMenu* FSettingsMenu = nullptr;
  QMenu* FGridMenu = nullptr;
  QMenu* FIdentityMenu = nullptr;
  QAction* FRefreshFolder = nullptr;
  QAction* FViewIdentityFolder = nullptr;
  QAction* FMinimizeToTray = nullptr;
  QToolButton* FArchive = nullptr;
  QToolButton* FArchiveAll = nullptr;
  QToolButton* FViewArchive = nullptr;
  QMenu* FArchiveMenu = nullptr;
  QMenu* FArchiveFolders = nullptr;
  QMenu* FIndexMenu = nullptr;
  QAction* FViewLastErrors = nullptr;
  QAction* FViewProfiles = nullptr;
  TfmProgress* FProgress = nullptr;
  TFolderMenu* FFolderMenu = nullptr;
  TLinkLabel* FProfileSet = nullptr;
  QTimer FArchiveOnStartTimer;
  TContactsPage* FContactsPage = nullptr;
  QTimer FScanContactsTimer;
  int FExitStatus = 0;
  bool FArchivingOnStart = false;
  bool FScanAfterJob = false;     // the start-up scan waits for the running job
  bool FArchiveAfterJob = false;  // the run of '-a' waits for the running job
  bool FWasBusy = false;

  TfmMIMETypes* FMimeTypes = nullptr;
  TfmRecover* FRecover = nullptr;
  bool FMerging = false;
  QSystemTrayIcon* FTray = nullptr;
  TProfileEditorPage* FProfileEditor = nullptr;

  // The desktop notification of the running job (updated, not repeated, as the job goes).
  TRunNotification* FRunNotification = nullptr;
  QTimer FTipTimer;
  QTimer FCheckOpenTimer;

  QPointer<QWidget> FSplash;
  float FPanelRatio = 1.0f;
  bool FRestoringRatio = false;
  bool FStarted = false;
  bool FClosing = false;
  bool FScreenHooked = false;
  // Inner position less frame position, as last seen in the normal state.
  std::optional<QPoint> FNormalFrameOffset;
};

}  // namespace corvana::gui
