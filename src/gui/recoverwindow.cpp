/*
 * Drives message recovery for one store file and shows what was found. A folder click or a picked
 * file points FMessageSource at the store; Go then scans that path on the job runner, and
 * ScanEnded puts the outcome into FListed, which the list, the preview and the save all read. Jobs
 * work on copies and shared results, report progress through the mutex-guarded FShared that a
 * timer polls, and hand back to the window in a completion callback. FScanning, FListing and
 * FSaving together make Busy, which bars new choices, new jobs and closing until the completion
 * clears them.
 */
#include "gui/recoverwindow.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <fstream>
#include <mutex>

#include "content/mime.h"
#include "content/viewpage.h"
#include "gui/guihost.h"
#include "gui/htmlview.h"
#include "gui/imagestrips.h"
#include "gui/outlooktree.h"
#include "gui/shellopen.h"
#include "platform/codepage.h"
#include "platform/fsio.h"
#include "platform/paths.h"
#include "platform/tempfolder.h"
#include "store/dbxfile.h"
#include "store/storedamage.h"

namespace corvana::gui {

namespace {

// Column positions are pixels from the left edge of a row. The 16 pixel icon starts at 2 and ends
// at 18, the sender starts at 22 and is cut at 268 (kSubjectX - 4), and the subject runs from 272
// to the right edge.
constexpr int kRowHeight = 16;
constexpr int kFromX = 22;
constexpr int kSubjectX = 272;
constexpr int kMessageIcon = 10;

QString Utf8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Draws the rows of the results list.
class TRecoveredDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Every row gets the same height, which is what lets the list switch on setUniformItemSizes. A
  // height that varied by row would be ignored by the view and misplace rows.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight};
  }

  // Paints the whole row itself without calling the base class, so background, selection colour
  // and text all have to be handled here. The save and restore pair keeps pen and font changes
  // from leaking into the next row.
  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const QRect r = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& pal = option.palette;
    p->save();
    p->fillRect(r, selected ? pal.highlight() : pal.base());
    const int result = index.data(TRecoveredList::kResultRole).toInt();
    QFont font = option.font;
    p->setFont(font);
    // Draws one line between two x offsets and elides what does not fit. It measures with the
    // painter's current font, so setFont must come before the call. For the sender, x = 22 and
    // right = 268 give a box 246 pixels wide; in a very narrow list the width is held at 0 instead
    // of going negative.
    auto text = [&](int x, int right, const QString& s) {
      const QRect box(r.left() + x, r.top(), std::max(right - x, 0), r.height());
      const QString shown = p->fontMetrics().elidedText(s, Qt::ElideRight, box.width());
      p->drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    };
    // A negative index marks the banner, which has no icon or subject and may use the full row
    // width.
    if (result < 0) {
      p->setPen(selected ? pal.highlightedText().color() : pal.text().color());
      text(kFromX, r.width(), index.data(Qt::DisplayRole).toString());
    } else {
      MessageIcons().Paint(*p, r.left() + 2, r.top() + (r.height() - 16) / 2, kMessageIcon);
      // Blue on a light list, a lighter blue on a dark one.
      const QColor blue =
          pal.base().color().lightness() < 128 ? QColor(110, 160, 255) : QColor(Qt::blue);
      p->setPen(selected ? pal.highlightedText().color() : blue);
      text(kFromX, kSubjectX - 4, index.data(Qt::DisplayRole).toString());
      // The bold font is set only after the sender was drawn, so that the subject alone is bold
      // and is elided by its bold width.
      font.setBold(true);
      p->setFont(font);
      p->setPen(selected ? pal.highlightedText().color() : pal.text().color());
      text(kSubjectX, r.width(), index.data(TRecoveredList::kSubjectRole).toString());
    }
    p->restore();
  }
};

}  // namespace

TRecoveredList::TRecoveredList(QWidget* parent) : QListWidget(parent) {
  setObjectName(QStringLiteral("lbValids"));
  // The view does not take ownership of a delegate, so the list is passed as its parent to have it
  // deleted.
  setItemDelegate(new TRecoveredDelegate(this));
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
}

// ---- the window's sinks and links ----------------------------------------------------------

// The sink of the window's jobs: questions and notices go to the program's host, the cancel
// token is the window's own ("Stop"), progress is read from the shared state instead.
class TfmRecover::TSink : public TRelaySink {
public:
  explicit TSink(IJobSink& host) : TRelaySink(host) {}
  void Progress(const TJobProgress&) override {}
  void ShowPage(const std::string&) override {}
  void Event(const TJobEvent&) override {}
  void Balloon(const std::string&, const std::string&) override {}
  TCancelToken& Cancel() override { return FCancel; }

private:
  TCancelToken FCancel;
};

// The window's tree follows its folder source.
class TfmRecover::TTreeLink : public ILinkedTreeView {
public:
  // Keeps a reference to the tree, so the tree must outlive the link. The window's member order
  // gives this: FFolderTree is declared before FTreeLink and is therefore destroyed after it.
  TTreeLink(TFolderTree& tree, std::function<void()> rebuilt)
      : FTree(tree), FRebuilt(std::move(rebuilt)) {}
  // Detaches from the source so that it is not left with a link to a destroyed object.
  ~TTreeLink() override { SetFolderSource(nullptr); }
  void Rebuild() override {
    TFolderSource* source = FolderSource();
    // A missing or closed source hands the tree no folders. The callback comes afterwards because
    // the view it refreshes reads the tree that was just rebuilt.
    FTree.Rebuild(source && source->Active() ? source->Folders() : nullptr);
    if (FRebuilt) FRebuilt();
  }

private:
  TFolderTree& FTree;
  std::function<void()> FRebuilt;
};

// The progress of the running job, written on the worker and read by the refresh timer.
struct TSharedProgress {
  // Guards both Last and Fresh; neither may be touched without it.
  std::mutex Lock;
  TRecoveryProgress Last;
  // Set with each report and cleared when the window has taken it, so a timer tick without news
  // leaves the widgets alone.
  bool Fresh = false;
};

// ---- building ------------------------------------------------------------------------------

TfmRecover::TfmRecover(TRecoverEnv env, QWidget* parent)
    : QWidget(parent, Qt::Window), FEnv(std::move(env)) {
  setObjectName(QStringLiteral("fmRecover"));
  setWindowTitle(QStringLiteral("Corvana Recover"));
  setMinimumSize(301, 201);
  resize(900, 640);
  // Escape closes the window as its close button does (refused while a job runs), wherever
  // the focus is in it.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setContext(Qt::WindowShortcut);
  connect(escape, &QShortcut::activated, this, [this] { close(); });
  // Notice uses FEnv.Host without a check, so a missing host is replaced by a silent sink here. It
  // is static because FSink keeps using it for as long as the window lives.
  if (!FEnv.Host) {
    static TNullJobSink quiet;
    FEnv.Host = &quiet;
  }
  FSink = std::make_unique<TSink>(*FEnv.Host);
  // With a way to post to the UI thread, jobs talk to FMarshal, which wraps FSink. Without one,
  // StartJob passes FSink itself to the job.
  if (FEnv.Post) FMarshal = std::make_unique<TMarshalSink>(*FSink, FEnv.Post);

  // These objects must exist before the widgets are built, since BuildLeft hands FFolderTree to
  // the tree view.
  FShared = std::make_shared<TSharedProgress>();
  FFolderSource = std::make_unique<TFolderSource>();
  FFolderSource->SetVisibleOnly(true);
  FMessageSource = std::make_unique<TMessageSource>();
  FFolderTree = std::make_unique<TFolderTree>();

  // The layout has to be installed before BuildBar, which fetches it through layout() and adds the
  // bar as its first row; the splitter then goes below.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  BuildBar();
  auto* split = new QSplitter(Qt::Horizontal, this);
  split->setObjectName(QStringLiteral("splitMain"));
  BuildLeft(split);
  BuildRight(split);
  split->setStretchFactor(0, 0);
  split->setStretchFactor(1, 1);
  split->setSizes({240, 660});
  layout->addWidget(split, 1);

  // Created after BuildLeft because the callback uses the FTree widget. From here on the view is
  // rebuilt whenever the link's Rebuild is called, with all folders expanded and scrolled to the
  // top.
  FTreeLink = std::make_unique<TTreeLink>(*FFolderTree, [this] {
    FTree->Rebuild();
    FTree->expandAll();
    FTree->scrollToTop();
  });
  FTreeLink->SetFolderSource(FFolderSource.get());

  FRefresh.setInterval(200);
  connect(&FRefresh, &QTimer::timeout, this, [this] { ApplyProgress(); });
  // Loading the mail page is put off to the event loop by this timer, so ShowResult returns first.
  // Starting it again while it is pending restarts it, so results chosen in quick succession load
  // just the last page.
  FViewTimer.setSingleShot(true);
  FViewTimer.setInterval(1);
  connect(&FViewTimer, &QTimer::timeout, this, [this] {
    // With the Source tab in front nothing is loaded; switching to the Mail tab calls ShowViewFile
    // then.
    if (FBottomPages->currentIndex() == 0) ShowViewFile();
  });
  // Both calls need widgets made by BuildLeft and BuildRight, so they come last.
  SetBanner();
  UpdateFoundLabel();
}

TfmRecover::~TfmRecover() {
  // A job of this window still running is stopped and waited for before its sink goes.
  if (Busy() && FEnv.Runner) {
    // The cancel request comes first so that Wait does not sit through a whole scan. FAlive is
    // dropped before waiting, so a completion delivered during or after the wait finds it expired
    // and does not touch this window.
    FSink->Cancel().Request();
    FAlive.reset();
    FEnv.Runner->Wait();
  }
  FAlive.reset();
  // The mail file and page folder of the last shown result are removed here; ShowResult removes
  // the earlier ones as it goes.
  if (!FViewFile.isEmpty()) ::unlink(FViewFile.toLocal8Bit().constData());
  if (!FViewFolder.isEmpty()) QDir(FViewFolder).removeRecursively();
  // The tree view is a child widget and is deleted by the QWidget destructor, after the members
  // are already gone. It must let go of FFolderTree now or it would hold a dangling pointer.
  FTreeLink->SetFolderSource(nullptr);
  FTree->SetTree(nullptr);
}

void TfmRecover::BuildBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("pnTop"));
  auto* h = new QHBoxLayout(bar);
  h->setContentsMargins(4, 4, 4, 4);
  h->setSpacing(4);
  auto button = [&](const char* caption, const char* name) {
    auto* b = new QToolButton(bar);
    b->setText(QString::fromLatin1(caption));
    b->setObjectName(QString::fromLatin1(name));
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setMinimumWidth(64);
    h->addWidget(b);
    return b;
  };
  FGo = button("Go !", "sbGo");
  FStopButton = button("Stop", "sbStop");
  FResultsButton = button("Results", "sbResults");
  FHelp = button("Help", "sbHelp");
  // A store chosen anywhere, not only a folder of the open identity.
  FOpenFile = button("Open File...", "sbOpenFile");
  FStopButton->setEnabled(false);
  FResultsButton->setEnabled(false);
  QFont bold = FGo->font();
  bold.setBold(true);
  FGo->setFont(bold);
  h->addSpacing(8);
  auto* checks = new QVBoxLayout;
  checks->setSpacing(0);
  FIgnoreValid = new QCheckBox(QStringLiteral("Ignore valid mails"), bar);
  FIgnoreValid->setObjectName(QStringLiteral("cbIgnoreValid"));
  FIgnoreValid->setChecked(true);
  FIgnoreValid->setToolTip(UiText(kIgnoreValidHint));
  FDeleted = new QCheckBox(QStringLiteral("Recover deleted"), bar);
  FDeleted->setObjectName(QStringLiteral("cbDeletedMessages"));
  FDeleted->setChecked(false);
  checks->addWidget(FIgnoreValid);
  checks->addWidget(FDeleted);
  h->addLayout(checks);
  h->addSpacing(8);
  FFileLabel = new QLabel(QStringLiteral("-"), bar);
  FFileLabel->setObjectName(QStringLiteral("lbFile"));
  // The label takes whatever width is left and its text does not count towards the minimum width,
  // so a long store name cannot force the window wider.
  FFileLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  QFont caption = FFileLabel->font();
  caption.setBold(true);
  FFileLabel->setFont(caption);
  h->addWidget(FFileLabel, 1);
  // The cast relies on the constructor having installed a QVBoxLayout; changing the layout type
  // there means changing it here.
  static_cast<QVBoxLayout*>(layout())->addWidget(bar);

  connect(FGo, &QToolButton::clicked, this, [this] { Go(); });
  connect(FStopButton, &QToolButton::clicked, this, [this] { Stop(); });
  connect(FResultsButton, &QToolButton::clicked, this, [this] { ListResults(); });
  connect(FHelp, &QToolButton::clicked, this, [this] { ShowHelp(); });
  connect(FOpenFile, &QToolButton::clicked, this, [this] { OpenFileDialog(); });
  connect(FDeleted, &QCheckBox::toggled, this,
          [this](bool) { FIgnoreValid->setEnabled(!FScanning); });
}

void TfmRecover::BuildLeft(QWidget* parent) {
  FLeftPages = new QTabWidget(parent);
  FLeftPages->setObjectName(QStringLiteral("pcLeft"));
  FFoldersPage = new QWidget(FLeftPages);
  auto* fv = new QVBoxLayout(FFoldersPage);
  fv->setContentsMargins(0, 0, 0, 0);
  FTree = new TOutlookTreeView(FFoldersPage);
  FTree->setObjectName(QStringLiteral("tvFolders"));
  FTree->SetTree(FFolderTree.get());
  fv->addWidget(FTree);
  connect(FTree, &TOutlookTreeView::FolderClicked, this,
          [this](TFolderNode* node, bool) { ChooseFolder(node); });
  FLeftPages->addTab(FFoldersPage, QStringLiteral("Folders"));

  FInfoPage = new QWidget(FLeftPages);
  auto* iv = new QVBoxLayout(FInfoPage);
  iv->setContentsMargins(8, 8, 8, 8);
  iv->setSpacing(6);
  auto label = [&](const char* name) {
    auto* l = new QLabel(FInfoPage);
    l->setObjectName(QString::fromLatin1(name));
    iv->addWidget(l);
    return l;
  };
  FSize = label("lbFileSize");
  FSpeed = label("lbSpeed");
  FFound = label("lbFound");
  FTotal = label("lbTotalTime");
  FRemaining = label("lbRemainingTime");
  FBar = new QProgressBar(FInfoPage);
  FBar->setObjectName(QStringLiteral("pbScan"));
  // The range matches the permille values of the progress reports: 250 fills a quarter of the bar.
  FBar->setRange(0, 1000);
  FBar->setTextVisible(false);
  FBar->setVisible(false);
  iv->addWidget(FBar);
  FSave = new QPushButton(QStringLiteral("Save recovered"), FInfoPage);
  FSave->setObjectName(QStringLiteral("btSave"));
  FSave->setVisible(false);
  iv->addWidget(FSave);
  connect(FSave, &QPushButton::clicked, this, [this] { SaveRecovered(); });
  iv->addStretch(1);
  auto* tipHead = new QLabel(QStringLiteral("Tip :"), FInfoPage);
  tipHead->setObjectName(QStringLiteral("lbTipHead"));
  auto* tip = new QLabel(QString::fromLatin1(kRecoverTip), FInfoPage);
  tip->setObjectName(QStringLiteral("lbTip"));
  tip->setWordWrap(true);
  for (QLabel* l : {tipHead, tip}) {
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, QColor(Qt::red));
    l->setPalette(pal);
  }
  QFont bold = tipHead->font();
  bold.setBold(true);
  tipHead->setFont(bold);
  iv->addWidget(tipHead);
  iv->addWidget(tip);
  FLeftPages->addTab(FInfoPage, QStringLiteral("Scan Info"));
  // These labels have no text yet. ApplyProgress and ScanEnded show each one when they have a
  // value for it.
  for (QLabel* l : {FSpeed, FTotal, FRemaining}) l->setVisible(false);
}

void TfmRecover::BuildRight(QWidget* parent) {
  auto* right = new QSplitter(Qt::Vertical, parent);
  right->setObjectName(QStringLiteral("splitRight"));
  FList = new TRecoveredList(right);
  // Clicking the row that is already current does not change the current row, so this signal is
  // needed to show that result again; the next one covers moves by keyboard.
  connect(FList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    ShowResult(item ? item->data(TRecoveredList::kResultRole).toInt() : -1);
  });
  connect(FList, &QListWidget::currentRowChanged, this, [this](int row) {
    QListWidgetItem* item = row >= 0 ? FList->item(row) : nullptr;
    ShowResult(item ? item->data(TRecoveredList::kResultRole).toInt() : -1);
  });
  FBottomPages = new QTabWidget(right);
  FBottomPages->setObjectName(QStringLiteral("pcBottom"));
  FView = new THtmlView(FBottomPages);
  FView->setObjectName(QStringLiteral("wbMail"));
  FBottomPages->addTab(FView, QStringLiteral("Mail"));
  FSource = new QPlainTextEdit(FBottomPages);
  FSource->setObjectName(QStringLiteral("reSource"));
  FSource->setReadOnly(true);
  FSource->setLineWrapMode(QPlainTextEdit::NoWrap);
  FSource->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  FBottomPages->addTab(FSource, QStringLiteral("Source"));
  // Connected after the tabs were added, because adding the first tab already emits
  // currentChanged.
  connect(FBottomPages, &QTabWidget::currentChanged, this, [this](int i) {
    if (i == 0) ShowViewFile();
  });
  right->setStretchFactor(0, 2);
  right->setStretchFactor(1, 3);
  right->setSizes({260, 380});
}

// ---- choosing the store ----------------------------------------------------------------------

QString TfmRecover::Decode(std::string_view bytes) const {
  // A code page of 0 or less in the environment means the system's ANSI page. ShowResult applies
  // the same rule when it writes the viewer page.
  return Utf8(CodePageToUtf8(bytes, FEnv.CodePage > 0 ? FEnv.CodePage : AnsiCodePage()));
}

void TfmRecover::OpenFolderList(const std::string& fileName) {
  // A failure is kept for LastNotice and is not passed to the host, unlike the messages given
  // through Notice.
  try {
    FFolderSource->Close();
    FFolderSource->SetFileName(fileName);
    FFolderSource->Open();
  } catch (const std::exception& e) {
    FLastNotice = Utf8(e.what());
  }
}

void TfmRecover::OpenFileDialog() {
  if (Busy()) return;
  const QString chosen = ChooseFileHook
                             ? ChooseFileHook()
                             : QFileDialog::getOpenFileName(
                                   this, QStringLiteral("Open File"), QString(),
                                   QStringLiteral("Outlook Express Files (*.dbx);;All files (*)"));
  if (!chosen.isEmpty()) OpenRecoveryFile(chosen.toStdString());
}

void TfmRecover::OpenRecoveryFile(const std::string& given) {
  if (Busy()) return;
  // Cleared before the existence check, so ListResults has nothing to work on until the next Go,
  // even when the given file turns out to be missing.
  FScanFile.clear();
  const std::string fileName = FindStoreFile(given);
  if (!FileExists(fileName)) return;
  FList->clear();
  FListed.clear();
  SetBanner();
  ClearView();
  try {
    // The name is set before Open can throw, because Go takes the path to scan from FMessageSource
    // and must get it for a store that will not open.
    FMessageSource->Close();
    FMessageSource->SetFileName(fileName);
    FMessageSource->Open();
  } catch (const std::exception&) {
    // The store may be damaged beyond opening: that is what the scan is for.
  }
  FFileLabel->setText(QStringLiteral("Corvana Recover - %1 (Messages valid in Oulook Express : %2)")
                          .arg(Utf8(ExtractFileName(fileName)))
                          .arg(FMessageSource->Active() ? FMessageSource->MessageCount(true) : 0));
  // The chosen store need not belong to the folder tree, so the window moves to the scan page and
  // puts the tree's tab away.
  FLeftPages->setCurrentWidget(FInfoPage);
  FLeftPages->setTabVisible(FLeftPages->indexOf(FFoldersPage), false);
}

bool TfmRecover::ChooseFolder(TFolderNode* node) {
  // Nodes without a folder behind them cannot be scanned. The checks come before anything is
  // changed, so a refused choice leaves the previous store, list and selection as they were.
  if (!node || !node->Folder() || Busy()) return false;
  // The folder's store is looked up relative to the directory of the open folder list.
  const std::string path =
      FolderStorePath(*node->Folder(), ExtractFilePath(FFolderSource->FileName()));
  if (!FileExists(path)) return false;
  // The selection is made in the tree model first and then carried over to the view.
  FFolderTree->Select(node);
  FTree->SyncSelection();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  FList->clear();
  FListed.clear();
  SetBanner();
  ClearView();
  FScanFile.clear();
  try {
    FMessageSource->Close();
    FMessageSource->SetFileName(path);
    FMessageSource->Open();
  } catch (const std::exception&) {}
  // Unlike OpenRecoveryFile, a store that cannot be opened shows just "-" in the label; Go can
  // still be pressed, as it asks only that the file exists.
  if (FMessageSource->Active())
    FFileLabel->setText(
        QStringLiteral("Corvana Recover - %1 (Messages valid in Oulook Express : %2)")
            .arg(Utf8(ExtractFileName(path)))
            .arg(FMessageSource->MessageCount(true)));
  else FFileLabel->setText(QStringLiteral("-"));
  UpdateFoundLabel();
  QApplication::restoreOverrideCursor();
  return true;
}

// ---- jobs ----------------------------------------------------------------------------------

void TfmRecover::Notice(const QString& text) {
  FLastNotice = text;
  FEnv.Host->Notice(text.toStdString());
}

bool TfmRecover::StartJob(const std::string& name, std::function<void(IJobSink&)> job,
                          std::function<void()> done) {
  // Without a runner the refusal is silent; a busy runner is reported by name. Callers change the
  // window's state only after true is returned, so a refused job leaves the display as it was.
  if (!FEnv.Runner) return false;
  if (FEnv.Runner->Running()) {
    Notice(QStringLiteral("Corvana is busy (%1): wait until it has finished, then try again.")
               .arg(Utf8(FEnv.Runner->Current())));
    return false;
  }
  // Clears an earlier stop request, which would otherwise cancel the new job at once. This happens
  // after the busy check, so a job that is still running cannot lose its request.
  FSink->Cancel().Reset();
  IJobSink& sink = FMarshal ? static_cast<IJobSink&>(*FMarshal) : *FSink;
  // The completion holds only a weak reference. When the window has been destroyed the reference
  // is expired and done, which uses the window, is skipped.
  std::weak_ptr<int> alive = FAlive;
  return FEnv.Runner->Start(name, std::move(job), sink, [alive, done = std::move(done)] {
    if (!alive.expired()) done();
  });
}

std::function<void(const TRecoveryProgress&)> TfmRecover::ProgressWriter() {
  // The returned function owns a share of the progress block instead of pointing to the window, so
  // a worker can still report safely while the window is being destroyed. Each report replaces the
  // last, so those between two timer ticks are simply dropped.
  auto shared = FShared;
  return [shared](const TRecoveryProgress& p) {
    std::lock_guard<std::mutex> lock(shared->Lock);
    shared->Last = p;
    shared->Fresh = true;
  };
}

void TfmRecover::ApplyProgress() {
  TRecoveryProgress p;
  {
    // The report is copied out under the lock and the widgets are updated after it is released, so
    // painting never holds up the worker.
    std::lock_guard<std::mutex> lock(FShared->Lock);
    if (!FShared->Fresh) return;
    FShared->Fresh = false;
    p = FShared->Last;
  }
  FBar->setValue(std::clamp(p.Permille, 0, 1000));
  switch (p.Phase) {
    case TRecoveryPhase::rpCheckingValid:
      FSpeed->setText(Utf8(RecoveryCheckingText(p.Position, p.Total)));
      FSpeed->setVisible(true);
      break;
    case TRecoveryPhase::rpParsing:
      FSpeed->setText(Utf8(RecoverySpeedText(p.BytesPerSecond)));
      FSpeed->setVisible(true);
      FFound->setText(Utf8(RecoveryFoundText(p.Found)));
      // During a scan "Results" acts as stop and list, so it is enabled once there is something to
      // list.
      if (p.Found > 0 && FScanning) FResultsButton->setEnabled(true);
      // A negative number of seconds means there is no estimate; the label then keeps its earlier
      // state.
      if (p.EstimatedTotalSeconds >= 0) {
        FTotal->setText(Utf8(kRecoveryEstimatedTotal + RecoveryTimeText(p.EstimatedTotalSeconds)));
        FTotal->setVisible(true);
      }
      if (p.RemainingSeconds >= 0) {
        FRemaining->setText(
            Utf8(kRecoveryEstimatedRemaining + RecoveryTimeText(p.RemainingSeconds)));
        FRemaining->setVisible(true);
      }
      break;
    case TRecoveryPhase::rpDuplicates:
      // Runs once, when a scan passes from searching to removing duplicates. FScanning and
      // FListing are then both true until ScanEnded clears them. A job started by ListResults has
      // already set FListing and done these steps, so it skips them.
      if (!FListing) {
        FListing = true;
        FResultsButton->setEnabled(false);
        ShowPlaceholder();
      }
      FFound->setText(Utf8(RecoveryFoundText(p.Found)));
      break;
    // Saving moves only the bar, which was set above.
    case TRecoveryPhase::rpSaving:
    case TRecoveryPhase::rpDone: break;
  }
}

// ---- the scan ------------------------------------------------------------------------------

void TfmRecover::Go() {
  // Tested before Busy, since a running scan also counts as busy and would otherwise make the
  // second press do nothing.
  if (FScanning) {
    Stop();
    return;
  }
  if (Busy()) return;
  const std::string file = FMessageSource->FileName();
  if (!FileExists(file)) return;
  TRecoveryOptions options;
  options.FileName = file;
  options.DeletedMode = FDeleted->isChecked();
  options.IgnoreValid = FIgnoreValid->isEnabled() && FIgnoreValid->isChecked();
  options.OnProgress = ProgressWriter();
  // The worker fills this shared result and the completion reads it, so it stays valid whichever
  // of them finishes with it last.
  auto result = std::make_shared<TRecoveryResult>();
  const bool started = StartJob(
      "Recovering messages",
      [options, result](IJobSink& sink) { *result = RunRecoveryScan(options, sink); },
      [this, result] { ScanEnded(*result); });
  if (!started) return;

  // The previous results are given up only now that the job has started. The flags below are also
  // set after StartJob returned, which relies on the completion arriving later through the event
  // loop: run inside Start, it would clear FScanning before it is set here.
  FScanFile = file;
  FScanDeleted = options.DeletedMode;
  FList->clear();
  FListed.clear();
  SetBanner();
  FGo->setEnabled(true);  // a second "Go !" asks the scan to stop
  FResultsButton->setEnabled(false);
  FStopButton->setEnabled(true);
  ClearView();
  struct stat st {};
  // A provisional size for the display, 0 if the file cannot be queried; ScanEnded replaces it
  // with the size the scan reports.
  const int64_t size = ::stat(file.c_str(), &st) == 0 ? int64_t(st.st_size) : 0;
  FSize->setText(Utf8(RecoveryFileSizeText(size)));
  FFound->setText(Utf8(RecoveryFoundText(0)));
  FSpeed->setVisible(false);
  FTotal->setVisible(false);
  FRemaining->setVisible(false);
  FSave->setVisible(false);
  FBar->setValue(0);
  FBar->setVisible(true);
  // The options were copied when the job was created, so changing the boxes now could not affect
  // this scan.
  FDeleted->setEnabled(false);
  FIgnoreValid->setEnabled(false);
  FLeftPages->setCurrentWidget(FInfoPage);
  FScanning = true;
  FListing = false;
  setCursor(Qt::BusyCursor);
  FRefresh.start();
}

void TfmRecover::Stop() {
  // Only asks; the window stays busy until the job notices the request and its completion runs.
  // The token is shared by scanning, listing and saving, so this reaches whichever is running.
  if (Busy()) FSink->Cancel().Request();
}

void TfmRecover::ScanEnded(const TRecoveryResult& result) {
  FRefresh.stop();
  // Takes the last report before the final values are written. It may set FListing and rewrite the
  // labels, so it must come before the lines that reset them; left unread, it would appear at the
  // first tick of the next job.
  ApplyProgress();
  FSize->setText(Utf8(RecoveryFileSizeText(result.FileSize)));
  // Bytes per second over the scan phase, for example 50,000,000 bytes in 4 seconds give
  // 12,500,000. A scan too short to measure gives 0 instead of a division by zero.
  const double speed =
      result.ScanSeconds > 0 ? double(result.BytesScanned) / result.ScanSeconds : 0.0;
  FSpeed->setText(Utf8(RecoverySpeedText(speed, true)));
  FSpeed->setVisible(true);
  FTotal->setText(Utf8(kRecoveryTotalTime + RecoveryTimeText(result.TotalSeconds)));
  FTotal->setVisible(true);
  FRemaining->setVisible(false);
  FBar->setVisible(false);
  FScanning = false;
  FListing = false;
  FGo->setEnabled(true);
  FStopButton->setEnabled(false);
  FDeleted->setEnabled(true);
  FIgnoreValid->setEnabled(true);
  // FListed must be replaced before FillList, which stores positions in it as item data. Results
  // are listed even when the scan reports an error.
  FListed = result.Messages;
  FillList();
  unsetCursor();
  // Given last, when the window is idle again and the list is filled.
  if (!result.Error.empty()) Notice(Utf8(result.Error));
}

// ---- listing -------------------------------------------------------------------------------

void TfmRecover::ListResults() {
  if (FScanning) {
    // The scan lists what it found when it stops.
    Stop();
    return;
  }
  if (Busy() || FScanFile.empty()) return;
  // The job reorders and thins out a copy, so FListed is not touched by the worker; the completion
  // takes the copy over on return.
  auto list = std::make_shared<std::vector<TRecoveredMessage>>(FListed);
  const std::string file = FScanFile;
  auto shared = FShared;
  const bool started = StartJob(
      "Listing recovered messages",
      [list, file, shared](IJobSink& sink) {
        ListRecovered(*list);
        // The job opens its own stream on the store instead of sharing FMessageSource with the UI
        // thread.
        TDBXFileStream stream(file);
        RemoveRecoveredDuplicates(*list, stream, [&](int64_t i, int64_t n) {
          std::lock_guard<std::mutex> lock(shared->Lock);
          shared->Last.Phase = TRecoveryPhase::rpDuplicates;
          shared->Last.Position = i;
          shared->Last.Total = n;
          // For 30 of 40 messages this is 30 * 1000 / 40 = 750. The test for n keeps an empty list
          // from dividing by zero.
          shared->Last.Permille = n > 0 ? int(i * 1000 / n) : 0;
          shared->Last.Found = n;
          shared->Fresh = true;
          // The result turns false once a stop was requested.
          return !sink.Cancel().Requested();
        });
      },
      [this, list] {
        FListed = *list;
        ListingEnded();
      });
  if (!started) return;
  FListing = true;
  FResultsButton->setEnabled(false);
  FList->clear();
  SetBanner();
  ClearView();
  ShowPlaceholder();
  FBar->setValue(0);
  FBar->setVisible(true);
  setCursor(Qt::BusyCursor);
  FRefresh.start();
}

void TfmRecover::ListingEnded() {
  FRefresh.stop();
  FListing = false;
  FBar->setVisible(false);
  FillList();
  unsetCursor();
}

void TfmRecover::SetBanner() {
  // Constructing the item with the list as parent appends it, so callers clear the list first. The
  // -1 must be stored explicitly: a missing value would read as 0, the index of the first result.
  auto* banner = new QListWidgetItem(QString::fromLatin1(kRecoverBanner), FList);
  banner->setData(TRecoveredList::kResultRole, -1);
}

void TfmRecover::FillList() {
  FList->clear();
  for (size_t i = 0; i < FListed.size(); ++i) {
    auto* item = new QListWidgetItem(Utf8(FListed[i].From), FList);
    // The item refers to its result by position, so FListed may not be reordered or shortened
    // without filling the list again.
    item->setData(TRecoveredList::kResultRole, int(i));
    item->setData(TRecoveredList::kSubjectRole, Utf8(FListed[i].Subject));
  }
  if (FListed.empty()) SetBanner();
  FResultsButton->setEnabled(false);
  UpdateFoundLabel();
}

void TfmRecover::UpdateFoundLabel() {
  FFound->setText(Utf8(RecoveryFoundText(int64_t(FListed.size()))));
  // Saving is offered exactly when there is something in FListed.
  FSave->setVisible(!FListed.empty());
}

// ---- showing a result --------------------------------------------------------------------

void TfmRecover::ClearView() { FSource->clear(); }

void TfmRecover::ShowPlaceholder() {
  // The page is rewritten under a fixed name each time. If the temporary folder cannot be
  // determined, the view is blanked instead.
  try {
    const std::string folder = TempFolder() + "recover/";
    ::mkdir(folder.c_str(), 0700);
    const std::string page = folder + "placeholder.html";
    std::ofstream out(page, std::ios::binary | std::ios::trunc);
    out << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>"
           "<font face=\"Tahoma\"><h3><center>The message will be displayed here</center></h3>"
           "</font></body></html>";
    // Closed before navigating, so the whole page is on disk when the viewer reads it.
    out.close();
    FView->SetContext(vcMessage, QString::fromStdString(folder));
    FView->Navigate(QString::fromStdString(page));
  } catch (const std::exception&) {
    FView->Blank();
  }
}

void TfmRecover::ShowResult(int index) {
  // Covers the banner, an empty selection and an index left over from a longer list.
  if (index < 0 || index >= int(FListed.size())) {
    FSource->clear();
    return;
  }
  std::string text;
  try {
    // A read failure is not fatal: its message becomes the text and passes through both tabs like
    // a mail.
    text = ReadRecoveredText(FScanFile, FListed[size_t(index)]);
  } catch (const std::exception& e) {
    text = std::string("Error - ") + e.what();
  }
  FSource->setPlainText(Decode(text));
  // The text as a mail file of the temporary folder and the page the viewer makes of it, each
  // time under new names; the previous ones go.
  try {
    // Removed before the new names are made, and the fields are emptied so that a failure further
    // down cannot leave them naming deleted files.
    if (!FViewFile.isEmpty()) ::unlink(FViewFile.toLocal8Bit().constData());
    if (!FViewFolder.isEmpty()) QDir(FViewFolder).removeRecursively();
    FViewFile.clear();
    FViewFolder.clear();
    const std::string temp = TempFolder();
    const std::string tick = std::to_string(QDateTime::currentMSecsSinceEpoch());
    // A tick of 1234 gives tempview1234.eml and the folder tempview1234/ beside it. The file
    // receives the raw bytes, not the decoded text of the Source tab.
    const std::string eml = temp + "tempview" + tick + ".eml";
    {
      std::ofstream out(eml, std::ios::binary | std::ios::trunc);
      out.write(text.data(), std::streamsize(text.size()));
      if (!out) throw std::runtime_error("Could not write " + eml);
    }
    FViewFile = QString::fromStdString(eml);
    const std::string folder = temp + "tempview" + tick + "/";
    // A folder that already exists under this name is accepted. Its name is recorded before the
    // page is written into it, so it is cleaned up later even if writing fails.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      throw std::runtime_error("Could not create " + folder);
    FViewFolder = QString::fromStdString(folder);
    TMimeMsg mime(text);
    const TViewPage page =
        WriteViewPage(mime, folder, FEnv.CodePage > 0 ? FEnv.CodePage : AnsiCodePage());
    FViewPage = QString::fromStdString(page.File);
    FViewTimer.start();
  } catch (const std::exception& e) {
    // With no page name ShowViewFile does nothing, so a half-written page is not loaded; the
    // reason is added below the source text.
    FViewPage.clear();
    FSource->appendPlainText(QStringLiteral("\nError - ") + Utf8(e.what()));
  }
}

void TfmRecover::ShowViewFile() {
  if (FViewPage.isEmpty()) return;
  FView->SetContext(vcMessage, FViewFolder);
  FView->Navigate(FViewPage);
}

void TfmRecover::ShowHelp() {
  const QString folder = QString::fromStdString(FEnv.PagesFolder);
  // The tab is switched first because the switch itself can load the current result's page; the
  // help page requested afterwards then takes its place.
  FBottomPages->setCurrentIndex(0);
  FView->SetContext(vcProgramPages, folder);
  FView->Navigate(folder + QStringLiteral("/Help/corvanarecover.html"));
}

// ---- saving --------------------------------------------------------------------------------

void TfmRecover::SaveRecovered(const QString& chosen) {
  // Checked before the dialog opens, so nobody is asked for a folder when there is nothing to
  // save.
  if (Busy() || FListed.empty()) return;
  QString folder = chosen;
  if (folder.isEmpty()) {
    folder = ChooseFolderHook ? ChooseFolderHook()
                              : QFileDialog::getExistingDirectory(
                                    this, QStringLiteral("Select a directory to copy the files to"),
                                    QDir::homePath(), QFileDialog::ShowDirsOnly);
    if (folder.isEmpty()) return;
  }
  // The job and the opener both get the folder with exactly this trailing slash ensured, for
  // example /home/x becomes /home/x/.
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  auto result = std::make_shared<TRecoverySaveResult>();
  auto error = std::make_shared<std::string>();
  const std::string file = FScanFile;
  const std::vector<TRecoveredMessage> list = FListed;
  const std::string target = folder.toStdString();
  auto writer = ProgressWriter();
  const bool started = StartJob(
      "Saving recovered messages",
      [=](IJobSink& sink) {
        try {
          *result = corvana::SaveRecovered(file, list, target, sink, writer);
        } catch (const std::exception& e) {
          *error = e.what();
        }
      },
      [this, result, error, folder] {
        // The window is made idle before any notice is given, and an early return on error then
        // leaves nothing half reset.
        FRefresh.stop();
        FSaving = false;
        FBar->setVisible(false);
        unsetCursor();
        FLastSave = *result;
        if (!error->empty()) {
          Notice(Utf8(*error));
          return;
        }
        // Single messages that failed do not stop the rest: they are listed one per line and the
        // folder is still opened. Only an error of the whole job returns before that.
        if (!result->Problems.empty()) {
          std::string text = "Some recovered messages could not be saved:";
          for (const std::string& line : result->Problems) text += "\r\n" + line;
          Notice(Utf8(text));
        }
        if (OpenFolderHook) {
          OpenFolderHook(folder);
        } else {
          const TOpenResult r = OpenWithDesktop(folder);
          if (!r.Ok && !r.Message.empty()) Notice(Utf8(r.Message));
        }
      });
  if (!started) return;
  FSaving = true;
  FBar->setValue(0);
  FBar->setVisible(true);
  setCursor(Qt::BusyCursor);
  FRefresh.start();
}

// ---- closing -------------------------------------------------------------------------------

void TfmRecover::closeEvent(QCloseEvent* event) {
  // A running job keeps the window open. Destroying the window directly does not pass through
  // here, which is why the destructor stops the job itself.
  if (Busy()) {
    event->ignore();
    return;
  }
  FClosedBounds = geometry();
  event->accept();
  // Delayed until this handler has returned, so the receiver does not act on a window in the
  // middle of closing. With the window as context, the call is dropped if it is destroyed first.
  if (OnClosed) QTimer::singleShot(0, this, [this] { OnClosed(); });
}

}  // namespace corvana::gui
