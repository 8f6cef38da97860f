#pragma once
// The folder tree view: a Qt tree over the core's folder tree (store/foldertree.h). It only
// presents the nodes (folder images, names decoded from the store's code page, bold names with
// the unread count in blue after them) and reports what the user does; the selection it shows
// is always the core tree's, set with SyncSelection after the window has asked the core.
//
//   TOutlookTreeView view;
//   view.SetTree(&tree);
//   QObject::connect(&view, &TOutlookTreeView::FolderClicked, [&](TFolderNode* n, bool add) {
//     tree.Select(n, add);
//     view.SyncSelection();
//   });
//   ... tree.Rebuild(list); view.Rebuild();
#include <QAbstractItemModel>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QTreeView>
#include <functional>
#include <string>
#include <string_view>

#include "store/foldertree.h"

namespace corvana::gui {

// Text of the store (bytes of its code page) as shown on screen.
using TTextDecoder = std::function<QString(std::string_view)>;
// The decoder used until a window supplies one: Latin-1.
QString DecodeLatin1(std::string_view bytes);

// What the window says about a node beyond its folder (it asks the core):
// - ShowProfile: the profile view is on and the node lies at level 2 or deeper: the name is drawn
//   in grey and ProfileName (UTF-8, may be empty) in bold blue 40 pixels right of the label's
//   left edge, in red during the blink phase of the blinking node;
// - OpenElsewhere: several stores are open and this folder's is one of them: the name is drawn in
//   red unless the node is selected.
struct TTreeDecoration {
  bool ShowProfile = false;
  std::string ProfileName;
  bool OpenElsewhere = false;
};
using TTreeDecorator = std::function<TTreeDecoration(const corvana::TFolderNode*)>;

// The item model of the tree view: one item per node, the node as the item's internal pointer.
class TFolderTreeModel : public QAbstractItemModel {
  Q_OBJECT
public:
  // The node of an item, for views and delegates.
  static constexpr int kUnreadRole = Qt::UserRole + 1;

  explicit TFolderTreeModel(QObject* parent = nullptr);
  void SetTree(TFolderTree* tree);
  TFolderTree* Tree() const { return FTree; }
  void SetDecoder(TTextDecoder decoder) { FDecoder = std::move(decoder); }
  // The nodes of the core tree were made anew: every index is forgotten.
  void Reset();

  TFolderNode* NodeOf(const QModelIndex& index) const;
  QModelIndex IndexOf(const TFolderNode* node) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
  int RowOf(const TFolderNode* node) const;
  // The node shown as the top item in the root's place (the folder list's own root record when
  // it is all the root holds), null when the root shows as itself.
  TFolderNode* FoldedRoot() const;
  TFolderTree* FTree = nullptr;
  TTextDecoder FDecoder;
};

class TOutlookTreeView : public QTreeView {
  Q_OBJECT
public:
  explicit TOutlookTreeView(QWidget* parent = nullptr);

  // The core tree to show (none: an empty view); a tree going away is unset first.
  void SetTree(TFolderTree* tree);
  TFolderTree* Tree() const { return FModel->Tree(); }
  // The decoder of the chosen code page (default Latin-1); the view repaints.
  void SetDecoder(TTextDecoder decoder);
  // The core tree changed its nodes: reset, expand the nodes marked expanded and the root,
  // show the core's selection and scroll to the top.
  void Rebuild();
  // Shows the core tree's selection (several nodes); the last selected node becomes current.
  void SyncSelection();

  // How each node is decorated (none: plain names); the view repaints.
  void SetDecoration(TTreeDecorator decorator);
  TTreeDecoration DecorationOf(const corvana::TFolderNode* node) const;
  // The decoration changed (profiles assigned, sets switched, sources opened): repaint and
  // measure the rows anew.
  void RefreshDecoration();

  // The folder being archived blinks: every 600 ms the phase flips and the node's rectangle is
  // repainted. StopBlink forgets the node; the next tick repaints the whole tree and stops.
  // Rebuild forgets a node the core tree no longer holds.
  void StartBlink(corvana::TFolderNode* node);
  void StopBlink();
  corvana::TFolderNode* BlinkNode() const { return FBlinkNode; }
  bool BlinkPhase() const { return FBlinkPhase; }
  bool Blinking() const { return FBlinkTimer->isActive(); }
  static constexpr int kBlinkInterval = 600;

  // The node under a point of the viewport (null for none) and a node's rectangle there.
  corvana::TFolderNode* NodeAt(QPoint pos) const;
  QRect RectOf(const corvana::TFolderNode* node) const;
  TFolderTreeModel* Model() const { return FModel; }

signals:
  // A click on a node (Ctrl held: addToSelection) or the keyboard moving to a node. The view
  // does not select by itself: the window asks the core, then calls SyncSelection.
  void FolderClicked(corvana::TFolderNode* node, bool addToSelection);
  void FolderContextMenu(corvana::TFolderNode* node, QPoint globalPos);

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyboardSearch(const QString& search) override;
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event) const override;

private:
  // True when pos lies on the expand sign (or the indentation) of the item at pos.
  bool OnBranch(QPoint pos, const QModelIndex& index) const;
  void MovedTo(const QModelIndex& index, bool addToSelection);
  void BlinkTick();
  TFolderTreeModel* FModel;
  TTreeDecorator FDecorator;
  QTimer* FBlinkTimer;
  corvana::TFolderNode* FBlinkNode = nullptr;
  bool FBlinkPhase = false;
};

}  // namespace corvana::gui
