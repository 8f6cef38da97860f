#pragma once
// Parsers: open one store file, check its header, load its index tree and read every record
// the tree names into a record list.
//
// A damaged record or index node below the top does not lose the store: the parser reads every
// record it can reach and lists the ones it could not read in ReadErrors (with the node or
// record offset). Only a header, kind or top node that cannot be read makes Open raise. Errors
// raised by Open name the file: the reader's text, then " (" + file name + ")".
//
//   TMessageParser parser;
//   parser.Open("/path/Inbox.dbx");              // raises corvana::Exception subclasses
//   for (TDBXRecord* r : parser.Messages()) {
//     auto* m = static_cast<TCustomMessageRec*>(r);
//     std::string text = m->Content();          // the raw RFC 822 text
//   }
//   parser.Close();
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "store/dbxfile.h"
#include "store/dbxlists.h"
#include "store/dbxrecords.h"
#include "store/dbxtoc.h"

namespace corvana {

constexpr size_t kDBXHeaderKeep = 272;       // bytes of the file header held by a parser
constexpr uint32_t kDBXHeaderSize = 0x24BC;  // the whole file header
constexpr uint32_t kDBXInfoBlockOffset = 0x24BC;
constexpr size_t kDBXInfoBlockSize = 560;

// A record or index node that could not be read while a store was opened: its file offset and
// the reader's text for it.
struct TRecordReadError {
  uint32_t Offset;
  std::string Message;
};

class TDBXParser {
 public:
  TDBXParser();
  virtual ~TDBXParser();
  TDBXParser(const TDBXParser&) = delete;
  TDBXParser& operator=(const TDBXParser&) = delete;

  virtual std::unique_ptr<TDBXRecordList> CreateRecordList() = 0;
  virtual uint32_t GetRootOffset() = 0;
  // Reads the 272 header bytes and the kind ("Invalid file type in DBX header !"), then the
  // information block.
  virtual void ReadHeader();
  virtual void ReadInfoBlock() = 0;
  // "No TOC available !" without a tree.
  virtual void ReadAllRecords();
  // Child first, then each entry's record followed by the entry's subtree. A record that
  // cannot be read is noted in ReadErrors and left out.
  virtual void ReadNode(TCustomDBXTOC* node, bool recursive);
  // Empties the records, destroys the tree and closes the file.
  virtual void Close();
  // Opens the file read-only (whatever mode asks) and reads it completely.
  virtual void Open(const std::string& fileName, uint16_t mode = fmOpenRead | fmShareDenyNone);
  // The same on a stream already open (a store in memory, for instance).
  virtual void OpenStream(std::shared_ptr<TDBXStream> stream);
  // Reads the 272 header bytes again (fresh from the file).
  virtual void RefreshHeader();
  // True when the header's in-use word (0x68) is non-zero.
  bool NowOpen() const;
  bool IsOpen() const { return FStream != nullptr; }

  TDBXFileType FileType() const { return FFileType; }
  const std::array<uint8_t, kDBXHeaderKeep>& Header() const { return FHeader; }
  uint32_t ItemCount() const { return FItemCount; }
  TDBXRecordList* Records() const { return FRecords.get(); }
  // The index nodes (first, in the order the tree was read) and records (in reading order) the
  // last Open could not read; empty after Close.
  const std::vector<TRecordReadError>& ReadErrors() const { return FReadErrors; }
  TCustomDBXTOC* RootNode() const { return FRootNode.get(); }
  const std::string& FileName() const { return FFileName; }
  uint16_t OpenMode() const { return FOpenMode; }
  TDBXStream* Stream() const { return FStream.get(); }
  const std::shared_ptr<TDBXStream>& StreamPtr() const { return FStream; }

  // Called for each message record read.
  TFilterRecordEvent OnFilterRecord;

 protected:
  // The steps of Open after the stream is there.
  void OpenLoaded();
  // Reads one record for ReadNode; a store error is noted instead of raised (except the end of
  // the text budget, which ends the whole read).
  void ReadOneRecord(uint32_t offset);
  virtual void AfterRecordsRead() {}
  uint32_t HeaderWord(size_t offset) const { return GetLE32(FHeader.data() + offset); }

  TDBXFileType FFileType = dftInvalid;
  std::array<uint8_t, kDBXHeaderKeep> FHeader{};
  uint32_t FItemCount = 0;
  std::unique_ptr<TDBXRecordList> FRecords;
  std::unique_ptr<TCustomDBXTOC> FRootNode;
  std::string FFileName;
  uint16_t FOpenMode = fmOpenRead | fmShareDenyNone;
  std::shared_ptr<TDBXStream> FStream;
  std::vector<TRecordReadError> FReadErrors;
};

class TFolderParser : public TDBXParser {
 public:
  TFolderParser();
  std::unique_ptr<TDBXRecordList> CreateRecordList() override;
  // The word at 0xE4, or at 0xEC with VisibleOnly.
  uint32_t GetRootOffset() override;
  void ReadInfoBlock() override;
  TFolderList& Folders() const { return *static_cast<TFolderList*>(FRecords.get()); }
  const std::array<uint8_t, 8>& InfoBlock() const { return FInfoBlock; }

  bool VisibleOnly = false;

 protected:
  // BuildHierarchy.
  void AfterRecordsRead() override;

 private:
  std::array<uint8_t, 8> FInfoBlock{};
};

class TMessageParser : public TDBXParser {
 public:
  TMessageParser();
  std::unique_ptr<TDBXRecordList> CreateRecordList() override;
  uint32_t GetRootOffset() override;
  void ReadInfoBlock() override;
  TMessageList& Messages() const { return *static_cast<TMessageList*>(FRecords.get()); }
  const std::array<uint8_t, kDBXInfoBlockSize>& InfoBlock() const { return FInfoBlock; }

  // The byte at 0x24C0 for the Outlook Express kinds, atMSN for the MSN kinds.
  TAccountType GetAccountType() const;
  // The byte at 0x26C4 (2, 3 and 5 are outgoing folders).
  uint8_t GetSpecialFolder() const;
  // The byte at 0x26CC: a column of the message grid.
  uint8_t GetSortColumn() const;
  // True when the word at 0x26D0 is non-zero.
  bool GetSortAscending() const;

 protected:
  // Sets AccountKind of every message.
  void AfterRecordsRead() override;

 private:
  std::array<uint8_t, kDBXInfoBlockSize> FInfoBlock{};
};

}  // namespace corvana
