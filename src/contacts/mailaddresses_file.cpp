// The contact file "AddressBook.adb": a 4-byte file version (written as 1, ignored when read)
// followed by contact records to the end of the file. Integers are 32-bit little-endian,
// strings a 32-bit length and that many bytes, dates 8-byte doubles.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "contacts/mailaddresses.h"
#include "platform/fsio.h"
#include "platform/paths.h"

namespace corvana {
namespace {

constexpr int32_t kFileVersion = 1;
constexpr int32_t kContactVersion = 6;

int32_t ReadInt(TAddressBookStream& s) {
  unsigned char b[4];
  s.ReadBuffer(b, 4);
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                              (static_cast<uint32_t>(b[2]) << 16) |
                              (static_cast<uint32_t>(b[3]) << 24));
}

// A count of items that each need at least minSize bytes: negative counts and counts the rest
// of the data cannot hold are damage, caught before anything is allocated for them.
int32_t ReadCount(TAddressBookStream& s, size_t minSize) {
  int32_t n = ReadInt(s);
  if (n < 0 || static_cast<uint64_t>(n) * minSize > s.Remaining()) throw EAddressBookReadError();
  return n;
}

std::string ReadString(TAddressBookStream& s) {
  int32_t len = ReadInt(s);
  if (len < 0 || static_cast<size_t>(len) > s.Remaining()) throw EAddressBookReadError();
  std::string out(static_cast<size_t>(len), '\0');
  if (len) s.ReadBuffer(out.data(), out.size());
  return out;
}

double ReadDate(TAddressBookStream& s) {
  unsigned char b[8];
  s.ReadBuffer(b, 8);
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | b[i];
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

uint8_t ReadByte(TAddressBookStream& s) {
  uint8_t b;
  s.ReadBuffer(&b, 1);
  return b;
}

void WriteInt(TAddressBookStream& s, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                        static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
  s.WriteBuffer(b, 4);
}

void WriteString(TAddressBookStream& s, const std::string& v) {
  if (v.size() > 0x7FFFFFFF) throw EAddressBookError("String too long for the contact file");
  WriteInt(s, static_cast<int32_t>(v.size()));
  s.WriteBuffer(v.data(), v.size());
}

void WriteDate(TAddressBookStream& s, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  unsigned char b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(bits >> (8 * i));
  s.WriteBuffer(b, 8);
}

void WriteByte(TAddressBookStream& s, uint8_t v) { s.WriteBuffer(&v, 1); }

std::string SystemErrorText(int err) { return std::strerror(err); }

}  // namespace

// ---- TAddressBookStream ------------------------------------------------------------------

void TAddressBookStream::Seek(size_t position) {
  FPosition = position > FData.size() ? FData.size() : position;
}

void TAddressBookStream::ReadBuffer(void* buffer, size_t count) {
  if (count > Remaining()) throw EAddressBookReadError();
  if (count) std::memcpy(buffer, FData.data() + FPosition, count);
  FPosition += count;
}

void TAddressBookStream::WriteBuffer(const void* buffer, size_t count) {
  if (!count) return;
  if (FPosition + count > FData.size()) FData.resize(FPosition + count);
  std::memcpy(FData.data() + FPosition, buffer, count);
  FPosition += count;
}

// ---- Contact records ---------------------------------------------------------------------

// Record versions: 1 names and addresses only (the contact name is computed once, at load);
// 2 adds the contact name, 3 the excluded addresses, 4 the entry dates, 5 the hidden state and
// 6 the entry flags. Stored names and addresses are taken as they were written (addresses
// lower-cased); repeated pairs are folded.
void TContact::LoadFromStream(TAddressBookStream* stream) {
  if (!stream) throw EAddressBookError("Cannot read a contact from a nil stream !");
  TAddressBookStream& s = *stream;
  Reset();
  Changed();
  const int32_t version = ReadInt(s);
  // Versions start at 1: a record below that was never written, whatever follows (checked
  // first, so that a file of zeros is refused at its first record instead of being read as
  // millions of empty contacts). A later version than this program knows still loads when it
  // has no entries.
  if (version < 1)
    throw EAddressBookError("Unknown Contact version (" + std::to_string(version) + ")");
  if (version >= 2) FContactName = ReadString(s);
  // An entry needs at least its two string lengths.
  const int32_t count = ReadCount(s, 8);
  for (int32_t i = 0; i < count; ++i) {
    if (version > kContactVersion)
      throw EAddressBookError("Unknown Contact version (" + std::to_string(version) + ")");
    std::string name = ReadString(s);
    std::string address = ReadString(s);
    TDateTime date = version >= 4 ? ReadDate(s) : 0.0;
    uint8_t flags = version >= 6 ? ReadByte(s) : 0;
    AddEntryRaw(name, address, flags, date);
  }
  if (version == 1) FContactName = BestName(FEntries);
  if (version >= 3) {
    const int32_t excluded = ReadCount(s, 4);
    // Stored from the end of the array: every load reverses the order.
    FExcluded.assign(static_cast<size_t>(excluded), std::string());
    for (int32_t i = excluded - 1; i >= 0; --i) FExcluded[static_cast<size_t>(i)] = ReadString(s);
  }
  if (version >= 5) Hidden = ReadByte(s) != 0;
}

void TContact::SaveToStream(TAddressBookStream* stream) const {
  if (!stream) throw EAddressBookError("Cannot save a contact to a nil stream !");
  TAddressBookStream& s = *stream;
  if (FEntries.size() > 0x7FFFFFFF || FExcluded.size() > 0x7FFFFFFF)
    throw EAddressBookError("Too many entries for the contact file");
  WriteInt(s, kContactVersion);
  WriteString(s, FContactName);
  WriteInt(s, static_cast<int32_t>(FEntries.size()));
  for (const auto& e : FEntries) {
    WriteString(s, e.Name);
    WriteString(s, e.Address);
    WriteDate(s, e.LastDate);
    WriteByte(s, e.Flags);
  }
  WriteInt(s, static_cast<int32_t>(FExcluded.size()));
  for (const auto& x : FExcluded) WriteString(s, x);
  WriteByte(s, Hidden ? 1 : 0);
}

// ---- The file ----------------------------------------------------------------------------

void TAddressBook::LoadFromFile(const std::string& path) {
  struct DirtyOnExit {
    TAddressBook* book;
    ~DirtyOnExit() { book->MarkDirty(); }
  } dirty{this};
  MarkDirty();
  const std::string& native = path;
  // Only a regular file is read: a FIFO in its place would keep the read waiting for ever.
  std::error_code regularError;
  if (std::filesystem::exists(native, regularError) &&
      !std::filesystem::is_regular_file(native, regularError))
    throw EAddressBookError("Cannot open file \"" + native + "\". It is not a regular file");
  std::ifstream in(native, std::ios::binary);
  if (!in)
    throw EAddressBookError("Cannot open file \"" + native + "\". " + SystemErrorText(errno));
  // The first record's version is looked at before the rest is read: a file that is not a
  // contact file at all is refused at once, however large.
  std::string data(8, '\0');
  in.read(data.data(), 8);
  data.resize(static_cast<size_t>(in.gcount()));
  if (data.size() == 8) {
    TAddressBookStream head(data);
    head.Seek(4);
    const int32_t version = ReadInt(head);
    if (version < 1)
      throw EAddressBookError("Unknown Contact version (" + std::to_string(version) + ")");
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(8, std::ios::beg);
    if (size > 8) {
      data.resize(static_cast<size_t>(size));
      in.read(data.data() + 8, size - 8);
      data.resize(8 + static_cast<size_t>(in.gcount()));
    }
  }
  if (in.bad()) throw EAddressBookError("Cannot read file \"" + native + "\"");
  TAddressBookStream s(std::move(data));
  ReadInt(s);  // file version, not used
  while (s.Remaining() > 0) {
    auto contact = std::make_unique<TContact>();
    contact->LoadFromStream(&s);
    Append(std::move(contact));
  }
}

// The book is written to a new file beside the old one, which replaces the old one only once
// it is complete: a failed save leaves the previous book intact.
void TAddressBook::SaveToFile(const std::string& path) const {
  TAddressBookStream s;
  WriteInt(s, kFileVersion);
  for (const auto& c : FContacts)
    if (c) c->SaveToStream(&s);

  if (int err = ReplaceFileContents(path, s.Data()))
    throw EAddressBookError("Cannot create file \"" + path + "\". " + SystemErrorText(err));
}

}  // namespace corvana
