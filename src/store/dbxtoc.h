#pragma once
// The index tree of a store: nodes whose entries give the file offsets of the records.
//
// A whole tree is read into memory when its root node object is created. Every node is
// checked as it is read; parent and child offsets that come back to a node already read in
// the same tree end with "Invalid parent offset" instead of looping. A node below the top that
// fails its checks is left out with its subtree and noted in the root's NodeErrors; the rest of
// the tree is still read. A top node that fails raises. Trees are read, walked and released
// without recursion: an MSN tree is a chain of nodes as long as the store is big. A tree reads
// through its parser's stream and, like it, belongs to one thread at a time.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "store/dbxfile.h"

namespace corvana {

class TCustomDBXTOC;

// One entry of a node: the record offset and the subtree after it (owned), if any.
struct TDBXTOCEntry {
  uint32_t Value = 0;
  std::unique_ptr<TCustomDBXTOC> Node;
};
using TDBXTOCEntries = std::vector<TDBXTOCEntry>;

// State shared by all nodes of one tree while it is read: offsets already visited, the
// number of entries read so far (bounded by the file size), and the nodes still to be read
// (the node that names them, the place the new node goes, its offset).
struct TDBXTOCPendingNode {
  TCustomDBXTOC* Parent;
  std::unique_ptr<TCustomDBXTOC>* Slot;
  uint32_t Offset;
};
// A node below the top that could not be read: its file offset and the reader's text.
struct TDBXTOCNodeError {
  uint32_t Offset;
  std::string Message;
};
struct TDBXTOCReadState {
  std::unordered_set<uint32_t> Visited;
  uint64_t EntryTotal = 0;
  std::vector<TDBXTOCPendingNode> Pending;
  std::vector<TDBXTOCNodeError> Errors;
};

class TCustomDBXTOC {
public:
  static constexpr uint32_t kNodeHeaderSize = 24;

  // Releases the whole subtree without recursion.
  virtual ~TCustomDBXTOC();
  TCustomDBXTOC(const TCustomDBXTOC&) = delete;
  TCustomDBXTOC& operator=(const TCustomDBXTOC&) = delete;

  TCustomDBXTOC* Parent() const { return FParent; }
  TCustomDBXTOC* Child() const { return FChild.get(); }
  TDBXStream* Stream() const { return FStream; }
  const TDBXTOCEntries& Entries() const { return FEntries; }
  uint32_t Offset() const { return FOffset; }
  // Nodes of this tree that could not be read and were left out (the root's list; empty for
  // other nodes once the tree is complete).
  const std::vector<TDBXTOCNodeError>& NodeErrors() const;

  // Appends a pair; returns the new entry count. The node (may be null) becomes owned.
  int AddEntry(uint32_t value, std::unique_ptr<TCustomDBXTOC> node);
  // Raise "Invalid entry index !" for an index outside 0 .. count-1.
  void SetEntryValue(int index, uint32_t value);
  // Setting a node also makes this node its parent; returns the node it replaces (unlinked).
  std::unique_ptr<TCustomDBXTOC> SetEntryNode(int index, std::unique_ptr<TCustomDBXTOC> node);
  int EntryCount() const { return static_cast<int>(FEntries.size()); }
  // Follows Parent links to the node that has none.
  TCustomDBXTOC* TopNode();
  // Makes node the child of this node; returns the old child with its parent link cleared.
  std::unique_ptr<TCustomDBXTOC> SetChild(std::unique_ptr<TCustomDBXTOC> node);

protected:
  // Checks the stream and the offset ("Parent must be another TOC !" cannot happen for a node
  // under construction, "DBX TOC must have a valid FileStream !", "Incorrect offset !").
  // Derived constructors call ReadNode afterwards.
  TCustomDBXTOC(TCustomDBXTOC* parent, uint32_t offset, TDBXStream* stream,
                std::shared_ptr<TDBXTOCReadState> state);
  // Reads the node header and entries; the nodes below are queued in the read state. The
  // root (no parent) then reads every queued node, depth first, child before entries.
  virtual void ReadNode() = 0;
  // Shared by both forms; entrySize is 12 (Outlook Express) or 16 (MSN).
  void ReadNodeForm(uint32_t entrySize, bool entriesHaveChildren);
  // Makes a node of the same class below this one.
  virtual std::unique_ptr<TCustomDBXTOC> CreateNode(uint32_t offset) = 0;
  // Run by the root after its own ReadNode. A queued node that fails is left out (its slot
  // stays empty) and noted in NodeErrors.
  void ReadQueuedNodes();

  TCustomDBXTOC* FParent = nullptr;
  std::unique_ptr<TCustomDBXTOC> FChild;
  TDBXStream* FStream = nullptr;
  TDBXTOCEntries FEntries;
  uint32_t FOffset = 0;
  std::shared_ptr<TDBXTOCReadState> FState;
  // Kept by the root when the tree is complete.
  std::vector<TDBXTOCNodeError> FNodeErrors;
};

// Outlook Express form: 12-byte entries with child subtrees.
class TDBXTOC : public TCustomDBXTOC {
public:
  // The root of a tree: no parent; the climb to the true top node happens here.
  TDBXTOC(uint32_t offset, TDBXStream* stream);
  TDBXTOC(TCustomDBXTOC* parent, uint32_t offset, TDBXStream* stream,
          std::shared_ptr<TDBXTOCReadState> state);

protected:
  void ReadNode() override;
  std::unique_ptr<TCustomDBXTOC> CreateNode(uint32_t offset) override;
};

// MSN form: 16-byte entries, only the record offset used; no entry subtrees.
class TMSNDBXTOC : public TCustomDBXTOC {
public:
  TMSNDBXTOC(uint32_t offset, TDBXStream* stream);
  TMSNDBXTOC(TCustomDBXTOC* parent, uint32_t offset, TDBXStream* stream,
             std::shared_ptr<TDBXTOCReadState> state);

protected:
  void ReadNode() override;
  std::unique_ptr<TCustomDBXTOC> CreateNode(uint32_t offset) override;
};

// The root node class for a store kind: TDBXTOC for dftMessages/dftFolders, TMSNDBXTOC for
// dftMSNFolders/dftMSNMessages. Any other kind cannot have a tree: the offline and POP3 UIDL
// stores raise a text that says what the file is (DBXKindWithoutTreeText), the other kinds
// "Abstract Error".
std::unique_ptr<TCustomDBXTOC> CreateRootNode(TDBXFileType type, uint32_t offset,
                                              TDBXStream* stream);
// "The file is an offline store (Offline.dbx), which holds no messages" and the like for the
// kinds that hold no records of their own; "" for the others.
std::string DBXKindWithoutTreeText(TDBXFileType type);

// Visits the record offsets of a tree in the order the records are read: a node's child first,
// then each entry's record followed by the entry's subtree. Uses a stack of positions instead
// of recursion (MSN trees are long chains).
void WalkRecordOffsets(const TCustomDBXTOC* root, const std::function<void(uint32_t)>& visit);

}  // namespace corvana
