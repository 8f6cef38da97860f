#pragma once
// Store files (.dbx): read-only access, the store kinds and the account types.
//
// A store file is only ever read: TDBXFileStream opens it with O_RDONLY and nothing else, and
// every read names its absolute offset (pread), so the file position never matters. Reads go
// through a small window cache, so that reading a record header and then its strings costs one
// system call for many records. Outlook Express may change the file while it is open: Refresh()
// drops the cache and takes the size again.
//
// Threads: a stream belongs to one thread at a time. Its window cache and its text budget are
// the stream's own, unguarded state, and every read (ReadAt, Peek, ReadBuffer) changes them, so
// two threads never read through the same stream at once, and a Peek pointer is only used by
// the thread that asked for it. Work on another thread opens the store again: its own
// TDBXFileStream (its own descriptor and window), read with pread, shares nothing with the
// streams of the records the user interface holds. Any number of streams may read the same
// file at the same time. A stream (with the parser and records that use it) may be handed to
// another thread as a whole, through the synchronisation of that hand-off.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace corvana {

// Errors of the store reader: what() is one of the fixed texts of the store format reader.
class EDBXError : public Exception {
public:
  using Exception::Exception;
};

// The text decoded from one store's records went past its bound (TDBXStream::ChargeText): the
// records overlap on purpose, and reading on would only repeat it. Ends the whole read.
class EDBXTextBudgetError : public EDBXError {
public:
  using EDBXError::EDBXError;
};

// A whole-buffer read that came back short ("Stream read error").
class EReadError : public Exception {
public:
  EReadError() : Exception("Stream read error") {}
  using Exception::Exception;
};

// A file that could not be opened ("Cannot open file \"NAME\". REASON").
class EFOpenError : public Exception {
public:
  using Exception::Exception;
};

// Store kinds, in their numeric order.
enum TDBXFileType : uint8_t {
  dftOffline = 0,
  dftMessages = 1,
  dftFolders = 2,
  dftPop3Uidl = 3,
  dftMSNKind0 = 4,
  dftMSNKind4 = 5,
  dftMSNFolders = 6,
  dftMSNMessages = 7,
  dftInvalid = 8,
};
// "dftFolders" etc.; "dftInvalid" for values out of range.
const char* DBXFileTypeName(TDBXFileType type);

// Account types of folders and stores (byte values).
enum TAccountType : uint8_t {
  atNews = 0,
  atIMAP = 1,
  atHTTPMail = 2,
  atMail = 3,
  atOutlookExpress = 4,
  atMSN = 5,
  atUnknown = 6,
};

// ---- The file header --------------------------------------------------------------------
// Where the reader finds things in the header of a store file (every word little-endian).
constexpr uint32_t kDBXHeaderSize = 0x24BC;  // the whole file header
// Byte: the kind of the store (kDBXKind* below).
constexpr uint32_t kDBXHeaderKindByteOffset = 0x04;
// Word: non-zero while Outlook Express has the store in use.
constexpr uint32_t kDBXHeaderInUseOffset = 0x68;
// Word: the number of items (folders or messages) the store holds.
constexpr uint32_t kDBXHeaderItemCountOffset = 0xC4;
// Word: the offset of the root node of the main index tree (0: the store has no records).
constexpr uint32_t kDBXHeaderRootNodeOffset = 0xE4;
// Word: the offset of the root node of a folder list's tree of visible folders.
constexpr uint32_t kDBXHeaderVisibleRootNodeOffset = 0xEC;
// Byte: the MSN kind (kDBXMSNKind* below), read only when the kind byte is kDBXKindMSN.
constexpr uint32_t kDBXHeaderMSNKindByteOffset = 0x22F0;

// Values of the kind byte.
constexpr uint8_t kDBXKindOffline = 0x30;
constexpr uint8_t kDBXKindMessages = 0xC5;
constexpr uint8_t kDBXKindFolders = 0xC6;
constexpr uint8_t kDBXKindPop3Uidl = 0xC7;
constexpr uint8_t kDBXKindMSN = 0x00;
// Values of the MSN kind byte.
constexpr uint8_t kDBXMSNKind0 = 0;
constexpr uint8_t kDBXMSNKindMessages = 1;
constexpr uint8_t kDBXMSNKindFolders = 2;
constexpr uint8_t kDBXMSNKind4 = 4;

// The store information block, right after the header: 560 bytes of it are read for a message
// store (8 for a folder list). Offsets of its fields inside the block:
constexpr uint32_t kDBXInfoBlockOffset = kDBXHeaderSize;
constexpr size_t kDBXInfoBlockSize = 560;
constexpr size_t kDBXFolderInfoBlockSize = 8;
// Byte: the account type of the folder (TAccountType).
constexpr uint32_t kDBXInfoAccountTypeOffset = 4;
// Byte: the special-folder number of the folder (2, 3 and 5 are outgoing folders).
constexpr uint32_t kDBXInfoSpecialFolderOffset = 520;
// Byte: the folder's sort column (a message grid column).
constexpr uint32_t kDBXInfoSortColumnOffset = 528;
// Word: the sort direction of that column, non-zero for ascending.
constexpr uint32_t kDBXInfoSortAscendingOffset = 532;

// File-open modes as the sources pass them. Whatever is asked, a store is opened read-only.
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmShareDenyNone = 0x0040;

// Byte-addressed, read-only view of one store file. Used by one thread at a time (see above).
class TDBXStream {
public:
  virtual ~TDBXStream() = default;
  TDBXStream(const TDBXStream&) = delete;
  TDBXStream& operator=(const TDBXStream&) = delete;

  // Size of the file when it was opened or last refreshed.
  uint64_t Size() const { return FSize; }
  // Reads up to count bytes at offset into buffer; returns the number read (short at the end).
  size_t ReadAt(uint64_t offset, void* buffer, size_t count);
  // Whole-buffer read: raises EReadError unless all count bytes could be read.
  void ReadBuffer(uint64_t offset, void* buffer, size_t count);
  // Pointer to up to count bytes at offset (count at most kWindowSize); available receives how
  // many are there (fewer at the end of the file). Valid until the next read of this stream.
  const uint8_t* Peek(uint64_t offset, size_t count, size_t& available);
  // Forgets cached bytes and takes the file size again.
  virtual void Refresh();
  // The file's name ("" for streams in memory).
  const std::string& FileName() const { return FFileName; }
  // True when this stream reads the file at path (same device and inode); false in memory.
  virtual bool IsSameFile(const std::string& path) const;

  static constexpr size_t kWindowSize = 64 * 1024;

  // Text decoded from the records of one store is bounded by the file: the strings of a sound
  // store lie in disjoint parts of it. Records that overlap on purpose could otherwise make
  // every string of the file be read again and again. ChargeText takes n bytes off the budget
  // (a few times the file size) and returns false once it is spent; Refresh renews it.
  bool ChargeText(size_t n);
  void ResetTextBudget();

protected:
  TDBXStream() = default;
  // Reads from the underlying file; returns the number read (0 at or past the end).
  virtual size_t DoRead(uint64_t offset, void* buffer, size_t count) = 0;
  // Direct access to the whole content, for streams held in memory; nullptr otherwise.
  const uint8_t* FMemory = nullptr;
  uint64_t FSize = 0;
  std::string FFileName;

private:
  std::vector<uint8_t> FWindow;
  uint64_t FTextBudget = 0;
  bool FTextBudgetSet = false;
  uint64_t FWindowOffset = 0;
  size_t FWindowLength = 0;
  // How much the next miss reads: small for a jump (one message's blocks), growing while the
  // reads go on where the window ended.
  size_t FNextRead = kFirstRead;
  static constexpr size_t kFirstRead = 16 * 1024;
};

// A store file on disk, opened with O_RDONLY only.
class TDBXFileStream : public TDBXStream {
public:
  // Raises EFOpenError when the file cannot be opened (or is a directory).
  explicit TDBXFileStream(const std::string& fileName);
  ~TDBXFileStream() override;
  void Refresh() override;
  bool IsSameFile(const std::string& path) const override;
  int Handle() const { return FHandle; }

protected:
  size_t DoRead(uint64_t offset, void* buffer, size_t count) override;

private:
  int FHandle = -1;
};

// A store held in memory (tests, fuzzing, recovered data).
class TDBXMemoryStream : public TDBXStream {
public:
  explicit TDBXMemoryStream(std::string data, std::string name = {});
  const std::string& Data() const { return FData; }

protected:
  size_t DoRead(uint64_t offset, void* buffer, size_t count) override;

private:
  std::string FData;
};

// Kind of a store: the kind byte and, when it is kDBXKindMSN, the MSN kind byte. A byte that
// cannot be read gives dftInvalid.
TDBXFileType GetDBXFileType(TDBXStream& stream);
// Opens the file read-only, detects its kind and closes it; raises EFOpenError.
TDBXFileType GetDBXFileType(const std::string& fileName);

// Little-endian words of a byte buffer.
inline uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t GetLE64(const uint8_t* p) {
  return static_cast<uint64_t>(GetLE32(p)) | (static_cast<uint64_t>(GetLE32(p + 4)) << 32);
}

}  // namespace corvana
