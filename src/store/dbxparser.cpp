#include "store/dbxparser.h"

#include <algorithm>

#include "store/storedamage.h"

namespace corvana {

// ---- TDBXParser --------------------------------------------------------------------------

TDBXParser::TDBXParser() = default;

TDBXParser::~TDBXParser() {
  FRecords.reset();
  // The tree was built on a raw pointer to the stream, so it goes before the parser lets go of its
  // share of the stream.
  FRootNode.reset();
  FStream.reset();
}

void TDBXParser::ReadHeader() {
  FStream->ReadBuffer(0, FHeader.data(), FHeader.size());
  FItemCount = HeaderWord(kDBXHeaderItemCountOffset);
  FFileType = GetDBXFileType(*FStream);
  if (FFileType == dftInvalid) {
    // A kind byte that lost its value in a file that still holds mail: recovery reads it.
    if (!StoreDamageOf(*FStream, dftInvalid, 0).empty())
      throw EDBXDamagedStore("Invalid file type in DBX header ! The store is damaged. " +
                             RecoveryHint(FFileName));
    throw EDBXError("Invalid file type in DBX header !");
  }
  ReadInfoBlock();
}

void TDBXParser::CheckNotDamaged(uint32_t root) {
  // A header that gives no records (a zeroed header reads as an MSN kind without records, a
  // wiped root word as an empty store) is told from a store that is empty by the file.
  const bool noRecords = root == 0 || FFileType == dftMSNKind0 || FFileType == dftMSNKind4;
  if (!noRecords) return;
  const std::string why = StoreDamageOf(*FStream, FFileType, root);
  if (!why.empty()) throw EDBXDamagedStore(why + ". " + RecoveryHint(FFileName));
}

// Tree and records stay as they were read; only the header, the kind and the information block are
// renewed.
void TDBXParser::RefreshHeader() {
  if (!FStream) return;
  FStream->Refresh();
  ReadHeader();
}

// Judges the header copy held in memory, so the answer is as old as the last ReadHeader.
bool TDBXParser::NowOpen() const { return HeaderWord(kDBXHeaderInUseOffset) != 0; }

void TDBXParser::ReadAllRecords() {
  if (!FRootNode) throw EDBXError("No TOC available !");
  ReadNode(FRootNode.get(), true);
}

void TDBXParser::ReadOneRecord(uint32_t offset) {
  // Counted before the read, so a record that fails counts too and the number read still reaches
  // the total.
  ++FRecordsRead;
  if (FProgress && FRecordsRead % kOpenProgressStep == 0) ReportProgress();
  try {
    FRecords->ReadRecord(offset);
  } catch (const EDBXTextBudgetError&) {
    // Noting this error like the others would let the loop go on to the next record with the text
    // budget spent.
    throw;
  } catch (const EDBXError& e) {
    FReadErrors.push_back({offset, e.what()});
  } catch (const EReadError& e) {
    FReadErrors.push_back({offset, e.what()});
  }
}

void TDBXParser::ReportProgress() {
  // With 512 records the hook hears 0, 256 and 512; the closing call then finds 512 already
  // reported and stays silent.
  if (!FProgress || !*FProgress || FRecordsRead == FRecordsReported) return;
  FRecordsReported = FRecordsRead;
  if (!(*FProgress)(FRecordsRead, FRecordsTotal)) throw EDBXOpenCancelled(FFileName);
}

void TDBXParser::ReadNode(TCustomDBXTOC* node, bool recursive) {
  if (!recursive) {
    for (const TDBXTOCEntry& e : node->Entries()) ReadOneRecord(e.Value);
    return;
  }
  WalkRecordOffsets(node, [this](uint32_t offset) { ReadOneRecord(offset); });
}

void TDBXParser::Close() {
  // The list object itself stays, emptied, so Records() can still be used, but pointers to its
  // former records cannot.
  if (FRecords) FRecords->Clear();
  FRootNode.reset();
  FStream.reset();
  FFileType = dftInvalid;
  FReadErrors.clear();
}

void TDBXParser::Open(const std::string& fileName, uint16_t mode, const TOpenProgress& progress) {
  Close();
  FOpenMode = mode;
  // Read-only whatever the mode asks for: a store is never opened for writing. A name that
  // differs from the file's only in letter case (copies from CDs and FAT disks) finds it.
  FStream = std::make_shared<TDBXFileStream>(FindStoreFile(fileName));
  FFileName = fileName;
  OpenLoaded(progress);
}

void TDBXParser::OpenStream(std::shared_ptr<TDBXStream> stream, const TOpenProgress& progress) {
  Close();
  if (!stream) throw EDBXError("DBX TOC must have a valid FileStream !");
  FStream = std::move(stream);
  FFileName = FStream->FileName();
  OpenLoaded(progress);
}

void TDBXParser::OpenLoaded(const TOpenProgress& progress) {
  // The hook is the caller's: it is dropped when this open ends, however it ends.
  struct ProgressScope {
    TDBXParser& P;
    ProgressScope(TDBXParser& p, const TOpenProgress& progress) : P(p) {
      P.FProgress = progress ? &progress : nullptr;
      P.FRecordsTotal = 0;
      P.FRecordsRead = 0;
      P.FRecordsReported = -1;
    }
    ~ProgressScope() { P.FProgress = nullptr; }
  } progressScope(*this, progress);
  // The store errors name the file they come from.
  auto named = [this](const std::exception& e) {
    std::string text = e.what();
    if (!FFileName.empty() && text.find(FFileName) == std::string::npos)
      text += " (" + FFileName + ")";
    return text;
  };
  try {
    FStream->Refresh();
    ReadHeader();
    FRecords = CreateRecordList();
    uint32_t root = GetRootOffset();
    CheckNotDamaged(root);
    if (root != 0) {
      FRootNode = CreateRootNode(FFileType, root, FStream.get());
      if (FRootNode->TopNode() != FRootNode.get()) {
        FRootNode.reset();
        throw EDBXError("TOC at offset [$E4] is not top TOC !");
      }
      for (const TDBXTOCNodeError& e : FRootNode->NodeErrors())
        FReadErrors.push_back({e.Offset, e.Message});
      // A list that cannot hold this kind's records refuses the store, not each record.
      FRecords->CreateRecord();
      if (FProgress) {
        WalkRecordOffsets(FRootNode.get(), [this](uint32_t) { ++FRecordsTotal; });
        ReportProgress();
      }
      ReadAllRecords();
    }
    ReportProgress();
    AfterRecordsRead();
  } catch (const EDBXDamagedStore& e) {
    std::string text = named(e);
    Close();
    throw EDBXDamagedStore(text);
  } catch (const EDBXError& e) {
    // A parser is either open with its tree and list, or closed.
    std::string text = named(e);
    Close();
    throw EDBXError(text);
  } catch (const EReadError& e) {
    std::string text = named(e);
    Close();
    throw EReadError(text);
  } catch (...) {
    Close();
    throw;
  }
}

// ---- TFolderParser -----------------------------------------------------------------------

TFolderParser::TFolderParser() { FRecords = CreateRecordList(); }

std::unique_ptr<TDBXRecordList> TFolderParser::CreateRecordList() {
  return std::make_unique<TFolderList>(this, VisibleOnly);
}

uint32_t TFolderParser::GetRootOffset() {
  return HeaderWord(VisibleOnly ? kDBXHeaderVisibleRootNodeOffset : kDBXHeaderRootNodeOffset);
}

void TFolderParser::ReadInfoBlock() {
  FInfoBlock.fill(0);
  FStream->ReadAt(kDBXInfoBlockOffset, FInfoBlock.data(), FInfoBlock.size());
}

// Runs after the last record because a folder's parent may be read later than the folder itself.
void TFolderParser::AfterRecordsRead() { Folders().BuildHierarchy(); }

// ---- TMessageParser ----------------------------------------------------------------------

TMessageParser::TMessageParser() { FRecords = CreateRecordList(); }

std::unique_ptr<TDBXRecordList> TMessageParser::CreateRecordList() {
  return std::make_unique<TMessageList>(this);
}

uint32_t TMessageParser::GetRootOffset() { return HeaderWord(kDBXHeaderRootNodeOffset); }

void TMessageParser::ReadInfoBlock() {
  FInfoBlock.fill(0);
  FStream->ReadAt(kDBXInfoBlockOffset, FInfoBlock.data(), FInfoBlock.size());
}

TAccountType TMessageParser::GetAccountType() const {
  switch (FFileType) {
    case dftOffline:
    case dftMessages:
    case dftFolders:
    case dftPop3Uidl: return static_cast<TAccountType>(FInfoBlock[kDBXInfoAccountTypeOffset]);
    case dftMSNKind0:
    case dftMSNKind4:
    case dftMSNFolders:
    case dftMSNMessages: return atMSN;
    default: return atUnknown;
  }
}

uint8_t TMessageParser::GetSpecialFolder() const { return FInfoBlock[kDBXInfoSpecialFolderOffset]; }

uint8_t TMessageParser::GetSortColumn() const { return FInfoBlock[kDBXInfoSortColumnOffset]; }

bool TMessageParser::GetSortAscending() const {
  return GetLE32(FInfoBlock.data() + kDBXInfoSortAscendingOffset) != 0;
}

void TMessageParser::AfterRecordsRead() {
  TAccountType kind = GetAccountType();
  std::vector<TCustomMessageRec*> pending;
  for (TDBXRecord* r : Messages()) pending.push_back(static_cast<TCustomMessageRec*>(r));
  // An explicit stack reaches replies however deep they hang, without recursion.
  while (!pending.empty()) {
    TCustomMessageRec* m = pending.back();
    pending.pop_back();
    m->AccountKind = kind;
    for (TCustomMessageRec* c : m->Children()) pending.push_back(c);
  }
}

}  // namespace corvana
