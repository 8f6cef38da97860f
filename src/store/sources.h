#pragma once
// Sources: the non-visual components through which the windows use the store.
//
// A folder source opens the folder list of an identity (or any Folders.dbx by name) and feeds
// folder tree views; a message source opens one folder's message store; a message source set
// merges the messages of all its message sources into one list (`Merged`), filters them while
// merging, threads and sorts the merged list and tells its grids to redraw. Sources own their
// parsers; views hold references to sources only and are told to rebuild when a source changes.
//
// Views are reached through small interfaces (ILinkedTreeView, ILinkedGrid) that the folder
// tree and the message grid implement.
//
//   TMessageSources set;
//   auto* inbox = set.Add(std::make_unique<TMessageSource>());
//   inbox->SetFileName(storeFolder + "Inbox.dbx");
//   set.OpenAll();                      // opens and merges
//   set.Thread(true, GroupBySubject);   // discussions
//   set.Sort(ColumnSortKey(ocReceived), true);
//   for (TDBXRecord* r : set.Merged()) ...   // display order: each message, then its replies
//
// Lifetime rules: records belong to the parser of their source. A message source that closes
// (or is destroyed, or given another file) while it belongs to a set first has its messages
// taken out of the set's merged list, so the merged list never holds records that are gone.
// A view that is destroyed must unlink itself first (ILinkedTreeView does so by itself).
//
// Threads: sources, sets and views belong to the thread of the user interface. Only the read
// of a store may happen elsewhere: OpenParser (static, touching no source) opens a parser of
// its own on any thread, with progress and cancelling, and the owning thread then hands it to
// the source with AdoptParser, which makes the source active exactly as Open does. Open itself
// is OpenParser followed by AdoptParser.
//
//   // on the worker thread
//   auto parser = TMessageSource::OpenParser(name, filter, [&](int64_t done, int64_t total) {
//     ShowProgress(done, total);   // whatever the caller reports progress with
//     return !cancelRequested;     // false stops the open: EDBXOpenCancelled
//   });
//   // on the user interface thread, once the worker has finished
//   source->AdoptParser(std::move(parser));
//   set.MergeOpened();
//
// The parser (and the records in it) goes from one thread to the other as a whole, through the
// synchronisation of the hand-off; the worker keeps no reference to it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/error.h"
#include "store/dbx.h"
#include "store/oecolumns.h"

namespace corvana {

class TIdentities;
class TFolderSource;
class TMessageSource;
class TMessageSources;

// Errors of the sources: what() is one of the fixed texts ("Cannot add nil to linked
// components !", "Item not found in linked components", "Identity %d is not valid",
// "Message index out of range (%d)", "Cannot open. A file name must be specified !",
// file name + "\r\n does not exist", "DBXParser must not be nil to check NowOpen").
class ESourceError : public Exception {
public:
  using Exception::Exception;
};

// The sort key that a grid column sorts by (its row of the column table in gridmodel.cpp);
// skSubject for the columns without a key of their own and for numbers outside the
// enumeration.
TSortKey ColumnSortKey(TOutlookColumn column);
TSortKey ColumnSortKey(int column);

// Anything a source can link to: tree views, grids, message sources.
class TSourceComponent {
public:
  virtual ~TSourceComponent() = default;
};

// A folder tree view, as a folder source sees it. The link protocol is implemented here: the
// tree's FolderSource setter links and unlinks with the sources (each side registers the
// other) and then rebuilds. A tree unlinks itself when destroyed.
class ILinkedTreeView : public TSourceComponent {
public:
  ~ILinkedTreeView() override;
  TFolderSource* FolderSource() const { return FFolderSource; }
  // If different: unlink from the old source, link to the new one, then Rebuild.
  void SetFolderSource(TFolderSource* source);
  // Rebuild the nodes from the folder source (called whenever the source notifies a change).
  virtual void Rebuild() = 0;

private:
  TFolderSource* FFolderSource = nullptr;
};

// A message grid, as message sources and message source sets see it.
class ILinkedGrid : public TSourceComponent {
public:
  // Rebuild from the set (row count, columns, sort, collapse).
  virtual void Refresh() = 0;
  // Read the column layout again (a message source has just opened).
  virtual void LoadColumns() = 0;
  // Follow the store's own sort column (true) or the grid's own sort (false).
  virtual void SetFollowStoreSort(bool value) = 0;
};

// ---- TCustomSource --------------------------------------------------------------------------

class TCustomSource : public TSourceComponent {
public:
  TCustomSource() = default;
  ~TCustomSource() override = default;
  TCustomSource(const TCustomSource&) = delete;
  TCustomSource& operator=(const TCustomSource&) = delete;

  bool Active() const { return FActive; }
  virtual void SetActive(bool value) = 0;
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  // Unless updating, calls OnChange.
  virtual void Changed();

  void BeginUpdate() { ++FUpdateCount; }
  // Lowers the counter; Changed when it reaches 0.
  void EndUpdate();
  bool IsUpdating() const { return FUpdateCount > 0; }

  // True while the component is being loaded from a saved form (identity checks are skipped).
  bool Loading() const { return FLoading; }
  void SetLoading(bool value) { FLoading = value; }

  std::function<void(TCustomSource& sender)> OnChange;

protected:
  bool FActive = false;
  int FUpdateCount = 0;
  bool FLoading = false;
};

// ---- TDBXSource -----------------------------------------------------------------------------

class TDBXSource : public TCustomSource {
public:
  ~TDBXSource() override;

  const std::string& FileName() const { return FFileName; }
  // If the name differs: close the source and store the name (it stays closed).
  virtual void SetFileName(const std::string& fileName);
  // True: Open(nullptr). False: the parser closes, then Changed.
  void SetActive(bool value) override;
  using TCustomSource::Open;
  // Unless active: a new parser is opened on FileName (progress as the parser's Open takes it)
  // and adopted (AdoptOpenParser). "Cannot open. A file name must be specified !" for an empty
  // name, name + "\r\n does not exist" for a missing file; whatever raises (a cancel through
  // progress too: EDBXOpenCancelled) leaves the source closed with its parser closed, and is
  // passed on after Changed.
  void Open(const TOpenProgress& progress);

  const TFilterRecordEvent& OnFilterRecord() const { return FOnFilterRecord; }
  // Stores the hook and hands it to the parser at once.
  void SetOnFilterRecord(TFilterRecordEvent hook);

  // The source's parser (never null). Each open gives the source a new parser: the pointer is
  // good until the next open.
  TDBXParser* GetParser() const { return FParser.get(); }
  // The parser's in-use flag; "DBXParser must not be nil to check NowOpen" without parser.
  bool NowOpen() const;
  void RefreshHeader();

protected:
  TDBXSource() = default;
  virtual std::unique_ptr<TDBXParser> CreateParser() = 0;
  // The two checks of a store file name before an open (the errors of Open).
  static void CheckStoreFile(const std::string& fileName);
  // A new parser of the source's kind, opened on FileName with the source's settings.
  virtual std::unique_ptr<TDBXParser> OpenNewParser(const TOpenProgress& progress) = 0;
  // Makes the source active with parser, which is open: an active source is closed first, and
  // takes the parser's file name when it differs (SetFileName). Then the parser replaces the
  // source's (with the source's record filter), Changed; a raise there closes the source again
  // and is passed on; then Changed and Activated. "No open parser to adopt" for a parser that
  // is missing or closed.
  void AdoptOpenParser(std::unique_ptr<TDBXParser> parser);
  // Called when the source has just become active and told its listeners.
  virtual void Activated() {}
  // Called before the parser lets its records go (close, reopen, destruction).
  virtual void ReleasingRecords() {}
  void CloseParser();

  std::string FFileName;
  TFilterRecordEvent FOnFilterRecord;
  std::unique_ptr<TDBXParser> FParser;
};

// ---- TFolderSource --------------------------------------------------------------------------

class TFolderSource : public TDBXSource {
public:
  // Starts with Identity -1, then takes the identity named by identities->StartAs() when it
  // exists. Without identities no identity can be chosen (open folder lists by name).
  explicit TFolderSource(const TIdentities* identities = nullptr);
  // Unlinks every component first.
  ~TFolderSource() override;

  int Identity() const { return FIdentity; }
  // For 0 <= value < identity count: takes it, opens (if active, reopens) the identity's
  // "Folders.dbx", then Changed. Other values raise "Identity %d is not valid" (ignored while
  // loading).
  void SetIdentity(int value);
  bool VisibleOnly() const { return FVisibleOnly; }
  // If it differs: stored; an active source reads its folder list again and notifies.
  void SetVisibleOnly(bool value);
  // Also sets Identity to -1 unless the name is the identity's folder list.
  void SetFileName(const std::string& fileName) override;

  const TIdentities* Identities() const { return FIdentities; }
  // The store folder of the current identity ("" for none), and its folder list's path.
  std::string StoreFolder() const;
  std::string IdentityFolderList() const;

  TFolderParser* Parser() const { return static_cast<TFolderParser*>(FParser.get()); }

  // A folder parser opened on fileName (the checks and errors of Open), on any thread: it
  // touches no source. progress as TDBXParser::Open takes it.
  static std::unique_ptr<TFolderParser> OpenParser(const std::string& fileName, bool visibleOnly,
                                                   const TOpenProgress& progress = nullptr);
  // On the owning thread: makes the source active with parser, as Open does with the parser it
  // opens (TDBXSource::AdoptOpenParser); VisibleOnly takes the parser's setting.
  void AdoptParser(std::unique_ptr<TFolderParser> parser);
  // The parser's folder list; nullptr before the first open.
  TFolderList* Folders() const;

  // Unless updating: OnChange, then every linked tree rebuilds and every linked message
  // source checks its file.
  void Changed() override;

  // Links a tree view or message source (and sets its FolderSource to this source); returns
  // its index. "Cannot add nil to linked components !"; an already linked one is not added.
  virtual int AddLink(TSourceComponent* component);
  // "Item not found in linked components" when absent; clears the component's FolderSource.
  virtual void RemoveLink(TSourceComponent* component);
  virtual void RemoveAllLinks();
  bool IsLinked(const TSourceComponent* component) const;
  int LinkCount() const { return static_cast<int>(FLinks.size()); }
  TSourceComponent* Link(int i) const { return FLinks.at(static_cast<size_t>(i)); }

protected:
  std::unique_ptr<TDBXParser> CreateParser() override;
  std::unique_ptr<TDBXParser> OpenNewParser(const TOpenProgress& progress) override;

private:
  const TIdentities* FIdentities = nullptr;
  int FIdentity = -1;
  bool FVisibleOnly = false;
  std::vector<TSourceComponent*> FLinks;
};

// ---- TMessageSource -------------------------------------------------------------------------

class TMessageSource : public TDBXSource {
public:
  TMessageSource();
  // Leaves its set's merged list, its folder source and its grids first.
  ~TMessageSource() override;

  TFolderSource* FolderSource() const { return FFolderSource; }
  // If it differs: unlink from the old folder source, link to the new one, check the file.
  void SetFolderSource(TFolderSource* source);
  // Inside BeginUpdate/EndUpdate.
  void SetFileName(const std::string& fileName) override;
  // Opening (Open, SetActive(true), AdoptParser) is TDBXSource's; after becoming active the
  // source sorts by the store's own setting and has every linked grid reload its column layout.

  TMessageParser* Parser() const { return static_cast<TMessageParser*>(FParser.get()); }

  // A message parser opened on fileName with filter as its record filter (the checks and errors
  // of Open), on any thread: it touches no source. filter and progress are called on that
  // thread. Open reads the store through this function.
  static std::unique_ptr<TMessageParser> OpenParser(const std::string& fileName,
                                                    const TFilterRecordEvent& filter,
                                                    const TOpenProgress& progress = nullptr);
  // On the owning thread: makes the source active with parser (opened by OpenParser, here or on
  // another thread) exactly as Open does with the parser it opens: the same notifications, the
  // same sorting by the store's setting, the grids reload their columns
  // (TDBXSource::AdoptOpenParser). A source in a set is merged by the set (MergeOpened).
  // inStoreOrder: the parser's list is sorted by the store's setting already (SortParserList,
  // before its messages were threaded elsewhere): it is not sorted again, which would reorder
  // the replies of its messages.
  void AdoptParser(std::unique_ptr<TMessageParser> parser, bool inStoreOrder = false);
  // What AdoptParser's sort does to a parser's list, on any thread before it is adopted.
  static void SortParserList(TMessageParser& parser);
  // The parser's message list; nullptr before the first open.
  TMessageList* Messages() const;
  // -1 without a list; else its count or, with replies, CountWithChildren (cached until the
  // next change).
  int MessageCount(bool withReplies = false) const;
  // "Message index out of range (%d)" outside 0 ... count - 1.
  TCustomMessageRec* GetMessage(int i) const;

  // With useStoreSetting, key and descending come from the store's sort column and direction.
  // Sorts the parser's list, tells every linked grid to stop following the store's sort and
  // notifies.
  void SortBy(int key, bool descending, bool useStoreSetting);

  // With no folder source nothing happens. Otherwise the file name is emptied (the source is
  // not closed) when the folder source has no identity or the file does not lie directly in
  // the identity's store folder; then Changed.
  void CheckFile();

  // Forgets the cached count; unless updating, OnChange and every linked grid refreshes.
  void Changed() override;

  int AddLink(ILinkedGrid* grid);
  void RemoveLink(ILinkedGrid* grid);
  void RemoveAllLinks();
  int LinkCount() const { return static_cast<int>(FLinks.size()); }

  // The set that holds this source, or nullptr.
  TMessageSources* Owner() const { return FOwner; }

protected:
  std::unique_ptr<TDBXParser> CreateParser() override;
  std::unique_ptr<TDBXParser> OpenNewParser(const TOpenProgress& progress) override;
  void Activated() override;
  void ReleasingRecords() override;

private:
  friend class TMessageSources;
  TFolderSource* FFolderSource = nullptr;
  std::vector<ILinkedGrid*> FLinks;
  mutable int FCountWithReplies = -1;
  TMessageSources* FOwner = nullptr;
  // True while the set's merged list holds this source's messages.
  bool FMergedIn = false;
  // While AdoptParser adopts a list sorted already.
  bool FInStoreOrder = false;
};

// ---- TMessageSources ------------------------------------------------------------------------

// The merged list of a set: a message list without parser whose records belong to the
// sources (only the recreated parents made in it are its own), with the bulk operations the
// set needs in linear time.
class TMergedMessageList : public TMessageList {
public:
  TMergedMessageList() : TMessageList(nullptr) {}
  // Drops every entry that has a parent; true when an entry left has replies.
  bool DropReplies();
  // Each top-level entry followed by its replies in pre-order (replies listed on their own
  // leave first, as DropReplies takes them out).
  void InsertReplies();
  // Drops every entry in `gone` (no record is destroyed).
  void DropAll(const std::function<bool(const TCustomMessageRec*)>& gone);
  // Empties the list without destroying any record it holds.
  void ClearKeepingRecords();
  void Append(TCustomMessageRec* message);
};

// A set of message sources (it owns them) and the merged, threaded and sorted list of their
// messages. `Merged` always holds the messages in display order: each top-level message
// followed by its replies in pre-order.
class TMessageSources {
public:
  TMessageSources();
  ~TMessageSources();
  TMessageSources(const TMessageSources&) = delete;
  TMessageSources& operator=(const TMessageSources&) = delete;

  int Count() const { return static_cast<int>(FItems.size()); }
  TMessageSource* Source(int i) const { return FItems.at(static_cast<size_t>(i)).get(); }
  int IndexOf(const TMessageSource* source) const;

  // Takes the source and merges its messages (through the merge filter); returns it.
  TMessageSource* Add(std::unique_ptr<TMessageSource> source);
  TMessageSource* Insert(int i, std::unique_ptr<TMessageSource> source);
  // Takes the source out with its messages (and their replies) removed from Merged; the
  // caller gets it. nullptr when it is not in the set.
  std::unique_ptr<TMessageSource> Extract(TMessageSource* source);
  // The same, and the source is destroyed.
  void Delete(int i);
  bool Remove(TMessageSource* source);

  TMessageList& Merged() { return FMerged; }
  const TMessageList& Merged() const { return FMerged; }
  int MessageCount() const { return FMerged.Count(); }

  // Called for each message of a source being merged (Accept true on entry).
  TFilterRecordEvent OnMergeFilter;

  // Drops the replies from Merged; true when a message left there has replies.
  bool Flatten();
  void Expand();
  void Sort(int key, bool descending);
  int SortKey() const { return FSortKey; }
  bool SortDescending() const { return FSortDescending; }
  void Thread(bool recreateMissing, std::function<void(TMessageList&)> subjectHandler);
  // What MergeOpened, Sort(sortKey, descending) and Thread would make of the set, when that was
  // made already (by a job, off this thread): threaded holds the messages of sources (in this
  // order, each one active), sorted and threaded with subjectHandler. Only when the merged list
  // is empty and sources are the set's active sources not merged yet, in the set's order:
  // then the merged list takes threaded over (threaded is left empty) and true; otherwise
  // nothing changes and false.
  bool MergeThreaded(const std::vector<TMessageSource*>& sources, TMessageList& threaded,
                     int sortKey, bool descending,
                     std::function<void(TMessageList&)> subjectHandler);
  void Unthread();
  void RemoveRecreated();
  void CloseAll();
  // Opens every source and merges the messages of those not merged yet. A source that cannot
  // be opened (a store that vanished, a damaged one) stays closed and is listed in
  // OpenErrors; the others are opened and merged all the same. Afterwards, when any failed,
  // one error is raised: the error of the source that failed, or for several their texts
  // separated by an empty line (ESourceError).
  void OpenAll();
  // Merges the messages of the sources that are active and not merged yet (sources opened one
  // by one, or given a parser opened elsewhere); the grids are told once.
  void MergeOpened();
  // The sources the last OpenAll could not open: the source's file name and the text of its
  // error.
  struct TOpenError {
    std::string FileName;
    std::string Message;
  };
  const std::vector<TOpenError>& OpenErrors() const { return FOpenErrors; }
  void Reload();
  void Clear();

  int AddLink(ILinkedGrid* grid);
  void RemoveLink(ILinkedGrid* grid);
  void RemoveAllLinks();
  int LinkCount() const { return static_cast<int>(FLinks.size()); }

  // While the counter is above 0 the grids are not told to refresh; the last EndUpdate tells
  // them.
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  bool IsUpdating() const { return FUpdateCount > 0; }
  // Tells every linked grid to refresh, unless updating.
  void RefreshGrids();

  bool Clearing() const { return FClearing; }
  bool Destroying() const { return FDestroying; }

private:
  friend class TMessageSource;
  void MergeSource(TMessageSource& source);
  void MergeSources(const std::vector<TMessageSource*>& sources);
  void RemoveSourceMessages(TMessageSource& source);
  void SourceReleasing(TMessageSource& source);

  std::vector<std::unique_ptr<TMessageSource>> FItems;
  TMergedMessageList FMerged;
  std::vector<ILinkedGrid*> FLinks;
  std::vector<TOpenError> FOpenErrors;
  int FSortKey = -1;
  bool FSortDescending = false;
  int FUpdateCount = 0;
  bool FClearing = false;
  bool FDestroying = false;
};

}  // namespace corvana
