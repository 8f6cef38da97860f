#pragma once
// The embedded HTML view: the program's pages, the archive's index pages and the shown message
// in a web engine view that reads only local files below one allowed folder. Nothing is fetched
// from the network, no script runs, no plugin loads, no window opens; a clicked link to a web or
// mail address is handed to the window (ExternalLink) instead of being followed.
//
// The web engine needs two things before the application object exists; the program calls
// PrepareWebEngineEnvironment() first thing in main():
//
//   corvana::gui::PrepareWebEngineEnvironment();
//   QApplication app(argc, argv);
#include <functional>

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

class QWebEngineProfile;
class QWebEngineView;
class QWebEnginePage;

namespace corvana::gui {

// Sets Qt::AA_ShareOpenGLContexts (the web engine shares its OpenGL context with the windows and
// requires the attribute before QApplication is made) and, only when the process runs as root,
// adds "--no-sandbox" to QTWEBENGINE_CHROMIUM_FLAGS (the engine's sandbox refuses to start as
// root). Call it before creating the QApplication.
void PrepareWebEngineEnvironment();

// What the view shows, and so which local files it may read:
//   vcProgramPages  the program's own pages: files below the pages folder;
//   vcArchive       the archive's pages and files: files below the archive root, links between
//                   them are followed;
//   vcMessage       one message written to the temporary folder: its own files there, no link
//                   is followed.
enum TViewContext { vcProgramPages, vcArchive, vcMessage };

// True when File (a local path, after resolving "..", "." and symbolic links) is Root itself or
// lies below it. A file that does not exist yet is judged by its nearest existing folder.
bool IsFileInside(const QString& root, const QString& file);

class THtmlRequestFilter;
class THtmlPage;

class THtmlView : public QWidget {
  Q_OBJECT

public:
  explicit THtmlView(QWidget* parent = nullptr);
  ~THtmlView() override;

  // The allowed context and folder for the requests and navigations from now on.
  void SetContext(TViewContext context, const QString& root);
  TViewContext Context() const { return FContext; }
  QString Root() const { return FRoot; }

  // Shows a local file (a path, or a "file:" address) or "about:blank"; anything else is
  // refused (reported as Blocked). The file must lie below the context's folder.
  void Navigate(const QString& fileOrUrl);
  void Refresh();
  void Back();
  void Forward();
  bool CanGoBack() const;
  bool CanGoForward() const;
  void Blank();
  void Copy();
  void SelectAll();
  // The local path of the page last finished loading (empty for a blank page).
  QString CurrentFile() const { return FCurrentFile; }
  QUrl CurrentUrl() const;
  QString Title() const;

  QWebEngineView* View() const { return FView; }
  QWebEnginePage* Page() const;

  // Diagnostics: told of every request the view's pages make and every main-frame navigation,
  // with whether it was let through. Always called on the view's thread (requests are decided
  // on the engine's IO thread and passed on in order).
  std::function<void(const QUrl& url, bool allowed)> OnRequest;

signals:
  // A clicked link to a web or mail address; the view does not follow it.
  void ExternalLink(const QUrl& url);
  // A request or navigation the view refused.
  void Blocked(const QUrl& url);
  // The back or forward state changed.
  void HistoryChanged();
  void LoadFinished(bool ok);

private:
  friend class THtmlPage;
  friend class THtmlRequestFilter;
  // Whether Url may be loaded as a request of the current context.
  bool RequestAllowed(const QUrl& url, bool image) const;
  void ShowContextMenu(const QPoint& pos);
  void UpdateHistory();

  TViewContext FContext = vcProgramPages;
  QString FRoot;
  QString FCurrentFile;
  bool FRefusedNavigation = false;
  // A navigation asked for while a page was still loading waits for that load to end (the
  // engine may otherwise finish the old page and drop the new navigation).
  bool FLoading = false;
  QUrl FPending;
  bool FCouldGoBack = false;
  bool FCouldGoForward = false;
  QWebEngineProfile* FProfile = nullptr;
  THtmlRequestFilter* FFilter = nullptr;
  THtmlPage* FPage = nullptr;
  QWebEngineView* FView = nullptr;
};

}  // namespace corvana::gui
