/*
 * Gives read-only access to the bytes of a store, on disk or in memory, and tells its kind from
 * the header. ReadAt and ReadBuffer take small pieces through Peek, which answers from memory or
 * from a window that DoRead refills; DoRead is the part each kind of stream supplies. The window,
 * the size of the next read and the text budget belong to the stream and change as it is used.
 * Refresh drops all three and, for a file, takes the size again.
 */
#include "store/dbxfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/paths.h"
#include "store/storedamage.h"

namespace corvana {
namespace {

// The text of an error number. strerror may share one buffer between threads; strerror_r
// comes in two forms (the GNU one returns the text, the POSIX one fills the buffer).
[[maybe_unused]] const char* ErrnoText(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* ErrnoText(const char* result, const char*) { return result; }

// The return type of strerror_r picks the overload: int the POSIX one, a char pointer the GNU one.
// The other stays unused, hence maybe_unused.
std::string ErrnoText(int err) {
  char buffer[256] = {};
  return ErrnoText(strerror_r(err, buffer, sizeof buffer), buffer);
}

}  // namespace

const char* DBXFileTypeName(TDBXFileType type) {
  // Indexed by the enum's value, so the order must follow TDBXFileType.
  static const char* const kNames[] = {"dftOffline",    "dftMessages",    "dftFolders",
                                       "dftPop3Uidl",   "dftMSNKind0",    "dftMSNKind4",
                                       "dftMSNFolders", "dftMSNMessages", "dftInvalid"};
  return type <= dftInvalid ? kNames[type] : "dftInvalid";
}

// ---- TDBXStream --------------------------------------------------------------------------

const uint8_t* TDBXStream::Peek(uint64_t offset, size_t count, size_t& available) {
  available = 0;
  if (count > kWindowSize) count = kWindowSize;
  if (FMemory) {
    if (offset >= FSize) return FMemory + FSize;
    available = static_cast<size_t>(std::min<uint64_t>(count, FSize - offset));
    return FMemory + offset;
  }
  // A hit needs all count bytes inside the window. With a window of 16384 bytes at 1000, a request
  // for 500 bytes at 17000 finds only 384 left, so it misses and the window is read again from
  // 17000.
  if (offset >= FWindowOffset && offset - FWindowOffset <= FWindowLength &&
      FWindowLength - (offset - FWindowOffset) >= count) {
    available = count;
    return FWindow.data() + (offset - FWindowOffset);
  }
  if (FWindow.size() != kWindowSize) FWindow.resize(kWindowSize);
  // Reading on from the end of the window (a long chain, a walk through the file) reads more
  // each time; a jump starts small again.
  const bool onwards =
      FWindowLength > 0 && offset >= FWindowOffset && offset <= FWindowOffset + FWindowLength;
  // Reading onwards goes 16K, 32K, then stays at 64K.
  FNextRead = onwards ? std::min(kWindowSize, FNextRead * 2) : kFirstRead;
  FWindowOffset = offset;
  // Both sizes are at most kWindowSize, count having been cut above, so the read fits FWindow.
  FWindowLength = DoRead(offset, FWindow.data(), std::max(FNextRead, count));
  available = std::min(count, FWindowLength);
  return FWindow.data();
}

size_t TDBXStream::ReadAt(uint64_t offset, void* buffer, size_t count) {
  size_t done = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (done < count) {
    size_t want = std::min(count - done, kWindowSize);
    // 150000 bytes from a file take two direct reads of 65536, then 18928 through the window.
    if (!FMemory && want == kWindowSize) {
      // Large reads bypass the window.
      size_t got = DoRead(offset + done, out + done, want);
      done += got;
      if (got < want) break;
      continue;
    }
    size_t got = 0;
    const uint8_t* p = Peek(offset + done, want, got);
    if (got) std::memcpy(out + done, p, got);
    done += got;
    if (got < want) break;
  }
  return done;
}

void TDBXStream::ReadBuffer(uint64_t offset, void* buffer, size_t count) {
  if (ReadAt(offset, buffer, count) != count) throw EReadError();
}

void TDBXStream::Refresh() {
  FNextRead = kFirstRead;
  FWindowLength = 0;
  FWindowOffset = 0;
  // Only the flag is cleared: TDBXFileStream::Refresh takes the new size after this call, and the
  // next ChargeText computes the budget from it.
  FTextBudgetSet = false;
}

void TDBXStream::ResetTextBudget() {
  // A 10 MB file gets 41 MB.
  FTextBudget = 4 * FSize + 1024 * 1024;
  FTextBudgetSet = true;
}

bool TDBXStream::ChargeText(size_t n) {
  if (!FTextBudgetSet) ResetTextBudget();
  if (n > FTextBudget) {
    // One charge too large empties the budget, so later non-zero charges fail too until it is
    // renewed.
    FTextBudget = 0;
    return false;
  }
  FTextBudget -= n;
  return true;
}

bool TDBXStream::IsSameFile(const std::string&) const { return false; }

// ---- TDBXFileStream ----------------------------------------------------------------------

TDBXFileStream::TDBXFileStream(const std::string& fileName) {
  FFileName = fileName;
  const std::string& native = fileName;
  // Read-only, always: a store is never opened for writing.
  FHandle = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  // Kept at once, since the calls below may overwrite errno.
  int err = errno;
  struct stat st {};
  // Opening a directory with O_RDONLY succeeds, so it has to be caught here.
  if (FHandle >= 0 && ::fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(FHandle);
    // The destructor does not run when a constructor throws, so the descriptor is closed before
    // that.
    FHandle = -1;
    err = EISDIR;
  }
  if (FHandle < 0) throw EFOpenError("Cannot open file \"" + fileName + "\". " + ErrnoText(err));
  FSize = static_cast<uint64_t>(st.st_size);
}

TDBXFileStream::~TDBXFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

void TDBXFileStream::Refresh() {
  TDBXStream::Refresh();
  struct stat st {};
  // If fstat fails, the old size stays.
  if (::fstat(FHandle, &st) == 0) FSize = static_cast<uint64_t>(st.st_size);
}

bool TDBXFileStream::IsSameFile(const std::string& path) const {
  struct stat a {
  }, b{};
  if (::fstat(FHandle, &a) != 0) return false;
  if (::stat(path.c_str(), &b) != 0) return false;
  // Comparing device and inode also matches another spelling of the path or a link.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// pread may return less than asked, so it repeats until count, the end of the file or an error; an
// error just gives a short count.
size_t TDBXFileStream::DoRead(uint64_t offset, void* buffer, size_t count) {
  size_t done = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (done < count) {
    ssize_t got = ::pread(FHandle, out + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

// ---- TDBXMemoryStream --------------------------------------------------------------------

TDBXMemoryStream::TDBXMemoryStream(std::string data, std::string name) : FData(std::move(data)) {
  FFileName = std::move(name);
  // Points into the member, not the moved-from parameter; streams cannot be copied, so it stays
  // valid.
  FMemory = reinterpret_cast<const uint8_t*>(FData.data());
  FSize = FData.size();
}

// With FMemory set, Peek and ReadAt answer without calling this.
size_t TDBXMemoryStream::DoRead(uint64_t offset, void* buffer, size_t count) {
  if (offset >= FData.size()) return 0;
  size_t n = static_cast<size_t>(std::min<uint64_t>(count, FData.size() - offset));
  std::memcpy(buffer, FData.data() + offset, n);
  return n;
}

// ---- Kind detection ----------------------------------------------------------------------

TDBXFileType GetDBXFileType(TDBXStream& stream) {
  uint8_t kind = 0;
  if (stream.ReadAt(kDBXHeaderKindByteOffset, &kind, 1) != 1) return dftInvalid;
  switch (kind) {
    case kDBXKindOffline: return dftOffline;
    case kDBXKindMessages: return dftMessages;
    case kDBXKindFolders: return dftFolders;
    case kDBXKindPop3Uidl: return dftPop3Uidl;
    case kDBXKindMSN: {
      // Kind byte 0 with MSN byte 2, for instance, gives dftMSNFolders.
      uint8_t msn = 0;
      if (stream.ReadAt(kDBXHeaderMSNKindByteOffset, &msn, 1) != 1) return dftInvalid;
      switch (msn) {
        case kDBXMSNKind0: return dftMSNKind0;
        case kDBXMSNKindMessages: return dftMSNMessages;
        case kDBXMSNKindFolders: return dftMSNFolders;
        case kDBXMSNKind4: return dftMSNKind4;
        default: return dftInvalid;
      }
    }
    default: return dftInvalid;
  }
}

TDBXFileType GetDBXFileType(const std::string& fileName) {
  TDBXFileStream stream(FindStoreFile(fileName));
  return GetDBXFileType(stream);
}

}  // namespace corvana
