#pragma once
// The profile options editor page ("Profiles Setup"): the profiles tree with its buttons and
// menu on the left, and on the right the two pages of options of the selected profile, "Saving
// options" (the three option lists and the save buttons) and "Save mail as..." (archive root,
// directory layout, file naming, field buttons, pattern tree and sample). The rules live in the
// core's TProfileEditorState and tree commands; this page shows them and asks the questions.
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

#include "archive/profileeditor.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace corvana {
class TMainCore;
}

namespace corvana::gui {

class TMenuList;

class TProfileEditorPage : public QWidget {
  Q_OBJECT

public:
  TProfileEditorPage(TMainCore& core, QWidget* parent = nullptr);
  ~TProfileEditorPage() override;

  // Rebuilds the tree and shows `select` (none: the first profile that is not a group).
  void Enter(TQVProfile* select);
  // Changes are pending (Save is enabled).
  bool Pending() const;
  // The profile shown; none without a selection.
  TQVProfile* Selected() const { return FProfile; }
  // Selects a profile's node and loads it; refused (false) while changes are pending.
  bool SelectProfile(TQVProfile* profile);

  // The save buttons: asks the mode's question, stores, spreads; false when answered No.
  bool Store(TStoreMode mode);
  void CancelChanges();
  // The tree commands as the buttons run them (questions included).
  void NewGroup();
  void NewProfile();
  void RenameSelected();
  void DeleteSelected();
  void CopyOptions();
  void PasteOptions();
  // "Archive Folder" (forAll false) / "Archive Folder for all Profiles" with a chosen folder;
  // an empty folder asks with the folder browser.
  void ChooseRoot(bool forAll, QString folder = QString());

  // What the tests and the screenshots reach.
  TProfileEditorState& State() { return FState; }
  QTreeWidget* ProfilesTree() const { return FTree; }
  QTabWidget* Pages() const { return FPages; }
  TMenuList* List(TEditorList list) const { return FLists[list]; }
  QPlainTextEdit* LayoutEdit() const { return FLayout; }
  QLineEdit* NamingEdit() const { return FNaming; }
  QString SampleText() const;
  QPushButton* Button(const QString& caption) const;
  QWidget* FieldButtonsPanel() const { return FFieldPanel; }
  QTreeWidget* PatternTree() const { return FPatternTree; }
  QTreeWidget* RootTree() const { return FRootTree; }
  // Clicks an option item as the mouse does (rules, marks, pending state, the filters dialog).
  void ClickItem(TEditorItem item);
  // Asks a question; a test may answer instead (true: Yes).
  std::function<bool(const QString& text, bool warning)> AskHook;
  // Shows a refusal; a test may read it instead.
  std::function<void(const QString& text)> NoticeHook;
  // The group page (shown in place of the option pages for a group).
  QWidget* GroupPage() const;
  QWidget* CurrentButtons() const { return FCurrentButtons; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  QWidget* BuildTreePanel();
  // Typed pattern text as the naming keeps it; false (refused, told) when it cannot be kept.
  bool TypedPattern(const QString& typed, std::string& bytes);
  void Refuse(const std::string& message);
  QWidget* BuildSavingPage();
  QWidget* BuildSaveAsPage();
  QWidget* BuildGroupPage();
  void ShowGroupPage();
  void UseFolderTreeLayout();
  void RebuildTree(TQVProfile* select);
  void AddNodes(QTreeWidgetItem* parent, TQVProfile* profile);
  QTreeWidgetItem* NodeOf(const TQVProfile* profile) const;
  void ShowSelected();
  void LoadControls();
  void UpdateButtons();
  // The pattern fields are disabled for the mail folders of other programs.
  void UpdatePatternFields();
  void UpdatePendingState();
  void ItemClicked(TMenuListItem* item);
  void OpenExtensionDialog();
  void LayoutChanged();
  void NamingChanged();
  void UpdateSample();
  void UpdateRootTree();
  void InsertField(const QString& fieldName);
  void UpdateFieldButtons();
  void ArrangeLists(TMenuList* expanded);
  void UpdateListsPanel();
  bool Ask(const QString& text, bool warning);
  void TreeContextMenu(const QPoint& pos);
  void StartRename(TQVProfile* profile);

  TMainCore& FCore;
  TProfileEditorState FState;
  TQVProfile* FProfile = nullptr;
  bool FLoading = false;

  QTreeWidget* FTree = nullptr;
  QMenu* FTreeMenu = nullptr;
  QWidget* FTreeButtons = nullptr;
  QStackedWidget* FRight = nullptr;
  QTabWidget* FPages = nullptr;
  QLabel* FGroupTitle = nullptr;
  QTreeWidget* FGroupMembers = nullptr;
  QWidget* FCurrentButtons = nullptr;  // "Current Options": Save and Cancel
  QVBoxLayout* FSavingButtonSlot = nullptr;
  QVBoxLayout* FSaveAsButtonSlot = nullptr;
  QScrollArea* FListsScroll = nullptr;
  QWidget* FListsPanel = nullptr;
  TMenuList* FLists[elListCount] = {};
  QWidget* FSaveButtons = nullptr;
  QWidget* FSaveAsContent = nullptr;
  QTreeWidget* FRootTree = nullptr;
  QPlainTextEdit* FLayout = nullptr;
  QLineEdit* FNaming = nullptr;
  QWidget* FFieldPanel = nullptr;
  QTreeWidget* FPatternTree = nullptr;
  QPlainTextEdit* FSample = nullptr;
  // The pattern field that had the focus last (the field buttons insert there).
  QPointer<QWidget> FPatternFocus;
  QTimer FExtensionTimer;
  bool FArranging = false;
};

}  // namespace corvana::gui
