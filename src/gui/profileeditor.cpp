/*
 * Runs the page that edits the profile tree and the options of one selected profile. FProfile is
 * that profile, and FState holds its options while they are edited: controls write into FState,
 * and Store carries it into the profiles. While FState has unsaved changes, Pending keeps the
 * tree's selection where it is and turns the tree's commands off. FLoading marks changes the code
 * makes itself, so that the signal handlers do not take them for the user's. After a change to the
 * tree, the commands set FProfile, rebuild the nodes and then call ShowSelected, in that order.
 */
#include "gui/profileeditor.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QTextBlock>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/extensionsdialog.h"
#include "gui/guihost.h"
#include "gui/menulist.h"
#include "platform/codepage.h"
#include "shell/display.h"
#include "shell/maincore.h"

namespace corvana::gui {

namespace {

// Each node of the profile tree carries its TQVProfile pointer under this role, as a void*. The
// node does not own the profile, so the tree must be rebuilt once a profile is deleted.
constexpr int kProfileRole = Qt::UserRole + 1;

// Pattern text and profile names are kept in the International code page, as the naming reads
// them; what is typed is kept as typed.
QString PatternText(const std::string& bytes) {
  return QString::fromStdString(RecordTextToUtf8(bytes));
}
// The way back from PatternText, for text already in a field. Newly typed text goes through
// TypedPattern instead, which can refuse it.
std::string PatternBytes(const QString& text) { return Utf8ToAnsi(text.toStdString()); }
// A profile's name; one written in UTF-8 by an earlier build shows as it is.
QString NameText(const std::string& bytes) {
  return QString::fromStdString(UndeclaredTextToUtf8(bytes));
}

// One clipboard serves every editor page of the process, so options copied in one page can be
// pasted in another.
TOptionClipboard& OptionClipboard() {
  static TOptionClipboard clipboard;  // lives until the program ends
  return clipboard;
}

// The pictures of the pattern trees.
QIcon PatternIcon(TPatternNodeKind kind, const QWidget* w) {
  // The desktop theme's icon is taken first; the style's standard icon is the fallback where the
  // theme has none. A field has no such icon and is drawn here.
  switch (kind) {
    case pkDrive:
      return QIcon::fromTheme(QStringLiteral("drive-harddisk"),
                              w->style()->standardIcon(QStyle::SP_DriveHDIcon));
    case pkField: {
      QPixmap pm(16, 16);
      pm.fill(Qt::transparent);
      QPainter p(&pm);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QColor(150, 90, 0));
      p.setBrush(QColor(255, 200, 60));
      p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 2, 2);
      QFont f = p.font();
      f.setPixelSize(10);
      f.setBold(true);
      p.setFont(f);
      p.setPen(QColor(90, 50, 0));
      p.drawText(QRect(1, 2, 14, 12), Qt::AlignCenter, QStringLiteral("%"));
      return QIcon(pm);
    }
    case pkFile:
      return QIcon::fromTheme(QStringLiteral("text-x-generic"),
                              w->style()->standardIcon(QStyle::SP_FileIcon));
    case pkFolder:
    default:
      return QIcon::fromTheme(QStringLiteral("folder"),
                              w->style()->standardIcon(QStyle::SP_DirIcon));
  }
}

// Shows a path as one chain, one node below the other: at each level only the first node is
// followed, so a path of three parts gives three nested items. ansi says how the bytes are read:
// true for pattern text in the code page, false for UTF-8.
void FillPatternTree(QTreeWidget* tree, const std::vector<TPatternNode>& nodes, bool ansi) {
  tree->clear();
  QTreeWidgetItem* parent = nullptr;
  const std::vector<TPatternNode>* level = &nodes;
  while (!level->empty()) {
    const TPatternNode& n = level->front();
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    item->setText(0, ansi ? PatternText(n.Text) : QString::fromStdString(n.Text));
    item->setIcon(0, PatternIcon(n.Kind, tree));
    parent = item;
    level = &n.Children;
  }
  tree->expandAll();
}

QPushButton* MakeButton(const QString& caption, QWidget* parent, const QString& hint = {}) {
  // The caption shows as it is: no mnemonic from "&".
  auto* b =
      new QPushButton(QString(caption).replace(QLatin1Char('&'), QLatin1String("&&")), parent);
  // The object name is the plain caption, without the doubled "&". Button finds buttons by it, so
  // changing a caption means changing the strings passed there too.
  b->setObjectName(caption);
  if (!hint.isEmpty()) b->setToolTip(hint);
  return b;
}

}  // namespace

// ---- construction ---------------------------------------------------------------------------

TProfileEditorPage::TProfileEditorPage(TMainCore& core, QWidget* parent)
    : QWidget(parent), FCore(core) {
  // BuildSavingPage must run before BuildSaveAsPage's tab can be shown, since it creates the
  // "Save" and "Cancel" panel that both tabs share. The order in FRight matters as well: index 0
  // is the option pages and index 1 the group's page, as UpdateButtons and GroupPage expect.
  setObjectName(QStringLiteral("ProfileEditor"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  auto* split = new QSplitter(Qt::Horizontal, this);
  split->addWidget(BuildTreePanel());
  // The option pages and a group's page take the same place, so nothing moves when the
  // selection goes from a profile to a group.
  FRight = new QStackedWidget(split);
  FPages = new QTabWidget(FRight);
  FPages->addTab(BuildSavingPage(), QStringLiteral("Saving options"));
  FPages->addTab(BuildSaveAsPage(), QStringLiteral("Save mail as..."));
  FRight->addWidget(FPages);
  FRight->addWidget(BuildGroupPage());
  // "Save" and "Cancel" go with the page shown.
  connect(FPages, &QTabWidget::currentChanged, this, [this](int index) {
    // Adding the panel to the other layout gives it a new parent, and Qt hides a widget when its
    // parent changes; hence the show below. On the saving page it goes back to index 0, above the
    // other buttons; on the other page it comes after the stretch, at the bottom.
    if (index == 1) FSaveAsButtonSlot->addWidget(FCurrentButtons);
    else FSavingButtonSlot->insertWidget(0, FCurrentButtons);
    FCurrentButtons->show();
  });
  split->addWidget(FRight);
  split->setStretchFactor(0, 0);
  split->setStretchFactor(1, 1);
  split->setSizes({240, 600});
  layout->addWidget(split);

  // Being single-shot and restarted by each start, the timer opens the extension dialog once even
  // when several clicks ask for it within 200 ms.
  FExtensionTimer.setSingleShot(true);
  FExtensionTimer.setInterval(200);
  connect(&FExtensionTimer, &QTimer::timeout, this, [this] { OpenExtensionDialog(); });
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    // FPatternFocus remembers the last pattern field that had the focus and is not cleared when
    // the focus moves on, so InsertField knows its target.
    if (now == FLayout || now == FNaming) FPatternFocus = now;
    UpdateFieldButtons();
  });
  UpdateFieldButtons();
}

// The lists hold pointers into FState, which is destroyed with this class's members. The list
// widgets are children and live a little longer, until QWidget's destructor deletes them, so they
// are detached first.
TProfileEditorPage::~TProfileEditorPage() {
  for (TMenuList* list : FLists)
    if (list) list->SetItems(nullptr);
}

QWidget* TProfileEditorPage::BuildTreePanel() {
  auto* panel = new QWidget(this);
  auto* v = new QVBoxLayout(panel);
  v->setContentsMargins(0, 0, 0, 0);
  FTree = new QTreeWidget(panel);
  FTree->setObjectName(QStringLiteral("tvProfiles"));
  FTree->setHeaderHidden(true);
  FTree->setRootIsDecorated(true);
  FTree->setContextMenuPolicy(Qt::CustomContextMenu);
  FTree->setEditTriggers(QAbstractItemView::EditKeyPressed);
  FTree->setStyleSheet(
      QStringLiteral("QTreeView::item:selected, QTreeView::item:selected:active, "
                     "QTreeView::item:selected:!active { color: rgb(0, 128, 0); "
                     "background: rgb(238, 238, 238); }"));
  v->addWidget(FTree, 1);
  connect(FTree, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
            // Selecting a node loads its profile. Changes made under FLoading are skipped, since
            // the code that made them sets FProfile itself.
            if (FLoading || !now) return;
            auto* p = static_cast<TQVProfile*>(now->data(0, kProfileRole).value<void*>());
            if (p == FProfile) return;
            // Unsaved changes refuse the move. Signals are blocked while the old node is made
            // current again, or this handler would be entered a second time.
            if (Pending()) {
              // The selection stays on the profile being edited.
              QSignalBlocker block(FTree);
              FTree->setCurrentItem(before ? before : NodeOf(FProfile));
              return;
            }
            FProfile = p;
            ShowSelected();
          });
  // While changes are pending the selection (current item and highlight) stays on the profile
  // being edited, whatever the mouse did.
  connect(FTree, &QTreeWidget::itemSelectionChanged, this, [this] {
    if (FLoading || !Pending()) return;
    QTreeWidgetItem* edited = NodeOf(FProfile);
    const QList<QTreeWidgetItem*> selected = FTree->selectedItems();
    // Nothing is done when the edited node is already the sole selection, or when it has no node.
    if (!edited || (selected.size() == 1 && selected.front() == edited)) return;
    QSignalBlocker block(FTree);
    FTree->clearSelection();
    FTree->setCurrentItem(edited);
    edited->setSelected(true);
    FTree->viewport()->update();
  });
  // Receives the end of an in-place rename. The signal also comes for changes made by code, such
  // as the texts and fonts set in AddNodes, which FLoading filters out.
  connect(FTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
    if (FLoading) return;
    auto* p = static_cast<TQVProfile*>(item->data(0, kProfileRole).value<void*>());
    if (!p || IsRootGroup(*p)) return;
    std::string name, message;
    if (!TypedToRecordText(item->text(0).toStdString(), name, message)) {
      Refuse(message);
      RebuildTree(p);  // the old name stays
      return;
    }
    // Leaving the editor without a change ends here, with no rename and no rebuild.
    if (name == p->Name()) return;
    RenameProfile(*p, name);
    // The rebuild sorts the profile into its new place among its siblings. It also deletes item,
    // so item must not be used after this.
    RebuildTree(p);
  });
  connect(FTree, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { TreeContextMenu(pos); });

  FTreeMenu = new QMenu(this);
  FTreeMenu->setObjectName(QStringLiteral("pmProfiles"));
  // Makes a menu entry that calls a method of the page. Its object name is the caption, by which
  // TreeContextMenu finds it to turn it on or off.
  auto action = [this](const char* caption, void (TProfileEditorPage::*command)()) {
    QAction* a = FTreeMenu->addAction(QString::fromLatin1(caption));
    a->setObjectName(QString::fromLatin1(caption));
    connect(a, &QAction::triggered, this, [this, command] { (this->*command)(); });
  };
  action("New group", &TProfileEditorPage::NewGroup);
  action("New profile", &TProfileEditorPage::NewProfile);
  FTreeMenu->addSeparator();
  action("Copy", &TProfileEditorPage::CopyOptions);
  action("Paste", &TProfileEditorPage::PasteOptions);
  FTreeMenu->addSeparator();
  action("Delete", &TProfileEditorPage::DeleteSelected);
  action("Rename", &TProfileEditorPage::RenameSelected);

  FTreeButtons = new QWidget(panel);
  auto* g = new QGridLayout(FTreeButtons);
  g->setContentsMargins(0, 4, 0, 0);
  g->setSpacing(4);
  // These buttons run the same methods as the menu, so the conditions for a command are checked
  // inside the method and not here.
  auto add = [&](const char* caption, int row, int col, void (TProfileEditorPage::*command)()) {
    QPushButton* b = MakeButton(QString::fromLatin1(caption), FTreeButtons);
    connect(b, &QPushButton::clicked, this, [this, command] { (this->*command)(); });
    g->addWidget(b, row, col);
  };
  add("New Group", 0, 0, &TProfileEditorPage::NewGroup);
  add("New Profile", 0, 1, &TProfileEditorPage::NewProfile);
  add("Rename", 1, 0, &TProfileEditorPage::RenameSelected);
  add("Delete", 1, 1, &TProfileEditorPage::DeleteSelected);
  add("Copy Options", 2, 0, &TProfileEditorPage::CopyOptions);
  add("Paste Options", 2, 1, &TProfileEditorPage::PasteOptions);
  v->addWidget(FTreeButtons);
  return panel;
}

QWidget* TProfileEditorPage::BuildSavingPage() {
  auto* page = new QWidget(this);
  auto* h = new QHBoxLayout(page);
  h->setContentsMargins(4, 4, 4, 4);
  FListsScroll = new QScrollArea(page);
  FListsScroll->setFrameShape(QFrame::NoFrame);
  FListsScroll->setWidgetResizable(true);
  FListsPanel = new QWidget;
  FListsPanel->setObjectName(QStringLiteral("SavingOptionsPanel"));
  FListsScroll->setWidget(FListsPanel);
  FListsScroll->viewport()->installEventFilter(this);
  // List i shows the collection of the same number in FState.Lists and keeps a pointer to it, so
  // those collections must stay where they are as long as the list is attached.
  for (int i = 0; i < elListCount; ++i) {
    auto* list = new TMenuList(FListsPanel);
    const auto which = static_cast<TEditorList>(i);
    list->setObjectName(QString::fromLatin1(TProfileEditorLists::Title(which)));
    list->SetTitle(QString::fromLatin1(TProfileEditorLists::Title(which)));
    list->SetItems(&FState.Lists.List(which));
    connect(list, &TMenuList::ItemClicked, this,
            [this](TMenuListItem* item, Qt::MouseButton button) {
              if (button == Qt::LeftButton) ItemClicked(item);
            });
    // Opening a list may have to close others to make room; closing one only needs the positions
    // worked out again.
    connect(list, &TMenuList::OnDropDown, this, [this, list] { ArrangeLists(list); });
    connect(list, &TMenuList::OnCollapse, this, [this] { UpdateListsPanel(); });
    list->resize(300, list->sizeHint().height());
    FLists[i] = list;
  }
  // A moving list pushes the next one along: Main moves Advanced, and Advanced moves Marking.
  FLists[elMain]->SetControlToMove(FLists[elAdvanced]);
  FLists[elAdvanced]->SetControlToMove(FLists[elMarking]);
  h->addWidget(FListsScroll, 1);

  FSaveButtons = new QWidget(page);
  auto* v = new QVBoxLayout(FSaveButtons);
  v->setContentsMargins(6, 0, 0, 0);
  v->setSpacing(4);
  auto label = [&](const QString& text) {
    auto* l = new QLabel(text, FSaveButtons);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    v->addSpacing(6);
    v->addWidget(l);
  };
  // Each of these buttons stores in its own mode; Store asks the question that belongs to the
  // mode.
  auto add = [&](const char* caption, TStoreMode mode, const char* hint) {
    QPushButton* b =
        MakeButton(QString::fromLatin1(caption), FSaveButtons, QString::fromLatin1(hint));
    connect(b, &QPushButton::clicked, this, [this, mode] { Store(mode); });
    v->addWidget(b);
    return b;
  };
  // Kept so that the "Save" and "Cancel" panel can return to this layout when the user comes back
  // to the tab.
  FSavingButtonSlot = v;
  FCurrentButtons = new QWidget(FSaveButtons);
  FCurrentButtons->setObjectName(QStringLiteral("CurrentOptions"));
  auto* cv = new QVBoxLayout(FCurrentButtons);
  cv->setContentsMargins(0, 0, 0, 0);
  cv->setSpacing(4);
  {
    auto* l = new QLabel(QStringLiteral("Current Options"), FCurrentButtons);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    cv->addSpacing(6);
    cv->addWidget(l);
    QPushButton* save = MakeButton(QStringLiteral("Save"), FCurrentButtons);
    connect(save, &QPushButton::clicked, this, [this] { Store(smSave); });
    cv->addWidget(save);
    QPushButton* cancel = MakeButton(QStringLiteral("Cancel"), FCurrentButtons);
    connect(cancel, &QPushButton::clicked, this, [this] { CancelChanges(); });
    cv->addWidget(cancel);
  }
  v->addWidget(FCurrentButtons);
  label(QStringLiteral("All Changes in Current Options"));
  add("Save & apply changes to all", smApplyChangesToAll, "Applies changes in all options");
  add("S & A changes to sub-profiles", smApplyChangesToSubProfiles,
      "Applies changes in all options");
  label(QStringLiteral("Advanced & Marking Current Options"));
  add("Save & apply options to all", smApplyOptionsToAll,
      "Copies Advanced and Marking options to all profiles");
  add("S & A options to sub-profiles", smApplyOptionsToSubProfiles,
      "Copies Advanced and Marking options to all sub-profiles");
  v->addStretch(1);
  h->addWidget(FSaveButtons);
  return page;
}

QWidget* TProfileEditorPage::BuildSaveAsPage() {
  auto* page = new QWidget(this);
  auto* outer = new QHBoxLayout(page);
  outer->setContentsMargins(4, 4, 4, 4);
  // The fields sit in a widget of their own, apart from the button column. Hiding them for a
  // profile that saves nothing leaves "Save" and "Cancel" within reach.
  FSaveAsContent = new QWidget(page);
  outer->addWidget(FSaveAsContent, 1);
  FSaveAsButtonSlot = new QVBoxLayout;
  FSaveAsButtonSlot->setContentsMargins(6, 0, 0, 0);
  FSaveAsButtonSlot->addStretch(1);
  outer->addLayout(FSaveAsButtonSlot);
  auto* g = new QGridLayout(FSaveAsContent);
  g->setContentsMargins(4, 4, 4, 4);
  g->setHorizontalSpacing(10);
  g->setVerticalSpacing(4);
  auto bold = [&](const QString& text) {
    auto* l = new QLabel(text, FSaveAsContent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
  };

  // The root.
  g->addWidget(bold(QStringLiteral("Archive root")), 0, 0, 1, 2);
  auto* rootButtons = new QHBoxLayout;
  QPushButton* root = MakeButton(QStringLiteral("Archive Folder"), FSaveAsContent);
  QPushButton* rootAll =
      MakeButton(QStringLiteral("Archive Folder for all Profiles"), FSaveAsContent);
  connect(root, &QPushButton::clicked, this, [this] { ChooseRoot(false); });
  connect(rootAll, &QPushButton::clicked, this, [this] { ChooseRoot(true); });
  rootButtons->addWidget(root);
  rootButtons->addWidget(rootAll);
  rootButtons->addStretch(1);
  g->addLayout(rootButtons, 1, 0, 1, 2);
  FRootTree = new QTreeWidget(FSaveAsContent);
  FRootTree->setObjectName(QStringLiteral("TVRoot"));
  FRootTree->setHeaderHidden(true);
  FRootTree->setMaximumHeight(110);
  connect(FRootTree, &QTreeWidget::itemDoubleClicked, FRootTree,
          [this] { FRootTree->expandAll(); });
  g->addWidget(FRootTree, 2, 0, 1, 2);

  // The pattern fields.
  g->addWidget(bold(QStringLiteral("Directory layout")), 3, 0);
  FLayout = new QPlainTextEdit(FSaveAsContent);
  FLayout->setObjectName(QStringLiteral("meSavingPattern"));
  // Tab moves on to the next control instead of typing a tab character into the pattern.
  FLayout->setTabChangesFocus(true);
  FLayout->setMaximumHeight(64);
  g->addWidget(FLayout, 4, 0);
  g->addWidget(bold(QStringLiteral("File naming")), 5, 0);
  FNaming = new QLineEdit(FSaveAsContent);
  FNaming->setObjectName(QStringLiteral("edFileNaming"));
  g->addWidget(FNaming, 6, 0);
  // textChanged also fires when code sets the text. Code that only loads a value must therefore
  // set FLoading first; code that wants the change treated as an edit leaves it off.
  connect(FLayout, &QPlainTextEdit::textChanged, this, [this] { LayoutChanged(); });
  connect(FNaming, &QLineEdit::textChanged, this, [this] { NamingChanged(); });

  // The field buttons: they never take the focus, so the field keeps its caret.
  FFieldPanel = new QWidget(FSaveAsContent);
  auto* fg = new QGridLayout(FFieldPanel);
  fg->setContentsMargins(0, 0, 0, 0);
  fg->setSpacing(3);
  fg->addWidget(new QLabel(QStringLiteral("Add automatic fields :"), FFieldPanel), 0, 0, 1, 2);
  int n = 0;
  // Two buttons to a row, below the label in row 0: button n goes to row 1 + n / 2, column n % 2.
  // With seven fields the last one is in row 4, the delimiter button in row 5 and the folder tree
  // button in row 6.
  for (const TFieldButton& f : FieldButtons()) {
    QPushButton* b =
        MakeButton(QString::fromLatin1(f.Caption), FFieldPanel, QString::fromLatin1(f.Hint));
    b->setFocusPolicy(Qt::NoFocus);
    // The name is copied into the handler, which outlives the loop variable.
    const QString field = QString::fromLatin1(f.FieldName);
    connect(b, &QPushButton::clicked, this, [this, field] { InsertField(field); });
    fg->addWidget(b, 1 + n / 2, n % 2);
    ++n;
  }
  QPushButton* tree = MakeButton(QStringLiteral("Keep the folder tree"), FFieldPanel,
                                 QStringLiteral("Directory layout %Folder path\\: each folder's "
                                                "files below its parent folder's, as in the tree"));
  tree->setFocusPolicy(Qt::NoFocus);
  connect(tree, &QPushButton::clicked, this, [this] { UseFolderTreeLayout(); });
  fg->addWidget(tree, 2 + (n + 1) / 2, 0, 1, 2);
  QPushButton* delimiter = MakeButton(QStringLiteral("\\ (Directory delimiter)"), FFieldPanel);
  delimiter->setFocusPolicy(Qt::NoFocus);
  connect(delimiter, &QPushButton::clicked, this, [this] {
    // The delimiter belongs to the directory layout alone; with the caret last in the file naming
    // the button does nothing.
    if (FPatternFocus != FLayout) return;
    FLayout->textCursor().insertText(QStringLiteral("\\"));
    FLayout->setFocus();
  });
  fg->addWidget(delimiter, 1 + (n + 1) / 2, 0, 1, 2);
  g->addWidget(FFieldPanel, 3, 1, 5, 1, Qt::AlignTop);

  g->addWidget(bold(QStringLiteral("Pattern")), 7, 0);
  FPatternTree = new QTreeWidget(FSaveAsContent);
  FPatternTree->setObjectName(QStringLiteral("TVSaveAs"));
  FPatternTree->setHeaderHidden(true);
  connect(FPatternTree, &QTreeWidget::itemDoubleClicked, FPatternTree,
          [this] { FPatternTree->expandAll(); });
  g->addWidget(FPatternTree, 8, 0);
  g->addWidget(bold(QStringLiteral("Sample result")), 9, 0, 1, 2);
  FSample = new QPlainTextEdit(FSaveAsContent);
  FSample->setObjectName(QStringLiteral("meSampleSaveAsResult"));
  FSample->setReadOnly(true);
  FSample->setMaximumHeight(56);
  g->addWidget(FSample, 10, 0, 1, 2);
  g->setColumnStretch(0, 1);
  g->setRowStretch(8, 1);
  return page;
}

// Index 1 follows from the order in which the constructor fills FRight.
QWidget* TProfileEditorPage::GroupPage() const { return FRight->widget(1); }

QWidget* TProfileEditorPage::BuildGroupPage() {
  auto* page = new QWidget(this);
  page->setObjectName(QStringLiteral("GroupPage"));
  auto* v = new QVBoxLayout(page);
  v->setContentsMargins(12, 12, 12, 12);
  FGroupTitle = new QLabel(page);
  FGroupTitle->setObjectName(QStringLiteral("GroupName"));
  QFont f = FGroupTitle->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.3);
  FGroupTitle->setFont(f);
  v->addWidget(FGroupTitle);
  auto* hint = new QLabel(QStringLiteral("A group has no options of its own: it holds profiles "
                                         "and other groups. Select one of its profiles to edit "
                                         "its options, or add one with \"New Profile\"."),
                          page);
  hint->setWordWrap(true);
  v->addWidget(hint);
  v->addWidget(new QLabel(QStringLiteral("Members :"), page));
  FGroupMembers = new QTreeWidget(page);
  FGroupMembers->setObjectName(QStringLiteral("GroupMembers"));
  FGroupMembers->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Saves")});
  FGroupMembers->setRootIsDecorated(false);
  v->addWidget(FGroupMembers, 1);
  return page;
}

// Lists the direct members of the group, in stored order; members of a group inside it are not
// shown.
void TProfileEditorPage::ShowGroupPage() {
  if (!FProfile) return;
  FGroupTitle->setText(
      (IsRootGroup(*FProfile) ? QStringLiteral("Root group: ") : QStringLiteral("Group: ")) +
      QString::fromStdString(FProfile->Name()));
  FGroupMembers->clear();
  for (int i = 0; i < FProfile->SubProfiles().Count(); ++i) {
    const TQVProfile* m = FProfile->SubProfiles()[i];
    auto* item = new QTreeWidgetItem(FGroupMembers);
    item->setText(0, QString::fromStdString(m->Name()));
    item->setText(1, QString::fromLatin1(
                         m->SaveType() == stGroup ? "(group)" : SaveTypeCaption(m->SaveType())));
  }
  FGroupMembers->resizeColumnToContents(0);
}

void TProfileEditorPage::UseFolderTreeLayout() {
  if (!FProfile) return;
  // Replaces the whole layout, whatever it held, and leaves the file naming alone. FLoading is off
  // on purpose here: LayoutChanged must run to store the text and refresh the sample.
  FLayout->setPlainText(PatternText(kFolderTreeLayout));  // the change handler marks it
  FLayout->setFocus();
}

// ---- entering, the tree -------------------------------------------------------------------

void TProfileEditorPage::Enter(TQVProfile* select) {
  // Forgets the profile of the last visit, so that the rebuild neither looks for it nor selects
  // it.
  FProfile = nullptr;
  RebuildTree(nullptr);
  if (!select) {
    // The first node in tree order whose profile is not a group.
    for (QTreeWidgetItemIterator it(FTree); *it; ++it) {
      auto* p = static_cast<TQVProfile*>((*it)->data(0, kProfileRole).value<void*>());
      if (p->SaveType() != stGroup) {
        select = p;
        break;
      }
    }
  }
  // The node is made current under FLoading, so FProfile has to be set by hand. When the tree
  // holds nothing but groups and no profile was asked for, there is no node, and FProfile stays
  // null.
  if (QTreeWidgetItem* node = NodeOf(select)) {
    FLoading = true;
    FTree->setCurrentItem(node);
    FLoading = false;
    FProfile = select;
  }
  ShowSelected();
  // Paste stays off when entering.
  if (QPushButton* b = Button(QStringLiteral("Paste Options"))) b->setEnabled(false);
  // "Advanced Options" starts collapsed, as wide as "Main Options".
  FLists[elAdvanced]->SetDroppedDown(false);
  UpdateListsPanel();
}

// Makes all nodes anew, so node pointers taken before are dead afterwards. Selects the given
// profile, or the current one when none is given. FProfile itself is not touched and no selection
// handler acts; callers set FProfile and call ShowSelected themselves.
void TProfileEditorPage::RebuildTree(TQVProfile* select) {
  FLoading = true;
  FTree->clear();
  for (int i = 0; i < FCore.Profiles().Count(); ++i) AddNodes(nullptr, FCore.Profiles()[i]);
  FTree->expandAll();
  if (QTreeWidgetItem* node = NodeOf(select ? select : FProfile)) FTree->setCurrentItem(node);
  FLoading = false;
}

// Adds a node for the profile and, by recursion, for everything below it. A root group is bold and
// underlined, another group is bold, and a profile is blue.
void TProfileEditorPage::AddNodes(QTreeWidgetItem* parent, TQVProfile* profile) {
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(FTree);
  item->setText(0, NameText(profile->Name()));
  item->setData(0, kProfileRole, QVariant::fromValue(static_cast<void*>(profile)));
  QFont f = FTree->font();
  if (IsRootGroup(*profile)) {
    f.setBold(true);
    f.setUnderline(true);
  } else if (profile->SaveType() == stGroup) {
    f.setBold(true);
  } else {
    item->setForeground(0, QColor(0, 0, 255));
  }
  item->setFont(0, f);
  // A root group cannot be edited in place, which matches the checks in RenameSelected and the
  // rename handler.
  if (!IsRootGroup(*profile)) item->setFlags(item->flags() | Qt::ItemIsEditable);
  std::vector<TQVProfile*> children;
  for (int i = 0; i < profile->SubProfiles().Count(); ++i)
    children.push_back(profile->SubProfiles()[i]);
  // Only this list of pointers is sorted, not the profiles' stored order. Case is ignored and
  // equal names keep their stored order: "beta", "Alpha", "alpha" are shown as "Alpha", "alpha",
  // "beta".
  std::stable_sort(children.begin(), children.end(), [](TQVProfile* a, TQVProfile* b) {
    return NameText(a->Name()).compare(NameText(b->Name()), Qt::CaseInsensitive) < 0;
  });
  for (TQVProfile* child : children) AddNodes(item, child);
}

// Walks the whole tree comparing addresses, and gives null for a null profile or one without a
// node.
QTreeWidgetItem* TProfileEditorPage::NodeOf(const TQVProfile* profile) const {
  if (!profile) return nullptr;
  for (QTreeWidgetItemIterator it(FTree); *it; ++it)
    if ((*it)->data(0, kProfileRole).value<void*>() == profile) return *it;
  return nullptr;
}

// Goes through the same handler as a click, so unsaved changes can refuse it. The result tells
// whether the profile is now the one being edited, which is also true when it was so before.
bool TProfileEditorPage::SelectProfile(TQVProfile* profile) {
  QTreeWidgetItem* node = NodeOf(profile);
  if (!node) return false;
  FTree->setCurrentItem(node);
  return FProfile == profile;
}

void TProfileEditorPage::TreeContextMenu(const QPoint& pos) {
  // A right click first selects the node under the mouse, so the menu's commands act on it; the
  // states below are read after that. With unsaved changes the selection stays put.
  if (QTreeWidgetItem* node = FTree->itemAt(pos)) FTree->setCurrentItem(node);
  // While changes are pending the tree's commands are off, as its buttons are.
  const TEditorButtonStates s = ButtonStates(FProfile, OptionClipboard().HasProfile());
  const bool free = !Pending();
  auto set = [this](const char* name, bool on) {
    if (QAction* a = FTreeMenu->findChild<QAction*>(QString::fromLatin1(name))) a->setEnabled(on);
  };
  set("New group", free && s.NewGroup);
  set("New profile", free && s.NewProfile);
  set("Copy", free && s.CopyOptions);
  set("Paste", free && s.PasteOptions);
  set("Delete", free && s.Delete);
  set("Rename", free && s.Rename);
  FTreeMenu->popup(FTree->viewport()->mapToGlobal(pos));
}

// ---- loading and the button states ----------------------------------------------------------

void TProfileEditorPage::ShowSelected() {
  // Loads the profile's options into FState before the controls are filled from it. Without a
  // profile FState is left as it is.
  if (FProfile) FState.ShowProfile(*FProfile);
  LoadControls();
}

void TProfileEditorPage::LoadControls() {
  // Both fields are filled under FLoading, or loading a profile would count as editing it.
  FLoading = true;
  FLayout->setPlainText(PatternText(FState.DirectoryLayout));
  FNaming->setText(PatternText(FState.FileNaming));
  FLoading = false;
  for (TMenuList* list : FLists) list->setVisible(!FState.IsGroup);
  UpdatePatternFields();
  UpdateRootTree();
  UpdateSample();
  // UpdateButtons sets each tree button by what the selection allows, and UpdatePendingState then
  // switches their whole panel. The two add up, since a button in a disabled panel is off whatever
  // its own state.
  UpdateButtons();
  UpdatePendingState();
}

void TProfileEditorPage::UpdateButtons() {
  const TEditorButtonStates s = ButtonStates(FProfile, OptionClipboard().HasProfile());
  auto set = [this](const char* caption, bool on) {
    if (QPushButton* b = Button(QString::fromLatin1(caption))) b->setEnabled(on);
  };
  set("New Group", s.NewGroup);
  set("New Profile", s.NewProfile);
  set("Rename", s.Rename);
  set("Delete", s.Delete);
  set("Copy Options", s.CopyOptions);
  set("Paste Options", s.PasteOptions);
  // With no profile at all the option pages are shown but disabled; the group's page appears only
  // for a selected group.
  FRight->setCurrentIndex(s.ShowOptionPages || !FProfile ? 0 : 1);
  FPages->setEnabled(FProfile != nullptr);
  if (!s.ShowOptionPages && FProfile) ShowGroupPage();
  FSaveAsContent->setVisible(s.ShowSaveAsPage);
}

bool TProfileEditorPage::Pending() const { return FProfile && FState.Pending(); }

// The four buttons here make sense only with changes to store or drop. The two that copy the
// Advanced and Marking options are left out, so they can be used without a change.
void TProfileEditorPage::UpdatePendingState() {
  const bool pending = Pending();
  for (const char* caption :
       {"Save", "Cancel", "Save & apply changes to all", "S & A changes to sub-profiles"})
    if (QPushButton* b = Button(QString::fromLatin1(caption))) b->setEnabled(pending);
  FTreeButtons->setEnabled(!pending);
}

// Searches the whole page and gives null when no button has the caption, so callers test the
// result.
QPushButton* TProfileEditorPage::Button(const QString& caption) const {
  return findChild<QPushButton*>(caption);
}

// AskHook, when set, answers in place of the message box. In the box "No" is the default button,
// so pressing Enter at once does not confirm.
bool TProfileEditorPage::Ask(const QString& text, bool warning) {
  if (AskHook) return AskHook(text, warning);
  const QString title = QStringLiteral("Corvana");
  const auto answer =
      warning ? QMessageBox::warning(this, title, text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No)
              : QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No,
                                      QMessageBox::No);
  return answer == QMessageBox::Yes;
}

// ---- the option items -----------------------------------------------------------------------

void TProfileEditorPage::ClickItem(TEditorItem id) {
  TMenuListItem* item = FState.Lists.Item(id);
  // Does by code what a left click does: the collection applies the click, and the page reacts
  // only if it reports that the click counted.
  if (item->Collection()->Click(*item)) ItemClicked(item);
}

void TProfileEditorPage::ItemClicked(TMenuListItem* item) {
  if (!FProfile) return;
  // FState reports here whether the click asks for the extension dialog, which the timer then
  // opens.
  if (FState.ItemClicked(*item)) FExtensionTimer.start();
  // A profile that always skips its mails has no use for the file pattern, so those fields
  // disappear at once, before anything is saved.
  FSaveAsContent->setVisible(!FState.Lists.Checked(eiAlwaysSkip));
  UpdatePatternFields();
  UpdatePendingState();
}

void TProfileEditorPage::UpdatePatternFields() {
  const bool on = PatternApplies(FState.Lists);
  for (QWidget* w : {static_cast<QWidget*>(FLayout), static_cast<QWidget*>(FNaming), FFieldPanel})
    w->setEnabled(on);
}

void TProfileEditorPage::OpenExtensionDialog() {
  if (!FProfile) return;
  // The dialog works on copies. FState is told the outcome in both cases, with ok false after a
  // cancel, and settles itself what to keep.
  std::string include = FState.IncludeExtensions, exclude = FState.ExcludeExtensions;
  const bool ok = EditExtensionFilters(this, include, exclude);
  FState.AfterExtensionDialog(ok, include, exclude, *FProfile);
  UpdatePendingState();
}

// ---- saving ---------------------------------------------------------------------------------

bool TProfileEditorPage::Store(TStoreMode mode) {
  if (!FProfile) return false;
  // Checks before anything is written: an empty refusal means the options can be stored, and an
  // empty question means the mode needs no confirmation. False is returned when nothing was
  // stored.
  if (const std::string why = FState.StoreRefusal(FProfile->Data()); !why.empty()) {
    if (NoticeHook) NoticeHook(UiText(why));
    else QMessageBox::warning(this, QStringLiteral("Corvana"), UiText(why));
    return false;
  }
  const char* question = StoreQuestion(mode);
  if (*question && !Ask(UiText(question), true)) return false;
  FState.StoreProfile(mode, *FProfile, FCore.Profiles());
  // Refills the controls from FState as the store left it, which also turns the buttons for
  // unsaved changes off if nothing is pending any more.
  LoadControls();
  return true;
}

// There is no separate undo: the profile is shown afresh, over the edited state.
void TProfileEditorPage::CancelChanges() { ShowSelected(); }

// ---- tree commands --------------------------------------------------------------------------

void TProfileEditorPage::StartRename(TQVProfile* profile) {
  // Only opens the in-place editor; the new name arrives later in the tree's itemChanged handler.
  if (QTreeWidgetItem* node = NodeOf(profile)) {
    FTree->scrollToItem(node);
    FTree->editItem(node, 0);
  }
}

void TProfileEditorPage::NewGroup() {
  if (!FProfile || Pending()) return;
  // The namespace is needed: inside the class the plain name means this method. The new group
  // becomes FProfile before the rebuild, because selecting its node under FLoading does not do
  // that.
  TQVProfile* made = corvana::NewGroup(*FProfile);
  FProfile = made;
  RebuildTree(made);
  ShowSelected();
  StartRename(made);
}

void TProfileEditorPage::NewProfile() {
  // New nodes are refused while changes are pending, because moving on to the new profile would
  // replace the edited FState.
  if (!FProfile || Pending()) return;
  TQVProfile* made = corvana::NewProfile(*FProfile);
  FProfile = made;
  RebuildTree(made);
  ShowSelected();
  StartRename(made);
}

void TProfileEditorPage::RenameSelected() {
  if (FProfile && !IsRootGroup(*FProfile) && !Pending()) StartRename(FProfile);
}

void TProfileEditorPage::DeleteSelected() {
  if (!FProfile || IsRootGroup(*FProfile) || Pending()) return;
  if (!Ask(UiText(DeleteQuestion(UndeclaredTextToUtf8(FProfile->Name()))), true)) return;
  // The parent is read while the profile still exists; it is selected afterwards.
  TQVProfile* parent = FProfile->ParentProfile();
  TQVProfile* gone = FProfile;
  // Before the profile is deleted, the page lets go of it and the core is told, so that neither
  // keeps hold of a deleted profile. If the deletion does not happen, the page takes it up again
  // and the tree needs no rebuild.
  FProfile = nullptr;
  FCore.ProfileRemoving(gone);
  if (!DeleteProfileCommand(FCore.Profiles(), gone)) {
    FProfile = gone;
    return;
  }
  FProfile = parent;
  RebuildTree(parent);
  ShowSelected();
}

void TProfileEditorPage::CopyOptions() {
  // A group has no options to copy. Refreshing the buttons afterwards lets "Paste Options" come
  // on.
  if (!FProfile || FProfile->SaveType() == stGroup) return;
  OptionClipboard().Copy(*FProfile);
  UpdateButtons();
}

void TProfileEditorPage::PasteOptions() {
  if (!FProfile || !OptionClipboard().HasProfile() || Pending()) return;
  if (!Ask(UiText(kQuestionPasteOptions), false)) return;
  // Pasting changes the profile itself, not FState, so there is nothing left to save. ShowSelected
  // must follow to replace the options FState still holds from before.
  OptionClipboard().Paste(*FProfile);
  RebuildTree(FProfile);
  ShowSelected();
}

// ---- "Save mail as..." ----------------------------------------------------------------------

void TProfileEditorPage::ChooseRoot(bool forAll, QString folder) {
  // A folder passed in skips the folder dialog; an empty one opens it. The question about all
  // profiles comes first, so a "No" spares the user the dialog.
  if (!FProfile) return;
  if (forAll && !Ask(UiText(kQuestionRootForAll), false)) return;
  if (folder.isEmpty()) {
    folder = QFileDialog::getExistingDirectory(this, QString::fromLatin1(kSelectRootTitle),
                                               QString::fromStdString(FState.RootPath),
                                               QFileDialog::ShowDirsOnly);
    if (folder.isEmpty()) {
      FLayout->setFocus();
      return;
    }
  }
  const std::string chosen = folder.toStdString();
  if (FolderNeedsConfirmation(chosen) && !Ask(UiText(kQuestionFolderNotEmpty), true)) return;
  FState.RootPath = RootFromChosenFolder(chosen);
  // For all profiles the root is written into them at once. For one profile only FState changes,
  // so it is marked as edited and waits for "Save".
  if (forAll) {
    SetRootForAllProfiles(FCore.Profiles(), FState.RootPath);
  } else {
    FState.MarkEdited();
  }
  UpdateRootTree();
  UpdatePendingState();
  FLayout->setFocus();
}

void TProfileEditorPage::UpdateRootTree() {
  // The root is a file-system path in UTF-8, not pattern text, hence false.
  FillPatternTree(FRootTree, SplitRootTree(FState.RootPath), false);
}

// Turns typed text into the bytes kept in the profile. On false the user has already been told
// why, and the caller must put the old text back.
bool TProfileEditorPage::TypedPattern(const QString& typed, std::string& bytes) {
  std::string message;
  if (TypedToRecordText(typed.toStdString(), bytes, message)) return true;
  Refuse(message);
  return false;
}

void TProfileEditorPage::Refuse(const std::string& message) {
  if (NoticeHook) return NoticeHook(UiText(message));
  QMessageBox::warning(this, QStringLiteral("Corvana"), UiText(message));
}

void TProfileEditorPage::LayoutChanged() {
  // Handles each change of the layout: convert, normalize, then store in FState and refresh the
  // sample. Text set from here is set under FLoading, or the handler would call itself.
  if (FLoading) return;
  QTextCursor cursor = FLayout->textCursor();
  std::string typed;
  if (!TypedPattern(FLayout->toPlainText(), typed)) {
    // The old pattern stays.
    FLoading = true;
    FLayout->setPlainText(PatternText(FState.DirectoryLayout));
    FLoading = false;
    return;
  }
  const TFieldEdit r = NormalizeDirectoryLayout(typed, cursor.position());
  if (r.Changed) {
    FLoading = true;
    FLayout->setPlainText(PatternText(r.Text));
    QTextCursor c = FLayout->textCursor();
    // setPlainText puts the caret at the start, so it is moved back to where the normalizing wants
    // it. It is limited to the text's length: caret 12 in a text of 10 characters becomes 10.
    c.setPosition(std::min(r.Caret, int(FLayout->toPlainText().size())));
    FLayout->setTextCursor(c);
    FLoading = false;
  }
  // FState gets the normalized text, the same as the field shows.
  FState.DirectoryLayout = r.Text;
  FState.MarkEdited();
  UpdateSample();
  UpdatePendingState();
}

void TProfileEditorPage::NamingChanged() {
  // The same steps as in LayoutChanged, with the rules for a file name. A refused text is replaced
  // by the last accepted one, which FState.FileNaming still holds.
  if (FLoading) return;
  std::string typed;
  if (!TypedPattern(FNaming->text(), typed)) {
    FLoading = true;
    FNaming->setText(PatternText(FState.FileNaming));
    FLoading = false;
    return;
  }
  const TFieldEdit r = NormalizeFileNaming(typed, FNaming->cursorPosition());
  if (r.Changed) {
    FLoading = true;
    FNaming->setText(PatternText(r.Text));
    FNaming->setCursorPosition(r.Caret);
    FLoading = false;
  }
  FState.FileNaming = r.Text;
  FState.MarkEdited();
  UpdateSample();
  UpdatePendingState();
}

void TProfileEditorPage::InsertField(const QString& fieldName) {
  const std::string name = PatternBytes(fieldName);
  // Works on the field that last had the focus; if none had it yet, nothing happens. The selection
  // is passed as start and length: from 4 to 7 gives 4 and 3, a bare caret gives length 0.
  if (FPatternFocus == FLayout) {
    QTextCursor c = FLayout->textCursor();
    const int start = c.selectionStart();
    const TFieldEdit r = InsertFieldToken(PatternBytes(FLayout->toPlainText()), start,
                                          c.selectionEnd() - start, name);
    FLayout->setPlainText(PatternText(r.Text));  // normalized by the change handler
    QTextCursor after = FLayout->textCursor();
    // LayoutChanged has already run inside setPlainText and may have shortened the text, so the
    // caret is set after it and limited to the length the field has now.
    after.setPosition(std::min(r.Caret, int(FLayout->toPlainText().size())));
    FLayout->setTextCursor(after);
    FLayout->setFocus();
  } else if (FPatternFocus == FNaming) {
    // Without a selection selectionStart gives -1, so the caret's position is used.
    const int start =
        FNaming->hasSelectedText() ? FNaming->selectionStart() : FNaming->cursorPosition();
    const int length = FNaming->hasSelectedText() ? FNaming->selectedText().size() : 0;
    const TFieldEdit r = InsertFieldToken(PatternBytes(FNaming->text()), start, length, name);
    FNaming->setText(PatternText(r.Text));
    FNaming->setCursorPosition(r.Caret);
    FNaming->setFocus();
  }
}

void TProfileEditorPage::UpdateFieldButtons() {
  QWidget* focus = QApplication::focusWidget();
  // The panel shows only while one of the two fields has the focus. Clicking a field button does
  // not hide it, because those buttons never take the focus.
  FFieldPanel->setVisible(focus == FLayout || focus == FNaming);
}

void TProfileEditorPage::UpdateSample() {
  // The tree shows layout and naming joined into one path, just as they follow each other in the
  // saved file's path.
  FillPatternTree(FPatternTree, SplitPatternTree(FState.DirectoryLayout + FState.FileNaming), true);
  TNamingContext ctx;
  // The message shown, else the first one listed, else an example.
  ctx.Message = FCore.CurrentMessage().Record();
  // Runs only while no message is found, and passes over rows that have none.
  for (int i = 0; !ctx.Message && i < FCore.Grid().VisibleRowCount(); ++i)
    ctx.Message = FCore.Grid().Message(FCore.Grid().VisibleRow(i));
  if (!ctx.Message) ctx.Message = &SampleMessage();
  const std::vector<std::string> identities = FCore.IdentityItems();
  // The index can be out of range, for instance when no identity is chosen; with three identities
  // 0 to 2 are used, and otherwise the context keeps its own default.
  if (FCore.IdentityIndex() >= 0 && FCore.IdentityIndex() < int(identities.size()))
    ctx.Identity = identities[FCore.IdentityIndex()];
  TQVProfileData data;
  // Combines the stored data with the unsaved state, so the sample follows the edits before
  // "Save". ctx points to this local, which is why it must stay alive until RunSample returns.
  if (FProfile) data = FState.Collect(FProfile->Data());
  ctx.Profile = &data;
  // Comes after Collect, since the folder's name depends on the profile's setting for parent
  // folder names.
  if (TFolderNode* node = FCore.Tree().Selected())
    if (node->Folder()) {
      ctx.FolderName = node->Folder()->GetFolderPath(data.IncludeParentFolderNames);
      ctx.FolderPath = FolderTreePath(*node->Folder());
    }
  if (ctx.FolderName.empty()) ctx.FolderName = "Inbox";
  const TAddressBook* book = &FCore.AddressBook();
  ctx.ResolveDisplayName = [book](const std::string& name, const std::string& address) {
    return book->ResolveDisplayName(name, address);
  };
  // The naming gives a file-system path (UTF-8), as the run writes it.
  FSample->setPlainText(QString::fromStdString(
      RunSample(ctx, data.SaveType, FState.DirectoryLayout, FState.FileNaming)));
}

QString TProfileEditorPage::SampleText() const { return FSample->toPlainText(); }

// ---- the layout of the three lists ----------------------------------------------------------

void TProfileEditorPage::ArrangeLists(TMenuList* expanded) {
  // Collapsing a list can lead back here through its signals; the flag lets only the outer call do
  // the work.
  if (FArranging) return;
  FArranging = true;
  int full = 15;
  // Adds up the lists' heights with 6 pixels for each and 15 in all: 200, 300 and 150 make 683. In
  // a view 600 high that is too much, so opening Main closes the other two, and opening one of
  // those closes Main.
  for (TMenuList* list : FLists) full += list->DroppedDownHeight() + 6;
  if (full > FListsScroll->viewport()->height()) {
    if (expanded == FLists[elMain]) {
      FLists[elAdvanced]->SetDroppedDown(false);
      FLists[elMarking]->SetDroppedDown(false);
    } else {
      FLists[elMain]->SetDroppedDown(false);
    }
  }
  FArranging = false;
  UpdateListsPanel();
}

void TProfileEditorPage::UpdateListsPanel() {
  // Main Options at the top, the others below it (they follow its bottom edge while it moves),
  // all as wide as the widest list; heights are the lists' own.
  int width = 0;
  // The widest list sets the width for all of them, but never less than 300.
  for (TMenuList* list : FLists) width = std::max(width, list->sizeHint().width());
  width = std::max(width, 300);
  int top = 6;
  for (TMenuList* list : FLists) {
    if (list->isHidden()) continue;
    // A list in motion keeps its geometry, or the animation would be disturbed; the next one is
    // still placed by its current bottom edge.
    if (!list->Animating()) list->setGeometry(6, top, width, list->height());
    // bottom is the last pixel inside the list, so 7 leaves a gap of 6: a list at 6 with height
    // 100 ends at 105, and the next starts at 112.
    top = list->geometry().bottom() + 7;
  }
  // The minimum size is what makes the scroll area show its bars. The width has 6 pixels on each
  // side, so lists 300 wide need 312.
  FListsPanel->setMinimumSize(width + 12,
                              std::max(FLists[elAdvanced]->geometry().bottom() + 10, top));
}

bool TProfileEditorPage::eventFilter(QObject* watched, QEvent* event) {
  // The view can change size without the page doing so, for example when a scroll bar appears, so
  // resizeEvent alone would not be enough.
  if (watched == FListsScroll->viewport() && event->type() == QEvent::Resize) UpdateListsPanel();
  return QWidget::eventFilter(watched, event);
}

void TProfileEditorPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  UpdateListsPanel();
}

}  // namespace corvana::gui
