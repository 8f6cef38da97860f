#pragma once
// Record lists: the folders or messages a parser read, the folder hierarchy, the threading of
// messages into discussions and their sorting.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "store/dbxrecords.h"

namespace corvana {

class TDBXParser;
class TMessageList;

// The record filter hook: called for each message record read; the record is kept when accept
// is still true afterwards (it is true on entry).
using TFilterRecordEvent = std::function<void(TDBXRecord& record, bool& accept)>;

// A list of record references. With OwnsRecords (the default) a record removed by deletion or
// clearing is destroyed; an extracted record never is.
class TDBXRecordList {
public:
  explicit TDBXRecordList(TDBXParser* parser = nullptr);
  virtual ~TDBXRecordList();
  TDBXRecordList(const TDBXRecordList&) = delete;
  TDBXRecordList& operator=(const TDBXRecordList&) = delete;

  int Count() const { return static_cast<int>(FItems.size()); }
  bool Empty() const { return FItems.empty(); }
  TDBXRecord* Get(int i) const { return FItems.at(static_cast<size_t>(i)); }
  virtual void Put(int i, TDBXRecord* record);
  const std::vector<TDBXRecord*>& Items() const { return FItems; }
  std::vector<TDBXRecord*>::const_iterator begin() const { return FItems.begin(); }
  std::vector<TDBXRecord*>::const_iterator end() const { return FItems.end(); }

  // A new record of the class the parser's store kind holds.
  virtual std::unique_ptr<TDBXRecord> CreateRecord() = 0;
  // Reads the record at offset and appends it when it is kept; returns it or nullptr.
  virtual TDBXRecord* ReadRecord(uint32_t offset);
  virtual int IndexOf(const TDBXRecord* record) const;
  // Takes the record in (the list owns it when OwnsRecords); the list's CheckRecord decides
  // which records it accepts.
  virtual void Insert(int i, TDBXRecord* record);
  int Add(TDBXRecord* record);
  int Add(std::unique_ptr<TDBXRecord> record);
  // Deletes the record from the list; returns its former index or -1.
  virtual int Remove(TDBXRecord* record);
  void Delete(int i);
  // Takes the record out without destroying it; returns it or nullptr when not listed.
  TDBXRecord* Extract(TDBXRecord* record);
  virtual void Clear();
  // Takes the records at the marked positions out in one pass, without destroying them; the
  // others keep their order. Positions beyond marked stay.
  void ExtractMarked(const std::vector<bool>& marked);
  // Orders the records (stably) by less; nothing enters or leaves the list.
  void Sort(const std::function<bool(const TDBXRecord*, const TDBXRecord*)>& less);

  TDBXParser* Parser() const { return FParser; }
  void SetParser(TDBXParser* parser) { FParser = parser; }
  bool OwnsRecords = true;

protected:
  // Raises when the list cannot hold the record.
  virtual void CheckRecord(TDBXRecord* record) const;
  // Called when a record enters (added = true) or leaves the list.
  virtual void Notify(TDBXRecord* record, bool added);
  // Destroys a record that leaves the list by deletion or clearing.
  virtual void DestroyRecord(TDBXRecord* record);
  // Reads a record: create, read, map stream errors; nullptr never (raises instead).
  std::unique_ptr<TDBXRecord> ReadOne(uint32_t offset);

  std::vector<TDBXRecord*> FItems;
  TDBXParser* FParser = nullptr;

private:
  friend void SortMessages(TMessageList& list, int key, bool descending);
};

// Folders of a folder list. After BuildHierarchy the list holds the top-level folders; every
// other folder sits in its parent's SubFolders.
class TFolderList : public TDBXRecordList {
public:
  explicit TFolderList(TDBXParser* parser = nullptr, bool visibleOnly = false);
  ~TFolderList() override;

  TCustomFolderRec* Folder(int i) const { return static_cast<TCustomFolderRec*>(Get(i)); }
  std::unique_ptr<TDBXRecord> CreateRecord() override;
  // Keeps a folder when VisibleOnly is off, or it has state bit 0, or FolderId and ParentId
  // are both -1. A folder that cannot be read raises (the parser leaves it out and goes on).
  TDBXRecord* ReadRecord(uint32_t offset) override;
  void Clear() override;
  // Index in this list of the first folder with that FolderId, or -1.
  int FindById(int32_t folderId) const;
  void BuildHierarchy();

  bool VisibleOnly = false;

protected:
  // "Cannot insert %s in TFolderList !" for records that are not folders.
  void CheckRecord(TDBXRecord* record) const override;
  void DestroyRecord(TDBXRecord* record) override;
};

// Messages of a message store, or a merged list of several (OwnsRecords off). A threaded list
// holds the roots of the discussions; the replies hang in their parents' Children.
class TMessageList : public TDBXRecordList {
public:
  explicit TMessageList(TDBXParser* parser = nullptr);
  ~TMessageList() override;

  TCustomMessageRec* Message(int i) const { return static_cast<TCustomMessageRec*>(Get(i)); }
  std::unique_ptr<TDBXRecord> CreateRecord() override;
  // With OwnsRecords, destroys the listed messages (and, when this list threaded them, every
  // reply under them). Recreated messages belong to the list that made them, whatever
  // OwnsRecords says, and are destroyed with it.
  void Clear() override;

  // By references when the first message has state bit 7, else by subject. By references, a
  // message whose references give it no parent (only blanks, an id not found, itself, one of
  // its own replies) stays at the top level and the others are threaded all the same.
  void Thread(bool recreateMissing);
  // Takes over the messages of from (threaded or not, with the recreated messages it made);
  // this list must be empty. Which records the lists own does not change. from is left empty.
  void TakeOver(TMessageList& from);
  // Back to the flat shape; removes the recreated messages.
  void Unthread();
  void RemoveRecreated();
  // A recreated parent for id, made from message from (not yet listed).
  std::unique_ptr<TCustomMessageRec> CreateRecreated(const TCustomMessageRec& from,
                                                     const std::string& id);

  int RecreatedCount() const { return FRecreatedCount; }
  bool Threaded() const { return FThreaded; }
  void SetThreaded(bool value) { FThreaded = value; }
  // When set, subject threading is left to this handler.
  std::function<void(TMessageList& sender)> OnThreadBySubject;

protected:
  // "Cannot insert %s in TMessageList !" for records that are not messages.
  void CheckRecord(TDBXRecord* record) const override;
  void Notify(TDBXRecord* record, bool added) override;
  void DestroyRecord(TDBXRecord* record) override;

private:
  void ThreadByReferences(bool recreateMissing);
  void ThreadBySubject();
  void DestroyRecreated(TCustomMessageRec* message);
  int FRecreatedCount = 0;
  bool FThreaded = false;
  // Recreated messages made by this list and not destroyed yet.
  std::unordered_set<TCustomMessageRec*> FRecreatedOwned;
};

// The keys SortMessages sorts by: the fields of TMsgData in their order, then state bits. The
// functions take them as int (a key outside the enumeration sorts by the sent time alone).
enum TSortKey : int {
  skIndex = 0,
  skFlags = 1,
  skSentTime = 2,
  skLines = 3,
  skBodyOffset = 4,
  skSortSubject = 5,
  skTime6 = 6,
  skMessageId = 7,
  skSubject = 8,
  skText9 = 9,
  skReferenceIds = 10,
  skText11 = 11,
  skText12 = 12,
  skSenderName = 13,
  skSenderAddress = 14,
  skNoField = 15,  // no field: the sent time alone decides
  skPriority = 16,
  skSize = 17,
  skReceivedTime = 18,
  skReceiverNames = 19,
  skReceiverAddresses = 20,
  skAccount = 21,
  skAttachment = 22,  // state bits from here on
  skFlagged = 23,
  skOffline = 24,
  skWatched = 25,
  skIgnored = 26,
};

// Compares two messages for a key; Descending negates the key's result, ties are broken by
// SentTime ascending.
int CompareMessages(const TCustomMessageRec& x, const TCustomMessageRec& y, int key,
                    bool descending);
// Sorts a list (only one of Outlook Express messages) by key, and recursively the replies of
// every message with more than one, newest received first.
void SortMessages(TMessageList& list, int key, bool descending);
void SortMessages(std::vector<TCustomMessageRec*>& list, int key, bool descending);
// The keys of grouping by subject, computed once: per message its SortSubject folded as
// AnsiCompareText folds it, followed by its sent date as "yyyymmddhhnnss" (the year with at
// least four digits). Keys lists them sorted (stably) in the order AnsiCompareText gives the
// unfolded texts.
struct TSubjectKey {
  std::string_view Key;
  uint32_t SubjectLength = 0;  // the folded sort subject is Key's first SubjectLength bytes
  uint32_t Origin = 0;         // position of the message among those the keys were made of
  TCustomMessageRec* Message = nullptr;
  TDateTime Sent = 0;   // GetSentDate of the message
  uint64_t Prefix = 0;  // the first 8 bytes of Key, big-endian (for a quick comparison)
  std::string_view FoldedSubject() const { return Key.substr(0, SubjectLength); }
};
class TSubjectKeys {
public:
  explicit TSubjectKeys(const std::vector<TCustomMessageRec*>& messages);
  TSubjectKeys(const TSubjectKeys&) = delete;
  TSubjectKeys& operator=(const TSubjectKeys&) = delete;
  std::vector<TSubjectKey> Keys;

private:
  std::string FText;  // every key, one after the other
};
// Appends date as "yyyymmddhhnnss" (the year with at least four digits).
void AppendDateStamp(std::string& out, TDateTime date);

// Messages in the list and in all their Children, recursively.
int CountWithChildren(const TMessageList& list);
// The first message of the list or of its replies (each message before its replies) that
// matches; none when no message does.
TCustomMessageRec* FindWithChildren(const TMessageList& list,
                                    const std::function<bool(const TCustomMessageRec&)>& match);

// Case-insensitive comparison of single-byte text in the ANSI code page (<0, 0, >0).
int AnsiCompareText(std::string_view a, std::string_view b);
// The folding behind AnsiCompareText: two texts compare as their folded bytes (unsigned) do.
const std::array<uint8_t, 256>& AnsiFoldTable();

}  // namespace corvana
