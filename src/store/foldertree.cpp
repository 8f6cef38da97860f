#include "store/foldertree.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "store/storedamage.h"

namespace corvana {

namespace {
bool Bit(const TCustomFolderRec& f, int bit) { return f.InState(bit); }
// A hostile folder list cannot nest deeper than this.
constexpr int kMaxDepth = 256;
}  // namespace

int TFolderNode::Level() const {
  int level = 0;
  for (const TFolderNode* p = FParent; p; p = p->FParent) ++level;
  return level;
}

int TFolderNode::UnreadCount() const { return FFolder ? FFolder->Data.UnreadCount : 0; }

int TFolderNode::ImageIndex() const { return FFolder ? FolderImageIndex(*FFolder) : -1; }

std::string FolderStoreName(const TCustomFolderRec& folder) {
  const std::string name = ExtractFileName(folder.Data.FileName);
  if (name.empty() || name == "." || name == "..") return {};
  return AnsiToUtf8(name);
}

std::string FolderStorePath(const TCustomFolderRec& folder, const std::string& storeFolder) {
  const std::string name = FolderStoreName(folder);
  // As the file system spells it: INBOX.DBX on a copy from a CD for the record's "Inbox.dbx".
  return name.empty() ? std::string() : FindStoreFile(storeFolder + name);
}

int FolderImageIndex(const TCustomFolderRec& f) {
  int account = f.Data.AccountType & 0xFF;
  if (account != atOutlookExpress && !Bit(f, 0) && !Bit(f, 3) && !Bit(f, 15)) return -1;
  bool pending = Bit(f, 7) || Bit(f, 8) || Bit(f, 9);
  int special = f.Data.SpecialFolder;
  switch (account) {
    case atNews:
      if (Bit(f, 2)) return 16;
      return pending ? 22 : 15;
    case atIMAP: {
      if (Bit(f, 2)) return 19;
      int image = 6 + special;
      return pending ? image + 18 : image;
    }
    case atHTTPMail: {
      if (Bit(f, 16)) return 33;
      int image = special == 9 ? special + 4 : special + 6;
      return pending ? image + 18 : image;
    }
    case atMail:
      if (Bit(f, 2)) return 20;
      return 6 + (special >= 0 && special <= 5 ? special : 0);
    case atOutlookExpress: return 21;
    default: return -1;
  }
}

TFolderTree::TFolderTree() = default;
TFolderTree::~TFolderTree() = default;

void TFolderTree::Clear() {
  // The selection points into the nodes, so it goes first and is not left dangling.
  FSelection.clear();
  FTop.clear();
}

void TFolderTree::AddFolder(TFolderNode* parent, TCustomFolderRec* folder) {
  // Bounds the recursion here and in Arrange and Nodes; folders below level 256 are left out
  // without an error.
  if (parent->Level() >= kMaxDepth) return;
  auto node = std::make_unique<TFolderNode>();
  node->FFolder = folder;
  node->FText = folder->Data.Name;
  node->FParent = parent;
  TFolderNode* added = node.get();
  parent->FChildren.push_back(std::move(node));
  const TFolderList& subs = folder->SubFolders();
  for (int i = 0; i < subs.Count(); ++i) AddFolder(added, subs.Folder(i));
}

namespace {
std::unique_ptr<TCustomFolderRec> MakeRootRecord() {
  auto f = std::make_unique<TOEFolderRec>();
  f->Data.Name = "Outlook Express";
  f->Data.FolderId = -1;
  f->Data.ParentId = -1;
  f->Data.AccountType = atOutlookExpress;
  f->Data.Flags = 1u << 4;
  f->ComputeState();
  return f;
}
}  // namespace

void TFolderTree::Rebuild(const TFolderList* folders) {
  Clear();
  if (!folders) return;
  // The record is made once and reused by later rebuilds, and a null list returns before it is
  // needed.
  if (!FRootFolder) FRootFolder = MakeRootRecord();
  auto root = std::make_unique<TFolderNode>();
  root->FFolder = FRootFolder.get();
  root->FText = FRootFolder->Data.Name;
  TFolderNode* rootNode = root.get();
  FTop.push_back(std::move(root));
  for (int i = 0; i < folders->Count(); ++i) {
    TCustomFolderRec* f = folders->Folder(i);
    bool shown = f->InState(0) || (f->Data.FolderId == -1 && f->Data.ParentId == -1);
    if (shown) AddFolder(rootNode, f);
  }
  // Any other top-level node goes under the root (none are made above, but a tree may have
  // been given more by a view).
  while (FTop.size() > 1) {
    std::unique_ptr<TFolderNode> n = std::move(FTop.back());
    FTop.pop_back();
    n->FParent = rootNode;
    rootNode->FChildren.push_back(std::move(n));
  }
  // Runs before Arrange so that the folders it moves are sorted among their new siblings.
  AdoptStrayFolders(rootNode);
  Arrange(FTop);
  rootNode->Expanded = true;
}

void TFolderTree::AdoptStrayFolders(TFolderNode* rootNode) {
  // The folder list's own root record holds the accounts and their folders. Any other folder
  // at the top of the list has a parent that is missing, is itself or lies below it: it goes
  // under that record (or a made-up one when the list has none), where it is a folder like the
  // others instead of an account.
  auto isRootRecord = [](const TFolderNode& n) {
    return n.FFolder && n.FFolder->GetAccountType() == atOutlookExpress;
  };
  // The first root record found takes the strays; further ones stay beside it. The pointer
  // survives the moves below because they move the owning pointers, not the nodes.
  TFolderNode* listRoot = nullptr;
  std::vector<std::unique_ptr<TFolderNode>> kept, strays;
  for (auto& n : rootNode->FChildren) {
    if (isRootRecord(*n)) {
      if (!listRoot) listRoot = n.get();
      kept.push_back(std::move(n));
    } else {
      strays.push_back(std::move(n));
    }
  }
  rootNode->FChildren = std::move(kept);
  if (strays.empty()) return;
  if (!listRoot) {
    // The tree keeps this record because the holder node has just a bare pointer to it.
    if (!FListRootFolder) FListRootFolder = MakeRootRecord();
    auto holder = std::make_unique<TFolderNode>();
    holder->FFolder = FListRootFolder.get();
    holder->FText = FListRootFolder->Data.Name;
    holder->FParent = rootNode;
    listRoot = holder.get();
    rootNode->FChildren.push_back(std::move(holder));
  }
  for (auto& n : strays) {
    n->FParent = listRoot;
    listRoot->FChildren.push_back(std::move(n));
  }
}

void TFolderTree::Arrange(std::vector<std::unique_ptr<TFolderNode>>& nodes) {
  // The sort key: "XX" for bit-4/bit-11 folders, else the special-folder number as two
  // upper-case hexadecimal digits, followed by the name; compared with the locale's collation.
  auto key = [](const TFolderNode& n) {
    std::string prefix;
    const TCustomFolderRec* f = n.FFolder;
    if (f && (f->InState(4) || f->InState(11))) {
      prefix = "XX";
    } else {
      char buf[16];
      // Number 10 with the name "Work" gives the key "0AWork". Two digits are a minimum: a
      // negative number prints as eight, which still fits the buffer.
      std::snprintf(buf, sizeof buf, "%02X", f ? static_cast<unsigned>(f->Data.SpecialFolder) : 0u);
      prefix = buf;
    }
    return prefix + n.FText;
  };
  std::vector<std::pair<std::string, std::unique_ptr<TFolderNode>>> keyed;
  keyed.reserve(nodes.size());
  // Keys are built once per node before sorting, so comparisons do not format them again.
  for (auto& n : nodes) keyed.emplace_back(key(*n), std::move(n));
  // Stable, so nodes with equal keys keep the order they had in the list.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return std::strcoll(a.first.c_str(), b.first.c_str()) < 0;
  });
  nodes.clear();
  for (auto& k : keyed) nodes.push_back(std::move(k.second));
  for (auto& n : nodes) {
    if (n->FFolder && n->FFolder->InState(15)) n->Expanded = true;
    Arrange(n->FChildren);
  }
}

std::vector<TFolderNode*> TFolderTree::Nodes() const {
  std::vector<TFolderNode*> out;
  std::function<void(const std::vector<std::unique_ptr<TFolderNode>>&)> walk =
      [&](const std::vector<std::unique_ptr<TFolderNode>>& nodes) {
        for (const auto& n : nodes) {
          out.push_back(n.get());
          walk(n->FChildren);
        }
      };
  walk(FTop);
  return out;
}

void TFolderTree::Select(TFolderNode* node, bool addToSelection) {
  // Select with a null node and no adding therefore just clears the selection; with adding, null
  // changes nothing.
  if (!addToSelection) FSelection.clear();
  if (!node) return;
  if (std::find(FSelection.begin(), FSelection.end(), node) == FSelection.end())
    FSelection.push_back(node);
}

bool TFolderTree::Deselect(TFolderNode* node) {
  auto it = std::find(FSelection.begin(), FSelection.end(), node);
  if (!node || it == FSelection.end()) return false;
  FSelection.erase(it);
  return true;
}

bool TFolderTree::IsSelected(const TFolderNode* node) const {
  return node && std::find(FSelection.begin(), FSelection.end(), node) != FSelection.end();
}

}  // namespace corvana
