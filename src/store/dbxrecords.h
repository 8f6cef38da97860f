#pragma once
// The records of a store: folder records of a folder list and message records of a message
// store. A record starts with its own offset, a count of field entries and the entries; each
// entry gives a field id and either the value itself (direct) or the offset of the value in
// the record's data area. The first 144 bytes (12 header bytes and 33 entries) are read in one
// read; entries beyond the 33rd are ignored, never read from outside that buffer.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/datetime.h"
#include "store/dbxfile.h"

namespace corvana {

class TDBXParser;
class TFolderList;
class TMessageList;
class TCustomMessageRec;
void SortMessages(std::vector<TCustomMessageRec*>& list, int key, bool descending);
void SortMessages(TMessageList& list, int key, bool descending);

enum TDBXValueType : uint8_t {
  fvNone = 0,
  fvInteger = 1,
  fvInt64 = 2,
  fvAnsiString = 3,
  fvWideString = 4,
  fvBoolean = 5,
};

// A Windows FILETIME: 100-nanosecond intervals since 1 January 1601 UTC.
using TFileTime = uint64_t;
using TLongwordArray = std::vector<uint32_t>;
// Bit sets of derived states: bit i is state i.
using TFolderStates = uint32_t;
using TMessageStates = uint32_t;

// Target of a field id: its value type and the field it is stored in (int32_t*, TFileTime*,
// std::string* or bool*, by type); Target is null for fvNone.
struct TDBXFieldInfo {
  TDBXValueType Type = fvNone;
  void* Target = nullptr;
};

constexpr int kDBXRecordHeaderSize = 12;
constexpr int kDBXMaxFieldEntries = 33;
constexpr int kDBXRecordBufferSize = kDBXRecordHeaderSize + 4 * kDBXMaxFieldEntries;  // 144
// Longest single-byte string value (16 chunks of 1024 bytes, less the terminator).
constexpr int kDBXMaxAnsiString = 16383;

// The field values of a folder record.
struct TFolderData {
  int32_t FolderId = -1;
  int32_t ParentId = -1;
  std::string Name;
  std::string MSNText2;
  std::string FileName;
  int32_t Value4 = 0;
  std::string Text5;
  uint32_t Flags = 0;
  int32_t MessageCount = 0;
  int32_t UnreadCount = 0;
  int32_t SpecialFolder = 0;
  int32_t AccountType = 0;
  int32_t Value14 = 0;
  int32_t Value15 = 0;
  int32_t Value24 = 0;
};

// The field values of a message record.
struct TMsgData {
  int32_t Index = 0;
  uint32_t Flags = 0;
  TFileTime SentTime = 0;
  int32_t Lines = 0;
  int32_t BodyOffset = 0;
  std::string SortSubject;
  TFileTime Time6 = 0;
  std::string MessageId;
  std::string Subject;
  std::string Text9;
  std::string ReferenceIds;
  std::string Text11;
  std::string Text12;
  std::string SenderName;
  std::string SenderAddress;
  int32_t Priority = 0;
  int32_t Size = 0;
  TFileTime ReceivedTime = 0;
  std::string ReceiverNames;
  std::string ReceiverAddresses;
  std::string Account;
  bool MSNRead = false;
  bool Recreated = false;
};

// Message state bits the program gives a meaning (the others only select icons).
constexpr int kMsgStateRead = 5;
constexpr int kMsgStateFlagged = 3;
constexpr int kMsgStateOffline = 6;
constexpr int kMsgStateThreadByReferences = 7;
constexpr int kMsgStateAttachment = 10;
constexpr int kMsgStateWatched = 16;
constexpr int kMsgStateIgnored = 17;
// Folder state bit 0: the folder is visible.
constexpr int kFolderStateVisible = 0;

// FILETIME to a local date-time (through the C library's local time, so TZ is honoured),
// rounded to the second; 0 when the value cannot be converted.
TDateTime FileTimeToDateTime(TFileTime value);

// FileTimeToDateTime for many values in a row (the keys of a whole folder): the local offset
// is asked of the C library once per hour of universal time and kept when it is the same at
// both ends of that hour and gives the library's own fields; any other hour goes through
// FileTimeToDateTime. The results are FileTimeToDateTime's.
class TFileTimeConverter {
public:
  TDateTime Convert(TFileTime value);

private:
  static constexpr size_t kSlots = 256;
  int64_t FHour[kSlots] = {};
  int64_t FOffset[kSlots] = {};
  uint8_t FState[kSlots] = {};  // 0 unknown, 1 offset known, 2 the hour needs the library
};

// Reads a chain of body blocks from start (0 = no text). Normal mode: 16-byte headers, data
// size 512, up to 512 bytes used, the used bytes are the text. Deleted mode: 20-byte headers,
// data size 508, up to 528 used, each block gives "xxxx" and its whole 508-byte data area.
// At most maxBlocks blocks are read. blockOffsets receives the blocks passed. A chain whose
// next-block offsets come back to a block already read ends with "Message has an invalid
// begin address !". Raises the errors of the store format and EReadError on short reads.
void ReadBlockChain(std::string& text, TDBXStream& stream, bool deletedMode, int maxBlocks,
                    uint32_t start, TLongwordArray& blockOffsets);

// Base of every record: the raw header, the presence flags and the store it was read from.
class TDBXRecord {
public:
  virtual ~TDBXRecord();
  TDBXRecord(const TDBXRecord&) = delete;
  TDBXRecord& operator=(const TDBXRecord&) = delete;

  // "TOEFolderRec", "TMSNFolderRec", "TOEMessageRec" or "TMSNMessageRec".
  virtual const char* ClassName() const = 0;
  virtual int MaxFieldId() const { return 0; }
  virtual void MarkFieldPresent(int id) = 0;
  virtual TDBXFieldInfo GetFieldInfo(int id) = 0;
  virtual void ClearPresence() = 0;
  virtual void ClearValues() = 0;
  virtual void DecodeFields();
  virtual void ComputeState() = 0;
  // ReadHeader, ClearPresence, ClearValues, DecodeFields, ComputeState.
  virtual void ReadFromStream(const std::shared_ptr<TDBXStream>& stream, uint32_t offset);
  // "Cannot read Folder from nil stream !", "Invalid header offset !", EReadError.
  virtual void ReadHeader(const std::shared_ptr<TDBXStream>& stream, uint32_t offset);

  // True when field id occurred in the record.
  bool FieldPresent(int id) const { return id >= 0 && id < 32 && (FPresence & (1u << id)) != 0; }
  // The offset the record was read from (0 for records made in memory).
  uint32_t Offset() const { return FOffset; }
  // Number of field entries as stored (may exceed the 33 that are decoded).
  int FieldEntryCount() const { return FHeader[10]; }
  // The raw record header: 144 bytes.
  const uint8_t* RawHeader() const { return FHeader; }
  TDBXStream* Stream() const { return FStream.get(); }
  const std::shared_ptr<TDBXStream>& StreamPtr() const { return FStream; }
  void SetStream(std::shared_ptr<TDBXStream> stream) { FStream = std::move(stream); }

protected:
  TDBXRecord() = default;
  // Readers for field entry i (0-based) of the header buffer.
  int32_t ReadInteger(int i, bool direct) const;
  TFileTime ReadInt64(int i, bool direct) const;
  void ReadAnsiString(int i, bool direct, std::string& value) const;
  void ReadWideString(int i, bool direct, std::string& value) const;
  bool ReadBoolean(int i, bool direct) const;
  uint32_t EntryValue(int i) const;
  // Takes decoded text off the store's budget; raises when records overlap beyond reason.
  void ChargeText(size_t length) const;
  uint64_t DataAreaOffset() const;

  uint8_t FHeader[kDBXRecordBufferSize] = {};
  uint32_t FPresence = 0;
  uint32_t FOffset = 0;
  std::shared_ptr<TDBXStream> FStream;
};

// A folder of a folder list.
class TCustomFolderRec : public TDBXRecord {
public:
  ~TCustomFolderRec() override;
  void MarkFieldPresent(int id) override;
  void ClearPresence() override;
  void ClearValues() override;
  void ComputeState() override;

  // The folder's Name, or with parents "parent path - Name" up to the top.
  std::string GetFolderPath(bool withParents) const;
  // SpecialFolder when it is 0 to 5, else 0.
  int GetSpecialFolderKind() const;
  // AccountType as a byte.
  TAccountType GetAccountType() const { return static_cast<TAccountType>(Data.AccountType & 0xFF); }
  bool InState(int bit) const { return bit >= 0 && bit < 32 && (FolderState & (1u << bit)) != 0; }

  TCustomFolderRec* ParentFolder() const { return FParentFolder; }
  void SetParentFolder(TCustomFolderRec* parent) { FParentFolder = parent; }
  // The child folders, owned.
  TFolderList& SubFolders() { return *FSubFolders; }
  const TFolderList& SubFolders() const { return *FSubFolders; }

  TFolderData Data;
  TFolderStates FolderState = 0;

protected:
  // SubFolders gets the parser and VisibleOnly of the list the folder is read into.
  TCustomFolderRec(TDBXParser* parser, bool visibleOnly);

private:
  TCustomFolderRec* FParentFolder = nullptr;
  std::unique_ptr<TFolderList> FSubFolders;
};

class TOEFolderRec : public TCustomFolderRec {
public:
  explicit TOEFolderRec(TDBXParser* parser = nullptr, bool visibleOnly = false);
  const char* ClassName() const override { return "TOEFolderRec"; }
  int MaxFieldId() const override { return 24; }
  TDBXFieldInfo GetFieldInfo(int id) override;
};

class TMSNFolderRec : public TCustomFolderRec {
public:
  explicit TMSNFolderRec(TDBXParser* parser = nullptr, bool visibleOnly = false);
  const char* ClassName() const override { return "TMSNFolderRec"; }
  int MaxFieldId() const override { return 24; }
  TDBXFieldInfo GetFieldInfo(int id) override;
  // Always exactly {0}.
  void ComputeState() override;
};

// A message of a message store.
class TCustomMessageRec : public TDBXRecord {
public:
  // Hands each child to this message's parent (or to none), then leaves the parent.
  ~TCustomMessageRec() override;
  void MarkFieldPresent(int id) override;
  void ClearPresence() override;
  void ClearValues() override;
  void ComputeState() override;
  void ReadFromStream(const std::shared_ptr<TDBXStream>& stream, uint32_t offset) override;

  // The raw message text from the block chain at BodyOffset (empty when it is 0).
  // "Could not retrieve Message content !\nObject is nil." without a stream.
  virtual void GetContent(std::string& text);
  std::string Content() {
    std::string text;
    GetContent(text);
    return text;
  }
  virtual TDateTime GetReceivedDate() const;
  virtual TDateTime GetSentDate() const;
  // The file time GetSentDate converts (through FileTimeToDateTime).
  virtual TFileTime SentDateFileTime() const { return Data.SentTime; }
  // 1 when bit 1 of Priority is set, else 0 when bit 2 is set, else 2.
  virtual void ComputePriorityLevel();
  // The first maxBlocks blocks of the chain, in normal or deleted mode.
  void GetPartialContent(std::string& text, int maxBlocks, bool deletedMode);
  // The chain reader on this record's BlockOffsets.
  void ReadBlockChain(std::string& text, TDBXStream& stream, bool deletedMode, int maxBlocks,
                      uint32_t start);
  // Writes the content as lines ending with CR LF. Refuses to write over the store itself.
  void SaveContentToFile(const std::string& fileName);

  // Threading links. SetParentMessage raises "A child message cannot be set as parent" and
  // "A message cannot be its own parent"; nullptr leaves the current parent.
  void SetParentMessage(TCustomMessageRec* parent);
  TCustomMessageRec* ParentMessage() const { return FParentMessage; }
  const std::vector<TCustomMessageRec*>& Children() const { return FChildren; }
  // True when this message is msg or one of msg's ancestors (walks msg's parents).
  bool IsAncestorOf(const TCustomMessageRec* msg) const;
  bool InState(int bit) const { return bit >= 0 && bit < 32 && (MessageState & (1u << bit)) != 0; }

  TMsgData Data;
  TMessageStates MessageState = 0;
  // 0 low, 1 normal, 2 high.
  uint8_t PriorityLevel = 1;
  TAccountType AccountKind = atUnknown;
  TLongwordArray BlockOffsets;

protected:
  TCustomMessageRec() = default;

private:
  friend class TMessageList;
  friend void SortMessages(std::vector<TCustomMessageRec*>& list, int key, bool descending);
  friend void SortMessages(TMessageList& list, int key, bool descending);
  TCustomMessageRec* FParentMessage = nullptr;
  std::vector<TCustomMessageRec*> FChildren;
};

class TOEMessageRec : public TCustomMessageRec {
public:
  TOEMessageRec() = default;
  const char* ClassName() const override { return "TOEMessageRec"; }
  int MaxFieldId() const override { return 28; }
  TDBXFieldInfo GetFieldInfo(int id) override;
};

class TMSNMessageRec : public TCustomMessageRec {
public:
  TMSNMessageRec() = default;
  const char* ClassName() const override { return "TMSNMessageRec"; }
  int MaxFieldId() const override { return 28; }
  TDBXFieldInfo GetFieldInfo(int id) override;
  // The MSN store keeps no sent date: the received date.
  TDateTime GetSentDate() const override;
  TFileTime SentDateFileTime() const override { return Data.ReceivedTime; }
};

}  // namespace corvana
