#pragma once
// The folder tree as a model: the nodes a tree view draws for a folder list, with the
// "Outlook Express" root, the visibility rule, the arranging and sorting of folders, expansion,
// node images (indices of the folder image strip), unread counts and the selection. Views only
// draw it; the headless program uses it as its tree.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/dbxlists.h"
#include "store/dbxrecords.h"

namespace corvana {

class TFolderNode {
public:
  // The folder the node shows (the root node's record belongs to the tree).
  TCustomFolderRec* Folder() const { return FFolder; }
  const std::string& Text() const { return FText; }
  TFolderNode* Parent() const { return FParent; }
  const std::vector<std::unique_ptr<TFolderNode>>& Children() const { return FChildren; }
  int Count() const { return static_cast<int>(FChildren.size()); }
  TFolderNode* Child(int i) const { return FChildren.at(static_cast<size_t>(i)).get(); }
  // 0 for the "Outlook Express" root, 1 for the top-level folders of the list, and so on.
  int Level() const;
  bool Expanded = false;
  // Image of the folder image strip, -1 for none.
  int ImageIndex() const;
  // The folder's unread count; a node with unread messages is drawn bold with "(n)" after it.
  int UnreadCount() const;
  bool Bold() const { return UnreadCount() > 0; }

private:
  friend class TFolderTree;
  TCustomFolderRec* FFolder = nullptr;
  std::string FText;
  TFolderNode* FParent = nullptr;
  std::vector<std::unique_ptr<TFolderNode>> FChildren;
};

// Image of a folder in the folder image strip (-1: none).
int FolderImageIndex(const TCustomFolderRec& folder);

// The file-system name of the folder's store file: only the file's own name is taken from the
// record (a name holding folders, or "." or "..", must not lead out of the store folder), in
// UTF-8; "" when the record names no such file.
std::string FolderStoreName(const TCustomFolderRec& folder);
// The folder's store file in storeFolder (a path ending in a delimiter, or "" for the current
// folder), found without regard to the letter case of its name (FindStoreFile); "" when
// FolderStoreName is "".
std::string FolderStorePath(const TCustomFolderRec& folder, const std::string& storeFolder);

class TFolderTree {
public:
  TFolderTree();
  ~TFolderTree();
  TFolderTree(const TFolderTree&) = delete;
  TFolderTree& operator=(const TFolderTree&) = delete;

  // Clears the nodes and, when folders is given (the folder source is active), populates them
  // from the folder list's hierarchy. The selection is cleared.
  void Rebuild(const TFolderList* folders);
  void Clear();

  // Top-level nodes; after a rebuild of an active source, the first is the root.
  const std::vector<std::unique_ptr<TFolderNode>>& TopLevel() const { return FTop; }
  TFolderNode* Root() const { return FTop.empty() ? nullptr : FTop.front().get(); }
  bool Empty() const { return FTop.empty(); }
  // Every node in tree order (a node before its children).
  std::vector<TFolderNode*> Nodes() const;
  int NodeCount() const { return static_cast<int>(Nodes().size()); }

  // Selection, in the order the nodes were selected.
  const std::vector<TFolderNode*>& Selection() const { return FSelection; }
  TFolderNode* Selected() const { return FSelection.empty() ? nullptr : FSelection.front(); }
  void Select(TFolderNode* node, bool addToSelection = false);
  // Takes the node out of the selection (the others keep their order); false when it was not
  // selected.
  bool Deselect(TFolderNode* node);
  bool IsSelected(const TFolderNode* node) const;
  void ClearSelection() { FSelection.clear(); }

  // The root record made for the tree ("Outlook Express", account type 4).
  TCustomFolderRec* RootFolder() const { return FRootFolder.get(); }

private:
  void AddFolder(TFolderNode* parent, TCustomFolderRec* folder);
  // Moves the folders left at the top of the list (their parent missing, themselves or below
  // them) under the list's root record, so that they are folders of level 2 and more.
  void AdoptStrayFolders(TFolderNode* rootNode);
  void Arrange(std::vector<std::unique_ptr<TFolderNode>>& nodes);
  std::unique_ptr<TCustomFolderRec> FRootFolder;
  // The root record made for a folder list that has none of its own (holds its folders).
  std::unique_ptr<TCustomFolderRec> FListRootFolder;
  std::vector<std::unique_ptr<TFolderNode>> FTop;
  std::vector<TFolderNode*> FSelection;
};

}  // namespace corvana
