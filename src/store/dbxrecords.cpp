/*
 * Decodes folder and message records out of a store file into plain data structures, and fetches
 * message bodies from their block chains. ReadFromStream drives the decoding: the header is loaded
 * and checked, old values are dropped, and each field entry is routed through the subclass's
 * GetFieldInfo to the member that receives it. State bits and the priority level are then derived
 * from those values. Bodies are read later, on request, through the stream the record keeps,
 * starting at the BodyOffset decoded earlier. Threading links between messages are plain pointers
 * kept in step on both sides.
 */
#include "store/dbxrecords.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <unordered_set>

#include "platform/codepage.h"
#include "platform/fsio.h"
#include "platform/paths.h"
#include "store/dbxlists.h"

namespace corvana {

// ---- Dates -------------------------------------------------------------------------------

TDateTime FileTimeToDateTime(TFileTime value) {
  // The conversion takes signed 64-bit file times only.
  if (value > static_cast<TFileTime>(INT64_MAX)) return 0;
  // The limit above also means that adding half a second of ticks below cannot overflow the
  // unsigned sum.
  constexpr uint64_t kTicksPerSecond = 10000000ULL;
  constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;
  // Rounded to the nearest second before the local-time conversion.
  int64_t seconds = static_cast<int64_t>((value + kTicksPerSecond / 2) / kTicksPerSecond);
  // A file time of 116444736000000000 gives 11644473600 seconds, hence Unix time 0. Earlier dates
  // give a negative number of seconds.
  return UnixToLocalDateTime(seconds - kSecondsFrom1601To1970);
}

namespace {

// C++ division truncates towards zero, so -1 / 86400 is 0. This rounds down to -1 instead, which
// keeps the remainders computed by callers from being negative for dates before 1970.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Year, month and day of a day count since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  // Shifts the origin to 1 March of year 0, so that a leap day falls at the end of a counted year.
  // Day 0 becomes 719468, which is era 4 and day 135080 of that era.
  z += 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365, giving the year within the 400-year era. Day
  // 135080 gives (135080 - 92 + 3 - 0) / 365 = 369.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and each run of five months from there has 153 days. Day 306 of
  // the year gives month 10, which is January, and day 1.
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the counted year that began the March before, so they need one
  // more: 369 + 1600 + 1 = 1970.
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

struct TLocalFields {
  int Year, Month, Day, Hour, Minute, Second;
};

TLocalFields FieldsOf(int64_t localSeconds) {
  TLocalFields f{};
  // Rounding down puts second -1 on day -1 with 86399 seconds left, that is 23:59:59 on 31
  // December 1969.
  const int64_t days = FloorDiv(localSeconds, 86400);
  const int64_t secs = localSeconds - days * 86400;
  CivilFromDays(days, f.Year, f.Month, f.Day);
  f.Hour = static_cast<int>(secs / 3600);
  f.Minute = static_cast<int>(secs % 3600 / 60);
  f.Second = static_cast<int>(secs % 60);
  return f;
}

// The library's offset at t, when its fields are those of t plus that offset.
bool PlainOffset(int64_t t, int64_t& offset) {
  time_t tt = static_cast<time_t>(t);
  struct tm tmv {};
  if (!localtime_r(&tt, &tmv)) return false;
  offset = tmv.tm_gmtoff;
  // The offset alone is not enough: a zone whose library time counts leap seconds, for instance,
  // would show other fields than plain arithmetic does. Comparing all six fields finds such cases.
  TLocalFields f = FieldsOf(t + offset);
  return f.Year == tmv.tm_year + 1900 && f.Month == tmv.tm_mon + 1 && f.Day == tmv.tm_mday &&
         f.Hour == tmv.tm_hour && f.Minute == tmv.tm_min && f.Second == tmv.tm_sec;
}

}  // namespace

TDateTime TFileTimeConverter::Convert(TFileTime value) {
  if (value > static_cast<TFileTime>(INT64_MAX)) return FileTimeToDateTime(value);
  constexpr uint64_t kTicksPerSecond = 10000000ULL;
  constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;
  const int64_t seconds = static_cast<int64_t>((value + kTicksPerSecond / 2) / kTicksPerSecond);
  const int64_t unixSeconds = seconds - kSecondsFrom1601To1970;
  // Rounding to seconds comes first, so that a value just below an hour boundary is looked up
  // under the hour its rounded time belongs to.
  const int64_t hour = FloorDiv(unixSeconds, 3600);
  // The mask works as a remainder because kSlots is a power of two, and it also maps negative
  // hours into range: hour -1 uses slot 255. Hours 256 apart share a slot and replace each other.
  const size_t slot = static_cast<size_t>(hour) & (kSlots - 1);
  // The state must be tested as well as the hour, since an unused slot holds hour 0 and would
  // otherwise pass for a known one. A filled slot is refreshed only after another hour takes it,
  // so a converter should not be kept across a change of time zone.
  if (FState[slot] == 0 || FHour[slot] != hour) {
    int64_t first = 0, last = 0;
    FHour[slot] = hour;
    // Equal offsets at the first and last second rule out a clock change inside the hour. Failure
    // is stored as state 2, so the probe is not repeated for later values of that hour.
    FState[slot] =
        PlainOffset(hour * 3600, first) && PlainOffset(hour * 3600 + 3599, last) && first == last
            ? 1
            : 2;
    FOffset[slot] = first;
  }
  if (FState[slot] != 1) return FileTimeToDateTime(value);
  TLocalFields f = FieldsOf(unixSeconds + FOffset[slot]);
  TDateTime dt = 0;
  TryEncodeDateTime(f.Year, f.Month, f.Day, f.Hour, f.Minute, f.Second, 0, dt);
  return dt;
}

// ---- Block chains ------------------------------------------------------------------------

void ReadBlockChain(std::string& text, TDBXStream& stream, bool deletedMode, int maxBlocks,
                    uint32_t start, TLongwordArray& blockOffsets) {
  // Both modes read the same four leading header numbers: own offset, data size, bytes used and
  // next block, at bytes 0, 4, 8 and 12. The mode changes the header length and the accepted
  // sizes.
  const uint32_t headerSize = deletedMode ? 20 : 16;
  const uint32_t dataSize = deletedMode ? 508 : 512;
  const uint32_t maxUsed = deletedMode ? 528 : 512;
  blockOffsets.clear();
  text.clear();
  if (start == 0) return;
  // Blocks already passed, for chains too long for a linear look-up.
  std::unordered_set<uint32_t> seen;
  constexpr size_t kLinearLimit = 64;
  try {
    int count = 0;
    for (;;) {
      uint8_t hdr[20];
      stream.ReadBuffer(start, hdr, headerSize);
      if (GetLE32(hdr) != start) throw EDBXError("Message has an invalid begin address !");
      if (GetLE32(hdr + 4) != dataSize) throw EDBXError("Message has an invalid block size !");
      uint32_t used = GetLE32(hdr + 8);
      if (used > maxUsed) throw EDBXError("Message has an invalid part length !");
      // Recorded before the data is read, so after an error the list still names the block that
      // failed, although the text is emptied.
      blockOffsets.push_back(start);
      // At the 64th block the whole list is copied into the set, and from then on each new block
      // is added to both. The look-up below switches at the same count, so the set is complete
      // when first consulted.
      if (blockOffsets.size() == kLinearLimit)
        seen.insert(blockOffsets.begin(), blockOffsets.end());
      else if (blockOffsets.size() > kLinearLimit) seen.insert(start);
      // A block with nothing used adds no text, but the chain still goes on through its next
      // offset.
      if (used != 0) {
        // These four characters plus 508 data bytes make 512 per block, less than the 528 the
        // block takes in the file, so they cannot trip the size check below by themselves.
        if (deletedMode) text.append("xxxx");
        uint32_t n = deletedMode ? dataSize : used;
        size_t got = 0;
        const uint8_t* p = stream.Peek(static_cast<uint64_t>(start) + headerSize, n, got);
        if (got < n) throw EReadError();
        text.append(reinterpret_cast<const char*>(p), n);
        // Blocks that do not overlap cannot hold more text than the file: a chain of blocks
        // overlapping each other would read the same bytes many times over.
        if (text.size() > stream.Size()) throw EDBXError("Message has an invalid begin address !");
      }
      ++count;
      uint32_t next = GetLE32(hdr + 12);
      // The limit is tested before the repeat check, so a partial read does not fail over a link
      // it would not follow.
      if (next == 0 || count >= maxBlocks) break;
      // A next-block offset that comes back to a block already read would loop for ever.
      bool again =
          blockOffsets.size() >= kLinearLimit
              ? seen.count(next) != 0
              : std::find(blockOffsets.begin(), blockOffsets.end(), next) != blockOffsets.end();
      if (again) throw EDBXError("Message has an invalid begin address !");
      start = next;
    }
  } catch (...) {
    // Callers get either the full requested text or none; the original error is passed on
    // unchanged.
    text.clear();
    throw;
  }
}

// ---- TDBXRecord --------------------------------------------------------------------------

TDBXRecord::~TDBXRecord() = default;

// The record shares ownership of the stream, because the body is fetched long after the header.
// FOffset must be set before any value is read, as DataAreaOffset builds on it.
void TDBXRecord::ReadHeader(const std::shared_ptr<TDBXStream>& stream, uint32_t offset) {
  if (!stream) throw EDBXError("Cannot read Folder from nil stream !");
  FStream = stream;
  FOffset = offset;
  stream->ReadBuffer(offset, FHeader, sizeof FHeader);
  if (GetLE32(FHeader) != offset) throw EDBXError("Invalid header offset !");
}

// Clearing comes before decoding because a record stores only some of its fields: a reused object
// would otherwise keep values from its previous contents. ComputeState comes last since it works
// on decoded flags.
void TDBXRecord::ReadFromStream(const std::shared_ptr<TDBXStream>& stream, uint32_t offset) {
  ReadHeader(stream, offset);
  ClearPresence();
  ClearValues();
  DecodeFields();
  ComputeState();
}

// The value is the last three bytes of the entry, low byte first, so it is at most 16777215. The
// entry 0x81 0x34 0x12 0x00 is field 1, direct, with value 0x1234 = 4660.
uint32_t TDBXRecord::EntryValue(int i) const {
  const uint8_t* e = FHeader + kDBXRecordHeaderSize + 4 * i;
  return static_cast<uint32_t>(e[1]) | (static_cast<uint32_t>(e[2]) << 8) |
         (static_cast<uint32_t>(e[3]) << 16);
}

// Uses the stored entry count, not the capped one, because the data area begins after every entry,
// decoded or not. A record at 1000 with 5 entries has its data at 1000 + 12 + 20 = 1032. The sum
// is 64-bit so that it cannot wrap near 4 GiB.
uint64_t TDBXRecord::DataAreaOffset() const {
  return static_cast<uint64_t>(FOffset) + kDBXRecordHeaderSize + 4ULL * FHeader[10];
}

// A direct value has 24 bits and so comes out non-negative; a negative number has to be stored in
// the data area as four bytes.
int32_t TDBXRecord::ReadInteger(int i, bool direct) const {
  if (direct) return static_cast<int32_t>(EntryValue(i));
  uint8_t b[4];
  FStream->ReadBuffer(DataAreaOffset() + EntryValue(i), b, 4);
  return static_cast<int32_t>(GetLE32(b));
}

TFileTime TDBXRecord::ReadInt64(int i, bool direct) const {
  if (direct) throw EDBXError("Int64 should not be direct !");
  uint8_t b[8];
  FStream->ReadBuffer(DataAreaOffset() + EntryValue(i), b, 8);
  return GetLE64(b);
}

void TDBXRecord::ReadAnsiString(int i, bool direct, std::string& value) const {
  if (direct) throw EDBXError("Strings should not be direct !");
  constexpr size_t kLimit = kDBXMaxAnsiString + 1;  // 16 chunks of 1024 bytes
  const uint64_t at = DataAreaOffset() + EntryValue(i);
  // Most texts end in their first chunk: look there before asking for all 16.
  size_t got = 0;
  const uint8_t* p = FStream->Peek(at, 1024, got);
  const void* zero = got ? std::memchr(p, 0, got) : nullptr;
  // A full first chunk without a terminator means the text may go on, so the look-up is repeated
  // from the same start with the full limit. Both p and zero are renewed together, as the length
  // is the distance between them.
  if (!zero && got == 1024) {
    p = FStream->Peek(at, kLimit, got);
    zero = got ? std::memchr(p, 0, got) : nullptr;
  }
  // A terminator at index 16383 gives the longest accepted text. With 16384 bytes and no
  // terminator the value becomes empty rather than cut off.
  size_t length = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - p)
                       : (got < kLimit ? got : 0);  // the end of the file ends the text
  // Charged before the copy, so a text over the budget raises without being stored.
  ChargeText(length);
  value.assign(reinterpret_cast<const char*>(p), length);
}

void TDBXRecord::ChargeText(size_t length) const {
  if (!FStream->ChargeText(length))
    throw EDBXTextBudgetError(
        "Record could not be read from stream.\nOffset is probably out of range!");
}

void TDBXRecord::ReadWideString(int i, bool direct, std::string& value) const {
  if (direct) throw EDBXError("Strings should not be direct !");
  size_t got = 0;
  const uint8_t* p = FStream->Peek(DataAreaOffset() + EntryValue(i), 1024, got);
  char16_t units[512];
  size_t k = 0;
  // Bytes past the end of the file count as zero, so a text cut off there ends as if terminated,
  // and a lone last byte becomes the low half of a unit.
  for (; k < 512; ++k) {
    uint8_t lo = 2 * k < got ? p[2 * k] : 0;
    uint8_t hi = 2 * k + 1 < got ? p[2 * k + 1] : 0;
    units[k] = static_cast<char16_t>(lo | (hi << 8));
    if (units[k] == 0) break;
  }
  // The charge is in UTF-16 units, not bytes. The longest text accepted is 511 units; 512 without
  // a terminator give the fixed error text instead of raising.
  ChargeText(k);
  if (k == 512) value = "Error !";
  else value = Utf16ToAnsi(std::u16string_view(units, k));
}

bool TDBXRecord::ReadBoolean(int i, bool direct) const {
  if (direct) return EntryValue(i) != 0;
  uint8_t b[4];
  FStream->ReadBuffer(DataAreaOffset() + EntryValue(i), b, 4);
  return GetLE32(b) != 0;
}

void TDBXRecord::DecodeFields() {
  // Entries beyond those held in the header buffer are ignored.
  int n = std::min<int>(FHeader[10], kDBXMaxFieldEntries);
  for (int i = 0; i < n; ++i) {
    uint8_t b0 = FHeader[kDBXRecordHeaderSize + 4 * i];
    // The top bit of the first byte is the direct flag and the other seven are the id. Ids above
    // the subclass's maximum are skipped, which also keeps the presence shift within 32 bits.
    int id = b0 & 0x7F;
    if (id > MaxFieldId()) continue;
    bool direct = (b0 & 0x80) != 0;
    // Marked before the type is known, so FieldPresent is also true for ids that have no target.
    // When an id occurs twice, the later entry overwrites the earlier value.
    MarkFieldPresent(id);
    TDBXFieldInfo info = GetFieldInfo(id);
    // The casts trust GetFieldInfo to pair each type with a matching member. The unsigned Flags
    // members may be written as int32_t, since C++ allows access through the signed form of the
    // same type.
    switch (info.Type) {
      case fvNone: break;
      case fvInteger: *static_cast<int32_t*>(info.Target) = ReadInteger(i, direct); break;
      case fvInt64: *static_cast<TFileTime*>(info.Target) = ReadInt64(i, direct); break;
      case fvAnsiString: ReadAnsiString(i, direct, *static_cast<std::string*>(info.Target)); break;
      case fvWideString: ReadWideString(i, direct, *static_cast<std::string*>(info.Target)); break;
      case fvBoolean: *static_cast<bool*>(info.Target) = ReadBoolean(i, direct); break;
    }
  }
}

// ---- Folder records ----------------------------------------------------------------------

namespace {
// The position in these tables is the state number and the entry is the bit of Flags that sets it.
// Folder flags 0x10 have bit 4, found at position 3, so FolderState becomes 0x8. Reordering
// entries would change what the kFolderState and kMsgState constants select.
constexpr int kFolderStateBits[17] = {0, 2, 3, 4, 5, 7, 10, 11, 12, 13, 14, 18, 19, 20, 21, 23, 28};
constexpr int kMessageStateBits[20] = {0,  1,  3,  5,  6,  7,  8,  11, 12, 13,
                                       14, 15, 16, 17, 19, 20, 22, 23, 24, 25};
}  // namespace

TCustomFolderRec::TCustomFolderRec(TDBXParser* parser, bool visibleOnly)
    : FSubFolders(std::make_unique<TFolderList>(parser, visibleOnly)) {}

// Defined here because destroying the unique_ptr needs the full TFolderList type, which the header
// only declares.
TCustomFolderRec::~TCustomFolderRec() = default;

void TCustomFolderRec::MarkFieldPresent(int id) {
  if (id >= 0 && id <= MaxFieldId()) FPresence |= 1u << id;
}

void TCustomFolderRec::ClearPresence() { FPresence = 0; }

// Assigning a fresh structure restores the defaults, including -1 for FolderId and ParentId.
void TCustomFolderRec::ClearValues() { Data = TFolderData{}; }

void TCustomFolderRec::ComputeState() {
  FolderState = 0;
  for (int i = 0; i < 17; ++i)
    if (Data.Flags & (1u << kFolderStateBits[i])) FolderState |= 1u << i;
}

std::string TCustomFolderRec::GetFolderPath(bool withParents) const {
  if (!withParents) return Data.Name;
  std::string path = Data.Name;
  // Bounds the walk at 4096 parents, so parent links that form a circle cannot hang it. A folder
  // "Inbox" below "Local" gives "Local - Inbox".
  int guard = 0;
  for (const TCustomFolderRec* p = FParentFolder; p && guard < 4096; p = p->FParentFolder, ++guard)
    path = p->Data.Name + " - " + path;
  return path;
}

int TCustomFolderRec::GetSpecialFolderKind() const {
  return Data.SpecialFolder >= 0 && Data.SpecialFolder <= 5 ? Data.SpecialFolder : 0;
}

TOEFolderRec::TOEFolderRec(TDBXParser* parser, bool visibleOnly)
    : TCustomFolderRec(parser, visibleOnly) {}

// The returned pointers lead into this record's own Data. Ids not listed give fvNone, so decoding
// notes their presence and stores nothing.
TDBXFieldInfo TOEFolderRec::GetFieldInfo(int id) {
  switch (id) {
    case 0: return {fvInteger, &Data.FolderId};
    case 1: return {fvInteger, &Data.ParentId};
    case 2: return {fvAnsiString, &Data.Name};
    case 3: return {fvAnsiString, &Data.FileName};
    case 4: return {fvInteger, &Data.Value4};
    case 5: return {fvAnsiString, &Data.Text5};
    case 6: return {fvInteger, &Data.Flags};
    case 7: return {fvInteger, &Data.MessageCount};
    case 8: return {fvInteger, &Data.UnreadCount};
    case 9: return {fvInteger, &Data.SpecialFolder};
    case 10: return {fvInteger, &Data.AccountType};
    case 14: return {fvInteger, &Data.Value14};
    case 15: return {fvInteger, &Data.Value15};
    case 24: return {fvInteger, &Data.Value24};
    default: return {};
  }
}

TMSNFolderRec::TMSNFolderRec(TDBXParser* parser, bool visibleOnly)
    : TCustomFolderRec(parser, visibleOnly) {}

// Shares TFolderData with the other folder kind but under different ids and with wide strings.
// Members without an id here, such as ParentId and Flags, keep their defaults when decoded.
TDBXFieldInfo TMSNFolderRec::GetFieldInfo(int id) {
  switch (id) {
    case 0: return {fvInteger, &Data.FolderId};
    case 1: return {fvWideString, &Data.Name};
    case 2: return {fvWideString, &Data.MSNText2};
    case 6: return {fvWideString, &Data.FileName};
    default: return {};
  }
}

// No field fills Flags for this kind, so the base method would find no bits and the folder would
// not count as visible.
void TMSNFolderRec::ComputeState() { FolderState = 1u << 0; }

// ---- Message records ---------------------------------------------------------------------

TCustomMessageRec::~TCustomMessageRec() {
  // Messages do not own their replies; destroying one only relinks them. The children join the
  // parent's list before this message is taken out, so they end up after its existing replies.
  for (TCustomMessageRec* child : FChildren) {
    child->FParentMessage = FParentMessage;
    if (FParentMessage) FParentMessage->FChildren.push_back(child);
  }
  FChildren.clear();
  if (FParentMessage) {
    auto& siblings = FParentMessage->FChildren;
    auto it = std::find(siblings.rbegin(), siblings.rend(), this);
    // A reverse iterator's base is one element further on, so it is advanced once to make base()
    // name the element that was found.
    if (it != siblings.rend()) siblings.erase(std::next(it).base());
    FParentMessage = nullptr;
  }
}

void TCustomMessageRec::MarkFieldPresent(int id) {
  if (id >= 0 && id <= MaxFieldId()) FPresence |= 1u << id;
}

void TCustomMessageRec::ClearPresence() { FPresence = 0; }

void TCustomMessageRec::ClearValues() { Data = TMsgData{}; }

void TCustomMessageRec::ComputeState() {
  MessageState = 0;
  for (int i = 0; i < 20; ++i)
    if (Data.Flags & (1u << kMessageStateBits[i])) MessageState |= 1u << i;
}

// The priority level needs Data.Priority, so it can be derived only after the base class has
// decoded the fields.
void TCustomMessageRec::ReadFromStream(const std::shared_ptr<TDBXStream>& stream, uint32_t offset) {
  TDBXRecord::ReadFromStream(stream, offset);
  ComputePriorityLevel();
}

void TCustomMessageRec::ComputePriorityLevel() {
  // Bit 1 is tested first and wins when both are set: a Priority of 3 or 6 gives level 1, 5 gives
  // 0 and 1 gives 2.
  if (Data.Priority & 2) PriorityLevel = 1;
  else if (Data.Priority & 4) PriorityLevel = 0;
  else PriorityLevel = 2;
}

TDateTime TCustomMessageRec::GetReceivedDate() const {
  return FileTimeToDateTime(Data.ReceivedTime);
}

TDateTime TCustomMessageRec::GetSentDate() const { return FileTimeToDateTime(Data.SentTime); }

void TCustomMessageRec::ReadBlockChain(std::string& text, TDBXStream& stream, bool deletedMode,
                                       int maxBlocks, uint32_t start) {
  // The qualified name is needed because this method hides the free function. Each read replaces
  // BlockOffsets with the blocks of the latest chain.
  corvana::ReadBlockChain(text, stream, deletedMode, maxBlocks, start, BlockOffsets);
}

void TCustomMessageRec::GetContent(std::string& text) {
  if (!FStream) {
    // A message made in memory without a body has no text to fetch.
    if (Data.BodyOffset == 0 && Data.Recreated) {
      text.clear();
      BlockOffsets.clear();
      return;
    }
    throw EDBXError("Could not retrieve Message content !\nObject is nil.");
  }
  // The cast turns a BodyOffset stored as a negative int32_t back into the file offset above 2 GiB
  // that it stands for.
  ReadBlockChain(text, *FStream, false, INT_MAX, static_cast<uint32_t>(Data.BodyOffset));
}

void TCustomMessageRec::GetPartialContent(std::string& text, int maxBlocks, bool deletedMode) {
  // Unlike GetContent, this has no exception for messages made in memory: without a stream it
  // raises.
  if (!FStream) throw EDBXError("Could not retrieve Message content !\nObject is nil.");
  ReadBlockChain(text, *FStream, deletedMode, maxBlocks, static_cast<uint32_t>(Data.BodyOffset));
}

void TCustomMessageRec::SaveContentToFile(const std::string& fileName) {
  std::string text;
  // The text is fetched before any file is opened, so a damaged chain leaves an existing target
  // file untouched.
  GetContent(text);
  if (FStream && FStream->IsSameFile(fileName))
    throw Exception("Cannot create file \"" + fileName + "\". It is the store being read.");
  std::string out;
  out.reserve(text.size() + text.size() / 32 + 2);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      // Skips the LF of a CR LF pair so the pair counts as one line end; "a\r\nb\rc\n" becomes
      // three lines, each ending with CR LF.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  // Completes an unfinished last line. Empty content stays empty and gives a file of no bytes.
  if (!text.empty() && text.back() != '\n' && text.back() != '\r') out += "\r\n";
  // The file the user chose is replaced whole or not at all.
  TPendingFile file;
  if (int err = file.Open(ToNativePath(fileName), TOverwrite::Replace))
    throw Exception("Cannot create file \"" + fileName + "\". " + std::strerror(err));
  int err = file.Write(out);
  // Commit runs only after a successful write, and the first error is the one reported.
  if (!err) err = file.Commit();
  if (err) throw Exception("Stream write error: " + std::string(std::strerror(err)));
}

bool TCustomMessageRec::IsAncestorOf(const TCustomMessageRec* msg) const {
  for (const TCustomMessageRec* m = msg; m; m = m->FParentMessage)
    if (m == this) return true;
  return false;
}

void TCustomMessageRec::SetParentMessage(TCustomMessageRec* parent) {
  // Setting the same parent again keeps the message's place among its siblings instead of moving
  // it to the end.
  if (parent == FParentMessage) return;
  // Both checks come before any link changes, so a refused call leaves the thread as it was.
  // Without them a circle could form and the walk in IsAncestorOf would not end.
  if (parent) {
    if (parent == this) throw EDBXError("A message cannot be its own parent");
    // Only a message with replies can have the new parent below it.
    if (!FChildren.empty() && IsAncestorOf(parent))
      throw EDBXError("A child message cannot be set as parent");
  }
  if (FParentMessage) {
    auto& siblings = FParentMessage->FChildren;
    auto it = std::find(siblings.rbegin(), siblings.rend(), this);
    if (it != siblings.rend()) siblings.erase(std::next(it).base());
  }
  // The parent pointer and the parent's child list must change together, since the destructor
  // relies on both.
  FParentMessage = parent;
  if (parent) parent->FChildren.push_back(this);
}

TDBXFieldInfo TOEMessageRec::GetFieldInfo(int id) {
  switch (id) {
    case 0: return {fvInteger, &Data.Index};
    case 1: return {fvInteger, &Data.Flags};
    case 2: return {fvInt64, &Data.SentTime};
    case 3: return {fvInteger, &Data.Lines};
    case 4: return {fvInteger, &Data.BodyOffset};
    case 5: return {fvAnsiString, &Data.SortSubject};
    case 6: return {fvInt64, &Data.Time6};
    case 7: return {fvAnsiString, &Data.MessageId};
    case 8: return {fvAnsiString, &Data.Subject};
    case 9: return {fvAnsiString, &Data.Text9};
    case 10: return {fvAnsiString, &Data.ReferenceIds};
    case 11: return {fvAnsiString, &Data.Text11};
    case 12: return {fvAnsiString, &Data.Text12};
    case 13: return {fvAnsiString, &Data.SenderName};
    case 14: return {fvAnsiString, &Data.SenderAddress};
    case 16: return {fvInteger, &Data.Priority};
    case 17: return {fvInteger, &Data.Size};
    case 18: return {fvInt64, &Data.ReceivedTime};
    case 19: return {fvAnsiString, &Data.ReceiverNames};
    case 20: return {fvAnsiString, &Data.ReceiverAddresses};
    case 26: return {fvAnsiString, &Data.Account};
    default: return {};
  }
}

// Maps this store's own numbering onto the shared TMsgData, so the same member can have another id
// than in TOEMessageRec: BodyOffset is 9 here and 4 there.
TDBXFieldInfo TMSNMessageRec::GetFieldInfo(int id) {
  switch (id) {
    case 0: return {fvInteger, &Data.Index};
    case 1: return {fvWideString, &Data.MessageId};
    case 3: return {fvWideString, &Data.Subject};
    case 4: return {fvWideString, &Data.SenderName};
    case 5: return {fvWideString, &Data.ReceiverNames};
    case 6: return {fvBoolean, &Data.MSNRead};
    case 8: return {fvInt64, &Data.ReceivedTime};
    case 9: return {fvInteger, &Data.BodyOffset};
    case 12: return {fvWideString, &Data.Text9};
    default: return {};
  }
}

// SentTime has no field id in this kind and is left at 0 by decoding. This method and
// SentDateFileTime must name the same source, or the shown date and its file time would differ.
TDateTime TMSNMessageRec::GetSentDate() const { return GetReceivedDate(); }

}  // namespace corvana
