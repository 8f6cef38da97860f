#pragma once
// The reading side of the main window: the "Main View" page (this widget: the message as a page
// the program makes, its compact header, the count of remote images left out, the attachment
// strip and the button bar), the "View Mail Source" and "View Mail Details" pages, opening
// attachments, and the navigation of the main view (the program's pages, the archive, the pages
// written for the moment).
//
//   auto* viewer = new TMessageViewer(core, host, pagesFolder, tabs);
//   tabs->addTab(viewer, "Main View");
//   tabs->addTab(viewer->SourcePage(), "View Mail Source");
//   tabs->addTab(viewer->DetailsPage(), "View Mail Details");
//   // the window tells it which tab shows and when the current message changed:
//   viewer->SetShownPage(TMessageViewer::vpMainView);
//   viewer->FollowCurrentMessage();
//
// It reads the current message and the settings from the core and changes a setting only
// through the core.
#include <QString>
#include <QTimer>
#include <QWidget>
#include <string_view>
#include <vector>

#include "content/viewpage.h"

class QLabel;
class QPlainTextEdit;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace corvana {
class TMainCore;
class TMimeMsg;
}  // namespace corvana

namespace corvana::gui {

class TAttachmentStrip;
class TGuiHost;
class THtmlView;
class TLinkLabel;

class TMessageViewer : public QWidget {
  Q_OBJECT

public:
  // The viewer's pages in the order of the window's tabs; vpOther: another tab shows.
  enum TViewerPage { vpMainView, vpMailSource, vpMailDetails, vpOther };

  TMessageViewer(TMainCore& core, TGuiHost& host, const QString& pagesFolder,
                 QWidget* parent = nullptr);
  ~TMessageViewer() override;

  // ---- what the window builds and tells ----
  // The other two pages; the window's tabs own them once added.
  QWidget* SourcePage() const;
  QWidget* DetailsPage() const;
  // The window's tab shown changed: the viewer's pages show the current message when shown.
  void SetShownPage(TViewerPage page);
  // Store text is read in this code page (the "International" choice).
  void SetCodePage(int codePage) { FCodePage = codePage; }
  // The current message changed: the pages follow it shortly (the show-mail timer).
  void FollowCurrentMessage() { FShowMailTimer.start(); }
  // The user chose a message in the grid: with the view of mails off, a note says why it is not
  // shown.
  void MessageChosen() { FMessageMoved = true; }
  // The pages follow the current message again shortly (after a drag out of the grid).
  void FollowAgain() { FShowMailTimer.start(); }
  // What the show-mail timer runs: the shown page follows the current message.
  void ShowMailTimer();
  // "View the content of mails" / "Hide the content of mails".
  void ToggleMailView();
  // Navigates the main view after the navigation delay (an empty target: the start page).
  void Navigate(const QString& target);
  // The last target again (the window shown anew).
  void NavigateAgain() { Navigate(FNavigateTarget); }
  QString NavigateTarget() const { return FNavigateTarget; }
  // A navigation is asked for or waits for its delay.
  bool NavigationPending() const { return !FNavigateTarget.isEmpty() || FNavigateTimer.isActive(); }
  // The folder a listing page shows: the page's link to it opens the file manager.
  void SetListedFolder(const QString& folder) { FListedFolder = folder; }
  // While Up or Down is held in the message list the pages do not follow; once it is released
  // they show the message current then.
  void SetNavigationHeld(bool held);
  // The window closes: the timers stop and nothing more is shown.
  void Stop();
  // A double click in the grid: the current message's raw text as a mail file, to the mail
  // program.
  void OpenMessageWithMailProgram();
  void OpenAttachment(int index);
  // The attachment as a file of the attachments' own folder (its decoded bytes; an attached
  // message whole); "" when it could not be written (the error was shown).
  QString AttachmentFile(int index);
  // Saves an attachment under a name the user chose (replacing that file); true when written.
  bool SaveAttachmentAs(int index, const QString& file);
  // Saves every attachment into a folder, each under its own name, numbered ("_001") when the
  // name is taken; the number of files written.
  int SaveAllAttachments(const QString& folder);
  // The entry menu of the strip ("Open", "Save As...", "Save All Attachments...") for an entry.
  void ShowAttachmentMenu(int index, const QPoint& globalPos);
  // The page the view shows when the program wrote it (the message, the merged mails): saved
  // under a name the user chose, or printed. Nothing for other pages.
  bool CanSaveShownPage() const;
  bool SaveShownPage(const QString& file);
  void SaveShownPageAs();
  void PrintShownPage();
  // "View Mail Source" of a long message shows its beginning; this shows all of it.
  void ShowWholeSource();

  // ---- what the tests and the screenshots reach ----
  THtmlView* View() const { return FView; }
  TAttachmentStrip* AttachmentStrip() const { return FStrip; }
  QLabel* ViewHeader() const { return FViewHeader; }
  QLabel* RemoteImagesBar() const { return FRemoteBar; }
  QPlainTextEdit* SourceView() const { return FSource; }
  QLabel* SourceBar() const { return FSourceBar; }
  // The note shown in place of a message while the view of mails is off.
  QString NotePage() const { return FNotePage; }
  QTreeWidget* PartsTree() const { return FParts; }
  QString CurrentMessagePage() const { return FCurrentPage; }
  QString CurrentMessageFile() const { return FCurrentEml; }

signals:
  // The show-mail timer ran, before the pages follow the current message.
  void MessageTimerRan();

private:
  void BuildMainView();
  void BuildSourcePage();
  void BuildDetailsPage();
  // Store text to screen text, in the code page chosen.
  QString DisplayText(std::string_view bytes) const;
  void ShowCurrentMessage();
  void ShowMailSource();
  void ShowMailDetails();
  // Fills the children of a node of the details tree from child index from on, a batch at a
  // time (an item at the end shows the rest on a click), so a message of very many parts
  // never has all of its items made at once.
  void FillPartItem(QTreeWidgetItem* item, int from);
  void ShowPlaceholder();
  // The short note with its link that turns the view of mails on.
  void ShowViewOffNote();
  void RebuildAttachmentStrip(const TMimeMsg& root);
  void PageLoaded();
  void OpenShown(bool explore);
  void RunNavigation();
  // The view's rules for a file: the program's pages, the archive or the temporary folder.
  void ChooseViewContext(const QString& target);
  // Sets the source or a part's body into a text box: long texts only their beginning.
  bool SetLongText(QPlainTextEdit* edit, std::string_view utf8, bool whole);

  TMainCore& FCore;
  TGuiHost& FHost;
  const QString FPagesFolder;
  int FCodePage = 0;
  TViewerPage FShown = vpMainView;
  bool FStopped = false;

  THtmlView* FView = nullptr;
  QLabel* FViewHeader = nullptr;
  QLabel* FRemoteBar = nullptr;
  TAttachmentStrip* FStrip = nullptr;
  QToolButton* FCopyContent = nullptr;
  QToolButton* FOpenButton = nullptr;
  QToolButton* FOpenMail = nullptr;
  QToolButton* FExplore = nullptr;
  TLinkLabel* FViewMailLabel = nullptr;
  QWidget* FSourcePage = nullptr;
  QLabel* FSourceBar = nullptr;
  QPlainTextEdit* FSource = nullptr;
  QWidget* FDetails = nullptr;
  QTreeWidget* FParts = nullptr;
  QPlainTextEdit* FPartHeader = nullptr;
  QPlainTextEdit* FPartBody = nullptr;

  QTimer FShowMailTimer;
  QTimer FNavigateTimer;
  std::vector<TViewAttachment> FAttachments;
  int FTempCounter = 0;
  QString FCurrentEml;
  QString FCurrentPage;
  QString FViewFolder;
  QString FListedFolder;
  QString FNavigateTarget;
  QString FLastNavigated;
  QString FNotePage;
  bool FNavigationHeld = false;
  // The user chose a message since the pages last followed the current one (with the view of
  // mails off that shows the note; other pages stay otherwise).
  bool FMessageMoved = false;
};

}  // namespace corvana::gui
