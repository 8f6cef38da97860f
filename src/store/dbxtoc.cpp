#include "store/dbxtoc.h"

#include <unordered_set>

namespace corvana {
namespace {

const char kInvalidParent[] = "Invalid parent offset";

// Fields of a node header: the node's own offset, its child node (the subtree before the first
// entry), its parent node, the number of entries (a byte) and the number of values in the child
// subtree. Entry fields: the record offset, then (Outlook Express form) the entry's child node
// and the number of values in it.
constexpr uint32_t kNodeSelf = 0;
constexpr uint32_t kNodeChild = 8;
constexpr uint32_t kNodeParent = 12;
constexpr uint32_t kNodeEntryCount = 17;
constexpr uint32_t kNodeChildValues = 20;
constexpr uint32_t kEntryValue = 0;
constexpr uint32_t kEntryChild = 4;
constexpr uint32_t kEntryChildValues = 8;
constexpr uint32_t kOEEntrySize = 12;
constexpr uint32_t kMSNEntrySize = 16;

void CheckStreamAndOffset(TDBXStream* stream, uint32_t offset) {
  if (!stream) throw EDBXError("DBX TOC must have a valid FileStream !");
  if (static_cast<uint64_t>(offset) + TCustomDBXTOC::kNodeHeaderSize > stream->Size())
    throw EDBXError("Incorrect offset !");
}

}  // namespace

TCustomDBXTOC::TCustomDBXTOC(TCustomDBXTOC* parent, uint32_t offset, TDBXStream* stream,
                             std::shared_ptr<TDBXTOCReadState> state)
    : FParent(parent), FStream(stream), FOffset(offset), FState(std::move(state)) {
  CheckStreamAndOffset(stream, offset);
  if (!FState) FState = std::make_shared<TDBXTOCReadState>();
  if (FParent) {
    // A node offset met again in the same tree: the offsets form a loop.
    if (!FState->Visited.insert(offset).second) throw EDBXError(kInvalidParent);
  }
}

TCustomDBXTOC::~TCustomDBXTOC() {
  std::vector<std::unique_ptr<TCustomDBXTOC>> pending;
  auto takeFrom = [&pending](TCustomDBXTOC& n) {
    if (n.FChild) pending.push_back(std::move(n.FChild));
    for (TDBXTOCEntry& e : n.FEntries)
      if (e.Node) pending.push_back(std::move(e.Node));
  };
  takeFrom(*this);
  while (!pending.empty()) {
    std::unique_ptr<TCustomDBXTOC> n = std::move(pending.back());
    pending.pop_back();
    takeFrom(*n);
  }  // each node goes with nothing left below it
}

void TCustomDBXTOC::ReadQueuedNodes() {
  while (!FState->Pending.empty()) {
    TDBXTOCPendingNode next = FState->Pending.back();
    FState->Pending.pop_back();
    const size_t mark = FState->Pending.size();
    try {
      *next.Slot = next.Parent->CreateNode(next.Offset);
    } catch (const EDBXError& e) {
      // The node and its subtree are left out; nothing it queued is read.
      FState->Pending.resize(mark);
      FState->Errors.push_back({next.Offset, e.what()});
    } catch (const EReadError& e) {
      FState->Pending.resize(mark);
      FState->Errors.push_back({next.Offset, e.what()});
    }
  }
  FNodeErrors = std::move(FState->Errors);
  FState->Errors.clear();
}

const std::vector<TDBXTOCNodeError>& TCustomDBXTOC::NodeErrors() const { return FNodeErrors; }

int TCustomDBXTOC::AddEntry(uint32_t value, std::unique_ptr<TCustomDBXTOC> node) {
  if (node) node->FParent = this;
  FEntries.push_back(TDBXTOCEntry{value, std::move(node)});
  return static_cast<int>(FEntries.size());
}

void TCustomDBXTOC::SetEntryValue(int index, uint32_t value) {
  if (index < 0 || index >= EntryCount()) throw EDBXError("Invalid entry index !");
  FEntries[static_cast<size_t>(index)].Value = value;
}

std::unique_ptr<TCustomDBXTOC> TCustomDBXTOC::SetEntryNode(int index,
                                                           std::unique_ptr<TCustomDBXTOC> node) {
  if (index < 0 || index >= EntryCount()) throw EDBXError("Invalid entry index !");
  auto& slot = FEntries[static_cast<size_t>(index)].Node;
  if (node) node->FParent = this;
  std::unique_ptr<TCustomDBXTOC> old = std::move(slot);
  slot = std::move(node);
  if (old) old->FParent = nullptr;
  return old;
}

TCustomDBXTOC* TCustomDBXTOC::TopNode() {
  TCustomDBXTOC* n = this;
  while (n->FParent) n = n->FParent;
  return n;
}

std::unique_ptr<TCustomDBXTOC> TCustomDBXTOC::SetChild(std::unique_ptr<TCustomDBXTOC> node) {
  if (node.get() == FChild.get()) {
    node.release();  // the same object: nothing changes
    return nullptr;
  }
  std::unique_ptr<TCustomDBXTOC> old = std::move(FChild);
  if (old) old->FParent = nullptr;
  FChild = std::move(node);
  if (FChild) FChild->FParent = this;
  return old;
}

void TCustomDBXTOC::ReadNodeForm(uint32_t entrySize, bool entriesHaveChildren) {
  uint8_t hdr[kNodeHeaderSize];
  FStream->ReadBuffer(FOffset, hdr, sizeof hdr);
  if (GetLE32(hdr + kNodeSelf) != FOffset)
    throw EDBXError("Invalid DBX TOC Header !\r\nOffset error.");

  if (FParent) {
    if (GetLE32(hdr + kNodeParent) != FParent->FOffset) throw EDBXError(kInvalidParent);
  } else {
    // The root the parser asked for: climb to the true top node of the tree.
    std::unordered_set<uint32_t> climbed{FOffset};
    for (uint32_t up = GetLE32(hdr + kNodeParent); up != 0; up = GetLE32(hdr + kNodeParent)) {
      if (!climbed.insert(up).second) throw EDBXError(kInvalidParent);
      FStream->ReadBuffer(up, hdr, sizeof hdr);
      if (GetLE32(hdr + kNodeSelf) != up)
        throw EDBXError("Invalid DBX TOC Header !\r\nOffset error.");
      FOffset = up;
    }
    FState->Visited.insert(FOffset);
  }

  // The whole count word: a subtree of 256 values has a lowest byte of 0.
  uint32_t childOffset = GetLE32(hdr + kNodeChild);
  if ((childOffset != 0) != (GetLE32(hdr + kNodeChildValues) != 0))
    throw EDBXError("Invalid MainEntry !");

  unsigned count = hdr[kNodeEntryCount];
  // Entries of a sound tree are disjoint 12-byte slots: more than the file can hold is damage.
  FState->EntryTotal += count;
  if (FState->EntryTotal > FStream->Size() / kOEEntrySize + 1)
    throw EDBXError("Read error !\r\nInvalid entry.");
  FEntries.reserve(count);
  std::vector<std::pair<unsigned, uint32_t>> subtrees;
  uint8_t entry[kMSNEntrySize];
  for (unsigned i = 0; i < count; ++i) {
    FStream->ReadBuffer(
        static_cast<uint64_t>(FOffset) + kNodeHeaderSize + static_cast<uint64_t>(i) * entrySize,
        entry, entrySize);
    TDBXTOCEntry e;
    e.Value = GetLE32(entry + kEntryValue);
    if (entriesHaveChildren) {
      uint32_t sub = GetLE32(entry + kEntryChild);
      uint32_t subCount = GetLE32(entry + kEntryChildValues);
      if ((sub != 0) != (subCount != 0)) throw EDBXError("Read error !\r\nInvalid entry.");
      // The offset waits in the value's place until the subtree is read.
      e.Node = nullptr;
      FEntries.push_back(std::move(e));
      if (sub != 0) subtrees.push_back({static_cast<unsigned>(FEntries.size() - 1), sub});
    } else {
      FEntries.push_back(std::move(e));
    }
  }
  // Queue the nodes below, so that the child comes out first and the entries' subtrees follow
  // in order (FEntries no longer grows: the slots stay put).
  for (auto it = subtrees.rbegin(); it != subtrees.rend(); ++it)
    FState->Pending.push_back({this, &FEntries[it->first].Node, it->second});
  if (childOffset != 0) FState->Pending.push_back({this, &FChild, childOffset});
}

// ---- TDBXTOC -----------------------------------------------------------------------------

TDBXTOC::TDBXTOC(uint32_t offset, TDBXStream* stream) : TDBXTOC(nullptr, offset, stream, nullptr) {}

TDBXTOC::TDBXTOC(TCustomDBXTOC* parent, uint32_t offset, TDBXStream* stream,
                 std::shared_ptr<TDBXTOCReadState> state)
    : TCustomDBXTOC(parent, offset, stream, std::move(state)) {
  ReadNode();
  if (!FParent) {
    ReadQueuedNodes();
    FState->Visited = {};  // the tree is complete
  }
}

void TDBXTOC::ReadNode() { ReadNodeForm(kOEEntrySize, true); }

std::unique_ptr<TCustomDBXTOC> TDBXTOC::CreateNode(uint32_t offset) {
  return std::make_unique<TDBXTOC>(this, offset, FStream, FState);
}

// ---- TMSNDBXTOC --------------------------------------------------------------------------

TMSNDBXTOC::TMSNDBXTOC(uint32_t offset, TDBXStream* stream)
    : TMSNDBXTOC(nullptr, offset, stream, nullptr) {}

TMSNDBXTOC::TMSNDBXTOC(TCustomDBXTOC* parent, uint32_t offset, TDBXStream* stream,
                       std::shared_ptr<TDBXTOCReadState> state)
    : TCustomDBXTOC(parent, offset, stream, std::move(state)) {
  ReadNode();
  if (!FParent) {
    ReadQueuedNodes();
    FState->Visited = {};
  }
}

void TMSNDBXTOC::ReadNode() { ReadNodeForm(kMSNEntrySize, false); }

std::unique_ptr<TCustomDBXTOC> TMSNDBXTOC::CreateNode(uint32_t offset) {
  return std::make_unique<TMSNDBXTOC>(this, offset, FStream, FState);
}

std::unique_ptr<TCustomDBXTOC> CreateRootNode(TDBXFileType type, uint32_t offset,
                                              TDBXStream* stream) {
  switch (type) {
    case dftMessages:
    case dftFolders: return std::make_unique<TDBXTOC>(offset, stream);
    case dftMSNFolders:
    case dftMSNMessages: return std::make_unique<TMSNDBXTOC>(offset, stream);
    default: {
      // Other kinds have no tree form. The kinds known to hold no records say what they are.
      std::string what = DBXKindWithoutTreeText(type);
      if (!what.empty()) throw EDBXError(what);
      CheckStreamAndOffset(stream, offset);
      throw EDBXError("Abstract Error");
    }
  }
}

std::string DBXKindWithoutTreeText(TDBXFileType type) {
  switch (type) {
    case dftOffline: return "The file is an offline store (Offline.dbx), which holds no messages";
    case dftPop3Uidl:
      return "The file is a POP3 message list (Pop3uidl.dbx), which holds no messages";
    default: return "";
  }
}

void WalkRecordOffsets(const TCustomDBXTOC* root, const std::function<void(uint32_t)>& visit) {
  struct Step {
    const TCustomDBXTOC* Node;
    int Next;  // -1: the child is still to be visited
  };
  std::vector<Step> stack{{root, -1}};
  while (!stack.empty()) {
    Step& s = stack.back();
    if (s.Next == -1) {
      s.Next = 0;
      if (s.Node->Child()) {
        stack.push_back({s.Node->Child(), -1});
        continue;
      }
    }
    if (s.Next >= s.Node->EntryCount()) {
      stack.pop_back();
      continue;
    }
    const TDBXTOCEntry& e = s.Node->Entries()[static_cast<size_t>(s.Next++)];
    visit(e.Value);
    if (e.Node) stack.push_back({e.Node.get(), -1});
  }
}

}  // namespace corvana
