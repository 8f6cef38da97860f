/*
 * Opens store files through parsers owned by sources, then passes the records on to trees and
 * grids. A change runs from a parser into its source, whose Changed calls OnChange and the linked
 * views; a folder source also has its linked message sources check their file. A set holds only
 * pointers to its sources' records, so a source calls ReleasingRecords before its parser drops
 * them. Work on the merged list follows one order: flatten to top-level messages, change the list,
 * then expand where replies have to be shown again. Update counters hold notifications back until
 * the outermost bracket ends.
 */
#include "store/sources.h"

#include "store/storedamage.h"

#include <algorithm>
#include <exception>
#include <unordered_set>

#include "platform/fsio.h"
#include "platform/paths.h"
#include "store/identities.h"

namespace corvana {
namespace {

// Update brackets that end however the block ends.
template <class T>
class UpdateScope {
public:
  explicit UpdateScope(T& target) : FTarget(target) { FTarget.BeginUpdate(); }
  // EndUpdate notifies listeners, which may raise, so this destructor has to be allowed to throw;
  // a plain destructor is noexcept and would end the program.
  ~UpdateScope() noexcept(false) {
    // The count is compared with the one at construction rather than with 0. A scope opened while
    // one exception is already in flight starts at 1 and, if its block ends normally, is still at
    // 1, so errors from EndUpdate are passed on as usual.
    if (std::uncaught_exceptions() > FExceptions) {
      try {
        // An exception is unwinding through the block, and a second one leaving this destructor
        // would call std::terminate. The counter is still lowered and listeners are told, but
        // their errors are dropped in favour of the first.
        FTarget.EndUpdate();
      } catch (...) {}
    } else {
      FTarget.EndUpdate();
    }
  }
  UpdateScope(const UpdateScope&) = delete;
  UpdateScope& operator=(const UpdateScope&) = delete;

private:
  T& FTarget;
  int FExceptions = std::uncaught_exceptions();
};

const char* const kNilLink = "Cannot add nil to linked components !";
const char* const kLinkNotFound = "Item not found in linked components";

}  // namespace

// ---- ILinkedTreeView ------------------------------------------------------------------------

ILinkedTreeView::~ILinkedTreeView() {
  // With the field cleared first, RemoveLink sees that this tree no longer points at the source
  // and does not call SetFolderSource(nullptr). That call would end in Rebuild, which is pure
  // virtual by the time this destructor runs.
  TFolderSource* source = FFolderSource;
  FFolderSource = nullptr;  // no rebuild of a tree that is going
  if (source && source->IsLinked(this)) source->RemoveLink(this);
}

void ILinkedTreeView::SetFolderSource(TFolderSource* source) {
  if (source == FFolderSource) return;
  TFolderSource* old = FFolderSource;
  // The field changes before the two links do, which ends the mutual recursion. Moving from A to
  // B: A.RemoveLink erases the tree, finds it pointing at B and stops; B.AddLink adds it, finds it
  // pointing at B already and stops. Rebuild then runs once.
  FFolderSource = source;
  if (old && old->IsLinked(this)) old->RemoveLink(this);
  if (source && !source->IsLinked(this)) source->AddLink(this);
  Rebuild();
}

// ---- TCustomSource --------------------------------------------------------------------------

void TCustomSource::Changed() {
  if (!IsUpdating() && OnChange) OnChange(*this);
}

void TCustomSource::EndUpdate() {
  // The counter never falls below 0, but a surplus call still notifies, because the test that
  // follows looks only at the value. Changed is virtual, so derived sources tell their links from
  // here too.
  if (FUpdateCount > 0) --FUpdateCount;
  if (FUpdateCount == 0) Changed();
}

// ---- TDBXSource -----------------------------------------------------------------------------

TDBXSource::~TDBXSource() = default;

void TDBXSource::SetFileName(const std::string& fileName) {
  if (fileName == FFileName) return;
  // Closing comes before the new name is stored, so listeners told about the close still see the
  // name of the file that was open.
  SetActive(false);
  FFileName = fileName;
}

void TDBXSource::CloseParser() {
  if (!FParser) return;
  // The set has to take the messages out of its merged list while the records still exist, hence
  // before Close. The parser object itself stays, so FParser does not become null.
  ReleasingRecords();
  FParser->Close();
}

void TDBXSource::SetActive(bool value) {
  if (value == FActive) return;
  if (value) {
    Open(nullptr);
    return;
  }
  // The flag drops first, so both the release of the records and the listeners of Changed find the
  // source inactive.
  FActive = false;
  CloseParser();
  Changed();
}

void TDBXSource::CheckStoreFile(const std::string& fileName) {
  if (fileName.empty()) throw ESourceError("Cannot open. A file name must be specified !");
  // A store file is found without regard to the letter case of its name (FindStoreFile).
  if (!FileExists(FindStoreFile(fileName))) throw ESourceError(fileName + "\r\n does not exist");
}

void TDBXSource::Open(const TOpenProgress& progress) {
  if (FActive) return;
  // The file is read into a parser of its own, and FParser is replaced only in AdoptOpenParser
  // once the read has succeeded.
  std::unique_ptr<TDBXParser> parser;
  try {
    parser = OpenNewParser(progress);
  } catch (...) {
    // The source stays closed, with its parser closed, and says so.
    CloseParser();
    Changed();
    throw;
  }
  AdoptOpenParser(std::move(parser));
}

void TDBXSource::AdoptOpenParser(std::unique_ptr<TDBXParser> parser) {
  // Checked before anything changes: a null or closed parser leaves the source as it was, even if
  // it is active.
  if (!parser || !parser->IsOpen()) throw ESourceError("No open parser to adopt");
  if (FActive) Close();
  // The name is set while the source is inactive, since SetFileName closes an active source. The
  // call is virtual, so a folder source also gives up its identity here when the file is not that
  // identity's list.
  if (parser->FileName() != FFileName) SetFileName(parser->FileName());
  FActive = true;
  try {
    // The parser this one replaces is closed; its records have left every list already.
    ReleasingRecords();
    // The source's own filter replaces whatever the parser carried from the thread that opened it,
    // so later reads by this parser use the current hook.
    parser->OnFilterRecord = FOnFilterRecord;
    FParser = std::move(parser);
    Changed();
  } catch (...) {
    // A listener that raises during the first notification undoes the activation: the source
    // closes, with its own notification, before the error goes on.
    Close();
    throw;
  }
  // This second notification is outside the try, so an error from it leaves the source active and
  // skips Activated.
  Changed();
  Activated();
}

void TDBXSource::SetOnFilterRecord(TFilterRecordEvent hook) {
  FOnFilterRecord = std::move(hook);
  if (FParser) FParser->OnFilterRecord = FOnFilterRecord;
}

bool TDBXSource::NowOpen() const {
  if (!FParser) throw ESourceError("DBXParser must not be nil to check NowOpen");
  return FParser->NowOpen();
}

void TDBXSource::RefreshHeader() {
  if (FParser) FParser->RefreshHeader();
}

// ---- TFolderSource --------------------------------------------------------------------------

TFolderSource::TFolderSource(const TIdentities* identities) : FIdentities(identities) {
  // A parser exists from construction, so the accessors have an object to ask before the first
  // open. Virtual calls in a constructor resolve to this class, so CreateParser makes a
  // TFolderParser.
  FParser = CreateParser();
  if (FIdentities) {
    // An identity that is not found gives a negative index, and the source then stays at -1.
    // SetIdentity opens nothing here, because the source is not active yet.
    int start = FIdentities->IndexOfId(FIdentities->StartAs());
    if (start >= 0) SetIdentity(start);
  }
}

TFolderSource::~TFolderSource() {
  // Links go while the object is still whole: each removal calls SetFolderSource(nullptr) on the
  // component, which calls back into IsLinked.
  RemoveAllLinks();
  OnChange = nullptr;
  FActive = false;
}

std::unique_ptr<TDBXParser> TFolderSource::CreateParser() {
  return std::make_unique<TFolderParser>();
}

TFolderList* TFolderSource::Folders() const {
  return FParser && FParser->Records() ? &Parser()->Folders() : nullptr;
}

std::string TFolderSource::StoreFolder() const {
  if (!FIdentities || FIdentity < 0 || FIdentity >= FIdentities->Count()) return {};
  return FIdentities->StoreRootOf(FIdentities->Id(FIdentity));
}

std::string TFolderSource::IdentityFolderList() const {
  if (!FIdentities || FIdentity < 0 || FIdentity >= FIdentities->Count()) return {};
  // The name is appended directly, so the store root has to end with its path separator.
  return StoreFolder() + "Folders.dbx";
}

void TFolderSource::SetIdentity(int value) {
  if (value == FIdentity) return;
  int count = FIdentities ? FIdentities->Count() : 0;
  if (value < 0 || value >= count) {
    if (FLoading) return;
    throw ESourceError("Identity " + std::to_string(value) + " is not valid");
  }
  bool wasActive = FActive;
  // The identity has to be stored before SetFileName, which compares the name with
  // IdentityFolderList() and would otherwise reset the identity to -1. SetFileName also closes the
  // source, which is why wasActive was saved above.
  FIdentity = value;
  SetFileName(IdentityFolderList());
  if (wasActive) Open();
  Changed();
}

void TFolderSource::SetFileName(const std::string& fileName) {
  if (fileName == FFileName) return;
  TDBXSource::SetFileName(fileName);
  if (FIdentity != -1 && fileName != IdentityFolderList()) FIdentity = -1;
}

std::unique_ptr<TFolderParser> TFolderSource::OpenParser(const std::string& fileName,
                                                         bool visibleOnly,
                                                         const TOpenProgress& progress) {
  CheckStoreFile(fileName);
  auto parser = std::make_unique<TFolderParser>();
  parser->VisibleOnly = visibleOnly;
  // VisibleOnly is set before the read it governs. fmShareDenyNone lets other programs keep the
  // store open for reading and writing meanwhile.
  parser->Open(fileName, fmOpenRead | fmShareDenyNone, progress);
  return parser;
}

std::unique_ptr<TDBXParser> TFolderSource::OpenNewParser(const TOpenProgress& progress) {
  return OpenParser(FFileName, FVisibleOnly, progress);
}

void TFolderSource::AdoptParser(std::unique_ptr<TFolderParser> parser) {
  // Read before the move below empties the pointer. A missing or closed parser leaves the setting
  // alone, and AdoptOpenParser then raises.
  if (parser && parser->IsOpen()) FVisibleOnly = parser->VisibleOnly;
  AdoptOpenParser(std::move(parser));
}

void TFolderSource::SetVisibleOnly(bool value) {
  if (value == FVisibleOnly) return;
  FVisibleOnly = value;
  // A closed source only remembers the setting; OpenNewParser passes it on at the next open.
  if (!FActive) return;
  // The trees hold records of the previous read: they are rebuilt by the notification.
  try {
    Parser()->VisibleOnly = value;
    // The same parser object reads the file again, unlike Open, which brings a new one, so a
    // pointer from GetParser stays valid here. If the read fails the source closes, but the new
    // setting is kept.
    Parser()->Open(FFileName, fmOpenRead | fmShareDenyNone);
  } catch (...) {
    Close();
    throw;
  }
  Changed();
}

void TFolderSource::Changed() {
  if (IsUpdating()) return;
  TCustomSource::Changed();
  // Rebuild and CheckFile may link or unlink components, which would invalidate iterators into
  // FLinks, so the loop walks a copy. The IsLinked test compares only the pointer, so a component
  // that an earlier callback unlinked is skipped without being touched.
  std::vector<TSourceComponent*> links = FLinks;
  for (TSourceComponent* c : links) {
    if (!IsLinked(c)) continue;
    if (auto* tree = dynamic_cast<ILinkedTreeView*>(c)) tree->Rebuild();
    else if (auto* ms = dynamic_cast<TMessageSource*>(c)) ms->CheckFile();
  }
}

bool TFolderSource::IsLinked(const TSourceComponent* component) const {
  return component && std::find(FLinks.begin(), FLinks.end(), component) != FLinks.end();
}

int TFolderSource::AddLink(TSourceComponent* component) {
  if (!component) throw ESourceError(kNilLink);
  auto it = std::find(FLinks.begin(), FLinks.end(), component);
  if (it != FLinks.end()) return static_cast<int>(it - FLinks.begin());
  // The component is added before its setter is called, so the nested SetFolderSource finds it
  // linked and does not add it again. If it belonged to another source, that setter also unlinks
  // it there.
  FLinks.push_back(component);
  int index = static_cast<int>(FLinks.size()) - 1;
  if (auto* tree = dynamic_cast<ILinkedTreeView*>(component)) {
    if (tree->FolderSource() != this) tree->SetFolderSource(this);
  } else if (auto* ms = dynamic_cast<TMessageSource*>(component)) {
    if (ms->FolderSource() != this) ms->SetFolderSource(this);
  }
  return index;
}

void TFolderSource::RemoveLink(TSourceComponent* component) {
  auto it = std::find(FLinks.begin(), FLinks.end(), component);
  if (!component || it == FLinks.end()) throw ESourceError(kLinkNotFound);
  // Erased before the component is told: its setter asks IsLinked, gets false and does not come
  // back here.
  FLinks.erase(it);
  if (auto* tree = dynamic_cast<ILinkedTreeView*>(component)) {
    if (tree->FolderSource() == this) tree->SetFolderSource(nullptr);
  } else if (auto* ms = dynamic_cast<TMessageSource*>(component)) {
    if (ms->FolderSource() == this) ms->SetFolderSource(nullptr);
  }
}

void TFolderSource::RemoveAllLinks() {
  while (!FLinks.empty()) RemoveLink(FLinks.back());
}

// ---- TMessageSource -------------------------------------------------------------------------

TMessageSource::TMessageSource() { FParser = CreateParser(); }

TMessageSource::~TMessageSource() {
  // From here on no handler can be called with a half-destroyed source.
  OnChange = nullptr;
  // Reaches the set only if the source still has an owner. Extract, Clear and the set's destructor
  // reset FOwner beforehand, so this does nothing for sources they let go.
  ReleasingRecords();
  FLinks.clear();
  if (FFolderSource) {
    TFolderSource* fs = FFolderSource;
    // Cleared before RemoveLink so that the folder source does not call SetFolderSource on an
    // object being destroyed.
    FFolderSource = nullptr;
    if (fs->IsLinked(this)) fs->RemoveLink(this);
  }
  FActive = false;
}

std::unique_ptr<TDBXParser> TMessageSource::CreateParser() {
  return std::make_unique<TMessageParser>();
}

void TMessageSource::ReleasingRecords() {
  if (FOwner) FOwner->SourceReleasing(*this);
}

TMessageList* TMessageSource::Messages() const {
  return FParser && FParser->Records() ? &Parser()->Messages() : nullptr;
}

int TMessageSource::MessageCount(bool withReplies) const {
  TMessageList* list = Messages();
  if (!list) return -1;
  if (!withReplies) return list->Count();
  // A negative value means not counted yet. Changed resets it, so the walk through the replies
  // runs at most once between two changes.
  if (FCountWithReplies < 0) FCountWithReplies = CountWithChildren(*list);
  return FCountWithReplies;
}

TCustomMessageRec* TMessageSource::GetMessage(int i) const {
  TMessageList* list = Messages();
  if (!list || i < 0 || i >= list->Count())
    throw ESourceError("Message index out of range (" + std::to_string(i) + ")");
  return list->Message(i);
}

void TMessageSource::SetFolderSource(TFolderSource* source) {
  if (source == FFolderSource) return;
  TFolderSource* old = FFolderSource;
  FFolderSource = source;
  if (old && old->IsLinked(this)) old->RemoveLink(this);
  if (source && !source->IsLinked(this)) source->AddLink(this);
  // With a null source CheckFile returns at once, so unlinking keeps the file name and sends no
  // notification.
  CheckFile();
}

void TMessageSource::CheckFile() {
  if (!FFolderSource) return;
  // The name is cleared directly because SetFileName would close the source. A file in a subfolder
  // of the store folder counts as outside it, so its name is cleared too.
  if (FFolderSource->Identity() == -1 || ExtractFilePath(FFileName) != FFolderSource->StoreFolder())
    FFileName.clear();
  Changed();
}

void TMessageSource::SetFileName(const std::string& fileName) {
  if (fileName == FFileName) return;
  // The close and the rename give one notification, sent when the scope ends and the new name is
  // in place. A source that was closed already notifies as well.
  UpdateScope<TMessageSource> update(*this);
  TDBXSource::SetFileName(fileName);
}

std::unique_ptr<TMessageParser> TMessageSource::OpenParser(const std::string& fileName,
                                                           const TFilterRecordEvent& filter,
                                                           const TOpenProgress& progress) {
  CheckStoreFile(fileName);
  auto parser = std::make_unique<TMessageParser>();
  parser->OnFilterRecord = filter;
  parser->Open(fileName, fmOpenRead | fmShareDenyNone, progress);
  return parser;
}

std::unique_ptr<TDBXParser> TMessageSource::OpenNewParser(const TOpenProgress& progress) {
  return OpenParser(FFileName, FOnFilterRecord, progress);
}

void TMessageSource::AdoptParser(std::unique_ptr<TMessageParser> parser, bool inStoreOrder) {
  // Activated takes no arguments, so the flag travels in a field. The guard lowers it even when
  // adopting raises; a flag left up would make the next plain Open skip its sort.
  struct Reset {
    bool& Flag;
    ~Reset() { Flag = false; }
  } reset{FInStoreOrder};
  FInStoreOrder = inStoreOrder;
  AdoptOpenParser(std::move(parser));
}

void TMessageSource::SortParserList(TMessageParser& parser) {
  // The parser reports ascending while SortMessages takes descending, hence the negation:
  // ascending true becomes descending false.
  SortMessages(parser.Messages(), ColumnSortKey(static_cast<int>(parser.GetSortColumn())),
               !parser.GetSortAscending());
}

void TMessageSource::Activated() {
  // A listener told just before may have closed the source again.
  if (!FActive) return;
  if (FInStoreOrder && Messages()) {
    // Sorted already: the rest of SortBy.
    std::vector<ILinkedGrid*> grids = FLinks;
    for (ILinkedGrid* g : grids) g->SetFollowStoreSort(false);
    Changed();
  } else {
    // The first two arguments are placeholders; SortBy overwrites both when useStoreSetting is
    // true.
    SortBy(skIndex, false, true);  // the key is the store's
  }
  std::vector<ILinkedGrid*> grids = FLinks;
  for (ILinkedGrid* g : grids) g->LoadColumns();
}

void TMessageSource::SortBy(int key, bool descending, bool useStoreSetting) {
  if (useStoreSetting) {
    // Needs a parser but no open file; the constructor provides the parser.
    key = ColumnSortKey(static_cast<int>(Parser()->GetSortColumn()));
    descending = !Parser()->GetSortAscending();
  }
  if (TMessageList* list = Messages()) {
    // Sorts only this source's own list. The set's merged list has its own array of pointers and
    // keeps its order.
    SortMessages(*list, key, descending);
    std::vector<ILinkedGrid*> grids = FLinks;
    for (ILinkedGrid* g : grids) g->SetFollowStoreSort(false);
    Changed();
  }
}

void TMessageSource::Changed() {
  // Reset even while updating, so that MessageCount inside a bracket does not return a count from
  // before the change.
  FCountWithReplies = -1;
  if (IsUpdating()) return;
  TCustomSource::Changed();
  // The copy protects the loop against links changing during Refresh. There is no second check
  // here, so a grid unlinked by an earlier Refresh is still called in this round and has to stay
  // alive until it ends.
  std::vector<ILinkedGrid*> grids = FLinks;
  for (ILinkedGrid* g : grids) g->Refresh();
}

int TMessageSource::AddLink(ILinkedGrid* grid) {
  if (!grid) throw ESourceError(kNilLink);
  auto it = std::find(FLinks.begin(), FLinks.end(), grid);
  if (it != FLinks.end()) return static_cast<int>(it - FLinks.begin());
  // The link is one-sided: the grid is not told and no back reference is set, so nothing here
  // notices when a grid is destroyed.
  FLinks.push_back(grid);
  return static_cast<int>(FLinks.size()) - 1;
}

void TMessageSource::RemoveLink(ILinkedGrid* grid) {
  auto it = std::find(FLinks.begin(), FLinks.end(), grid);
  if (!grid || it == FLinks.end()) throw ESourceError(kLinkNotFound);
  FLinks.erase(it);
}

void TMessageSource::RemoveAllLinks() { FLinks.clear(); }

// ---- TMergedMessageList ---------------------------------------------------------------------

namespace {
// Asks for the parts of a listed message that walking the list reads: its place in its
// discussion and whether it is recreated (which the list counts).
inline void PrefetchListed(const TDBXRecord* r) {
  auto* m = static_cast<const TCustomMessageRec*>(r);
  __builtin_prefetch(&m->Data.Recreated);
  __builtin_prefetch(&m->Children());
}
}  // namespace

bool TMergedMessageList::DropReplies() {
  // Compacts in place: w is the next slot to keep and never passes i. For [A, a1, a2, B], with a1
  // and a2 replies to A, the result is [A, B] and true, since A has replies.
  size_t w = 0;
  bool replies = false;
  for (size_t i = 0; i < FItems.size(); ++i) {
    // Records are separate objects, so walking the list would wait on memory for each one. Asking
    // 16 entries ahead gives the data time to arrive; it is a hint and changes no result.
    if (i + 16 < FItems.size()) PrefetchListed(FItems[i + 16]);
    auto* m = static_cast<TCustomMessageRec*>(FItems[i]);
    if (m->ParentMessage()) {
      Notify(m, false);
    } else {
      FItems[w++] = m;
      replies = replies || !m->Children().empty();
    }
  }
  FItems.resize(w);
  return replies;
}

void TMergedMessageList::InsertReplies() {
  // The main loop asks only for entry i + 16, so the first 16 are requested here.
  for (size_t i = 0; i < FItems.size() && i < 16; ++i) PrefetchListed(FItems[i]);
  std::vector<TDBXRecord*> out;
  out.reserve(FItems.size());
  // Each element holds a message and the index of its next reply to visit. An explicit stack keeps
  // long reply chains off the call stack. If A has replies a1 and a2, and a1 has reply x, the
  // output is A, a1, x, a2.
  std::vector<std::pair<const TCustomMessageRec*, size_t>> stack;
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (i + 16 < FItems.size()) PrefetchListed(FItems[i + 16]);
    TDBXRecord* r = FItems[i];
    // A reply listed on its own leaves; it comes back under its parent.
    if (static_cast<const TCustomMessageRec*>(r)->ParentMessage()) {
      // It returns only through the walk from a listed top-level message, which announces it again
      // with Notify(child, true).
      Notify(r, false);
      continue;
    }
    out.push_back(r);
    stack.clear();
    stack.push_back({static_cast<const TCustomMessageRec*>(r), 0});
    while (!stack.empty()) {
      auto& [node, next] = stack.back();
      if (next < node->Children().size()) {
        TCustomMessageRec* child = node->Children()[next++];
        out.push_back(child);
        Notify(child, true);
        // The push may move the stack's storage and invalidate node and next, so neither is used
        // after it; next was advanced above for that reason.
        stack.push_back({child, 0});
      } else {
        stack.pop_back();
      }
    }
  }
  FItems.swap(out);
}

void TMergedMessageList::DropAll(const std::function<bool(const TCustomMessageRec*)>& gone) {
  size_t w = 0;
  for (size_t i = 0; i < FItems.size(); ++i) {
    auto* m = static_cast<TCustomMessageRec*>(FItems[i]);
    if (gone(m)) Notify(m, false);
    else FItems[w++] = m;
  }
  FItems.resize(w);
}

void TMergedMessageList::ClearKeepingRecords() {
  bool owns = OwnsRecords;
  // Clear must not destroy records that belong to the parsers, so ownership is switched off for
  // the call and restored on both ways out. Callers run RemoveRecreated first, because the
  // recreated parents are the list's own and would be kept here as well.
  OwnsRecords = false;
  try {
    Clear();
  } catch (...) {
    OwnsRecords = owns;
    throw;
  }
  OwnsRecords = owns;
}

void TMergedMessageList::Append(TCustomMessageRec* message) {
  FItems.push_back(message);
  Notify(message, true);
}

// ---- TMessageSources ------------------------------------------------------------------------

TMessageSources::TMessageSources() = default;

TMessageSources::~TMessageSources() {
  // Raised first: from here RefreshGrids and SourceReleasing return without doing anything.
  FDestroying = true;
  FLinks.clear();
  try {
    FMerged.DropReplies();
    FMerged.Unthread();
    FMerged.RemoveRecreated();
  } catch (...) {}
  // Has to run while the sources still exist, as it drops the last pointers to their records. The
  // errors caught above do not prevent it.
  FMerged.ClearKeepingRecords();
  // The sources go without any further merging work.
  while (!FItems.empty()) {
    std::unique_ptr<TMessageSource> s = std::move(FItems.back());
    FItems.pop_back();
    // Without an owner the source's destructor does not call back into this set. It is destroyed
    // at the end of each pass, when it has already left FItems.
    s->FOwner = nullptr;
  }
}

int TMessageSources::IndexOf(const TMessageSource* source) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == source) return static_cast<int>(i);
  return -1;
}

TMessageSource* TMessageSources::Add(std::unique_ptr<TMessageSource> source) {
  return Insert(Count(), std::move(source));
}

TMessageSource* TMessageSources::Insert(int i, std::unique_ptr<TMessageSource> source) {
  if (!source) throw ESourceError(kNilLink);
  // i equal to Count() appends. The source is passed by value, so one refused here is destroyed as
  // the exception leaves.
  if (i < 0 || i > Count()) throw Exception("List index out of bounds (" + std::to_string(i) + ")");
  if (source->FOwner) throw ESourceError("The message source already belongs to a set");
  TMessageSource* s = source.get();
  FItems.insert(FItems.begin() + i, std::move(source));
  s->FOwner = this;
  MergeSource(*s);
  return s;
}

std::unique_ptr<TMessageSource> TMessageSources::Extract(TMessageSource* source) {
  int i = IndexOf(source);
  if (i < 0) return nullptr;
  // Its messages leave while the source is still in the set and its list is readable. Clear and
  // the destructor deal with the merged list as a whole.
  if (!FClearing && !FDestroying) RemoveSourceMessages(*source);
  std::unique_ptr<TMessageSource> s = std::move(FItems[static_cast<size_t>(i)]);
  FItems.erase(FItems.begin() + i);
  s->FOwner = nullptr;
  s->FMergedIn = false;
  return s;
}

void TMessageSources::Delete(int i) {
  std::unique_ptr<TMessageSource> s = Extract(Source(i));
  s.reset();
}

bool TMessageSources::Remove(TMessageSource* source) {
  int i = IndexOf(source);
  if (i < 0) return false;
  Delete(i);
  return true;
}

void TMessageSources::MergeSource(TMessageSource& source) { MergeSources({&source}); }

void TMessageSources::MergeSources(const std::vector<TMessageSource*>& sources) {
  // Flattening and expanding once around all of them gives the same list as doing it around
  // each one.
  UpdateScope<TMessageSources> update(*this);
  // Whether any listed message is or has a reply: without any, the list is in display order.
  bool replies = Flatten();
  for (TMessageSource* source : sources) {
    // Set even for a source without a list. Opening it later runs ReleasingRecords, which lowers
    // the flag again, so MergeOpened still picks it up.
    source->FMergedIn = true;
    TMessageList* list = source->Messages();
    if (!list) continue;
    const std::vector<TDBXRecord*>& items = list->Items();
    for (size_t i = 0; i < items.size(); ++i) {
      if (i + 16 < items.size()) PrefetchListed(items[i + 16]);
      TDBXRecord* r = items[i];
      bool accept = true;
      if (OnMergeFilter) OnMergeFilter(*r, accept);
      if (!accept) continue;
      auto* m = static_cast<TCustomMessageRec*>(r);
      FMerged.Append(m);
      // A single reply or parent among the new messages is enough to need Expand; otherwise
      // appending has left the list in display order.
      replies = replies || m->ParentMessage() || !m->Children().empty();
    }
  }
  if (replies) Expand();
  else RefreshGrids();
}

void TMessageSources::RemoveSourceMessages(TMessageSource& source) {
  // Lowered before the early return, so a source with nothing listed also becomes eligible for the
  // next MergeOpened.
  source.FMergedIn = false;
  TMessageList* list = source.Messages();
  if (!list || list->Empty() || FMerged.Empty()) return;
  UpdateScope<TMessageSources> update(*this);
  Flatten();
  // Works on the whole merged list, and nothing here threads it again; a caller that wants
  // discussions back calls Thread.
  FMerged.Unthread();
  // The source's messages and, recursively, their replies.
  std::unordered_set<const TCustomMessageRec*> gone;
  gone.reserve(static_cast<size_t>(list->Count()) * 2);
  std::vector<const TCustomMessageRec*> pending;
  for (TDBXRecord* r : *list) pending.push_back(static_cast<const TCustomMessageRec*>(r));
  while (!pending.empty()) {
    const TCustomMessageRec* m = pending.back();
    pending.pop_back();
    // insert reports false for a message already collected, so one reached both from the source's
    // list and as a reply is expanded once.
    if (!gone.insert(m).second) continue;
    for (const TCustomMessageRec* c : m->Children()) pending.push_back(c);
  }
  FMerged.DropAll([&](const TCustomMessageRec* m) { return gone.count(m) != 0; });
}

void TMessageSources::SourceReleasing(TMessageSource& source) {
  if (FClearing || FDestroying) return;
  RemoveSourceMessages(source);
}

bool TMessageSources::Flatten() {
  bool replies = FMerged.DropReplies();
  // Inside an update bracket this does nothing; called on its own, the grids are shown the list
  // without replies.
  RefreshGrids();
  return replies;
}

void TMessageSources::Expand() {
  FMerged.InsertReplies();
  RefreshGrids();
}

void TMessageSources::Sort(int key, bool descending) {
  {
    UpdateScope<TMessageSources> update(*this);
    // Sorting moves no reply: a list without any stays in display order.
    bool replies = Flatten();
    // Only top-level messages are sorted. With [A, a1, B] and B sorting first, Flatten gives [A,
    // B], the sort [B, A] and Expand [B, A, a1]. The key is stored afterwards, so a failed sort
    // leaves the old one recorded.
    SortMessages(FMerged, key, descending);
    FSortKey = key;
    FSortDescending = descending;
    if (replies) Expand();
    else RefreshGrids();
  }
}

void TMessageSources::Thread(bool recreateMissing,
                             std::function<void(TMessageList&)> subjectHandler) {
  UpdateScope<TMessageSources> update(*this);
  // Threading starts from scratch each time: earlier links are undone first, so results do not
  // pile up over repeated calls.
  Flatten();
  FMerged.Unthread();
  FMerged.OnThreadBySubject = std::move(subjectHandler);
  try {
    FMerged.Thread(recreateMissing);
  } catch (...) {
    // What was threaded stays; the list is shown in display order all the same.
    Expand();
    throw;
  }
  Expand();
}

bool TMessageSources::MergeThreaded(const std::vector<TMessageSource*>& sources,
                                    TMessageList& threaded, int sortKey, bool descending,
                                    std::function<void(TMessageList&)> subjectHandler) {
  // A merge filter has to be asked about each message, which a list prepared elsewhere has not
  // done, so its presence rules the shortcut out.
  if (!FMerged.Empty() || FMerged.RecreatedCount() > 0 || OnMergeFilter) return false;
  std::vector<TMessageSource*> toMerge;
  for (auto& s : FItems)
    if (s->Active() && !s->FMergedIn) toMerge.push_back(s.get());
  // Compares pointers in order, so the same sources in a different sequence are refused as well.
  if (toMerge != sources) return false;
  UpdateScope<TMessageSources> update(*this);
  // Marked as merged so that a following MergeOpened does not add their messages a second time.
  for (TMessageSource* s : sources) s->FMergedIn = true;
  FMerged.Unthread();
  FMerged.TakeOver(threaded);
  FMerged.OnThreadBySubject = std::move(subjectHandler);
  FSortKey = sortKey;
  FSortDescending = descending;
  Expand();
  return true;
}

void TMessageSources::Unthread() {
  // Replies leave the list before their links are undone, because DropReplies recognises them by
  // their parent.
  Flatten();
  FMerged.Unthread();
  RefreshGrids();
}

void TMessageSources::RemoveRecreated() {
  Flatten();
  FMerged.RemoveRecreated();
  RefreshGrids();
}

void TMessageSources::CloseAll() {
  {
    UpdateScope<TMessageSources> update(*this);
    RemoveRecreated();
    FMerged.Unthread();
    // The list is emptied once, before any source closes. Each Close below then finds it empty in
    // RemoveSourceMessages and returns early, instead of flattening and searching it for every
    // source.
    FMerged.ClearKeepingRecords();
    for (auto& s : FItems) s->FMergedIn = false;
    for (auto& s : FItems) s->Close();
  }
}

void TMessageSources::OpenAll() {
  UpdateScope<TMessageSources> update(*this);
  FOpenErrors.clear();
  std::exception_ptr failure;
  for (auto& s : FItems) {
    try {
      s->Open();
    } catch (const std::exception& e) {
      // One store that cannot be opened keeps none of the others from the list.
      if (!failure) failure = std::current_exception();
      FOpenErrors.push_back({s->FileName(), e.what()});
    }
  }
  // Merging comes before any error is raised, so the opened sources are listed even when this call
  // throws. The bracket still ends during unwinding and the grids refresh.
  MergeOpened();
  if (FOpenErrors.size() == 1) std::rethrow_exception(failure);
  if (FOpenErrors.size() > 1) {
    std::string text;
    for (const TOpenError& e : FOpenErrors) text += (text.empty() ? "" : "\r\n\r\n") + e.Message;
    throw ESourceError(text);
  }
}

void TMessageSources::MergeOpened() {
  std::vector<TMessageSource*> toMerge;
  for (auto& s : FItems)
    if (s->Active() && !s->FMergedIn) toMerge.push_back(s.get());
  // With nothing to merge the list and the grids are left alone.
  if (!toMerge.empty()) MergeSources(toMerge);
}

void TMessageSources::Reload() {
  UpdateScope<TMessageSources> update(*this);
  RemoveRecreated();
  // The replies leave their parents too: the sources' messages come back flat.
  FMerged.Unthread();
  // No file is read again: the sources' present lists are merged anew and the merge filter is
  // asked again. The messages come back in the order of the sources, without the earlier sort or
  // threading.
  FMerged.ClearKeepingRecords();
  std::vector<TMessageSource*> all;
  for (auto& s : FItems) {
    s->FMergedIn = false;
    all.push_back(s.get());
  }
  MergeSources(all);
}

void TMessageSources::Clear() {
  if (FDestroying) return;
  {
    UpdateScope<TMessageSources> update(*this);
    // While this is set, SourceReleasing leaves the merged list alone. It is lowered on the error
    // path too, since otherwise later closes would leave their messages in the list.
    FClearing = true;
    try {
      RemoveRecreated();
      FMerged.Unthread();
      // The merged list lets go of the records before the loop destroys the sources that own them.
      FMerged.ClearKeepingRecords();
      while (!FItems.empty()) {
        std::unique_ptr<TMessageSource> s = std::move(FItems.back());
        FItems.pop_back();
        s->FOwner = nullptr;
      }
    } catch (...) {
      FClearing = false;
      throw;
    }
    // Lowered before the bracket ends, so grids refreshed at that point see an empty set that is
    // no longer clearing.
    FClearing = false;
  }
}

int TMessageSources::AddLink(ILinkedGrid* grid) {
  if (!grid) throw ESourceError(kNilLink);
  auto it = std::find(FLinks.begin(), FLinks.end(), grid);
  if (it != FLinks.end()) return static_cast<int>(it - FLinks.begin());
  FLinks.push_back(grid);
  return static_cast<int>(FLinks.size()) - 1;
}

void TMessageSources::RemoveLink(ILinkedGrid* grid) {
  auto it = std::find(FLinks.begin(), FLinks.end(), grid);
  if (!grid || it == FLinks.end()) throw ESourceError(kLinkNotFound);
  FLinks.erase(it);
}

void TMessageSources::RemoveAllLinks() { FLinks.clear(); }

void TMessageSources::EndUpdate() {
  // Nested brackets count: an inner end going from 2 to 1 stays silent and the outer one going
  // from 1 to 0 refreshes once.
  if (FUpdateCount > 0) --FUpdateCount;
  if (FUpdateCount == 0) RefreshGrids();
}

void TMessageSources::RefreshGrids() {
  if (IsUpdating() || FDestroying) return;
  // A copy, since Refresh may add or remove links while the loop runs.
  std::vector<ILinkedGrid*> grids = FLinks;
  for (ILinkedGrid* g : grids) g->Refresh();
}

}  // namespace corvana
