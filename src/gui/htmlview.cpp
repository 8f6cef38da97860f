/*
 * Shows local HTML pages in a web engine view with scripts switched off and loading limited to one
 * folder. SetContext has to name that folder before Navigate, because with an empty root no file
 * passes. An address is checked in Navigate, again when the page accepts the navigation, and once
 * more in the request filter, which also sees images and other parts of a page; all three use the
 * same Allowed test. What is turned down comes out as the Blocked signal, and a clicked web or
 * mail link as ExternalLink. A load asked for while another runs waits in FPending until
 * loadFinished starts it.
 */
#include "gui/htmlview.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <unistd.h>

namespace corvana::gui {

// Has to run before the application object exists, since Qt reads the sharing attribute when that
// object is created, and before the web engine starts and reads its flags.
void PrepareWebEngineEnvironment() {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // Chromium does not start as root with its sandbox on, so only then is the flag added. Flags
  // already in the variable are kept: "--foo" becomes "--foo --no-sandbox"; with an empty
  // variable, trimmed() drops the leading blank.
  if (geteuid() != 0) return;
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  if (flags.contains("--no-sandbox")) return;
  flags += " --no-sandbox";
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
}

namespace {

// The canonical form of Path, or for a path that does not exist the canonical form of its
// nearest existing folder followed by the rest of the cleaned path.
QString ResolvedPath(const QString& path) {
  QString clean =
      QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
  QString canonical = QFileInfo(clean).canonicalFilePath();
  if (!canonical.isEmpty()) return canonical;
  QString rest;
  QString head = clean;
  // Moves one name at a time from head to rest until head exists. With /a/link pointing to /b and
  // no x below it, /a/link/x/y.html gives rest "/y.html", then "/x/y.html" with head /a/link, and
  // the result is /b/x/y.html. Links in the existing part are thus resolved even for a missing
  // file.
  while (!head.isEmpty() && head != "/") {
    int slash = head.lastIndexOf('/');
    rest = head.mid(slash) + rest;
    head = slash <= 0 ? QStringLiteral("/") : head.left(slash);
    QString base = QFileInfo(head).canonicalFilePath();
    if (!base.isEmpty()) return QDir::cleanPath(base + rest);
  }
  return clean;
}

// QUrl keeps schemes in lower case, so a plain comparison is enough.
bool IsExternalScheme(const QString& scheme) {
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

bool IsBlankUrl(const QUrl& url) { return url.scheme() == "about" && url.path() == "blank"; }

QUrl WithoutFragment(QUrl url) {
  url.setFragment(QString());
  return url;
}

}  // namespace

// Both sides are compared in resolved form, so a link inside the root that points out of it does
// not count as inside. A root that is empty, missing or not a folder contains nothing.
bool IsFileInside(const QString& root, const QString& file) {
  if (root.isEmpty() || file.isEmpty()) return false;
  QString canonicalRoot = QFileInfo(root).canonicalFilePath();
  if (canonicalRoot.isEmpty() || !QFileInfo(canonicalRoot).isDir()) return false;
  QString resolved = ResolvedPath(file);
  if (resolved == canonicalRoot) return true;
  // The closing slash keeps neighbours out: for root /a/msg the file /a/msg2/x.html does not start
  // with "/a/msg/".
  QString prefix = canonicalRoot.endsWith('/') ? canonicalRoot : canonicalRoot + '/';
  return resolved.startsWith(prefix);
}

// Decides every request of the view's pages: local files below the allowed folder and inline
// images pass, everything else (network addresses among them) is blocked.
class THtmlRequestFilter : public QWebEngineUrlRequestInterceptor {
public:
  explicit THtmlRequestFilter(THtmlView* view)
      : QWebEngineUrlRequestInterceptor(view), FView(view) {}

  void SetRoot(const QString& root) {
    QMutexLocker lock(&FMutex);
    FRoot = root;
  }

  // An inline image such as data:image/png passes only when it is requested as an image;
  // navigating to it is refused, because the navigation checks pass false for image. The lock
  // covers the whole check, so the root cannot change halfway through.
  bool Allowed(const QUrl& url, bool image) const {
    QMutexLocker lock(&FMutex);
    if (IsBlankUrl(url)) return true;
    if (url.scheme() == "data") return image && url.path().startsWith("image/");
    if (!url.isLocalFile()) return false;
    return IsFileInside(FRoot, url.toLocalFile());
  }

  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    QUrl url = info.requestUrl();
    bool image = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeImage ||
                 info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeFavicon;
    const bool allowed = Allowed(url, image);
    if (!allowed) info.block(true);
    QPointer<THtmlView> view = FView;
    // The verdict is set on info before returning, but the view is told later from the event loop,
    // so handlers of OnRequest and Blocked do not run inside the engine's callback. The call comes
    // to nothing if the view is gone by then.
    QMetaObject::invokeMethod(
        view,
        [view, url, allowed] {
          if (!view) return;
          if (view->OnRequest) view->OnRequest(url, allowed);
          if (!allowed) emit view->Blocked(url);
        },
        Qt::QueuedConnection);
  }

private:
  THtmlView* FView;
  mutable QMutex FMutex;
  QString FRoot;
};

// A page opened for a link that asks for a new window: it reports a web or mail address as an
// external link and closes without loading anything.
class TNewWindowCatcher : public QWebEnginePage {
public:
  TNewWindowCatcher(QWebEngineProfile* profile, THtmlView* view)
      : QWebEnginePage(profile, view), FView(view) {}

protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool) override {
    if (FView) {
      if (type == NavigationTypeLinkClicked && IsExternalScheme(url.scheme()))
        emit FView->ExternalLink(url);
      else if (!IsBlankUrl(url)) emit FView->Blocked(url);
    }
    // The page is still inside its own call here, so it can only be deleted later.
    deleteLater();
    return false;
  }

private:
  QPointer<THtmlView> FView;
};

// The page the view shows. It decides on navigations, where the filter decides on single requests,
// and leaves the outcome in FRefusedNavigation for the loadFinished handler.
class THtmlPage : public QWebEnginePage {
public:
  THtmlPage(QWebEngineProfile* profile, THtmlView* view)
      : QWebEnginePage(profile, view), FView(view) {}

protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
    // Tested ahead of Accept so that a clicked https link is reported as ExternalLink and not also
    // as Blocked, although the navigation is refused either way.
    bool external = type == NavigationTypeLinkClicked && IsExternalScheme(url.scheme());
    bool accept = !external && Accept(url, type, isMainFrame);
    // A refused navigation of the page ends in a failed load report of its own; the page
    // itself stays as it was, so that report is not passed on.
    if (isMainFrame) {
      FView->FRefusedNavigation = !accept;
      if (FView->OnRequest) FView->OnRequest(url, accept);
    }
    if (external) emit FView->ExternalLink(url);
    else if (!accept) emit FView->Blocked(url);
    return accept;
  }

  QWebEnginePage* createWindow(WebWindowType) override {
    return new TNewWindowCatcher(profile(), FView);
  }

private:
  bool Accept(const QUrl& url, NavigationType type, bool isMainFrame) const {
    if (IsBlankUrl(url)) return true;
    if (!FView->RequestAllowed(url, false)) return false;
    // The stricter rule covers only the main frame of a message; frames inside it need just the
    // folder check.
    if (FView->Context() != vcMessage || !isMainFrame) return true;
    // A message page stays where the program put it: its own loading, reloading, moves in the
    // history and jumps inside the page.
    switch (type) {
      case NavigationTypeTyped:
      case NavigationTypeReload:
      case NavigationTypeBackForward: return true;
      // On /m/a.html a click to /m/a.html#part is accepted, one to /m/b.html refused even if that
      // file lies below the root.
      default: return WithoutFragment(url) == WithoutFragment(this->url());
    }
  }

  THtmlView* FView;
};

THtmlView::THtmlView(QWidget* parent) : QWidget(parent) {
  FProfile = new QWebEngineProfile(this);  // no storage name: off the record
  FProfile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  FProfile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  FProfile->setSpellCheckEnabled(false);
  FFilter = new THtmlRequestFilter(this);
  // Set on the profile, so the filter applies to the pages made by createWindow too, which share
  // it.
  FProfile->setUrlRequestInterceptor(FFilter);

  QWebEngineSettings* s = FProfile->settings();
  s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
  s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
  s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  // Lets a local page use files beside it, such as its pictures; the request filter confines these
  // to the root.
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
  s->setAttribute(QWebEngineSettings::AutoLoadImages, true);
  s->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
  s->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
  s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
  s->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
  s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
  s->setAttribute(QWebEngineSettings::WebGLEnabled, false);
  s->setAttribute(QWebEngineSettings::Accelerated2dCanvasEnabled, false);
  s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
  s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);

  FPage = new THtmlPage(FProfile, this);
  FView = new QWebEngineView(this);
  FView->setPage(FPage);
  FView->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(FView, &QWidget::customContextMenuRequested, this, &THtmlView::ShowContextMenu);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FView);

  connect(FPage, &QWebEnginePage::loadFinished, this, [this](bool ok) {
    // Must be cleared before the pending address is taken up, or Navigate would park it again.
    FLoading = false;
    if (!FPending.isEmpty()) {
      // The navigation asked for meanwhile (checked again: the context may have changed).
      const QUrl next = FPending;
      FPending.clear();
      Navigate(next.toString());
      return;
    }
    // Read and cleared together, so that a refusal silences one failed report and not a later,
    // real failure.
    bool refused = FRefusedNavigation;
    FRefusedNavigation = false;
    if (!ok && refused) return;
    QUrl url = FPage->url();
    FCurrentFile = url.isLocalFile() ? url.toLocalFile() : QString();
    UpdateHistory();
    emit LoadFinished(ok);
  });
  // Set from the signal and not in Navigate, so loads begun by a link or a reload count as well.
  connect(FPage, &QWebEnginePage::loadStarted, this, [this] { FLoading = true; });
  connect(FPage, &QWebEnginePage::urlChanged, this, [this] { UpdateHistory(); });
  for (auto action : {QWebEnginePage::Back, QWebEnginePage::Forward})
    connect(FPage->action(action), &QAction::changed, this, [this] { UpdateHistory(); });
}

// The profile was added as a child before the view and the page, and Qt deletes children in the
// order they were added, so leaving this to the base class would remove the profile first.
THtmlView::~THtmlView() {
  // The page must go before its profile.
  delete FView;
  FView = nullptr;
  delete FPage;
  FPage = nullptr;
}

QWebEnginePage* THtmlView::Page() const { return FPage; }

// Affects later checks only; the page on show is not reloaded. An address waiting in FPending is
// judged by the new root when its turn comes.
void THtmlView::SetContext(TViewContext context, const QString& root) {
  FContext = context;
  FRoot = root;
  FFilter->SetRoot(root);
}

bool THtmlView::RequestAllowed(const QUrl& url, bool image) const {
  return FFilter->Allowed(url, image);
}

void THtmlView::Navigate(const QString& fileOrUrl) {
  QUrl url;
  // Text without one of these marks is taken as a file path, relative to the current folder if not
  // absolute. A web address becomes a URL here and is then refused by the check below.
  if (fileOrUrl.startsWith("about:", Qt::CaseInsensitive) ||
      fileOrUrl.startsWith("file:", Qt::CaseInsensitive) || fileOrUrl.contains("://"))
    url = QUrl(fileOrUrl);
  else url = QUrl::fromLocalFile(QFileInfo(fileOrUrl).absoluteFilePath());
  if (!IsBlankUrl(url) && !RequestAllowed(url, false)) {
    emit Blocked(url);
    return;
  }
  FRefusedNavigation = false;
  if (FLoading) {
    // There is one slot: a later request replaces an earlier one still waiting.
    FPending = url;
    return;
  }
  FPage->load(url);
}

void THtmlView::Refresh() { FPage->triggerAction(QWebEnginePage::Reload); }

void THtmlView::Back() {
  if (CanGoBack()) FPage->history()->back();
}

void THtmlView::Forward() {
  if (CanGoForward()) FPage->history()->forward();
}

bool THtmlView::CanGoBack() const { return FPage->history()->canGoBack(); }

bool THtmlView::CanGoForward() const { return FPage->history()->canGoForward(); }

void THtmlView::Blank() {
  // Cleared at once, so the old file is no longer reported as current while the blank page is
  // still loading or waiting.
  FCurrentFile.clear();
  FRefusedNavigation = false;
  if (FLoading) {
    FPending = QUrl(QStringLiteral("about:blank"));
    return;
  }
  FPage->load(QUrl(QStringLiteral("about:blank")));
}

void THtmlView::Copy() { FPage->triggerAction(QWebEnginePage::Copy); }

void THtmlView::SelectAll() { FPage->triggerAction(QWebEnginePage::SelectAll); }

QUrl THtmlView::CurrentUrl() const { return FPage->url(); }

QString THtmlView::Title() const { return FPage->title(); }

void THtmlView::UpdateHistory() {
  bool back = CanGoBack(), forward = CanGoForward();
  // Several signals lead here for the same change; comparing with the last known state makes
  // HistoryChanged fire only on a real difference.
  if (back == FCouldGoBack && forward == FCouldGoForward) return;
  FCouldGoBack = back;
  FCouldGoForward = forward;
  emit HistoryChanged();
}

void THtmlView::ShowContextMenu(const QPoint& pos) {
  QMenu menu(this);
  // The actions belong to the page, so their enabled state is up to date and they outlive this
  // menu, which goes away when exec returns.
  menu.addAction(FPage->action(QWebEnginePage::Back));
  menu.addAction(FPage->action(QWebEnginePage::Forward));
  menu.addAction(FPage->action(QWebEnginePage::Reload));
  menu.addSeparator();
  menu.addAction(FPage->action(QWebEnginePage::Copy));
  menu.addAction(FPage->action(QWebEnginePage::SelectAll));
  menu.exec(FView->mapToGlobal(pos));
}

}  // namespace corvana::gui
