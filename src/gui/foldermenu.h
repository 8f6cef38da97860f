#pragma once
// The folder tree's context menu: the profile of the folder (the profile tree as submenus, the
// quick profile, reset, set for all) and the profile sets (switch, new, delete). It is built
// anew each time it opens; every command calls the core's profile sets and then tells the
// window, which repaints the tree and the label of the current set.
//
//   TFolderMenu menu(core, host);
//   QObject::connect(&menu, &TFolderMenu::TreeDecorationChanged, ...);
//   tree->SetDecoration([&](const TFolderNode* n) { return ProfileDecoration(core, n); });
//   // right click on a node (selected first): menu.Popup(node, click);
//   // click on the label: menu.Popup(nullptr, labelPos);
#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "gui/outlooktree.h"
#include "platform/job.h"
#include "shell/maincore.h"

class QStyle;

namespace corvana::gui {

// The decoration of a node as the core knows it: the profile view on and the node at level 2
// or deeper shows its profile in the current set; a folder whose store is among several open
// ones is marked.
TTreeDecoration ProfileDecoration(TMainCore& core, const TFolderNode* node);

class TFolderMenu : public QObject {
  Q_OBJECT
public:
  // The property of the actions drawn in blue (the profile items).
  static constexpr const char* kBlueProperty = "corvanaBlue";

  // host: questions (Yes/No), notices and errors.
  TFolderMenu(TMainCore& core, IJobSink& host, QObject* parent = nullptr);
  ~TFolderMenu() override;

  // The menu for a node (rebuilt; owned by this object until the next Build). A null node or the
  // tree's root gives only the set items: the window passes null for the label's menu and when
  // the tree does not have the keyboard focus.
  QMenu* Build(TFolderNode* node);
  QMenu* Menu() const { return FMenu; }
  // Builds and pops the menu up 10 pixels right and 4 below globalPos (the click itself: the
  // offset is added here).
  void Popup(TFolderNode* node, QPoint globalPos);

  // Asks for a new set's name (caption, prompt, default); nothing when cancelled. Default: an
  // input box. Tests answer it.
  std::function<std::optional<QString>(const QString&, const QString&, const QString&)> AskText;
  // Shows a refused name or a failed command. Default: an error box through TGuiHost when the
  // host is one, else the host's notice.
  std::function<void(const std::string&)> ShowError;

  // The commands (what the menu items call; public for the window and tests).
  void AssignProfile(TFolderNode* node, TQVProfile* profile);
  void SetProfileForAll(TFolderNode* node);
  void ResetProfile(TFolderNode* node);
  void ResetAllProfiles();
  void SwitchProfileSet(const std::string& name);
  void NewProfileSet();
  void DeleteProfileSet(const std::string& name);

signals:
  // Profiles or the current set changed: repaint the tree and the set's label.
  void TreeDecorationChanged();

private:
  void AddProfileItems(QMenu* menu, const TQVProfileList& list, TFolderNode* node,
                       const TQVProfile* current);
  QAction* AddProfileAction(QMenu* menu, TQVProfile* profile, TFolderNode* node,
                            const TQVProfile* current);
  QMenu* SubMenu(QMenu* parent, const QString& title);
  void AddSetItems(QMenu* menu);
  // Runs a command; an error is shown, and the window is told in any case.
  template <class F>
  void Run(F&& command);
  // A command that asks first (returns whether it was carried out): the window is told only
  // then.
  template <class F>
  void Confirmed(F&& command);
  bool InTree(const TFolderNode* node) const;
  void Error(const std::string& text);

  TMainCore& FCore;
  IJobSink& FHost;
  QPointer<QMenu> FMenu;
  QStyle* FStyle = nullptr;
};

}  // namespace corvana::gui
