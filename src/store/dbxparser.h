#pragma once
// Parsers: open one store file, check its header, load its index tree and read every record
// the tree names into a record list.
//
// A damaged record or index node below the top does not lose the store: the parser reads every
// record it can reach and lists the ones it could not read in ReadErrors (with the node or
// record offset). Only a header, kind or top node that cannot be read makes Open raise; so does
// a header that gives no records in a file that still holds them (EDBXDamagedStore,
// store/storedamage.h), which is never passed off as an empty store. Errors
// raised by Open name the file: the reader's text, then " (" + file name + ")".
//
//   TMessageParser parser;
//   parser.Open("/path/Inbox.dbx");              // raises corvana::Exception subclasses
//   for (TDBXRecord* r : parser.Messages()) {
//     auto* m = static_cast<TCustomMessageRec*>(r);
//     std::string text = m->Content();          // the raw RFC 822 text
//   }
//   parser.Close();
//
// Opening a big store takes a while: Open and OpenStream take an optional progress hook,
// called while the records are read with the number read so far and the number the index tree
// names, and returning false to stop. A stopped open raises EDBXOpenCancelled and leaves the
// parser closed, as any failed open does.
//
// Threads: a parser, its tree and its records belong to one thread at a time, with the stream
// they read through (dbxfile.h): a parser may be opened on one thread and handed, open, to
// another, but two threads never use one parser (nor its records, whose texts are read through
// its stream) at once. Work on another thread opens the store with a parser of its own. The
// store reader keeps no state outside its objects: parsers on different threads, even on the
// same file, do not meet.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/dbxfile.h"
#include "store/dbxlists.h"
#include "store/dbxrecords.h"
#include "store/dbxtoc.h"

namespace corvana {

constexpr size_t kDBXHeaderKeep = 272;  // bytes of the file header held by a parser

// The progress hook of an open: recordsRead of recordsTotal records (the entries of the index
// tree) are read. Called once the tree is read (0 of the total), then after every
// kOpenProgressStep records, then with the total; the counts only grow and the last call has
// recordsRead == recordsTotal. Returning false stops the open (EDBXOpenCancelled). It runs on
// the thread that opens.
using TOpenProgress = std::function<bool(int64_t recordsRead, int64_t recordsTotal)>;
constexpr int64_t kOpenProgressStep = 256;

// An open stopped by its progress hook. Not a store error: the file is not at fault. The parser
// (or source) that was opening is left closed.
class EDBXOpenCancelled : public Exception {
public:
  explicit EDBXOpenCancelled(const std::string& fileName)
      : Exception(fileName.empty() ? "Opening the store was cancelled"
                                   : "Opening the store was cancelled (" + fileName + ")") {}
};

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
  // Opens the file read-only (whatever mode asks) and reads it completely, with its own
  // stream. progress, when given, is called as TOpenProgress says.
  virtual void Open(const std::string& fileName, uint16_t mode = fmOpenRead | fmShareDenyNone,
                    const TOpenProgress& progress = nullptr);
  // The same on a stream already open (a store in memory, for instance).
  virtual void OpenStream(std::shared_ptr<TDBXStream> stream,
                          const TOpenProgress& progress = nullptr);
  // Reads the 272 header bytes again (fresh from the file).
  virtual void RefreshHeader();
  // True when the header's in-use word (kDBXHeaderInUseOffset) is non-zero.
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

  // Called for each message record read, on the thread that opens.
  TFilterRecordEvent OnFilterRecord;

protected:
  // The steps of Open after the stream is there.
  void OpenLoaded(const TOpenProgress& progress);
  // Reads one record for ReadNode; a store error is noted instead of raised (except the end of
  // the text budget, which ends the whole read). Counts it for the progress hook.
  void ReadOneRecord(uint32_t offset);
  // Tells the progress hook, if any, how far the open is; raises EDBXOpenCancelled when it
  // answers false.
  void ReportProgress();
  virtual void AfterRecordsRead() {}
  // Raises EDBXDamagedStore when the header gives no records (root 0, or a kind without
  // records) while the file shows it held some (StoreDamageOf).
  void CheckNotDamaged(uint32_t root);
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

private:
  // The hook of the open under way (null outside OpenLoaded) and its counts.
  const TOpenProgress* FProgress = nullptr;
  int64_t FRecordsTotal = 0;
  int64_t FRecordsRead = 0;
  int64_t FRecordsReported = -1;
};

class TFolderParser : public TDBXParser {
public:
  TFolderParser();
  std::unique_ptr<TDBXRecordList> CreateRecordList() override;
  // The root of the main tree (kDBXHeaderRootNodeOffset), or with VisibleOnly that of the tree
  // of visible folders (kDBXHeaderVisibleRootNodeOffset).
  uint32_t GetRootOffset() override;
  void ReadInfoBlock() override;
  TFolderList& Folders() const { return *static_cast<TFolderList*>(FRecords.get()); }
  const std::array<uint8_t, kDBXFolderInfoBlockSize>& InfoBlock() const { return FInfoBlock; }

  bool VisibleOnly = false;

protected:
  // BuildHierarchy.
  void AfterRecordsRead() override;

private:
  std::array<uint8_t, kDBXFolderInfoBlockSize> FInfoBlock{};
};

class TMessageParser : public TDBXParser {
public:
  TMessageParser();
  std::unique_ptr<TDBXRecordList> CreateRecordList() override;
  uint32_t GetRootOffset() override;
  void ReadInfoBlock() override;
  TMessageList& Messages() const { return *static_cast<TMessageList*>(FRecords.get()); }
  const std::array<uint8_t, kDBXInfoBlockSize>& InfoBlock() const { return FInfoBlock; }

  // The information block's account type for the Outlook Express kinds, atMSN for the MSN
  // kinds.
  TAccountType GetAccountType() const;
  // The information block's special-folder number (2, 3 and 5 are outgoing folders).
  uint8_t GetSpecialFolder() const;
  // The information block's sort column: a column of the message grid.
  uint8_t GetSortColumn() const;
  // True when the information block's sort direction word is non-zero.
  bool GetSortAscending() const;

protected:
  // Sets AccountKind of every message.
  void AfterRecordsRead() override;

private:
  std::array<uint8_t, kDBXInfoBlockSize> FInfoBlock{};
};

}  // namespace corvana
