/*
 * Builds the menu for a folder of the tree, which assigns profiles to folders and switches,
 * creates or deletes profile sets, and works out the profile decoration of a tree node. Build
 * makes the menu afresh and ties its actions to command methods with their node, profile or name.
 * Commands on one folder first test the node with InTree. The calls that change something run
 * inside Run or Confirmed, which report exceptions and emit TreeDecorationChanged: Run for
 * commands without a result, Confirmed for those that can end with nothing done.
 */
#include "gui/foldermenu.h"

#include <QApplication>
#include <QInputDialog>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <algorithm>
#include <memory>
#include <vector>

#include "gui/guihost.h"
#include "platform/codepage.h"
#include "shell/display.h"

namespace corvana::gui {

namespace {

// Profile and set names are typed text kept in the International code page (UTF-8 in files
// of earlier builds: such a name shows as it is).
QString Caption(const std::string& name) {
  return UiText(UndeclaredTextToUtf8(ProfileSetMenuCaption(name)));
}

// Compares the spelling without regard to case; the disk is not consulted.
bool SameFile(const std::string& a, const std::string& b) {
  return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

// The folder tree as the profile-set commands walk it.
class TProfileNode : public IProfileFolderNode {
public:
  // Wraps the whole subtree at once, so later changes to the folder tree do not show. The nodes
  // are borrowed and must outlive the wrapper, which is therefore made for one command at a time.
  explicit TProfileNode(const TFolderNode* node) : FNode(node) {
    for (int i = 0; i < node->Count(); ++i)
      FChildren.push_back(std::make_unique<TProfileNode>(node->Child(i)));
  }
  const TCustomFolderRec* Folder() const override { return FNode->Folder(); }
  int Count() const override { return static_cast<int>(FChildren.size()); }
  const IProfileFolderNode* Child(int i) const override {
    return FChildren.at(static_cast<size_t>(i)).get();
  }
  int Level() const override { return FNode->Level(); }

private:
  const TFolderNode* FNode;
  std::vector<std::unique_ptr<TProfileNode>> FChildren;
};

// Menu items marked as profile items are drawn in blue (the highlight keeps its colours).
class TBlueItemStyle : public QProxyStyle {
public:
  // Given a name, QProxyStyle creates a base style of its own; given the application's style
  // object, it would take ownership of it.
  TBlueItemStyle() : QProxyStyle(QApplication::style()->name()) {}

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    if (element == CE_MenuItem) {
      const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
      const auto* menu = qobject_cast<const QMenu*>(widget);
      // The option does not name its action, so the action is looked up by the middle of the
      // rectangle being drawn.
      QAction* action = menu && item ? menu->actionAt(item->rect.center()) : nullptr;
      if (action && action->property(TFolderMenu::kBlueProperty).toBool()) {
        // The option is const, so a copy gets the colour. A window lightness below 128 counts as
        // dark: (40, 40, 40) has lightness 40 and gets the light blue, (240, 240, 240) gets the
        // full blue.
        QStyleOptionMenuItem blue(*item);
        QColor color = blue.palette.color(QPalette::Window).lightness() < 128
                           ? QColor(120, 170, 255)
                           : QColor(0, 0, 255);
        for (auto role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
          blue.palette.setColor(role, color);
        QProxyStyle::drawControl(element, &blue, painter, widget);
        return;
      }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
  }
};

// The items of one level of the profile tree: groups and profiles, the sub-profiles of a
// profile beside it.
void CollectLevel(const TQVProfileList& list, std::vector<TQVProfile*>& out) {
  // A profile A with sub-profiles B and C gives A, B, C on one level; a group gives only itself,
  // since AddProfileItems opens a submenu for its content.
  for (int i = 0; i < list.Count(); ++i) {
    TQVProfile* p = list[i];
    out.push_back(p);
    if (p->SaveType() != stGroup) CollectLevel(p->SubProfiles(), out);
  }
}

}  // namespace

TTreeDecoration ProfileDecoration(TMainCore& core, const TFolderNode* node) {
  TTreeDecoration d;
  if (!node) return d;
  TProfileSets& sets = core.ProfileSets();
  // ShowProfile is set even when the folder has no profile; ProfileName then keeps its initial
  // value.
  if (sets.ViewFoldersDefaultProfiles && node->Level() >= 2 && node->Folder()) {
    d.ShowProfile = true;
    if (TQVProfile* p = sets.FolderProfile(*node->Folder())) d.ProfileName = p->Name();
  }
  const TMessageSources& sources = core.Sources();
  if (sources.Count() > 1) {
    // An empty file name ends the loop at once, so such a node is never marked.
    std::string file = core.FolderStoreFile(*node);
    for (int i = 0; !file.empty() && i < sources.Count(); ++i)
      if (SameFile(sources.Source(i)->FileName(), file)) d.OpenElsewhere = true;
  }
  return d;
}

TFolderMenu::TFolderMenu(TMainCore& core, IJobSink& host, QObject* parent)
    : QObject(parent), FCore(core), FHost(host) {
  // Cancel gives nullopt, which NewProfileSet can tell from OK on an empty line, an empty string.
  AskText = [](const QString& caption, const QString& prompt,
               const QString& value) -> std::optional<QString> {
    bool ok = false;
    QString text = QInputDialog::getText(QApplication::activeWindow(), caption, prompt,
                                         QLineEdit::Normal, value, &ok);
    if (!ok) return std::nullopt;
    return text;
  };
  ShowError = [this](const std::string& text) {
    if (auto* gui = dynamic_cast<TGuiHost*>(&FHost)) gui->Error(text);
    else FHost.Notice(text);
  };
}

TFolderMenu::~TFolderMenu() {
  // The menu goes first because it draws with FStyle. setStyle passes on no ownership and the menu
  // has no parent, so both are deleted here.
  delete FMenu;
  delete FStyle;
}

void TFolderMenu::Error(const std::string& text) {
  if (ShowError) ShowError(text);
}

// For commands without a result: the signal goes out even after an exception, so listeners also
// refresh when a command failed halfway.
template <class F>
void TFolderMenu::Run(F&& command) {
  try {
    command();
  } catch (const std::exception& e) {
    Error(e.what());
  }
  emit TreeDecorationChanged();
}

// For commands that tell whether they did anything: a false result or an exception sends no
// signal.
template <class F>
void TFolderMenu::Confirmed(F&& command) {
  bool done = false;
  try {
    done = command();
  } catch (const std::exception& e) {
    Error(e.what());
    return;
  }
  if (done) emit TreeDecorationChanged();
}

QMenu* TFolderMenu::SubMenu(QMenu* parent, const QString& title) {
  QMenu* sub = parent->addMenu(title);
  // A style set on one widget is not passed on to its children, so each submenu needs it for its
  // blue items.
  if (FStyle) sub->setStyle(FStyle);
  return sub;
}

// The returned menu belongs to this object and is deleted by the next Build. A null node, the root
// or a node without a folder gets just the profile-set items.
QMenu* TFolderMenu::Build(TFolderNode* node) {
  delete FMenu;
  if (!FStyle) FStyle = new TBlueItemStyle();
  FMenu = new QMenu();
  FMenu->setStyle(FStyle);
  TFolderTree& tree = FCore.Tree();
  if (node && node != tree.Root() && node->Folder()) {
    TProfileSets& sets = FCore.ProfileSets();
    const TQVProfile* current = sets.FolderProfile(*node->Folder());
    if (TQVProfile* quick = sets.QuickProfile()) AddProfileAction(FMenu, quick, node, current);
    FMenu->addSeparator();
    QMenu* setProfile = SubMenu(FMenu, QStringLiteral("Set profile"));
    if (TQVProfile* root = FCore.RootGroup())
      AddProfileItems(setProfile, root->SubProfiles(), node, current);
    connect(FMenu->addAction(QStringLiteral("Set this folder profile for all")),
            &QAction::triggered, this, [this, node] { SetProfileForAll(node); });
    FMenu->addSeparator();
    connect(FMenu->addAction(QStringLiteral("Reset Profile")), &QAction::triggered, this,
            [this, node] { ResetProfile(node); });
    connect(FMenu->addAction(QStringLiteral("Reset all Profiles")), &QAction::triggered, this,
            [this] { ResetAllProfiles(); });
    FMenu->addSeparator();
  }
  AddSetItems(FMenu);
  return FMenu;
}

void TFolderMenu::Popup(TFolderNode* node, QPoint globalPos) {
  // popup() returns at once, so the menu has to outlive this call; FMenu keeps it.
  Build(node)->popup(globalPos + QPoint(10, 4));
}

QAction* TFolderMenu::AddProfileAction(QMenu* menu, TQVProfile* profile, TFolderNode* node,
                                       const TQVProfile* current) {
  QAction* a = menu->addAction(Caption(profile->Name()));
  a->setProperty(kBlueProperty, true);
  a->setCheckable(true);
  a->setChecked(profile == current);
  connect(a, &QAction::triggered, this, [this, node, profile] { AssignProfile(node, profile); });
  return a;
}

void TFolderMenu::AddProfileItems(QMenu* menu, const TQVProfileList& list, TFolderNode* node,
                                  const TQVProfile* current) {
  std::vector<TQVProfile*> level;
  CollectLevel(list, level);
  // Groups and profiles are sorted together by name without regard to case; equal names keep their
  // list order.
  std::stable_sort(level.begin(), level.end(), [](const TQVProfile* a, const TQVProfile* b) {
    return QString::fromStdString(a->Name()).compare(QString::fromStdString(b->Name()),
                                                     Qt::CaseInsensitive) < 0;
  });
  for (TQVProfile* p : level) {
    if (p->SaveType() == stGroup)
      AddProfileItems(SubMenu(menu, Caption(p->Name())), p->SubProfiles(), node, current);
    else AddProfileAction(menu, p, node, current);
  }
}

void TFolderMenu::AddSetItems(QMenu* menu) {
  TProfileSets& sets = FCore.ProfileSets();
  std::vector<std::string> names = sets.Sets();
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) < 0;
  });
  QMenu* change = SubMenu(menu, QStringLiteral("Change Current Profile Set"));
  for (const std::string& name : names) {
    QAction* a = change->addAction(Caption(name));
    // Both names go through IndexOfSet, so the current set is recognised by the set list's own
    // lookup and not by comparing spellings here.
    bool isCurrent = sets.IndexOfSet(name) == sets.IndexOfSet(sets.CurrentProfileSet());
    a->setCheckable(true);
    a->setChecked(isCurrent);
    a->setEnabled(!isCurrent);
    connect(a, &QAction::triggered, this, [this, name] { SwitchProfileSet(name); });
  }
  menu->addSeparator();
  connect(menu->addAction(QStringLiteral("New Profile Set")), &QAction::triggered, this,
          [this] { NewProfileSet(); });
  menu->addSeparator();
  QMenu* remove = SubMenu(menu, QStringLiteral("Delete Profile Set"));
  for (const std::string& name : names)
    connect(remove->addAction(Caption(name)), &QAction::triggered, this,
            [this, name] { DeleteProfileSet(name); });
  // With a single set left the submenu is disabled, so the last one cannot be deleted from here.
  remove->menuAction()->setEnabled(names.size() >= 2);
}

// Compares addresses and reads the node only once it is found in the current tree. True also
// promises a folder, so callers may use *node->Folder().
bool TFolderMenu::InTree(const TFolderNode* node) const {
  // The tree may have been rebuilt while the menu was open: its old nodes are gone.
  if (!node) return false;
  for (const TFolderNode* n : FCore.Tree().Nodes())
    if (n == node) return n->Folder() != nullptr;
  return false;
}

void TFolderMenu::AssignProfile(TFolderNode* node, TQVProfile* profile) {
  if (!InTree(node)) return;
  Run([&] { FCore.ProfileSets().AssignProfile(*node->Folder(), profile); });
}

void TFolderMenu::SetProfileForAll(TFolderNode* node) {
  TFolderNode* root = FCore.Tree().Root();
  if (!InTree(node) || !root) return;
  // Confirmed runs the command before it returns, so the wrapper can live on the stack.
  TProfileNode walk(root);
  Confirmed([&] { return FCore.ProfileSets().SetProfileForAll(FHost, walk, *node->Folder()); });
}

void TFolderMenu::ResetProfile(TFolderNode* node) {
  if (!InTree(node)) return;
  Run([&] { FCore.ProfileSets().ResetProfile(*node->Folder()); });
}

void TFolderMenu::ResetAllProfiles() {
  TFolderNode* root = FCore.Tree().Root();
  if (!root) return;
  TProfileNode walk(root);
  Confirmed([&] { return FCore.ProfileSets().ResetAllProfiles(FHost, walk); });
}

void TFolderMenu::SwitchProfileSet(const std::string& name) {
  Run([&] { FCore.ProfileSets().SwitchProfileSet(name); });
}

void TFolderMenu::NewProfileSet() {
  if (!AskText) return;
  std::optional<QString> answer =
      AskText(UiText(kNewProfileSetCaption), QStringLiteral("Name of the new profile set:"),
              UiText(kNewProfileSetDefault));
  if (!answer) return;
  std::string name, message;
  if (!TypedToRecordText(answer->toStdString(), name, message)) {
    Error(message);
    return;
  }
  // Checked outside Run, so a rejected name is reported without TreeDecorationChanged being
  // emitted. The check sees the converted name, the same one that is then passed to NewProfileSet.
  try {
    FCore.ProfileSets().CheckNewProfileSetName(name);
  } catch (const EProfileSetError& e) {
    Error(e.what());
    return;
  }
  Run([&] { FCore.ProfileSets().NewProfileSet(name); });
}

void TFolderMenu::DeleteProfileSet(const std::string& name) {
  Confirmed([&] { return FCore.ProfileSets().DeleteProfileSet(FHost, name); });
}

}  // namespace corvana::gui
