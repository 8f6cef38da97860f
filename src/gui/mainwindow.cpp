#include "gui/mainwindow.h"
#include "gui/contactspage.h"

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>
#include <filesystem>

#include "gui/aboutwindow.h"
#include "gui/filterpage.h"
#include "gui/foldermenu.h"
#include "gui/guihost.h"
#include "gui/htmlview.h"
#include "gui/imagestrips.h"
#include "gui/linklabel.h"
#include "gui/messageviewer.h"
#include "gui/mimetypeswindow.h"
#include "gui/notifications.h"
#include "gui/outlookgrid.h"
#include "gui/outlooktree.h"
#include "gui/progresswindow.h"
#include "gui/windowfit.h"
#include "platform/codepage.h"
#include "platform/text.h"
#include "shell/association.h"
#include "shell/display.h"
#include "store/dbxfile.h"
#include "store/gridmodel.h"
#include "store/storedamage.h"

namespace corvana::gui {

// ---- the status labels: white text over a black shadow one pixel down and right ----------

class TShadowLabel : public QWidget {
public:
  explicit TShadowLabel(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setMinimumWidth(80);
  }
  void SetStatus(const QString& text, bool inUse) {
    FText = text;
    FInUse = inUse;
    setToolTip(text);
    setAccessibleName(text);  // drawn by hand: a screen reader reads it from here
    update();
  }
  const QString& Text() const { return FText; }
  bool InUse() const { return FInUse; }
  QSize sizeHint() const override {
    QFont f = font();
    f.setBold(true);
    return QSize(200, QFontMetrics(f).height() + 4);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QFont f = font();
    f.setBold(true);
    f.setItalic(FInUse);
    p.setFont(f);
    const QRect r = rect().adjusted(2, 0, -3, -1);
    const QString shown = QFontMetrics(f).elidedText(FText, Qt::ElideMiddle, r.width());
    p.setPen(Qt::black);
    p.drawText(r.translated(1, 1), Qt::AlignVCenter | Qt::AlignLeft, shown);
    p.setPen(FInUse ? QColor(255, 170, 170) : QColor(Qt::white));
    p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, shown);
  }

private:
  // Shown until the first SetStatus call.
  QString FText = QStringLiteral("-");
  bool FInUse = false;
};

// ---- the top bar: a band in the desktop's highlight colour -------------------------------

namespace {

class TTopBar : public QWidget {
public:
  explicit TTopBar(QWidget* parent) : QWidget(parent) { setAutoFillBackground(false); }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QColor base = palette().color(QPalette::Highlight);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, base.darker(115));
    g.setColorAt(1, base.darker(170));
    p.fillRect(rect(), g);
  }
};

// Store files whatever the case of their extension, and folders to walk into.
class TStoreFileFilter : public QSortFilterProxyModel {
public:
  TStoreFileFilter(bool folderListsOnly, QObject* parent)
      : QSortFilterProxyModel(parent), FFolderListsOnly(folderListsOnly) {}

protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    auto* model = qobject_cast<QFileSystemModel*>(sourceModel());
    if (!model) return true;
    const QModelIndex index = model->index(row, 0, parent);
    if (model->isDir(index)) return true;
    const QString name = model->fileName(index);
    if (FFolderListsOnly)
      return name.compare(QLatin1String("folders.dbx"), Qt::CaseInsensitive) == 0;
    return TMainWindow::IsStoreFileName(name);
  }

private:
  bool FFolderListsOnly;
};

// Runs a modal dialog for one existing file and returns its path, or an empty string when the user
// cancels. Callers test for the empty string before opening.
QString ChooseStoreFile(QWidget* parent, bool folderListsOnly, const QString& caption) {
  QFileDialog dialog(parent, caption);
  dialog.setFileMode(QFileDialog::ExistingFile);
  // Proxy models work in Qt's own dialog but not in a native one, so without this option the
  // filter set below would have no effect. The dialog owns that proxy and deletes it.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setNameFilter(QString::fromLatin1(folderListsOnly ? kFolderListFilter : kStoreFileFilter));
  // The name filter of the dialog is case-sensitive here; the proxy decides instead.
  dialog.setProxyModel(new TStoreFileFilter(folderListsOnly, &dialog));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

// The style's standard picture stands in when the desktop's icon theme has no icon of this name.
QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback, QWidget* w) {
  return QIcon::fromTheme(QString::fromLatin1(name), w->style()->standardIcon(fallback));
}

}  // namespace

// ---- construction ---------------------------------------------------------------------------

TMainWindow::TMainWindow(TMainCore& core, TGuiHost& host, TWindowOptions options)
    : FCore(core), FHost(host), FOptions(std::move(options)), FRandom(std::random_device{}()) {
  setWindowTitle(QStringLiteral("Corvana"));
  setWindowIcon(ProgramIcon());
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  FCodePage = AnsiCodePage();

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  setCentralWidget(central);
  BuildTopBar();
  layout->addWidget(FTopBar);
  BuildPanels();
  layout->addWidget(FBottomSplitter, 1);
  BuildMenus();
  BuildTray();

  FTipTimer.setInterval(15000);
  connect(&FTipTimer, &QTimer::timeout, this, [this] { ShowRandomTip(); });
  connect(&FCheckOpenTimer, &QTimer::timeout, this, [this] { UpdateStatusLabels(); });

  FRunNotification = new TRunNotification(this);
  FProgress = new TfmProgress(this);
  FProgress->SetCancelToken(&FHost.Cancel());
  FFolderMenu = new TFolderMenu(FCore, FHost, this);
  connect(FFolderMenu, &TFolderMenu::TreeDecorationChanged, this,
          [this] { RefreshProfileDecoration(); });
  connect(FProfileSet, &TLinkLabel::clicked, this, [this] {
    if (FCore.Busy()) return;
    FFolderMenu->Popup(nullptr,
                       FProfileSet->mapToGlobal(QPoint(0, FProfileSet->height())) - QPoint(10, 4));
  });
  FScanContactsTimer.setSingleShot(true);
  FScanContactsTimer.setInterval(200);
  connect(&FScanContactsTimer, &QTimer::timeout, this, [this] { StartupContactScan(); });
  FArchiveOnStartTimer.setSingleShot(true);
  FArchiveOnStartTimer.setInterval(1000);
  connect(&FArchiveOnStartTimer, &QTimer::timeout, this, [this] { RunArchiveOnStart(); });

  FHost.SetOwner(this);
  FHost.OnShowPage = [this](const std::string& file) { ShowPage(file); };
  FHost.OnProgress = [this](const TJobProgress& p) { ShowJobProgress(p); };
  FHost.OnEvent = [this](const TJobEvent& e) { JobEvent(e); };
  FHost.OnBalloon = [this](const QString& title, const QString& text) { ShowBalloon(title, text); };
  FHost.OnProfileHelp = [this] {
    FPages->setCurrentIndex(0);
    FViewer->Navigate(QString::fromStdString(FOptions.PagesFolder) +
                      QStringLiteral("/Help/archiving.htm"));
  };
  ShowRandomTip();
}

// Core and host are held by reference and must outlive the window. The child widgets still exist
// while this body runs, since Qt deletes them afterwards in the base class destructor.
TMainWindow::~TMainWindow() {
  // The MIME types window writes its file when it goes.
  delete FMimeTypes;
  // With the callbacks and the owner cleared, a host that is still at work cannot call into a
  // destroyed window.
  FHost.OnShowPage = nullptr;
  FHost.OnProgress = nullptr;
  FHost.OnEvent = nullptr;
  FHost.OnBalloon = nullptr;
  FHost.OnProfileHelp = nullptr;
  FHost.SetOwner(nullptr);
  // The core must likewise stop notifying this window before it goes.
  FCore.SetObserver(nullptr);
}

// Adds a greyed entry that explains itself. The reason is set twice because a QMenu shows the tool
// tips of its actions just when that is switched on for the menu, while the status tip does not
// depend on it.
QAction* TMainWindow::Disabled(QMenu* menu, const QString& caption, const QString& why) {
  QAction* a = menu->addAction(caption);
  a->setEnabled(false);
  a->setToolTip(why);
  a->setStatusTip(why);
  return a;
}

void TMainWindow::BuildTopBar() {
  FTopBar = new TTopBar(this);
  auto* outer = new QVBoxLayout(FTopBar);
  outer->setContentsMargins(6, 4, 11, 3);
  outer->setSpacing(2);
  auto* row = new QHBoxLayout;
  row->setSpacing(2);
  outer->addLayout(row);

  // White on the band; dimmed when the command is not available, whether the window is active
  // or not (a palette's disabled colours are not kept for an inactive window by every style).
  FTopBar->setStyleSheet(
      QStringLiteral("QToolButton { color: white; }"
                     "QToolButton:disabled { color: rgba(255, 255, 255, 95); }"
                     // The style's own hover panel is light: a pale band over the bar instead,
                     // so the white caption stays readable.
                     "QToolButton:hover, QToolButton:focus { background: rgba(255, 255, 255, 45);"
                     " border: 1px solid rgba(255, 255, 255, 110); border-radius: 3px; }"
                     "QToolButton:pressed { background: rgba(0, 0, 0, 50); }"));
  // Each button has its Alt key (letters the menu bar does not take).
  auto button = [&](const QString& caption, const QIcon& icon, bool enabled, const QString& tip) {
    static const std::pair<const char*, const char*> kMnemonics[] = {
        {"Open File", "&Open File"},
        {"Archive", "A&rchive"},
        {"Archive All", "Archive A&ll"},
        {"View Archive", "Vie&w Archive"},
        {"Help", "Hel&p"},
        {"Profiles Setup", "Profiles Set&up"},
        {"Main Screen", "&Main Screen"}};
    auto* b = new QToolButton(FTopBar);
    b->setText(caption);
    for (const auto& [plain, marked] : kMnemonics)
      if (caption == QLatin1String(plain)) b->setText(QString::fromLatin1(marked));
    b->setObjectName(caption);
    b->setIcon(icon);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    b->setEnabled(enabled);
    b->setToolTip(tip);
    row->addWidget(b);
    FTopButtons.push_back(b);
    return b;
  };
  QToolButton* open = button(QStringLiteral("Open File"),
                             ThemeIcon("document-open", QStyle::SP_DialogOpenButton, this), true,
                             QStringLiteral("Open an Outlook Express store or folder list"));
  connect(open, &QToolButton::clicked, this, [this] { OpenFileDialog(); });
  FArchive = button(QStringLiteral("Archive"),
                    ThemeIcon("document-save", QStyle::SP_DialogSaveButton, this), false,
                    QStringLiteral("Archive the selected folders"));
  connect(FArchive, &QToolButton::clicked, this, [this] { ArchiveFolders(false); });
  FArchiveAll = button(QStringLiteral("Archive All"),
                       ThemeIcon("document-save-all", QStyle::SP_DialogSaveButton, this), false,
                       QStringLiteral("Archive the selected folder and all its subfolders"));
  connect(FArchiveAll, &QToolButton::clicked, this, [this] { ArchiveFolders(true); });
  FViewArchive =
      button(QStringLiteral("View Archive"), ThemeIcon("folder-open", QStyle::SP_DirOpenIcon, this),
             true, QStringLiteral("Show the index of the last archive"));
  connect(FViewArchive, &QToolButton::clicked, this, [this] { ViewArchive(false); });
  QToolButton* help =
      button(QStringLiteral("Help"), ThemeIcon("help-browser", QStyle::SP_DialogHelpButton, this),
             true, QStringLiteral("Show the help pages"));
  connect(help, &QToolButton::clicked, this, [this] { ShowHelp(); });
  QToolButton* setup =
      button(QStringLiteral("Profiles Setup"),
             ThemeIcon("preferences-system", QStyle::SP_FileDialogDetailedView, this), true,
             QStringLiteral("Edit the archiving profiles"));
  connect(setup, &QToolButton::clicked, this, [this] { EnterProfileEditor(); });
  QToolButton* mainScreen =
      button(QStringLiteral("Main Screen"), ThemeIcon("go-home", QStyle::SP_DirHomeIcon, this),
             false, QStringLiteral("Back to the folders and mails"));
  connect(mainScreen, &QToolButton::clicked, this, [this] { LeaveProfileEditor(); });

  FStatus = new TShadowLabel(FTopBar);
  FStatus->setObjectName(QStringLiteral("lbStatus"));
  row->addSpacing(8);
  row->addWidget(FStatus, 1);
  FIdentities = new QComboBox(FTopBar);
  FIdentities->setMinimumWidth(160);
  FIdentities->setToolTip(QStringLiteral("Outlook Express identities"));
  FIdentities->installEventFilter(this);
  connect(FIdentities, QOverload<int>::of(&QComboBox::activated), this,
          [this](int index) { SelectIdentity(index); });
  row->addWidget(FIdentities);
  FTopBar->installEventFilter(this);

  auto* tipRow = new QHBoxLayout;
  tipRow->setSpacing(4);
  FTipIcon = new QLabel(FTopBar);
  FTipIcon->setPixmap(ThemeIcon("dialog-information", QStyle::SP_MessageBoxInformation, this)
                          .pixmap(QSize(16, 16)));
  FTip = new QLabel(FTopBar);
  QPalette pal = FTip->palette();
  pal.setColor(QPalette::WindowText, QColor(235, 240, 255));
  FTip->setPalette(pal);
  FTip->setObjectName(QStringLiteral("lbTip"));
  tipRow->addWidget(FTipIcon);
  tipRow->addWidget(FTip, 1);
  outer->addLayout(tipRow);
}

void TMainWindow::BuildPanels() {
  FBottomSplitter = new QSplitter(Qt::Vertical, this);
  FBottomSplitter->setChildrenCollapsible(false);
  FTopSplitter = new QSplitter(Qt::Horizontal, FBottomSplitter);
  FTopSplitter->setChildrenCollapsible(false);

  FTreePanel = new QWidget(FTopSplitter);
  auto* treeLayout = new QVBoxLayout(FTreePanel);
  treeLayout->setContentsMargins(0, 0, 0, 0);
  FProfileSet = new TLinkLabel(FTreePanel);
  FProfileSet->setObjectName(QStringLiteral("lbProfileSet"));
  FProfileSet->setContentsMargins(4, 2, 4, 2);
  treeLayout->addWidget(FProfileSet);
  FTree = new TOutlookTreeView(FTreePanel);
  FTree->SetTree(&FCore.Tree());
  FTree->SetDecoder(Decoder());
  FTree->SetDecoration([this](const TFolderNode* n) { return ProfileDecoration(FCore, n); });
  treeLayout->addWidget(FTree);
  connect(FTree, &TOutlookTreeView::FolderClicked, this,
          [this](TFolderNode* node, bool add) { FolderClicked(node, add); });
  connect(FTree, &TOutlookTreeView::FolderContextMenu, this,
          [this](TFolderNode* node, const QPoint& pos) { FolderContextMenu(node, pos); });

  FGrid = new TOutlookGrid(FTopSplitter);
  FGrid->SetModel(&FCore.Grid());
  FGrid->SetDecoder(Decoder());
  FGrid->SetHintProvider([this] { return UiText(GridHint(FRandom)); });
  FGrid->installEventFilter(this);
  connect(FGrid, &TOutlookGrid::DragRequested, this, [this] { StartMessageDrag(); });
  connect(FGrid, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex&) { FViewer->OpenMessageWithMailProgram(); });
  connect(FGrid, &TOutlookGrid::OpenRequested, this,
          [this](int) { FViewer->OpenMessageWithMailProgram(); });
  connect(FGrid, &TOutlookGrid::CurrentRowChanged, this, [this](int row) {
    FViewer->MessageChosen();
    FHost.Guard([&] { FCore.SelectGridRow(row); });
  });
  connect(FGrid, &TOutlookGrid::ContextMenuRequested, this, [this](const QPoint& pos) {
    BuildGridMenu();
    FGridMenu->popup(pos);
  });
  FTopSplitter->addWidget(FTreePanel);
  FTopSplitter->addWidget(FGrid);
  FTopSplitter->setStretchFactor(0, 0);
  FTopSplitter->setStretchFactor(1, 1);
  FTopSplitter->setSizes({200, 560});

  FPages = new QTabWidget(FBottomSplitter);
  FPages->setDocumentMode(true);
  FViewer = new TMessageViewer(FCore, FHost, QString::fromStdString(FOptions.PagesFolder), FPages);
  FPages->addTab(FViewer, QStringLiteral("Main View"));
  FPages->addTab(FViewer->SourcePage(), QStringLiteral("View Mail Source"));
  FPages->addTab(FViewer->DetailsPage(), QStringLiteral("View Mail Details"));
  connect(FPages, &QTabWidget::currentChanged, this, [this](int index) { TabChanged(index); });
  connect(FViewer, &TMessageViewer::MessageTimerRan, this, [this] { UpdateArchiveButtons(); });
  FFilterPage = new TFilterPage(FCore, FGrid, FPages);
  FPages->addTab(FFilterPage, QStringLiteral("Filter / Search Messages"));
  FContactsPage = new TContactsPage(FCore, FHost, FPages);
  FPages->addTab(FContactsPage, QStringLiteral("Contact Database"));
  FBottomSplitter->addWidget(FTopSplitter);
  FBottomSplitter->addWidget(FPages);
  FBottomSplitter->installEventFilter(this);
  connect(FBottomSplitter, &QSplitter::splitterMoved, this, [this](int, int) {
    if (FRestoringRatio) return;
    const QList<int> sizes = FBottomSplitter->sizes();
    if (sizes.size() == 2 && sizes[1] > 0) FPanelRatio = float(sizes[0]) / float(sizes[1]);
  });
  FTreePanel->setVisible(false);
  // Tab goes tree, list, the tabs (the page of the view keeps Tab for its links, so it is
  // reached by a click or from its tab), then the top bar's controls.
  FTree->setFocusPolicy(Qt::StrongFocus);
  FGrid->setFocusPolicy(Qt::StrongFocus);
  QWidget::setTabOrder(FTree, FGrid);
  QWidget::setTabOrder(FGrid, FPages->tabBar());
}

void TMainWindow::BuildDisplayMenu(QMenu* menu) {
  // A checkable item showing an option; choosing it sets the option's other value.
  auto toggle = [this](QMenu* into, const char* caption, bool on, std::function<void(bool)> set) {
    QAction* a = into->addAction(QString::fromLatin1(caption));
    a->setCheckable(true);
    a->setChecked(on);
    connect(a, &QAction::triggered, this, [this, on, set] { FHost.Guard([&] { set(!on); }); });
  };
  TDiscussionOptions& d = FCore.Discussions();
  toggle(menu->addMenu(QStringLiteral("Mail Folders")), "Organize in Discussions",
         d.OrganizeInDiscussions(), [&d](bool v) { d.SetOrganizeInDiscussions(v); });
  toggle(menu->addMenu(QStringLiteral("Newsgroups")), "Recreate Missing Messages",
         d.RecreateMissingMessages(), [&d](bool v) { d.SetRecreateMissingMessages(v); });
  toggle(menu, "Use Contact Names", FCore.Settings().ShowDisplayNames,
         [this](bool v) { FCore.SetOption(&TSettings::ShowDisplayNames, v); });
  QMenu* international = menu->addMenu(QStringLiteral("International"));
  auto* group = new QActionGroup(international);
  for (const TCharsetItem& c : InternationalCharsets()) {
    QAction* a = international->addAction(QString::fromUtf8(c.Caption));
    a->setCheckable(true);
    a->setChecked(FCore.Settings().Charset == c.Charset);
    group->addAction(a);
    const int charset = c.Charset;
    connect(a, &QAction::triggered, this, [this, charset] { SetCharset(charset); });
  }
}

void TMainWindow::BuildMenus() {
  const QString later = QStringLiteral("Not available yet in this version");
  // File
  FFileMenu = menuBar()->addMenu(QStringLiteral("&File"));
  QAction* open =
      FFileMenu->addAction(ThemeIcon("document-open", QStyle::SP_DialogOpenButton, this),
                           QStringLiteral("Open File..."));
  open->setShortcut(QKeySequence::Open);
  connect(open, &QAction::triggered, this, [this] { OpenFileDialog(); });
  QAction* openList =
      FFileMenu->addAction(QStringLiteral("Open Outlook Express Configuration File..."));
  connect(openList, &QAction::triggered, this, [this] { OpenFolderListDialog(); });
  FIdentityMenu = FFileMenu->addMenu(QStringLiteral("Load Identity..."));
  FFileMenu->addSeparator();
  FRefreshFolder = FFileMenu->addAction(ThemeIcon("view-refresh", QStyle::SP_BrowserReload, this),
                                        QStringLiteral("Refresh Folder"));
  FRefreshFolder->setShortcut(QKeySequence::Refresh);
  connect(FRefreshFolder, &QAction::triggered, this, [this] { RefreshFolder(); });
  FFileMenu->addSeparator();
  // The page the main view shows when the program made it (a message, the merged mails).
  QAction* savePage =
      FFileMenu->addAction(ThemeIcon("document-save-as", QStyle::SP_DialogSaveButton, this),
                           QStringLiteral("Save As..."));
  savePage->setShortcut(QKeySequence::SaveAs);
  connect(savePage, &QAction::triggered, this, [this] { FViewer->SaveShownPageAs(); });
  QAction* printPage = FFileMenu->addAction(ThemeIcon("document-print", QStyle::SP_FileIcon, this),
                                            QStringLiteral("Print..."));
  printPage->setShortcut(QKeySequence::Print);
  connect(printPage, &QAction::triggered, this, [this] { FViewer->PrintShownPage(); });
  FFileMenu->addSeparator();
  QAction* exit = FFileMenu->addAction(
      ThemeIcon("application-exit", QStyle::SP_DialogCloseButton, this), QStringLiteral("Exit"));
  exit->setShortcut(QKeySequence::Quit);
  connect(exit, &QAction::triggered, this, [this] { close(); });
  connect(FFileMenu, &QMenu::aboutToShow, this, [this, savePage, printPage] {
    FRefreshFolder->setEnabled(FCore.AnySourceActive());
    savePage->setEnabled(FViewer->CanSaveShownPage());
    printPage->setEnabled(FViewer->CanSaveShownPage());
    FIdentityMenu->clear();
    const std::vector<std::string> items = FCore.IdentityItems();
    for (size_t i = 0; i < items.size(); ++i) {
      QAction* a = FIdentityMenu->addAction(UiText(TrimBlanks(items[i])));
      const int index = static_cast<int>(i);
      // The same switch as the chooser's: chooser, columns and the saved identity follow.
      connect(a, &QAction::triggered, this, [this, index] { SelectIdentity(index); });
    }
    FIdentityMenu->setEnabled(!items.empty());
  });

  BuildArchiveMenus();

  // Tools
  QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
  QAction* merge = tools->addAction(QStringLiteral("Merge Selected Mails"));
  connect(merge, &QAction::triggered, this, [this] { MergeSelected(); });
  connect(tools, &QMenu::aboutToShow, this,
          [this, merge] { merge->setEnabled(!FCore.Busy() && !FGrid->SelectedRows().empty()); });
  connect(tools->addAction(QStringLiteral("Recover Messages")), &QAction::triggered, this,
          [this] { ShowRecoverWindow(); });
  connect(tools->addAction(QStringLiteral("Your Computer MIME Types")), &QAction::triggered, this,
          [this] { ShowMimeTypes(); });

  // Settings
  FSettingsMenu = menuBar()->addMenu(QStringLiteral("&Settings"));
  connect(FSettingsMenu->addAction(QStringLiteral("Profile Options")), &QAction::triggered, this,
          [this] { EnterProfileEditor(); });
  FSettingsMenu->addSeparator();
  QMenu* security = FSettingsMenu->addMenu(QStringLiteral("Security"));
  // A check item showing a setting, checked anew when its menu opens; choosing it flips the
  // setting, or runs flip when the change needs more than that.
  auto option = [this](QMenu* menu, const char* caption, bool TSettings::*field,
                       std::function<void()> flip = {}) {
    QAction* a = menu->addAction(QString::fromLatin1(caption));
    a->setCheckable(true);
    connect(menu, &QMenu::aboutToShow, a,
            [this, a, field] { a->setChecked(FCore.Settings().*field); });
    connect(a, &QAction::triggered, this, [this, field, flip] {
      if (flip) flip();
      else FCore.SetOption(field, !(FCore.Settings().*field));
    });
  };
  option(security, "Open Attachments Inside Corvana", &TSettings::UseBuiltInViewer);
  option(security, "Warn Before Opening Attachments with External Program",
         &TSettings::AskBeforeOpeningWithShell);
  QMenu* startup = FSettingsMenu->addMenu(QStringLiteral("Startup"));
  option(startup, "Scan Contacts", &TSettings::FolderScanAtStartup);
  FMinimizeToTray = startup->addAction(QStringLiteral("Minimize to tray"));
  FMinimizeToTray->setCheckable(true);
  startup->setToolTipsVisible(true);
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    FMinimizeToTray->setToolTip(UiText(kMinimizeToTrayHint));
  } else {
    FMinimizeToTray->setEnabled(false);
    FMinimizeToTray->setToolTip(QStringLiteral(
        "This desktop has no system tray: a minimized window stays in the task bar"));
  }
  connect(FMinimizeToTray, &QAction::triggered, this,
          [this](bool on) { FCore.SetOption(&TSettings::MinimizeToTray, on); });
  // A copy without an installed desktop entry registers itself for store files only when asked
  // to; this takes it back.
  QAction* association = startup->addAction(QStringLiteral("Open .dbx Files with Corvana"));
  association->setCheckable(true);
  connect(startup, &QMenu::aboutToShow, this, [this, association] {
    const bool system = FCore.Association().Status == asSystemEntry;
    association->setEnabled(!system);
    association->setToolTip(system ? QStringLiteral("The installed program opens .dbx files")
                                   : QString());
    association->setChecked(system || RegisteredForUser(FCore.ProgramPath()));
  });
  connect(association, &QAction::triggered, this, [this](bool on) {
    RememberAssociationOffered();
    if (on) {
      const TAssociationResult r = RegisterDbxAssociation(FCore.ProgramPath());
      if (r.Status == asFailed)
        QMessageBox::warning(this, QStringLiteral("Corvana"), UiText(r.Error));
      else if (r.Status == asOtherProgram)
        QMessageBox::information(this, QStringLiteral("Corvana"),
                                 QStringLiteral("Another copy of Corvana opens .dbx files."));
    } else {
      RetireUserAssociation();
    }
  });
  QMenu* misc = FSettingsMenu->addMenu(QStringLiteral("Miscellaneous"));
  option(misc, "Show Mail View", &TSettings::ShowMailView, [this] { FViewer->ToggleMailView(); });
  FIndexMenu = FSettingsMenu->addMenu(QStringLiteral("Archive Index"));
  option(FIndexMenu, "Auto Rebuild", &TSettings::AutoRebuildIndex);
  option(FIndexMenu, "Show Images  as Thumbnails", &TSettings::BuildIndexWithImages);
  QMenu* display = FSettingsMenu->addMenu(QStringLiteral("Display"));
  connect(display, &QMenu::aboutToShow, this, [this, display] {
    display->clear();
    BuildDisplayMenu(display);
  });
  connect(startup, &QMenu::aboutToShow, this,
          [this] { FMinimizeToTray->setChecked(FCore.Settings().MinimizeToTray); });

  // Help
  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  QAction* helpPages =
      help->addAction(ThemeIcon("help-contents", QStyle::SP_DialogHelpButton, this),
                      QStringLiteral("Corvana Help"));
  helpPages->setShortcut(QKeySequence::HelpContents);
  connect(helpPages, &QAction::triggered, this, [this] { ShowHelp(); });
  QAction* about = help->addAction(ThemeIcon("help-about", QStyle::SP_MessageBoxInformation, this),
                                   QStringLiteral("About"));
  connect(about, &QAction::triggered, this, [this] { ShowAbout(); });

  // The grid's context menu, made anew each time it opens.
  FGridMenu = new QMenu(this);
  for (QAction* a : menuBar()->actions())
    if (a->menu()) GiveMnemonics(a->menu());
  GiveMnemonics(FGridMenu);
}

void TMainWindow::GiveMnemonics(QMenu* menu) {
  // When the menu opens (after it was filled anew): every item without an Alt letter takes the
  // first free letter of its words, else of its caption; submenus are given theirs too.
  if (menu->property("corvanaMnemonics").toBool()) return;
  menu->setProperty("corvanaMnemonics", true);
  connect(menu, &QMenu::aboutToShow, this, [this, menu] {
    QString used;
    for (QAction* a : menu->actions()) {
      const QString text = a->text();
      const int amp = text.indexOf(QLatin1Char('&'));
      if (amp >= 0 && amp + 1 < text.size()) used += text.at(amp + 1).toLower();
    }
    for (QAction* a : menu->actions()) {
      if (a->menu()) GiveMnemonics(a->menu());
      const QString text = a->text();
      if (a->isSeparator() || text.isEmpty() || text.contains(QLatin1Char('&'))) continue;
      int chosen = -1;
      for (int pass = 0; pass < 2 && chosen < 0; ++pass)
        for (int i = 0; i < text.size(); ++i) {
          const QChar c = text.at(i);
          const bool wordStart = i == 0 || text.at(i - 1) == QLatin1Char(' ');
          if (!c.isLetterOrNumber() || (pass == 0 && !wordStart) || used.contains(c.toLower()))
            continue;
          chosen = i;
          break;
        }
      if (chosen < 0) continue;
      used += text.at(chosen).toLower();
      a->setText(text.left(chosen) + QLatin1Char('&') + text.mid(chosen));
    }
  });
}

// Rebuilt for each opening so that the merge entry matches the present selection and busy state.
void TMainWindow::BuildGridMenu() {
  FGridMenu->clear();
  QAction* expand = FGridMenu->addAction(QStringLiteral("Full expand"));
  connect(expand, &QAction::triggered, this, [this] { FCore.Grid().ExpandAll(); });
  QAction* collapse = FGridMenu->addAction(QStringLiteral("Full collapse"));
  connect(collapse, &QAction::triggered, this, [this] { FCore.Grid().CollapseAll(); });
  FGridMenu->addSeparator();
  QAction* merge = FGridMenu->addAction(QStringLiteral("Merge Selected Mails"));
  merge->setEnabled(!FCore.Busy() && !FGrid->SelectedRows().empty());
  connect(merge, &QAction::triggered, this, [this] { MergeSelected(); });
  FGridMenu->addSeparator();
  BuildDisplayMenu(FGridMenu->addMenu(QStringLiteral("Display")));
}

void TMainWindow::BuildTray() {
  // Without a tray FTray is not made, so other code tests it before use. Minimizing then leaves
  // the window in the task bar.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  FTray = new QSystemTrayIcon(ProgramIcon(), this);
  FTray->setToolTip(QStringLiteral("Corvana"));
  // The program's icon stays in the tray while it runs (its menu shows the window or exits).
  FTray->show();
  auto* menu = new QMenu(this);
  connect(menu->addAction(QStringLiteral("Show Window")), &QAction::triggered, this,
          [this] { RestoreFromTray(); });
  connect(menu->addAction(QStringLiteral("Exit")), &QAction::triggered, this, [this] { close(); });
  FTray->setContextMenu(menu);
  connect(FTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    // A plain click counts here; a request for the context menu is served by Qt itself through the
    // menu set above.
    if (r == QSystemTrayIcon::Trigger) TrayClicked();
  });
}

// ---- start-up ---------------------------------------------------------------------------------

void TMainWindow::AfterCoreStart() {
  const TSettings& s = FCore.Settings();
  FPanelRatio = s.TobBottomRatio > 0 ? s.TobBottomRatio : 1.0f;
  PlaceAsSaved();
  FTopSplitter->setSizes({std::max(s.TreeViewWidth, 80), std::max(width() - s.TreeViewWidth, 200)});
  ApplyCodePage(true);
  FillIdentities();
  if (FCore.Settings().CheckOpenInterval > 0) {
    FCheckOpenTimer.setInterval(FCore.Settings().CheckOpenInterval * 1000);
    FCheckOpenTimer.start();
  }
  TreeChanged();
  MessageListChanged();
  UpdateStatusLabels();
  UpdateArchiveButtons();
  ApplyPanelRatio();
  if (!FViewer->NavigationPending()) FViewer->Navigate(QString());
}

QSize TMainWindow::StartSize(const QRect& available) const {
  // Wide enough for every caption of the top bar beside the status and the identity chooser,
  // and not less than the classic 760 x 550; never more than the screen.
  QSize size(std::max(760, TopBarCaptionWidth() + 8), 550);
  if (size.width() > available.width() || size.height() > available.height())
    size = QSize(available.width() * 4 / 5, available.height() * 4 / 5);
  return size;
}

void TMainWindow::FitMinimumSize(const QRect& available) {
  if (!available.isValid()) return;
  setMinimumSize(QSize(kMinimumWidth, kMinimumHeight).boundedTo(available.size()));
}

void TMainWindow::PlaceAsSaved() {
  const TSettings& s = FCore.Settings();
  // The saved frame position and window size, on the screen the window opens on, fitted to
  // it; without a saved position the window is centred there.
  QRect saved(s.WindowLeft, s.WindowTop, std::max(s.WindowWidth, 1), std::max(s.WindowHeight, 1));
  QScreen* screen = s.KeepWindowPosition ? ScreenForFrame(saved) : QGuiApplication::primaryScreen();
  const QRect available = screen ? screen->availableGeometry() : QRect();
  FitMinimumSize(available);
  if (!s.KeepWindowPosition && available.isValid()) {
    saved.setSize(StartSize(available));
    saved.moveCenter(available.center());
  }
  const QRect fitted = FitFrameToArea(saved, available, minimumSize());
  resize(fitted.size());
  move(fitted.topLeft());
}

namespace {
constexpr int kStateAfterMapMs = 250;
}

void TMainWindow::ShowAsSaved(bool minimized) {
  const int state = minimized ? 1 : FCore.Settings().WindowState;
  // The window is shown in its normal place first, then given its state once the window
  // manager has taken it: a state asked before (or right after) the mapping may be lost.
  show();
  if (state == 1 || state == 2)
    QTimer::singleShot(kStateAfterMapMs, this, [this, state] {
      if (FClosing) return;
      if (state == 1) showMinimized();
      else showMaximized();
    });
}

void TMainWindow::Started() {
  // From now on every showing reads the stores anew, also the first one of a start in the
  // tray.
  FStarted = true;
  FSplash = nullptr;
  ShowRandomTip();
  FTipTimer.start();
  if (FCore.ArchiveOnStartRequested()) FArchiveOnStartTimer.start();
  FContactsPage->RefreshContactList();
  if (FCore.ScanAtStartup()) FScanContactsTimer.start();
  // A store given at the start that does not open: one step to recovery, once the window shows.
  if (!FCore.StartFailedStore().empty())
    QTimer::singleShot(0, this,
                       [this] { OfferRecovery(FCore.StartFailedStore(), FCore.StartFailure()); });
  if (FCore.Association().Status == asOffer && !FCore.ArchiveOnStartRequested())
    QTimer::singleShot(0, this, [this] {
      RememberAssociationOffered();
      if (QMessageBox::question(this, QStringLiteral("Corvana"),
                                QStringLiteral("Open .dbx files with this copy of Corvana when "
                                               "they are opened in the file manager?\n\n"
                                               "\"Settings\" > \"Startup\" > \"Open .dbx "
                                               "Files with Corvana\" changes it later.")) ==
          QMessageBox::Yes)
        RegisterDbxAssociation(FCore.ProgramPath());
    });
}

void TMainWindow::FillIdentities() {
  FIdentities->clear();
  for (const std::string& item : FCore.IdentityItems()) FIdentities->addItem(UiText(item));
  FIdentities->setCurrentIndex(FCore.IdentityIndex());
}

// ---- the observer ---------------------------------------------------------------------------

void TMainWindow::TreeChanged() {
  FTree->Rebuild();
  FTree->SyncSelection();
  ApplyTreeVisibility();
  SetProfileSetCaption();
}

// Runs when the core has a new message list. The grid is reloaded before the filter page is told,
// because that page works on the same grid.
void TMainWindow::MessageListChanged() {
  FGrid->Reload();
  FContactsPage->FolderSelectionChanged();
  FFilterPage->ListChanged();
  UpdateArchiveButtons();
}

void TMainWindow::CurrentMessageChanged() { FViewer->FollowCurrentMessage(); }

void TMainWindow::StatusChanged() { ShowStatus(); }

void TMainWindow::BusyChanged() {
  EnableCommands();
  FFilterPage->BusyChanged();
}

void TMainWindow::ShowPage(const std::string& fileName) {
  // The start page is one of the program's pages, wherever the caller thinks it lies.
  const QString file = QString::fromStdString(fileName);
  if (QFileInfo(file).fileName() == QLatin1String("Default.htm")) FViewer->Navigate(QString());
  else FViewer->Navigate(file);
}

void TMainWindow::JobFinished() {
  FTree->StopBlink();
  UpdateStatusLabels();
  UpdateArchiveButtons();
  ShowRandomTip();
  if (FMerging && !FCore.Busy()) {
    FMerging = false;
    const TMergeResult& m = FCore.LastMerge();
    if (m.Failed) {
      FHost.Error(m.Message);
    } else if (!m.Cancelled && m.Pages > 0 &&
               FHost.Ask({TQuestionKind::qkShowMergedMails,
                          "Would you like to see the result in the bottom panel ?",
                          TMsgDlgType::mtConfirmation, mbYesNo}) == mbYes) {
      ShowMainViewPage();
      FViewer->Navigate(QString::fromStdString(m.File));
    }
  }
  // What start-up asked for while another job held the worker runs now, in the order asked:
  // the contact scan first, then the run of '-a'/'-ax' (its names may use the contacts).
  if (FScanAfterJob && !FCore.Busy() && !FCore.Jobs().Running()) StartupContactScan();
  if (FArchiveAfterJob && !FCore.Busy() && !FCore.Jobs().Running()) RunArchiveOnStart();
  if (FArchivingOnStart && !FCore.Busy()) {
    // The run of '-a'/'-ax' ended: the program's exit status says how, as without windows.
    FArchivingOnStart = false;
    FExitStatus = ArchiveOnStartEnded(FCore.EndArchiveOnStart());
  }
}

void TMainWindow::CloseRequested() { close(); }

void TMainWindow::StartupContactScan() {
  FScanAfterJob = false;
  if (FClosing) return;
  if (FCore.Busy() || FCore.Jobs().Running()) {
    FScanAfterJob = true;  // the stores being opened come first
    return;
  }
  FHost.Guard([&] { FCore.StartScanContacts(); });
}

void TMainWindow::ContactsChanged() { FContactsPage->ContactsChanged(); }

void TMainWindow::SettingsChanged() {
  ApplyCodePage(false);
  // "Use Contact Names" shows in the grid's cells.
  FGrid->viewport()->update();
}

void TMainWindow::TabChanged(int index) {
  if (FClosing) return;
  FViewer->SetShownPage(index == 0   ? TMessageViewer::vpMainView
                        : index == 1 ? TMessageViewer::vpMailSource
                        : index == 2 ? TMessageViewer::vpMailDetails
                                     : TMessageViewer::vpOther);
}

// ---- state shown ----------------------------------------------------------------------------

QString TMainWindow::StatusText() const { return FStatus->Text(); }
bool TMainWindow::StatusInUse() const { return FStatus->InUse(); }
QString TMainWindow::TipText() const { return FTip->text(); }

// Finds a top bar button by its object name, which equals its caption, and returns null when there
// is none.
QToolButton* TMainWindow::Button(const QString& caption) const {
  return FTopBar->findChild<QToolButton*>(caption);
}

QString TMainWindow::DisplayText(std::string_view bytes) const {
  const std::string utf8 = RecordTextToUtf8(bytes);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

void TMainWindow::SetCharset(int charset) {
  FCore.SetCharset(static_cast<uint8_t>(charset & 0xFF));
}

void TMainWindow::ApplyCodePage(bool always) {
  // The core applied the setting to the code-page layer: record text follows AnsiCodePage.
  const int codePage = AnsiCodePage();
  if (!always && codePage == FCodePage) return;
  FCodePage = codePage;
  FViewer->SetCodePage(FCodePage);
  // The views read their texts anew.
  FTree->SetDecoder(Decoder());
  FGrid->SetDecoder(Decoder());
}

// The decoder holds this window and not a code page, so it follows later changes of FCodePage. It
// must not be called after the window is gone.
TTextDecoder TMainWindow::Decoder() const {
  return [this](std::string_view bytes) { return DisplayText(bytes); };
}

void TMainWindow::UpdateStatusLabels() {
  if (FClosing) return;
  FHost.Guard([&] { FCore.UpdateFileStatus(); });
  ShowStatus();
}

void TMainWindow::ShowStatus() {
  const TFileStatus& status = FCore.FileStatus();
  // The caption names a file of this file system: UTF-8, shown as it is.
  FStatus->SetStatus(UiText(status.Text), status.InUse);
}

// The core works out first what can be archived; EnableCommands then applies it to the window.
void TMainWindow::UpdateArchiveButtons() {
  FCore.UpdateArchiveButtons();
  EnableCommands();
}

void TMainWindow::ShowRandomTip() { SetTipText(QStringLiteral(" ") + UiText(RandomTip(FRandom))); }

void TMainWindow::SetTipText(const QString& text) {
  FTip->setText(text);
  FTip->setAccessibleName(text.trimmed());
}

void TMainWindow::SetProfileSetCaption() {
  // The set's name is typed text kept in the International code page.
  const QString caption = UiText(UndeclaredTextToUtf8(FCore.ProfileSets().LabelCaption()));
  FProfileSet->setText(caption);
  FProfileSet->setAccessibleName(caption);
}

void TMainWindow::ApplyTreeVisibility() { FTreePanel->setVisible(FCore.TreeVisible()); }

// ---- opening ----------------------------------------------------------------------------------

bool TMainWindow::IsStoreFileName(const QString& name) {
  return name.endsWith(QLatin1String(".dbx"), Qt::CaseInsensitive);
}

void TMainWindow::OpenFileDialog() {
  const QString file = ChooseStoreFile(this, false, QStringLiteral("Open File"));
  if (!file.isEmpty()) OpenFile(file);
}

void TMainWindow::OpenFolderListDialog() {
  const QString file =
      ChooseStoreFile(this, true, QStringLiteral("Open Outlook Express Configuration File"));
  if (!file.isEmpty()) OpenFolderList(file);
}

void TMainWindow::OpenFile(const QString& fileName) {
  if (FCore.Busy()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    if (!FCore.OpenFileWithConfirmation(fileName.toStdString()))
      throw std::runtime_error("Could not open " + fileName.toStdString() + "\r\n\r\n" +
                               kFileDoesNotExist);
    QApplication::restoreOverrideCursor();
  } catch (const std::exception& e) {
    QApplication::restoreOverrideCursor();
    // A store that is there but does not open is one step from recovery.
    const std::string file = FindStoreFile(fileName.toStdString());
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) OfferRecovery(file, e.what());
    else FHost.Error(e.what());
  }
  FIdentities->setCurrentIndex(FCore.IdentityIndex());
  ApplyTreeVisibility();
  FTree->SyncSelection();
  UpdateStatusLabels();
}

void TMainWindow::OpenFolderList(const QString& fileName) {
  if (FCore.Busy()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    FCore.OpenStoreFile(fileName.toStdString());
    QApplication::restoreOverrideCursor();
  } catch (const std::exception& e) {
    QApplication::restoreOverrideCursor();
    // A folder list that does not open: the offer of recovery says what is wrong with it.
    const std::string file = FindStoreFile(fileName.toStdString());
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) OfferRecovery(file, e.what());
    else FHost.Error(e.what());
  }
  FIdentities->setCurrentIndex(FCore.IdentityIndex());
  ApplyTreeVisibility();
  FTree->SyncSelection();
  UpdateStatusLabels();
}

void TMainWindow::SelectIdentity(int index) {
  if (FCore.Busy()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  FHost.Guard([&] { FCore.SelectIdentity(index); });
  QApplication::restoreOverrideCursor();
  // A failed switch leaves the chooser on the identity loaded before.
  FIdentities->setCurrentIndex(FCore.IdentityIndex());
  ApplyTreeVisibility();
  FTree->SyncSelection();
  UpdateStatusLabels();
  UpdateArchiveButtons();
}

void TMainWindow::FolderClicked(TFolderNode* node, bool add) {
  if (!node || FCore.TreeLocked()) {
    FTree->SyncSelection();
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Ctrl adds a folder to the shown ones, or takes it away again.
  FHost.Guard([&] { add ? FCore.ToggleFolder(node) : FCore.SelectFolder(node, false); });
  QApplication::restoreOverrideCursor();
  FTree->SyncSelection();
  FGrid->SelectRow(1);
  UpdateStatusLabels();
}

void TMainWindow::RefreshFolder() {
  if (FCore.Busy()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  FHost.Guard([&] { FCore.ReloadMessageList(); });
  QApplication::restoreOverrideCursor();
  UpdateStatusLabels();
}

void TMainWindow::ShowIdentityFolder() {
  // A page listing the folder of the folder list (the view runs no script, so it cannot list a
  // folder by itself); its link opens the folder in the desktop's file manager.
  std::string page;
  if (!FHost.Guard([&] { page = FCore.WriteIdentityFolderPage(); }) || page.empty()) return;
  FViewer->SetListedFolder(QString::fromStdString(FCore.IdentityFolder()));
  ShowMainViewPage();
  FViewer->Navigate(QString::fromStdString(page));
}

void TMainWindow::ShowHelp() {
  FPages->setCurrentIndex(0);
  FViewer->Navigate(QString::fromStdString(FOptions.PagesFolder) +
                    QStringLiteral("/Help/index.htm"));
}

void TMainWindow::ShowAbout() {
  TfmAbout about(QString::fromStdString(FOptions.Version), this);
  about.exec();
}

// ---- panels, tray, close ----------------------------------------------------------------------

void TMainWindow::ApplyPanelRatio() {
  // A hidden window has no final layout yet, so its sizes would be meaningless; showEvent calls
  // again once it is visible.
  if (FClosing || !isVisible()) return;
  const QList<int> sizes = FBottomSplitter->sizes();
  if (sizes.size() != 2) return;
  const int total = sizes[0] + sizes[1];
  if (total <= 0) return;
  FRestoringRatio = true;
  // Solves upper / lower = ratio for the lower height. A total of 600 and a ratio of 2.0 give 200
  // below and 400 above; the upper pane takes the remainder, so rounding loses no pixel.
  const int bottom = static_cast<int>(std::lround(double(total) / (double(FPanelRatio) + 1.0)));
  FBottomSplitter->setSizes({total - bottom, bottom});
  FRestoringRatio = false;
}

int TMainWindow::TopBarCaptionWidth() const {
  // What the bar needs to show every button with its caption beside the status and the chooser.
  int width = FTopBar->contentsMargins().left() + FTopBar->contentsMargins().right() + 60 +
              FStatus->minimumWidth() + FIdentities->minimumWidth();
  for (QToolButton* b : FTopButtons) {
    const QFontMetrics fm(b->font());
    width += b->iconSize().width() + fm.horizontalAdvance(b->text()) + 24;
  }
  return width;
}

void TMainWindow::FitTopBarButtons() {
  // Too narrow a window (a small screen, a large scale) shows the buttons' pictures alone, with
  // their captions as tips, rather than cut captions.
  const Qt::ToolButtonStyle style = FTopBar->width() >= TopBarCaptionWidth()
                                        ? Qt::ToolButtonTextBesideIcon
                                        : Qt::ToolButtonIconOnly;
  for (QToolButton* b : FTopButtons) b->setToolButtonStyle(style);
}

bool TMainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FTopBar && event->type() == QEvent::Resize) {
    FitTopBarButtons();
  } else if (watched == FBottomSplitter && event->type() == QEvent::Resize) {
    QTimer::singleShot(0, this, [this] { ApplyPanelRatio(); });
  } else if (watched == FGrid &&
             (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
    // While Up or Down is held in the list, navigation requests of the main view are dropped.
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) && !key->isAutoRepeat())
      FViewer->SetNavigationHeld(event->type() == QEvent::KeyPress);
  } else if (watched == FGrid && event->type() == QEvent::FocusOut) {
    // A key released elsewhere is no longer held.
    FViewer->SetNavigationHeld(false);
  } else if (watched == FIdentities && event->type() == QEvent::KeyPress) {
    // The chooser cannot be typed into: Down opens its list, Up and Down move; Tab, Escape and
    // the keys with Alt or Ctrl go on to the window (the focus is never held here).
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Down && !(key->modifiers() & Qt::AltModifier)) {
      FIdentities->showPopup();
      return true;
    }
    const bool passes = key->key() == Qt::Key_Up || key->key() == Qt::Key_Tab ||
                        key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Escape ||
                        (key->modifiers() & (Qt::AltModifier | Qt::ControlModifier));
    if (!passes) return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

// Being shown again also triggers showEvent, which reloads the messages once the start is over.
void TMainWindow::RestoreFromTray() {
  showNormal();
  raise();
  activateWindow();
}

void TMainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || FClosing) return;
  // Both the setting and a tray icon are needed; without the icon a hidden window could not be
  // brought back.
  if (isMinimized() && FCore.Settings().MinimizeToTray && FTray) {
    // Hiding waits until Qt has finished handling the state change.
    QTimer::singleShot(0, this, [this] { hide(); });
  }
}

void TMainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  QTimer::singleShot(0, this, [this] { ApplyPanelRatio(); });
  if (!FScreenHooked) {
    // Once shown the frame is known: a window that was placed by its inner size still lies
    // wholly on its screen, frame included.
    QTimer::singleShot(0, this, [this] {
      if (FClosing || isMaximized() || isFullScreen() || isMinimized() || !screen()) return;
      const QRect available = screen()->availableGeometry();
      const QRect frame = frameGeometry();
      if (available.contains(frame)) return;
      const QSize margins = frame.size() - size();
      const QRect fitted = FitFrameToArea(frame, available, minimumSize() + margins);
      resize(fitted.size() - margins);
      move(fitted.topLeft());
    });
  }
  if (!FScreenHooked && windowHandle()) {
    // Moved to another screen (or the screen changed its size or scale): the window still fits.
    FScreenHooked = true;
    connect(windowHandle(), &QWindow::screenChanged, this, [this](QScreen* screen) {
      if (!screen || FClosing) return;
      const QRect available = screen->availableGeometry();
      FitMinimumSize(available);
      if (!isMaximized() && !isFullScreen())
        setGeometry(QRect(geometry().topLeft(), geometry().size().boundedTo(available.size())));
    });
  }
  // Shown after the start (from the tray, or the first time after a start in the tray): the
  // stores are read anew. A showing during the start does nothing more.
  if (FStarted) {
    FHost.Guard([&] { FCore.ReloadMessageList(); });
    FViewer->NavigateAgain();
  }
}

void TMainWindow::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  if (isVisible() && !isMaximized() && !isMinimized() && !isFullScreen())
    FNormalFrameOffset = geometry().topLeft() - frameGeometry().topLeft();
}

void TMainWindow::GatherPlacement() {
  TMainCore::TWindowPlacement p;
  // The frame position and the window's size of its normal (restored) place: what move() and
  // resize() take at the next start, so the window opens exactly where it was.
  const bool restored = !isMaximized() && !isMinimized() && !isFullScreen();
  QRect normal = restored ? geometry() : normalGeometry();
  if (normal.isValid()) {
    // A maximised window has no frame (or another one): the offset of the normal frame.
    const QPoint frameOffset = restored || !FNormalFrameOffset
                                   ? geometry().topLeft() - frameGeometry().topLeft()
                                   : *FNormalFrameOffset;
    const QPoint framePos = restored ? pos() : normal.topLeft() - frameOffset;
    p.Normal = std::array<int32_t, 4>{framePos.x(), framePos.y(), normal.width(), normal.height()};
  }
  p.State = isMinimized() ? 1 : isMaximized() ? 2 : 0;
  p.TopBottomRatio = FPanelRatio;
  if (FTreePanel->isVisible()) p.TreeViewWidth = FTreePanel->width();
  FCore.SetWindowPlacement(p);
}

void TMainWindow::CloseForSession() {
  if (FClosing) return;
  FSplash = nullptr;
  if (FCore.Busy() || FCore.Jobs().Running()) return;  // the caller cancels and asks again
  if (FProgress->isVisible()) FProgress->hide();
  close();
}

void TMainWindow::closeEvent(QCloseEvent* event) {
  // Not while the splash is up, nor while a job runs (its progress window comes back).
  if (FSplash) {
    event->ignore();
    return;
  }
  if (!FClosing && (FProgress->isVisible() || FCore.Busy())) {
    event->ignore();
    if (FCore.Busy()) TrayClicked();
    return;
  }
  if (!FClosing) {
    FClosing = true;
    FTipTimer.stop();
    FCheckOpenTimer.stop();
    FViewer->Stop();
    FArchiveOnStartTimer.stop();
    FTree->StopBlink();
    GatherPlacement();
    hide();
    FCore.Close();
    if (FTray) FTray->hide();
  }
  event->accept();
  // The window may be the only thing left (the tray keeps the program otherwise).
  QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

}  // namespace corvana::gui
