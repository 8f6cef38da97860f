/*
 * Keeps ordered lists of store records and turns a flat list of folders into a tree. ReadRecord
 * builds a record through CreateRecord, fills it from the parser's stream and adds it unless it is
 * filtered out. Changes to the base list pass through the hooks CheckRecord, Notify and
 * DestroyRecord, and OwnsRecords decides whether removal also destroys. Once the folders are read,
 * BuildHierarchy moves those with a known parent into that parent's SubFolders, so ownership
 * follows the tree and Clear has to release all levels.
 */
#include "store/dbxlists.h"

#include <algorithm>
#include <unordered_map>

#include "store/dbxparser.h"

namespace corvana {

// ---- TDBXRecordList ----------------------------------------------------------------------

TDBXRecordList::TDBXRecordList(TDBXParser* parser) : FParser(parser) {}

// Virtual calls no longer reach a derived class at this point, so records are deleted directly,
// without Notify or DestroyRecord.
TDBXRecordList::~TDBXRecordList() {
  // Derived lists clear themselves; what is left here is only released.
  if (OwnsRecords)
    for (TDBXRecord* r : FItems) delete r;
  FItems.clear();
}

void TDBXRecordList::CheckRecord(TDBXRecord*) const {}

void TDBXRecordList::Notify(TDBXRecord*, bool) {}

void TDBXRecordList::DestroyRecord(TDBXRecord* record) { delete record; }

void TDBXRecordList::Put(int i, TDBXRecord* record) {
  // Checked before the slot changes, so a refused record leaves the list intact. A negative index
  // becomes a huge size_t and at() throws.
  CheckRecord(record);
  TDBXRecord*& slot = FItems.at(static_cast<size_t>(i));
  TDBXRecord* old = slot;
  slot = record;
  Notify(old, false);
  Notify(record, true);
  // Putting the same record into its own slot must not destroy it.
  if (OwnsRecords && old != record) DestroyRecord(old);
}

int TDBXRecordList::IndexOf(const TDBXRecord* record) const {
  auto it = std::find(FItems.begin(), FItems.end(), record);
  return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

void TDBXRecordList::Insert(int i, TDBXRecord* record) {
  CheckRecord(record);
  // i equal to Count() is allowed and appends.
  if (i < 0 || i > Count()) throw Exception("List index out of bounds (" + std::to_string(i) + ")");
  FItems.insert(FItems.begin() + i, record);
  Notify(record, true);
}

int TDBXRecordList::Add(TDBXRecord* record) {
  Insert(Count(), record);
  return Count() - 1;
}

int TDBXRecordList::Add(std::unique_ptr<TDBXRecord> record) {
  int i = Add(record.get());
  // Given up after Add has returned, so a record refused by CheckRecord is still freed by its
  // unique_ptr.
  record.release();
  return i;
}

// In an owning list this destroys the record, so the pointer is dead afterwards; Extract takes it
// out alive.
int TDBXRecordList::Remove(TDBXRecord* record) {
  int i = IndexOf(record);
  if (i >= 0) Delete(i);
  return i;
}

void TDBXRecordList::Delete(int i) {
  TDBXRecord* r = FItems.at(static_cast<size_t>(i));
  FItems.erase(FItems.begin() + i);
  // Notify runs when the record has left the list but still exists; destruction has to come last.
  Notify(r, false);
  if (OwnsRecords) DestroyRecord(r);
}

TDBXRecord* TDBXRecordList::Extract(TDBXRecord* record) {
  int i = IndexOf(record);
  if (i < 0) return nullptr;
  FItems.erase(FItems.begin() + i);
  Notify(record, false);
  // The record is not destroyed even in an owning list; the caller now has to look after it.
  return record;
}

// Compacts the list in one pass, as w never overtakes i. Items A B C D with marks 0 1 0 1 leave A
// C and notify B, then D. Items beyond the end of marked stay. Nothing is destroyed, so the caller
// must already hold the marked pointers.
void TDBXRecordList::ExtractMarked(const std::vector<bool>& marked) {
  size_t w = 0;
  std::vector<TDBXRecord*> out;
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (i < marked.size() && marked[i]) out.push_back(FItems[i]);
    else FItems[w++] = FItems[i];
  }
  FItems.resize(w);
  for (TDBXRecord* r : out) Notify(r, false);
}

void TDBXRecordList::Clear() {
  std::vector<TDBXRecord*> items;
  // Swapped out first, so the list is already empty when Notify and DestroyRecord run.
  items.swap(FItems);
  // Last first: a record leaving its discussion finds itself at the end of its siblings.
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    Notify(*it, false);
    if (OwnsRecords) DestroyRecord(*it);
  }
}

void TDBXRecordList::Sort(const std::function<bool(const TDBXRecord*, const TDBXRecord*)>& less) {
  // Stable, so records that compare equal keep their present order.
  std::stable_sort(FItems.begin(), FItems.end(), less);
}

std::unique_ptr<TDBXRecord> TDBXRecordList::ReadOne(uint32_t offset) {
  std::unique_ptr<TDBXRecord> record = CreateRecord();
  std::shared_ptr<TDBXStream> stream = FParser ? FParser->StreamPtr() : nullptr;
  try {
    record->ReadFromStream(stream, offset);
  } catch (const EReadError&) {
    // An offset beyond the end of the store gets the clearer error; a record that starts inside it
    // but is cut short keeps the original exception.
    if (stream && stream->Size() < offset)
      throw EDBXError("Record could not be read from stream.\nOffset is probably out of range!");
    throw;
  }
  return record;
}

TDBXRecord* TDBXRecordList::ReadRecord(uint32_t offset) {
  std::unique_ptr<TDBXRecord> record = ReadOne(offset);
  if (FParser && FParser->OnFilterRecord) {
    bool accept = true;
    FParser->OnFilterRecord(*record, accept);
    // nullptr means the filter refused the record, which is freed here; read failures arrive as
    // exceptions.
    if (!accept) return nullptr;
  }
  TDBXRecord* r = record.get();
  Add(std::move(record));
  return r;
}

// ---- TFolderList -------------------------------------------------------------------------

TFolderList::TFolderList(TDBXParser* parser, bool visibleOnly)
    : TDBXRecordList(parser), VisibleOnly(visibleOnly) {}

// Clear has to run here, while this is still a TFolderList; the base destructor then finds nothing
// left to delete.
TFolderList::~TFolderList() { Clear(); }

std::unique_ptr<TDBXRecord> TFolderList::CreateRecord() {
  TDBXFileType kind = FParser ? FParser->FileType() : dftFolders;
  if (kind == dftFolders) return std::make_unique<TOEFolderRec>(FParser, VisibleOnly);
  if (kind == dftMSNFolders) return std::make_unique<TMSNFolderRec>(FParser, VisibleOnly);
  throw EDBXError("Folder list parsers must have correct type");
}

TDBXRecord* TFolderList::ReadRecord(uint32_t offset) {
  // A folder that cannot be read raises here; the parser leaves it out and notes it.
  std::unique_ptr<TDBXRecord> record = ReadOne(offset);
  auto* folder = static_cast<TCustomFolderRec*>(record.get());
  // A folder whose own and parent numbers are both -1 is kept even when it is not visible. This
  // override does not consult OnFilterRecord.
  if (VisibleOnly && !folder->InState(kFolderStateVisible) &&
      !(folder->Data.FolderId == -1 && folder->Data.ParentId == -1))
    return nullptr;
  Add(std::move(record));
  return folder;
}

void TFolderList::CheckRecord(TDBXRecord* record) const {
  // dynamic_cast gives null for a null record, so that is refused too. The static_casts in this
  // class depend on this check.
  if (!dynamic_cast<TCustomFolderRec*>(record))
    throw EDBXError(std::string("Cannot insert ") + (record ? record->ClassName() : "nil") +
                    " in TFolderList !");
}

void TFolderList::DestroyRecord(TDBXRecord* record) {
  // The folder's own SubFolders release its subtree without recursion (see Clear).
  delete record;
}

void TFolderList::Clear() {
  if (!OwnsRecords) {
    FItems.clear();
    return;
  }
  std::vector<TCustomFolderRec*> all;
  all.reserve(FItems.size());
  for (TDBXRecord* r : FItems) all.push_back(static_cast<TCustomFolderRec*>(r));
  FItems.clear();
  // Flattens the tree before deleting: A holding B holding C grows the vector from A to A B C. The
  // loop uses an index because push_back may reallocate. Sublists are emptied on the way, so each
  // delete finds no children and deep trees cost no stack.
  for (size_t k = 0; k < all.size(); ++k) {
    TFolderList& sub = all[k]->SubFolders();
    if (sub.OwnsRecords)
      for (TDBXRecord* r : sub.FItems) all.push_back(static_cast<TCustomFolderRec*>(r));
    sub.FItems.clear();
  }
  for (TCustomFolderRec* f : all) delete f;
}

// Searches this level alone, not SubFolders; with duplicate numbers the first one wins.
int TFolderList::FindById(int32_t folderId) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (static_cast<TCustomFolderRec*>(FItems[i])->Data.FolderId == folderId)
      return static_cast<int>(i);
  return -1;
}

void TFolderList::BuildHierarchy() {
  const size_t n = FItems.size();
  if (n == 0) return;
  std::vector<TCustomFolderRec*> folders;
  folders.reserve(n);
  for (TDBXRecord* r : FItems) folders.push_back(static_cast<TCustomFolderRec*>(r));

  // Folders by number, in list order; a folder is at the top level while it has no parent.
  std::unordered_map<int32_t, std::vector<TCustomFolderRec*>> byId;
  byId.reserve(n);
  for (TCustomFolderRec* f : folders) byId[f->Data.FolderId].push_back(f);
  // Parents already found, by number (the first found for a number stays).
  std::unordered_map<int32_t, TCustomFolderRec*> cache;

  auto isTopLevel = [&](TCustomFolderRec* f) { return f->ParentFolder() == nullptr; };
  // Climbs from candidate to the top. The walk ends because this test precedes each new link,
  // which keeps the parent chains free of cycles.
  auto isSelfOrBelow = [](TCustomFolderRec* candidate, TCustomFolderRec* x) {
    for (TCustomFolderRec* p = candidate; p; p = p->ParentFolder())
      if (p == x) return true;
    return false;
  };

  std::vector<TDBXRecord*> remaining;
  remaining.reserve(n);
  for (TCustomFolderRec* x : folders) {
    TCustomFolderRec* parent = nullptr;
    // Folders of this account type stay at the top level whatever their ParentId says.
    if (x->GetAccountType() != atOutlookExpress) {
      auto c = cache.find(x->Data.ParentId);
      if (c != cache.end()) {
        parent = c->second;
      } else {
        auto b = byId.find(x->Data.ParentId);
        if (b != byId.end()) {
          // The first folder with that number at the top level, else the first one below.
          for (TCustomFolderRec* f : b->second)
            if (isTopLevel(f)) {
              parent = f;
              break;
            }
          if (!parent && !b->second.empty()) parent = b->second.front();
          // Later children of the same number get the same parent, even if that folder has itself
          // moved below another one meanwhile.
          if (parent) cache.emplace(x->Data.ParentId, parent);
        }
      }
      // Never below itself or one of its own descendants.
      if (parent && isSelfOrBelow(parent, x)) parent = nullptr;
    }
    // Take folder 1 with parent 2 and folder 2 with parent 1: 1 goes below 2, then 2 finds its
    // parent below itself and stays at the top level.
    if (parent) {
      x->SetParentFolder(parent);
      // Appended directly, without CheckRecord or Notify; siblings keep their list order.
      parent->SubFolders().FItems.push_back(x);
    } else {
      remaining.push_back(x);
    }
  }
  // Replaced in one step at the end, so a parent may come later in the list than its children.
  // Folders that moved are now reachable through their parents alone.
  FItems.swap(remaining);
}

}  // namespace corvana
