/*
 * Follows the current mail and shows it in one of three ways: as a rendered page, as source text
 * or as a tree of its MIME parts. SetShownPage and the 100 ms timer run the three Show methods in
 * turn; the one that matches FShown fills its page and the others empty theirs. For the rendered
 * page the mail is written to new temporary files, Navigate keeps the target, a second timer loads
 * it, and PageLoaded then sets the buttons and bars by comparing the loaded file with FCurrentPage
 * and FNotePage. Those two paths must therefore be set before Navigate is called. File work runs
 * inside FHost.Guard, whose false result the callers treat as failure, and Stop ends both timers
 * for good.
 */
#include "gui/messageviewer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QColor>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QDrag>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>

#include "content/mime.h"
#include "content/viewpage.h"
#include "gui/attachmentstrip.h"
#include "gui/guihost.h"
#include "gui/htmlview.h"
#include "gui/linklabel.h"
#include "gui/picturewindow.h"
#include "gui/shellopen.h"
#include "platform/codepage.h"
#include "platform/fsio.h"
#include "platform/tempfolder.h"
#include "shell/display.h"
#include "shell/maincore.h"

namespace corvana::gui {

namespace {

constexpr const char* kOpenQuestion =
    "This file cannot be open by Corvana\r\nShould it be open by your default program ?";

// The link of the view-off note: turns the view of mails on.
constexpr const char* kViewMailsLink = "corvana:view-mails";

// "View Mail Source" lays out at most this much of a message at first.
constexpr size_t kSourceShown = size_t(1) << 20;

// The folder the attachments are written to: apart from the program's own files, so that no
// attachment's name can stand for one of them.
std::string AttachmentsFolder() {
  // The temporary folder's path ends in a separator, which other methods count on when they append
  // names to it; it is dropped here because the subfolder's name is passed on its own.
  std::string base = TempFolder();
  base.pop_back();
  return MakePrivateFolder(base, "attachments");
}

// name, or name with "_001", "_002" ... before its extension, the first that is free in folder.
std::string FreeName(const std::string& folder, const std::string& name) {
  // With "report.pdf" taken the candidates are "report_001.pdf", then "report_002.pdf". Each is
  // built from name and not from the previous candidate, so the numbers do not pile up. The result
  // is free only at the moment of the check, so a caller still has to handle a name that is taken
  // before it writes.
  std::string candidate = name;
  for (int n = 1; ::access((folder + candidate).c_str(), F_OK) == 0 && n < 100000; ++n) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%03d", n);
    // The number goes before the last dot, so "a.tar.gz" becomes "a.tar_001.gz". A name without a
    // dot, or whose only dot comes first, gets it at the end: "README_001".
    const size_t dot = name.rfind('.');
    candidate = dot == std::string::npos || dot == 0
                    ? name + suffix
                    : name.substr(0, dot) + suffix + name.substr(dot);
  }
  return candidate;
}

QString MegaBytes(size_t bytes) {
  // For example 1572864 bytes give "1.5 MB".
  return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

// A name of an attachment as a file of the temporary folder: its last component only, never
// "." or "..", never hidden.
std::string SafeTempName(const std::string& name) {
  std::string base =
      name.substr(name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
  // A name that ends in a slash leaves an empty base, as does an empty name; both become
  // "attachment", so the folder's path is never used as the path of the file itself.
  if (base.empty() || base == "." || base == "..") base = "attachment";
  // Only the first character is replaced: ".profile" becomes "_profile". The base is not empty
  // here, which front() requires.
  if (base.front() == '.') base.front() = '_';
  return base;
}

// For text that goes into a rich-text label: a subject with "<b>" in it has to appear as those
// characters and not as markup.
QString Escaped(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).toHtmlEscaped();
}

QString LocalPath(const QString& target) {
  const QUrl url(target);
  return url.isLocalFile() ? url.toLocalFile() : target;
}

}  // namespace

// ---- building -----------------------------------------------------------------------------

TMessageViewer::TMessageViewer(TMainCore& core, TGuiHost& host, const QString& pagesFolder,
                               QWidget* parent)
    : QWidget(parent), FCore(core), FHost(host), FPagesFolder(pagesFolder) {
  FCodePage = AnsiCodePage();
  // The three builders create the widgets that the lines below and the Show methods use without a
  // null check, so they have to run before FView is connected or given its context.
  BuildMainView();
  BuildSourcePage();
  BuildDetailsPage();
  FView->SetContext(vcProgramPages, FPagesFolder);
  connect(FView, &THtmlView::ExternalLink, this,
          [](const QUrl& url) { QDesktopServices::openUrl(url); });
  // Links the view does not follow arrive here. Two kinds are acted on and the rest are dropped:
  // the note's own link, while the note is set and the option is still off, and the link of the
  // listed folder.
  connect(FView, &THtmlView::Blocked, this, [this](const QUrl& url) {
    // The note's link while the view of mails is off.
    if (url == QUrl(QString::fromLatin1(kViewMailsLink)) && !FNotePage.isEmpty() &&
        !FCore.Settings().ShowMailView) {
      ToggleMailView();
      return;
    }
    // The link of a folder listing: the folder in the desktop's file manager.
    if (FListedFolder.isEmpty() || !url.isLocalFile()) return;
    // Compared as QDir and not as strings, so a trailing slash makes no difference. A link to a
    // folder other than the listed one does nothing.
    if (QDir(url.toLocalFile()) == QDir(FListedFolder))
      QDesktopServices::openUrl(QUrl::fromLocalFile(FListedFolder));
  });
  // Starting a running timer begins its interval anew, so a quick run of starts leads to one
  // update, 100 ms after the last of them.
  FShowMailTimer.setSingleShot(true);
  FShowMailTimer.setInterval(100);
  connect(&FShowMailTimer, &QTimer::timeout, this, [this] { ShowMailTimer(); });
  // In the same way several Navigate calls less than 60 ms apart load the last target alone.
  FNavigateTimer.setSingleShot(true);
  FNavigateTimer.setInterval(60);
  connect(&FNavigateTimer, &QTimer::timeout, this, [this] { RunNavigation(); });
}

TMessageViewer::~TMessageViewer() = default;

QWidget* TMessageViewer::SourcePage() const { return FSourcePage; }
QWidget* TMessageViewer::DetailsPage() const { return FDetails; }

// Stacks the header, the remote-images bar, the view with the attachment strip beside it, and the
// button row. All but the view and the mail link start hidden; loading a page decides which of
// them appear.
void TMessageViewer::BuildMainView() {
  QWidget* page = this;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  FViewHeader = new QLabel(page);
  FViewHeader->setObjectName(QStringLiteral("lbViewHeader"));
  // Rich text is set explicitly because the header is built as markup, so each value put into it
  // has to pass through Escaped first.
  FViewHeader->setTextFormat(Qt::RichText);
  FViewHeader->setTextInteractionFlags(Qt::TextSelectableByMouse);
  FViewHeader->setContentsMargins(8, 4, 8, 4);
  FViewHeader->setAutoFillBackground(true);
  FViewHeader->setVisible(false);
  layout->addWidget(FViewHeader);

  FRemoteBar = new QLabel(page);
  FRemoteBar->setObjectName(QStringLiteral("lbRemoteImages"));
  FRemoteBar->setContentsMargins(8, 2, 8, 2);
  // A label does not paint its background by default; without this the Window colour set below
  // would not be seen.
  FRemoteBar->setAutoFillBackground(true);
  QPalette bar = FRemoteBar->palette();
  bar.setColor(QPalette::Window, QColor(255, 250, 205));
  bar.setColor(QPalette::WindowText, QColor(60, 60, 60));
  FRemoteBar->setPalette(bar);
  FRemoteBar->setVisible(false);
  layout->addWidget(FRemoteBar);

  auto* middle = new QHBoxLayout;
  middle->setContentsMargins(0, 0, 0, 0);
  middle->setSpacing(0);
  FView = new THtmlView(page);
  middle->addWidget(FView, 1);
  FStrip = new TAttachmentStrip(page);
  FStrip->setVisible(false);
  middle->addWidget(FStrip);
  layout->addLayout(middle, 1);
  connect(FStrip, &TAttachmentStrip::EntryClicked, this, [this](int i) { OpenAttachment(i); });
  connect(FStrip, &TAttachmentStrip::MenuRequested, this,
          [this](int i, const QPoint& at) { ShowAttachmentMenu(i, at); });
  connect(FStrip, &TAttachmentStrip::DragRequested, this, [this](int i) {
    // The attachment's file is written first: the drop target reads it at once.
    const QString file = AttachmentFile(i);
    // An empty name means the file could not be written, so no drag starts and the drop target is
    // never offered a missing file.
    if (file.isEmpty()) return;
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(file)});
    // Left to Qt: on X11 the target may read the data after exec() has returned.
    auto* drag = new QDrag(FStrip);
    // The drag takes ownership of the data and is itself a child of the strip, so neither is
    // deleted here.
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction, Qt::CopyAction);
  });

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(4, 2, 4, 2);
  buttons->setSpacing(4);
  auto button = [&](const char* caption, const char* name) {
    auto* b = new QToolButton(page);
    b->setText(QString::fromLatin1(caption));
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoRaise(true);
    buttons->addWidget(b);
    return b;
  };
  // No "Previous" and "Next": each shown message is a page of its own for the moment only, so
  // the view has no history to step through; the grid is where messages are chosen.
  FCopyContent = button("Copy Content", "gsbCopyContent");
  FOpenButton = button("Open in Web Browser", "gsbOpen");
  FOpenMail = button("Open with Mail Program", "gsbOpenOE");
  FExplore = button("Explore", "gsbExplore");
  buttons->addStretch(1);
  FViewMailLabel = new TLinkLabel(page);
  FViewMailLabel->setObjectName(QStringLiteral("lbViewMailContent"));
  buttons->addWidget(FViewMailLabel);
  layout->addLayout(buttons);
  // The caption names what a click will do, not the present state: while mails are shown it offers
  // to hide them.
  FViewMailLabel->setText(FCore.Settings().ShowMailView
                              ? QStringLiteral("Hide the content of mails")
                              : QStringLiteral("View the content of mails"));
  FCopyContent->setVisible(false);
  FOpenButton->setVisible(false);
  FOpenMail->setVisible(false);
  FExplore->setVisible(false);
  connect(FCopyContent, &QToolButton::clicked, this, [this] {
    FView->SelectAll();
    FView->Copy();
  });
  connect(FOpenButton, &QToolButton::clicked, this, [this] { OpenShown(false); });
  connect(FExplore, &QToolButton::clicked, this, [this] { OpenShown(true); });
  connect(FOpenMail, &QToolButton::clicked, this, [this] {
    if (FCurrentEml.isEmpty()) return;
    const TOpenResult r = OpenWithMailProgram(FCurrentEml);
    // A failure without a message stays silent; the box appears only when there is something to
    // say.
    if (!r.Ok && !r.Message.empty()) FHost.Error(r.Message);
  });
  connect(FViewMailLabel, &TLinkLabel::clicked, this, [this] { ToggleMailView(); });
  connect(FView, &THtmlView::LoadFinished, this, [this](bool) { PageLoaded(); });
}

// Puts a notice bar above a read-only text field. The bar stays hidden until SetLongText has cut a
// text short for this page.
void TMessageViewer::BuildSourcePage() {
  // A child until the window's tabs take it.
  FSourcePage = new QWidget(this);
  FSourcePage->hide();
  auto* layout = new QVBoxLayout(FSourcePage);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  FSourceBar = new QLabel(FSourcePage);
  FSourceBar->setObjectName(QStringLiteral("lbSourceShown"));
  FSourceBar->setContentsMargins(8, 2, 8, 2);
  FSourceBar->setAutoFillBackground(true);
  QPalette bar = FSourceBar->palette();
  bar.setColor(QPalette::Window, QColor(255, 250, 205));
  bar.setColor(QPalette::WindowText, QColor(60, 60, 60));
  FSourceBar->setPalette(bar);
  FSourceBar->setTextFormat(Qt::RichText);
  FSourceBar->setVisible(false);
  // The bar's text holds a single link, so the link's target is not looked at.
  connect(FSourceBar, &QLabel::linkActivated, this, [this] { ShowWholeSource(); });
  layout->addWidget(FSourceBar);
  FSource = new QPlainTextEdit(FSourcePage);
  layout->addWidget(FSource, 1);
  FSource->setObjectName(QStringLiteral("reSource"));
  FSource->setReadOnly(true);
  FSource->setLineWrapMode(QPlainTextEdit::NoWrap);
  FSource->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

// Places the tree of parts on the left and, on the right, the chosen part's header above its body.
// Selecting an item fills both texts, so ShowMailDetails only has to build the tree and select its
// root.
void TMessageViewer::BuildDetailsPage() {
  auto* split = new QSplitter(Qt::Horizontal, this);
  split->hide();
  FDetails = split;
  FParts = new QTreeWidget(split);
  FParts->setObjectName(QStringLiteral("tvParts"));
  FParts->setHeaderHidden(true);
  auto* right = new QSplitter(Qt::Vertical, split);
  FPartHeader = new QPlainTextEdit(right);
  FPartHeader->setObjectName(QStringLiteral("rePartHeader"));
  FPartBody = new QPlainTextEdit(right);
  FPartBody->setObjectName(QStringLiteral("rePartBody"));
  for (QPlainTextEdit* e : {FPartHeader, FPartBody}) {
    e->setReadOnly(true);
    e->setLineWrapMode(QPlainTextEdit::NoWrap);
    e->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  }
  // Index 1 is the right side: it takes the width gained when the window grows, while the tree
  // keeps its own.
  split->setStretchFactor(1, 1);
  connect(FParts, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    FPartHeader->clear();
    FPartBody->clear();
    // Clearing the tree also changes the current item, to none; the two texts then simply stay
    // empty.
    if (!item) return;
    // The item holds the bare address of a part inside the message's MIME tree and does not own
    // it, so items must not outlive that tree.
    const auto* part = static_cast<const TMimeMsg*>(item->data(0, Qt::UserRole).value<void*>());
    if (!part) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FPartHeader->setPlainText(DisplayText(part->Header.Text));
    // Long bodies are cut like a long source. The returned flag is not needed, because the notice
    // bar belongs to the source page.
    SetLongText(FPartBody, CodePageToUtf8(part->BodyText(), FCodePage), false);
    QApplication::restoreOverrideCursor();
  });
}

// ---- following the current message --------------------------------------------------------

QString TMessageViewer::DisplayText(std::string_view bytes) const {
  // The length is passed along explicitly, so a zero byte inside the text does not end it early.
  const std::string utf8 = CodePageToUtf8(bytes, FCodePage);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// FShown has to change first, since each of the three methods reads it to decide between filling
// and emptying its page. They run at once here, without waiting for the timer.
void TMessageViewer::SetShownPage(TViewerPage page) {
  FShown = page;
  ShowCurrentMessage();
  ShowMailSource();
  ShowMailDetails();
}

void TMessageViewer::SetNavigationHeld(bool held) {
  // Repeated calls with the same value, as from a key that repeats, must not start the timer
  // again.
  if (FNavigationHeld == held) return;
  FNavigationHeld = held;
  // Released: the selection has settled, the pages follow the message current now.
  if (!held && !FStopped) FShowMailTimer.start();
}

void TMessageViewer::ShowMailTimer() {
  FShowMailTimer.stop();
  // Sent before the checks below, so listeners hear of the timer even when the pages do not
  // follow.
  emit MessageTimerRan();
  // While an arrow key is held nothing follows (the release shows the message then).
  if (FStopped || FNavigationHeld || window()->isMinimized()) return;
  ShowCurrentMessage();
  ShowMailSource();
  ShowMailDetails();
}

// Forgets the message and returns the view to the start page: the empty target is turned into
// Default.htm by RunNavigation. The paths are cleared before navigating, so PageLoaded takes the
// page that arrives neither for a message nor for the note.
void TMessageViewer::ShowPlaceholder() {
  FCurrentEml.clear();
  FCurrentPage.clear();
  FNotePage.clear();
  FAttachments.clear();
  FStrip->SetEntries({});
  FStrip->setVisible(false);
  FViewHeader->setVisible(false);
  FRemoteBar->setVisible(false);
  // FNotePage is empty by now and so equal to this target, which makes Navigate leave
  // FMessageMoved as it is.
  Navigate(QString());
}

void TMessageViewer::ShowCurrentMessage() {
  FViewMailLabel->setText(FCore.Settings().ShowMailView
                              ? QStringLiteral("Hide the content of mails")
                              : QStringLiteral("View the content of mails"));
  TCustomMessageRec* rec = FCore.CurrentMessage().Record();
  // Read and reset before the early returns, so one move to another message brings up the note at
  // most once, and later calls for the same message leave the view alone.
  const bool moved = FMessageMoved;
  FMessageMoved = false;
  if (!FCore.Settings().ShowMailView && FShown == vpMainView && rec) {
    // A message chosen while the view is off: the note says why it is not shown.
    if (moved) ShowViewOffNote();
    return;
  }
  if (!FCore.Settings().ShowMailView || FShown != vpMainView || !rec) {
    // Done only while a message or the note is set; otherwise each call without a message would
    // load the start page again.
    if (!FCurrentPage.isEmpty() || !FNotePage.isEmpty()) ShowPlaceholder();
    return;
  }
  FNotePage.clear();
  FHost.Guard([&] {
    // The message as a mail file ("Open with Mail Program") and as the page the view shows,
    // each time in new names: the previous ones go.
    if (!FCurrentEml.isEmpty()) ::unlink(FCurrentEml.toLocal8Bit().constData());
    // The previous page's folder goes with all that was written into it, before FViewFolder takes
    // the new name.
    if (!FViewFolder.isEmpty()) QDir(FViewFolder).removeRecursively();
    // A count of 7 gives "~Message7.eml" and "view7/". The new path also differs from
    // FLastNavigated, so RunNavigation navigates to it instead of refreshing the old page.
    ++FTempCounter;
    const std::string temp = TempFolder();
    const std::string eml = temp + "~Message" + std::to_string(FTempCounter) + ".eml";
    // A message that cannot be read is named in the box: its sender and subject, as listed.
    const auto named = [&](const std::string& why) {
      return "The message \"" + DisplayText(rec->Data.Subject).toStdString() + "\" from " +
             DisplayText(rec->Data.SenderName).toStdString() + " could not be read:\r\n" + why;
    };
    try {
      rec->SaveContentToFile(eml);
    } catch (const std::exception& e) {
      // Thrown again with the sender and subject added, so the box tells which message failed as
      // well as why.
      throw std::runtime_error(named(e.what()));
    }
    FCurrentEml = QString::fromStdString(eml);
    const std::string folder = temp + "view" + std::to_string(FTempCounter) + "/";
    // Mode 0700 leaves the folder to its owner alone. A folder that already has this name is used
    // as it is and not taken as a failure.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      throw std::runtime_error("Could not create " + folder);
    // Kept before the page is written: if a later step throws, the next message still finds this
    // folder and removes it.
    FViewFolder = QString::fromStdString(folder);
    TMimeMsg* mime = FCore.CurrentMessage().GetMime();
    if (!mime) throw std::runtime_error(named("its text is missing"));
    const TViewPage page = WriteViewPage(*mime, folder, FCodePage);
    FCurrentPage = QString::fromStdString(page.File);
    const TViewHeader h = ViewHeaderOf(*mime, FCodePage);
    QString text = QStringLiteral("<b>%1</b>").arg(Escaped(h.Subject));
    // Adds one header line and leaves out a field that is empty. Both values go into one arg call,
    // which replaces them in a single pass, so a "%1" within an address is not taken for a place
    // to fill.
    auto line = [&](const char* label, const std::string& value) {
      if (!value.empty())
        text += QStringLiteral("<br><span style='color:gray'>%1</span> %2")
                    .arg(QString::fromLatin1(label), Escaped(value));
    };
    line("From:", h.From);
    line("To:", h.To);
    line("Cc:", h.Cc);
    line("Date:", h.Date);
    FViewHeader->setText(text);
    FViewHeader->setVisible(true);
    // With no image removed the text must be empty and not merely hidden, because PageLoaded shows
    // the bar again whenever it has text.
    FRemoteBar->setText(page.RemoteImagesRemoved == 0 ? QString()
                        : page.RemoteImagesRemoved == 1
                            ? QStringLiteral("1 remote image was left out of this message.")
                            : QStringLiteral("%1 remote images were left out of this message.")
                                  .arg(page.RemoteImagesRemoved));
    FRemoteBar->setVisible(page.RemoteImagesRemoved > 0);
    RebuildAttachmentStrip(*mime);
    // Comes last, once FCurrentPage is set and the header, bar and strip are filled.
    Navigate(FCurrentPage);
  });
}

void TMessageViewer::ShowViewOffNote() {
  FHost.Guard([&] {
    std::string base = TempFolder();
    base.pop_back();
    const std::string folder = MakePrivateFolder(base, "note");
    const std::string file = folder + "note.html";
    // The byte order mark and the charset both declare UTF-8. The link is no real address: the
    // view reports it as blocked, and the handler in the constructor turns the view on.
    const std::string page =
        std::string(
            "\xEF\xBB\xBF<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
            "<title>The content of mails is hidden</title></head>"
            "<body style=\"font-family: sans-serif; margin: 24px; color: #333\">"
            "<p>The content of mails is hidden.</p><p><a href=\"") +
        kViewMailsLink + "\">View the content of mails</a></p></body></html>\r\n";
    // The note is written before the old files go and the state is cleared; if writing fails, the
    // message shown so far keeps its files.
    if (int err = ReplaceFileContents(file, page))
      throw std::runtime_error(file + ": " + std::strerror(err));
    if (!FCurrentEml.isEmpty()) ::unlink(FCurrentEml.toLocal8Bit().constData());
    if (!FViewFolder.isEmpty()) QDir(FViewFolder).removeRecursively();
    FCurrentEml.clear();
    FCurrentPage.clear();
    FViewFolder.clear();
    FAttachments.clear();
    FStrip->SetEntries({});
    FStrip->setVisible(false);
    FViewHeader->setVisible(false);
    FRemoteBar->setVisible(false);
    // Set before navigating, so that Navigate and PageLoaded both recognise the target as the
    // note.
    FNotePage = QString::fromStdString(file);
    Navigate(FNotePage);
  });
}

// The strip's entries are added in the order of FAttachments, so the index the strip reports in
// its signals is an index into that vector. The two must be refilled together.
void TMessageViewer::RebuildAttachmentStrip(const TMimeMsg& root) {
  FAttachments = AttachmentParts(root);
  QList<TStripEntry> entries;
  for (const TViewAttachment& a : FAttachments) {
    const QString name = QString::fromUtf8(a.FileName.data(), qsizetype(a.FileName.size()));
    entries.append(TStripEntry{name, name});
  }
  FStrip->setVisible(!entries.isEmpty());
  FStrip->SetEntries(entries);
  FStrip->setFixedWidth(entries.isEmpty() ? 0 : FStrip->PreferredWidth());
}

void TMessageViewer::ShowMailSource() {
  TCustomMessageRec* rec = FCore.CurrentMessage().Record();
  if (FShown != vpMailSource || !rec) {
    // Emptying the field on the other pages also releases a source text that may be large.
    FSource->clear();
    FSourceBar->setVisible(false);
    return;
  }
  // Decoded with the charset the message declares, else the International code page.
  FHost.Guard([&] { SetLongText(FSource, MessageSourceToUtf8(rec->Content()), false); });
}

// Puts a text into the field and returns whether it was cut. Unless whole is set, a text above
// 1048576 bytes is shortened; a text of exactly that size is shown in full.
bool TMessageViewer::SetLongText(QPlainTextEdit* edit, std::string_view utf8, bool whole) {
  // A long text is laid out only in its beginning, cut at a line break when there is one in
  // its second half (else between two characters): the whole of a long line would take the
  // window for seconds and memory many times its size.
  size_t shown = utf8.size();
  if (!whole && shown > kSourceShown) {
    shown = kSourceShown;
    const size_t brk = utf8.rfind('\n', kSourceShown);
    // A break at byte 1000000 shows 1000001 bytes, the break included. A last break at byte 1000
    // is too early, so the cut stays at 1048576 and moves back while it stands on a UTF-8
    // continuation byte (binary 10xxxxxx), which would split a character.
    if (brk != std::string_view::npos && brk >= kSourceShown / 2) shown = brk + 1;
    else
      while (shown > 0 && (static_cast<unsigned char>(utf8[shown]) & 0xC0) == 0x80) --shown;
  }
  edit->setPlainText(UiText(std::string(utf8.substr(0, shown))));
  const bool cut = shown < utf8.size();
  // Part bodies come through here too and must not touch the source page's bar. A text shown in
  // full hides the bar and clears its text.
  if (edit == FSource) {
    FSourceBar->setText(cut ? QStringLiteral("Only the first %1 of %2 are shown. "
                                             "<a href=\"all\">Show All</a>")
                                  .arg(MegaBytes(shown), MegaBytes(utf8.size()))
                            : QString());
    FSourceBar->setVisible(cut);
  }
  return cut;
}

void TMessageViewer::ShowWholeSource() {
  TCustomMessageRec* rec = FCore.CurrentMessage().Record();
  // The same conditions as in ShowMailSource. The source is read and decoded afresh instead of
  // being kept in full beside the cut text, and showing all of it hides the bar.
  if (FShown != vpMailSource || !rec) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  FHost.Guard([&] { SetLongText(FSource, MessageSourceToUtf8(rec->Content()), true); });
  QApplication::restoreOverrideCursor();
}

void TMessageViewer::ShowMailDetails() {
  // Cleared before anything else, because the items point into the MIME tree of the message they
  // were built from.
  FParts->clear();
  FPartHeader->clear();
  FPartBody->clear();
  if (FShown != vpMailDetails || !FCore.CurrentMessage().Record()) return;
  FHost.Guard([&] {
    TMimeMsg* mime = FCore.CurrentMessage().GetMime();
    if (!mime) return;
    // A std::function because the lambda calls itself by name, once for each child part. A null
    // parent makes a top-level item, which is used for the message itself.
    std::function<void(const TMimeMsg&, QTreeWidgetItem*)> add = [&](const TMimeMsg& part,
                                                                     QTreeWidgetItem* parent) {
      auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(FParts);
      const std::string caption = PartCaption(part);
      item->setText(0, QString::fromUtf8(caption.data(), qsizetype(caption.size())));
      // The const is cast away only because the variant stores a plain void pointer; the selection
      // handler turns it back into a pointer to const.
      item->setData(0, Qt::UserRole,
                    QVariant::fromValue(const_cast<void*>(static_cast<const void*>(&part))));
      for (int i = 0; i < part.PartCount(); ++i) add(*part.Part(i), item);
    };
    add(*mime, nullptr);
    FParts->expandAll();
    FParts->resizeColumnToContents(0);
    // The tree as wide as its widest caption (at most half the page), the texts beside it.
    if (auto* split = qobject_cast<QSplitter*>(FParts->parentWidget())) {
      const int total = split->width();
      // For example a column of 180 with a scroll bar of 14 asks for 210 pixels: a page 800 wide
      // is split into 210 and 590, a page 300 wide into 150 and 150.
      const int want = std::min(
          FParts->columnWidth(0) + 16 + FParts->verticalScrollBar()->sizeHint().width(), total / 2);
      split->setSizes({want, std::max(total - want, 0)});
    }
    // Selecting the root runs the selection handler, which fills the header and body texts for the
    // whole message.
    FParts->setCurrentItem(FParts->topLevelItem(0));
  });
}

void TMessageViewer::ToggleMailView() {
  FCore.SetOption(&TSettings::ShowMailView, !FCore.Settings().ShowMailView);
  // Needed before ShowCurrentMessage: with the option off and a message current, that method
  // returns without clearing the view, so the mail would stay visible.
  if (!FCore.Settings().ShowMailView) ShowPlaceholder();
  else FShowMailTimer.start();
  // Runs in both cases, since it also renews the caption of the link label.
  ShowCurrentMessage();
}

// Works from the file the view now holds, not from what was asked for, so it also fits a page
// reached in another way. The cases are tested in order: the note, the message page, other HTML
// pages, then other files and folders.
void TMessageViewer::PageLoaded() {
  const QString shown = FView->CurrentFile();
  FCopyContent->setVisible(!shown.isEmpty());
  const QString suffix = QFileInfo(shown).suffix().toLower();
  // The header and the remote-images bar belong to the message page only.
  if (!FNotePage.isEmpty() && shown == FNotePage) {
    FViewHeader->setVisible(false);
    FRemoteBar->setVisible(false);
    FStrip->setVisible(false);
    FOpenButton->setVisible(false);
    FOpenMail->setVisible(false);
    FExplore->setVisible(false);
    FCopyContent->setVisible(false);
    return;
  }
  // The test for an empty name matters: with no message FCurrentPage is empty too, and the two
  // would count as equal.
  const bool message = !shown.isEmpty() && shown == FCurrentPage;
  FViewHeader->setVisible(message);
  FRemoteBar->setVisible(message && !FRemoteBar->text().isEmpty());
  // Tested before the suffix, which could match the message's page as well. The strip is left
  // alone here because RebuildAttachmentStrip has already shown or hidden it.
  if (message) {
    // The message: it opens with the mail program; its attachments are beside it.
    FOpenMail->setVisible(true);
    FOpenButton->setVisible(false);
    FExplore->setVisible(false);
  } else if (suffix == QLatin1String("htm") || suffix == QLatin1String("html")) {
    FStrip->setVisible(false);
    FOpenButton->setText(QStringLiteral("Open in Web Browser"));
    FOpenButton->setVisible(!shown.isEmpty());
    FOpenMail->setVisible(false);
    FExplore->setVisible(false);
  } else {
    const bool folder = QFileInfo(shown).isDir();
    FExplore->setVisible(folder || !FCopyContent->isVisible());
    FOpenButton->setText(QStringLiteral("Open with Default Program"));
    FOpenButton->setVisible(!FExplore->isVisible());
    FStrip->setVisible(false);
    FOpenMail->setVisible(false);
  }
}

void TMessageViewer::OpenShown(bool explore) {
  QString path = FView->CurrentFile();
  if (path.isEmpty()) return;
  // Exploring a file opens the folder that holds it: "/a/b/c.pdf" gives "/a/b". A folder is opened
  // itself.
  if (explore && !QFileInfo(path).isDir()) path = QFileInfo(path).absolutePath();
  const TOpenResult r = OpenWithDesktop(path);
  if (!r.Ok && !r.Message.empty()) FHost.Error(r.Message);
}

// ---- attachments --------------------------------------------------------------------------

QString TMessageViewer::AttachmentFile(int index) {
  if (index < 0 || index >= int(FAttachments.size())) return QString();
  const TViewAttachment& a = FAttachments[size_t(index)];
  // Stays outside the guarded block because it is the result. A file left there by an earlier call
  // is unlinked first, since WriteNewFile refuses a name that exists.
  std::string target;
  if (!FHost.Guard([&] {
        // Into the attachments' folder under its own name (never outside it); an attached
        // message whole, any other part decoded.
        target = AttachmentsFolder() + SafeTempName(a.FileName);
        ::unlink(target.c_str());
        const std::string bytes = a.IsMessage ? a.Part->BodyText() : a.Part->DecodedBody();
        if (int err = WriteNewFile(target, bytes))
          throw std::runtime_error(target + ": " + std::strerror(err));
      }))
    return QString();
  return QString::fromStdString(target);
}

// Unlike SaveAllAttachments this replaces a file of the given name, since the caller has chosen
// it. Returns false for an index out of range, an empty file name or a failed write.
bool TMessageViewer::SaveAttachmentAs(int index, const QString& file) {
  if (index < 0 || index >= int(FAttachments.size()) || file.isEmpty()) return false;
  const TViewAttachment& a = FAttachments[size_t(index)];
  return FHost.Guard([&] {
    const std::string path = QFile::encodeName(file).toStdString();
    const std::string bytes = a.IsMessage ? a.Part->BodyText() : a.Part->DecodedBody();
    if (int err = ReplaceFileContents(path, bytes))
      throw std::runtime_error(path + ": " + std::strerror(err));
  });
}

// Returns how many files were written. The first attachment that fails ends the loop; those
// written before it stay and are counted.
int TMessageViewer::SaveAllAttachments(const QString& folder) {
  int written = 0;
  if (folder.isEmpty()) return 0;
  std::string dir = QFile::encodeName(folder).toStdString();
  // Names are appended directly below, so the folder has to end in a separator. It is not empty
  // here, which back() requires.
  if (dir.back() != '/') dir += '/';
  for (const TViewAttachment& a : FAttachments) {
    if (!FHost.Guard([&] {
          const std::string bytes = a.IsMessage ? a.Part->BodyText() : a.Part->DecodedBody();
          // Never over a file that is there: the next free numbered name.
          for (int attempt = 0; attempt < 5; ++attempt) {
            // A second "a.txt" is saved as "a_001.txt". Another program can take the name between
            // the check and the write; WriteNewFile then returns EEXIST and the next attempt looks
            // for a free name again.
            const std::string path = dir + FreeName(dir, SafeTempName(a.FileName));
            const int err = WriteNewFile(path, bytes);
            if (err == 0) {
              ++written;
              return;
            }
            if (err != EEXIST) throw std::runtime_error(path + ": " + std::strerror(err));
          }
        }))
      break;
  }
  return written;
}

void TMessageViewer::ShowAttachmentMenu(int index, const QPoint& globalPos) {
  if (FAttachments.empty()) return;
  QMenu menu(this);
  QAction* open = menu.addAction(QStringLiteral("Open"));
  QAction* saveAs = menu.addAction(QStringLiteral("Save As..."));
  menu.addSeparator();
  QAction* saveAll = menu.addAction(QStringLiteral("Save All Attachments..."));
  // A negative index means that no entry was under the pointer; saving all attachments is then the
  // one choice left.
  open->setEnabled(index >= 0);
  saveAs->setEnabled(index >= 0);
  // Closing the menu without a choice returns null, which matches none of the actions.
  QAction* chosen = menu.exec(globalPos);
  if (chosen == open) {
    OpenAttachment(index);
  } else if (chosen == saveAs) {
    const TViewAttachment& a = FAttachments[size_t(index)];
    const QString name = QString::fromUtf8(a.FileName.data(), qsizetype(a.FileName.size()));
    // The suggested name is the last component of the attachment's name, placed in the home
    // folder, so directories within the name are ignored.
    const QString file = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save As"), QDir::home().filePath(QFileInfo(name).fileName()));
    if (!file.isEmpty()) SaveAttachmentAs(index, file);
  } else if (chosen == saveAll) {
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Save All Attachments"), QDir::homePath());
    if (!folder.isEmpty()) SaveAllAttachments(folder);
  }
}

// The attachment is written to disk first, because both the picture window and the desktop open it
// by its path.
void TMessageViewer::OpenAttachment(int index) {
  const QString file = AttachmentFile(index);
  if (file.isEmpty()) return;
  if (FCore.Settings().UseBuiltInViewer && TfmPicture::CanShow(file)) {
    TfmPicture::ShowPicture(file, window());
    return;
  }
  // With the option off the question is skipped and the file goes straight to the desktop; an
  // answer other than Yes ends here.
  if (FCore.Settings().AskBeforeOpeningWithShell &&
      FHost.Ask({TQuestionKind::qkOpenWithShell, kOpenQuestion, TMsgDlgType::mtConfirmation,
                 mbYesNo}) != mbYes)
    return;
  const TOpenResult r = OpenWithDesktop(file);
  if (!r.Ok && !r.Message.empty()) FHost.Error(r.Message);
}

void TMessageViewer::OpenMessageWithMailProgram() {
  // A double click in the grid: the message's raw text as a mail file, to the mail program.
  TCustomMessageRec* rec = FCore.CurrentMessage().Record();
  if (!rec) return;
  std::string eml;
  if (!FHost.Guard([&] {
        // Named by the clock and not by FTempCounter, and written without touching FCurrentEml, so
        // it works while the view of mails is off and does not disturb the message on show.
        eml = TempFolder() + "~Message" + std::to_string(QDateTime::currentMSecsSinceEpoch()) +
              ".eml";
        rec->SaveContentToFile(eml);
      }))
    return;
  const TOpenResult r = OpenWithMailProgram(QString::fromStdString(eml));
  if (!r.Ok && !r.Message.empty()) FHost.Error(r.Message);
}

// ---- the main view's navigation ---------------------------------------------------------

void TMessageViewer::Navigate(const QString& target) {
  // A page asked for after the choice of a message wins over the note.
  if (target != FNotePage) FMessageMoved = false;
  // Only remembered here; the page loads when the timer runs, so the caller can still finish
  // setting its state after this call.
  FNavigateTarget = target;
  FNavigateTimer.start();
}

void TMessageViewer::RunNavigation() {
  FNavigateTimer.stop();
  if (FNavigationHeld || FStopped || window()->isMinimized()) return;
  QString target = FNavigateTarget;
  if (target.isEmpty()) target = FPagesFolder + QStringLiteral("/Default.htm");
  // The file behind an unchanged target may have been written anew, so it is refreshed, under the
  // context chosen when it was first opened.
  if (target != FLastNavigated) {
    // The context has to be in place before the page loads, as it belongs to the target and not to
    // the page being left.
    ChooseViewContext(target);
    FView->Navigate(target);
    FLastNavigated = target;
  } else {
    FView->Refresh();
  }
}

// Chooses by where the file lies. A message page in "view7/" of the temporary folder gets "view7"
// as its root and not the whole temporary folder, so it is kept apart from the other files there.
void TMessageViewer::ChooseViewContext(const QString& target) {
  const QString file = LocalPath(target);
  const QString temp = QString::fromStdString(TempFolder());
  if (IsFileInside(FPagesFolder, file)) {
    FView->SetContext(vcProgramPages, FPagesFolder);
  } else if (IsFileInside(temp, file)) {
    // Pages the program wrote for the moment (the message shown, the error report, a folder
    // listing): each reads only the files of its own folder and follows no link.
    FView->SetContext(vcMessage, QFileInfo(file).absolutePath());
  } else {
    // The archive: its index lies in its root, and every page and file of it below.
    FView->SetContext(vcArchive, QFileInfo(file).absolutePath());
  }
}

bool TMessageViewer::CanSaveShownPage() const {
  const QString shown = FView->CurrentFile();
  if (shown.isEmpty() || shown == FNotePage) return false;
  std::string temp;
  // This is a plain question asked outside a guarded block, so a temporary folder that cannot be
  // had counts as a no instead of throwing at the caller.
  try {
    temp = TempFolder();
  } catch (const std::exception&) {
    return false;
  }
  return IsFileInside(QString::fromStdString(temp), shown) && QFileInfo(shown).isFile();
}

bool TMessageViewer::SaveShownPage(const QString& file) {
  // Checked again because this can be called without the dialog, and because the page may have
  // changed while the dialog was open.
  if (!CanSaveShownPage() || file.isEmpty()) return false;
  const QString shown = FView->CurrentFile();
  return FHost.Guard([&] {
    QFile in(shown);
    if (!in.open(QIODevice::ReadOnly))
      throw std::runtime_error(shown.toStdString() + ": " + in.errorString().toStdString());
    // The page is read completely before the destination is replaced.
    const QByteArray bytes = in.readAll();
    const std::string path = QFile::encodeName(file).toStdString();
    if (int err = ReplaceFileContents(path, std::string_view(bytes.constData(), bytes.size())))
      throw std::runtime_error(path + ": " + std::strerror(err));
  });
}

void TMessageViewer::SaveShownPageAs() {
  if (!CanSaveShownPage()) return;
  const QString file = QFileDialog::getSaveFileName(
      this, QStringLiteral("Save As"),
      QDir::home().filePath(QFileInfo(FView->CurrentFile()).fileName()),
      QStringLiteral("Web pages (*.htm *.html);;All files (*)"));
  if (!file.isEmpty()) SaveShownPage(file);
}

void TMessageViewer::PrintShownPage() {
  if (!CanSaveShownPage()) return;
  // On the heap because print() returns before the printing is done; a local printer would be gone
  // while the view still used it. A cancelled dialog deletes it at once.
  auto* printer = new QPrinter(QPrinter::HighResolution);
  QPrintDialog dialog(printer, this);
  if (dialog.exec() != QDialog::Accepted) {
    delete printer;
    return;
  }
  // The printer lives until the view has printed.
  QWebEngineView* view = FView->View();
  // The handler has to disconnect itself, but its connection exists only after connect() has
  // returned; the shared pointer lets it be filled in afterwards. Without the disconnect, the next
  // print's signal would run this handler again and delete the same printer twice.
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = connect(view, &QWebEngineView::printFinished, this, [printer, connection](bool) {
    QObject::disconnect(*connection);
    delete printer;
  });
  view->print(printer);
}

// The flag is needed besides stopping the timers: Navigate can still start one later, and both
// timer handlers then return without doing work because FStopped is set.
void TMessageViewer::Stop() {
  FStopped = true;
  FNavigateTimer.stop();
  FShowMailTimer.stop();
}

}  // namespace corvana::gui
