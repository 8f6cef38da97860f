// dbxwriter: the store file writer. See dbxwriter.h for the layout it produces.
#include "dbxwriter.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <utility>

#include "platform/codepage.h"
#include "store/dbxfile.h"

namespace corvana::gen {

namespace {

// The header words the reader reads have the reader's names (store/dbxfile.h); these are the
// ones only the writer fills in.
// Word: the length of the store information block.
constexpr uint32_t kHdrInfoBlockLength = 0x1C;
// Region table: for the records (with the filter chunk), the index nodes and the message
// blocks, three words each: the region's start (0 when empty), its used and its allocated
// length.
constexpr uint32_t kHdrRecordRegion = 0x24;
// Index nodes come last in the file, after the message blocks, although their words stand before
// those of the blocks here.
constexpr uint32_t kHdrNodeRegion = 0x30;
constexpr uint32_t kHdrBlockRegion = 0x3C;
// Word: the end of the data written (the end of the last region).
constexpr uint32_t kHdrDataEnd = 0x7C;
// Word: the highest message index of a message store.
constexpr uint32_t kHdrHighestIndex = 0x80;
// Word: the offset of the column filter chunk, of a message store and of a folder list.
constexpr uint32_t kHdrMessageFilterChunk = 0x88;
constexpr uint32_t kHdrFolderFilterChunk = 0x8C;
// Words of a folder list: the number of folders of its second tree and of its visible tree,
// and the root node of the second tree (all folders by parent and name).
constexpr uint32_t kHdrSecondTreeItemCount = 0xC8;
constexpr uint32_t kHdrVisibleTreeItemCount = 0xCC;
constexpr uint32_t kHdrSecondRootNode = 0xE8;

// Words whose meaning neither side needs, with the values Outlook Express writes there.
struct FixedWord {
  uint32_t offset;
  uint32_t value;
};
constexpr FixedWord kHeaderFixedWords[] = {{0x14, 5},  {0x18, 5},   {0x64, 1},
                                           {0x108, 1}, {0x22BC, 1}, {0x244C, 0x68}};
constexpr FixedWord kFolderHeaderFixedWords[] = {{0x10C, 2}};
constexpr uint32_t kHdrFixedHalfWord = 0x22EE;  // 16 bits: 2
constexpr FixedWord kMessageInfoFixedWords[] = {{0, 1},     {0x21C, 0xFFA}, {0x220, 4},
                                                {0x224, 4}, {0x228, 1},     {0x348, 0x00010001}};
// Texts of the information block of a message store (up to 255 bytes, zero-terminated).
constexpr uint32_t kInfoAccountName = 5;
constexpr uint32_t kInfoFolderName = 0x105;
// The information block of a folder list: its creation time, then a word 1.
constexpr uint32_t kFolderInfoCreated = 0;
constexpr FixedWord kFolderInfoFixedWords[] = {{8, 1}};

// The size of the information block fixes where the filter chunk and the records begin, so the two
// forms of store start their records at different offsets.
constexpr uint32_t kMessageInfoSize = 0x618;
constexpr uint32_t kFolderInfoSize = 0x108;
constexpr uint32_t kBlockHeader = 16;
constexpr uint32_t kBlockData = 512;
constexpr uint32_t kBlockSize = kBlockHeader + kBlockData;
constexpr uint32_t kNodeHeader = 24;
constexpr uint32_t kRecordHeader = 12;
// The entry count is stored in one byte of the record header, so a higher count could not be
// written.
constexpr int kMaxRecordEntries = 255;

// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kFileTimeUnixEpoch = 116444736000000000LL;

const char kMessageFilter[] =
    "((MSGCOL_FLAGS & ARF_WATCH) != 0 || (MSGCOL_FLAGS & ARF_IGNORE) != 0)";
const char kFolderFilter[] = "(FLDCOL_FLAGS & FOLDER_SUBSCRIBED)";

// The 16 bytes after the first word: the format's identifiers of a message store and of a
// folder list, as Outlook Express writes them.
const uint8_t kSignature[4] = {0xCF, 0xAD, 0x12, 0xFE};
const uint8_t kMessagesId[16] = {0xC5, 0xFD, 0x74, 0x6F, 0x66, 0xE3, 0xD1, 0x11,
                                 0x9A, 0x4E, 0x00, 0xC0, 0x4F, 0xA3, 0x09, 0xD4};
const uint8_t kFoldersId[16] = {0xC6, 0xFD, 0x74, 0x6F, 0x66, 0xE3, 0xD1, 0x11,
                                0x9A, 0x4E, 0x00, 0xC0, 0x4F, 0xA3, 0x09, 0xD4};

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
uint32_t Align4(uint32_t v) { return (v + 3u) & ~3u; }

// Writes the low byte first whatever the byte order of the machine. The bounds check also guards
// ApplyDamage, where an offset from the layout may lie past the end of bytes that were cut
// earlier.
void Put32(std::string& b, size_t at, uint32_t v) {
  if (at + 4 > b.size()) throw std::invalid_argument("dbxwriter: write past the end of the file");
  b[at] = char(v & 0xFF);
  b[at + 1] = char((v >> 8) & 0xFF);
  b[at + 2] = char((v >> 16) & 0xFF);
  b[at + 3] = char((v >> 24) & 0xFF);
}
void Put16(std::string& b, size_t at, uint16_t v) {
  b[at] = char(v & 0xFF);
  b[at + 1] = char(v >> 8);
}
uint32_t Get32(const std::string& b, size_t at) {
  if (at + 4 > b.size()) throw std::invalid_argument("dbxwriter: read past the end of the file");
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
         uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}
void Append32(std::string& s, uint32_t v) {
  char c[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
  s.append(c, 4);
}
void Append64(std::string& s, uint64_t v) {
  Append32(s, uint32_t(v));
  Append32(s, uint32_t(v >> 32));
}

// ANSI bytes to UTF-16LE bytes with the terminating zero unit.
std::string AnsiToWideBytes(const std::string& ansi) {
  // The text goes through UTF-8, which the loop below decodes by the lead byte. A lead byte
  // without enough bytes after it is taken as a single unit, so the loop does not read past the
  // end.
  const std::string u8 = CodePageToUtf8(ansi, AnsiCodePage());
  std::string out;
  auto unit = [&](uint32_t u) {
    out.push_back(char(u & 0xFF));
    out.push_back(char(u >> 8));
  };
  for (size_t i = 0; i < u8.size();) {
    const uint8_t c = uint8_t(u8[i]);
    uint32_t cp = c;
    size_t len = 1;
    if (c >= 0xF0 && i + 3 < u8.size()) {
      cp = (c & 0x07u) << 18 | (uint8_t(u8[i + 1]) & 0x3Fu) << 12 |
           (uint8_t(u8[i + 2]) & 0x3Fu) << 6 | (uint8_t(u8[i + 3]) & 0x3Fu);
      len = 4;
    } else if (c >= 0xE0 && i + 2 < u8.size()) {
      cp = (c & 0x0Fu) << 12 | (uint8_t(u8[i + 1]) & 0x3Fu) << 6 | (uint8_t(u8[i + 2]) & 0x3Fu);
      len = 3;
    } else if (c >= 0xC0 && i + 1 < u8.size()) {
      cp = (c & 0x1Fu) << 6 | (uint8_t(u8[i + 1]) & 0x3Fu);
      len = 2;
    }
    i += len;
    // Values beyond 16 bits need two units. For 0x1F600 the remainder is 0xF600; its upper bits
    // give 0xD83D and its lower ten bits 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  unit(0);
  return out;
}

// One record being assembled: field entries and the packed data area.
class RecordBuilder {
public:
  // The flag selects how String stores text: as two-byte units for the MSN forms, as the given
  // bytes with a zero byte for the others.
  explicit RecordBuilder(bool wide) : wide_(wide) {}

  void Integer(uint8_t id, uint32_t v) {
    // An entry has 24 bits for its value, so larger numbers move to the data area. 0xFFFFFF fits
    // in the entry, while 0x1000000 makes the record four bytes longer. BuildMessageStore has to
    // allow for that difference when it places the blocks.
    if (v <= 0xFFFFFFu) {
      Direct(id, v);
    } else {
      std::string d;
      Append32(d, v);
      Indirect(id, d);
    }
  }
  // Stored in the data area whatever the value, so a time field adds the same 12 bytes to the
  // unpadded record: 4 for the entry and 8 for the data.
  void Int64(uint8_t id, uint64_t v) {
    std::string d;
    Append64(d, v);
    Indirect(id, d);
  }
  void String(uint8_t id, const std::string& s) {
    if (wide_) {
      Indirect(id, AnsiToWideBytes(s));
    } else {
      std::string d = s;
      d.push_back('\0');
      Indirect(id, d);
    }
  }
  void Boolean(uint8_t id, bool v) { Direct(id, v ? 1u : 0u); }
  // Writes a field as the caller describes it, without the rules of the typed methods. With
  // rawOffset the entry gets that offset and no data is added, so it may point at data of another
  // field or outside the data area. String data needs its terminator supplied by the caller.
  void Raw(const RawField& f) {
    if (f.direct) {
      Direct(f.id, f.value);
    } else if (f.rawOffset) {
      entries_.push_back({uint8_t(f.id & 0x7F), *f.rawOffset & 0xFFFFFFu});
    } else {
      Indirect(f.id, f.data);
    }
  }

  size_t EntryCount() const { return entries_.size(); }
  // Body = entries + data area, padded to a multiple of 4.
  uint32_t BodySize() const { return Align4(uint32_t(entries_.size() * 4 + data_.size())); }
  uint32_t ChunkSize() const { return kRecordHeader + BodySize(); }

  // Writes the record into a buffer that already has its final size and is filled with zeros, so
  // the padding after the data needs no write. The offset must be the one planned for this record,
  // with ChunkSize bytes free from there.
  void Emit(std::string& file, uint32_t at) const {
    if (entries_.size() > kMaxRecordEntries)
      throw std::invalid_argument("dbxwriter: a record holds at most 255 field entries");
    const uint32_t body = BodySize();
    // The first word of a record repeats its own offset, as nodes and blocks do. BreakRecordOffset
    // in ApplyDamage changes exactly this word.
    Put32(file, at, at);
    Put32(file, at + 4, body);
    // The 16-bit length includes the header and stops at 0xFFFF for a larger record; the word
    // before it holds the full body length.
    Put16(file, at + 8, uint16_t(std::min<uint32_t>(body + kRecordHeader, 0xFFFF)));
    file[at + 10] = char(entries_.size());
    file[at + 11] = 1;
    size_t p = at + kRecordHeader;
    for (const auto& e : entries_) {
      file[p] = char(e.first);
      file[p + 1] = char(e.second & 0xFF);
      file[p + 2] = char((e.second >> 8) & 0xFF);
      file[p + 3] = char((e.second >> 16) & 0xFF);
      p += 4;
    }
    std::memcpy(&file[p], data_.data(), data_.size());
  }

private:
  // Bit 7 of the id byte marks a value held in the entry itself; without it the 24 bits are an
  // offset into the data area. Field ids therefore have seven bits.
  void Direct(uint8_t id, uint32_t v) {
    entries_.push_back({uint8_t(0x80 | (id & 0x7F)), v & 0xFFFFFFu});
  }
  // The offset counts from the start of the data area, not of the record, so entries added later
  // do not shift it. The check keeps it within the 24 bits of an entry.
  void Indirect(uint8_t id, const std::string& d) {
    if (data_.size() + d.size() > 0xFFFFFFu)
      throw std::invalid_argument("dbxwriter: record data area larger than 16 MB");
    entries_.push_back({uint8_t(id & 0x7F), uint32_t(data_.size())});
    data_ += d;
  }

  bool wide_;
  std::vector<std::pair<uint8_t, uint32_t>> entries_;
  std::string data_;
};

// Called first to measure a record and later to write it, so the result must depend on the
// arguments alone. Values set in the message win over the automatic index, size and body offset.
// The two forms number their fields differently: the subject is field 8 in one and field 3 in the
// MSN form.
RecordBuilder BuildMessageRecord(const Message& m, bool msn, size_t position, uint32_t bodyOffset,
                                 bool autoFields) {
  RecordBuilder r(msn);
  std::optional<int32_t> index = m.index;
  if (!index && autoFields) index = int32_t(position + 1);
  std::optional<uint32_t> body = m.bodyOffset;
  // An offset of 0 means that the message has no text blocks, and the record then gets no body
  // field.
  if (!body && bodyOffset) body = bodyOffset;
  if (!msn) {
    std::optional<int32_t> size = m.size;
    if (!size && autoFields) size = int32_t(m.text.size());
    if (index) r.Integer(0, uint32_t(*index));
    if (m.flags) r.Integer(1, *m.flags);
    if (m.sentTime) r.Int64(2, *m.sentTime);
    if (m.lines) r.Integer(3, uint32_t(*m.lines));
    if (body) r.Integer(4, *body);
    if (m.sortSubject) r.String(5, *m.sortSubject);
    if (m.time6) r.Int64(6, *m.time6);
    if (m.messageId) r.String(7, *m.messageId);
    if (m.subject) r.String(8, *m.subject);
    if (m.text9) r.String(9, *m.text9);
    if (m.referenceIds) r.String(10, *m.referenceIds);
    if (m.text11) r.String(11, *m.text11);
    if (m.text12) r.String(12, *m.text12);
    if (m.senderName) r.String(13, *m.senderName);
    if (m.senderAddress) r.String(14, *m.senderAddress);
    if (m.priority) r.Integer(16, uint32_t(*m.priority));
    if (size) r.Integer(17, uint32_t(*size));
    if (m.receivedTime) r.Int64(18, *m.receivedTime);
    if (m.receiverNames) r.String(19, *m.receiverNames);
    if (m.receiverAddresses) r.String(20, *m.receiverAddresses);
    if (m.account) r.String(26, *m.account);
  } else {
    if (index) r.Integer(0, uint32_t(*index));
    if (m.messageId) r.String(1, *m.messageId);
    if (m.subject) r.String(3, *m.subject);
    if (m.senderName) r.String(4, *m.senderName);
    if (m.receiverNames) r.String(5, *m.receiverNames);
    if (m.msnRead) r.Boolean(6, *m.msnRead);
    if (m.receivedTime) r.Int64(8, *m.receivedTime);
    if (body) r.Integer(9, *body);
    if (m.text9) r.String(12, *m.text9);
  }
  // Extra fields come after the regular ones in the order given. They may repeat an id already
  // used, since nothing is merged or sorted.
  for (const auto& f : m.extraFields) r.Raw(f);
  return r;
}

// Writes the fields that are set and no others, so a missing value differs from a zero in the
// file. As with messages, the numbers depend on the form: the folder name is field 2 in one and
// field 1 in the MSN form.
RecordBuilder BuildFolderRecord(const Folder& f, bool msn) {
  RecordBuilder r(msn);
  if (!msn) {
    if (f.id) r.Integer(0, uint32_t(*f.id));
    if (f.parentId) r.Integer(1, uint32_t(*f.parentId));
    if (f.name) r.String(2, *f.name);
    if (f.fileName) r.String(3, *f.fileName);
    if (f.value4) r.Integer(4, uint32_t(*f.value4));
    if (f.text5) r.String(5, *f.text5);
    if (f.flags) r.Integer(6, *f.flags);
    if (f.messageCount) r.Integer(7, uint32_t(*f.messageCount));
    if (f.unreadCount) r.Integer(8, uint32_t(*f.unreadCount));
    if (f.specialFolder) r.Integer(9, uint32_t(*f.specialFolder));
    if (f.accountType) r.Integer(10, uint32_t(*f.accountType));
    if (f.value14) r.Integer(14, uint32_t(*f.value14));
    if (f.value15) r.Integer(15, uint32_t(*f.value15));
    if (f.value24) r.Integer(24, uint32_t(*f.value24));
  } else {
    if (f.id) r.Integer(0, uint32_t(*f.id));
    if (f.name) r.String(1, *f.name);
    if (f.msnText2) r.String(2, *f.msnText2);
    if (f.fileName) r.String(6, *f.fileName);
  }
  for (const auto& x : f.extraFields) r.Raw(x);
  return r;
}

// ---- Index trees --------------------------------------------------------------------------------

struct NodePlan {
  // Offsets are fixed while planning, before the file buffer exists. The child of a node holds the
  // values before its first entry, and childCount says how many values lie below it.
  uint32_t offset = 0;
  uint32_t parent = 0;
  uint32_t child = 0;
  uint32_t childCount = 0;
  // An entry holds a record offset, then the subtree with the values between this entry and the
  // next, and the number of values in that subtree.
  struct Entry {
    uint32_t value = 0, child = 0, count = 0;
  };
  std::vector<Entry> entries;
};

class TreePlanner {
public:
  // The cursor and the node list belong to the caller and are shared across calls of Plan. Several
  // trees planned in turn therefore lie one after another in the file, and the cursor ends up at
  // the end of the last node.
  TreePlanner(bool msn, int maxEntries, uint32_t& cursor, std::vector<NodePlan>& nodes)
      : msn_(msn), max_(uint32_t(maxEntries)), cursor_(cursor), nodes_(nodes) {}

  // A node takes the space of a full one however few entries it has. With the default limits that
  // is 24 + 51 * 12 = 636 bytes, or 24 + 38 * 16 = 632 for the MSN form.
  uint32_t NodeSize() const { return kNodeHeader + max_ * (msn_ ? 16u : 12u); }

  // Plans a tree over `values` (in key order); returns the top node's offset (0 if empty).
  uint32_t Plan(const std::vector<uint32_t>& values) {
    if (values.empty()) return 0;
    if (msn_) return PlanChain(values);
    return PlanBTree(values, 0, values.size(), 0);
  }

private:
  // Returns an index and not a reference, because adding more nodes can move the vector's
  // contents.
  size_t NewNode(uint32_t parent) {
    NodePlan n;
    n.offset = cursor_;
    n.parent = parent;
    cursor_ += NodeSize();
    nodes_.push_back(n);
    return nodes_.size() - 1;
  }

  // Values a B-tree of height h can hold.
  uint64_t Capacity(int h) const {
    // A node with max_ entries has max_ + 1 children. With a limit of 51, height 0 holds 51 values
    // and height 1 holds 51 + 52 * 51 = 2703.
    uint64_t c = max_;
    for (int i = 0; i < h; ++i) c = max_ + (max_ + 1) * c;
    return c;
  }

  // Plans the range [lo, hi) and creates the node before its subtrees, so the top node of the
  // first tree is the first in the node list. ApplyDamage relies on that when it takes
  // nodeOffsets[0] as the top.
  uint32_t PlanBTree(const std::vector<uint32_t>& v, size_t lo, size_t hi, uint32_t parent) {
    const size_t n = hi - lo;
    const size_t me = NewNode(parent);
    const uint32_t myOffset = nodes_[me].offset;
    if (n <= max_) {
      for (size_t i = lo; i < hi; ++i) nodes_[me].entries.push_back({v[i], 0, 0});
      return myOffset;
    }
    int h = 1;
    while (Capacity(h) < n) ++h;
    const uint64_t sub = Capacity(h - 1);
    // Takes the fewest entries whose subtrees can hold the rest. For 200 values and a limit of 51,
    // sub is 51; two entries reach 2 + 3 * 51 = 155 and three reach 207, so e becomes 3.
    uint32_t e = 1;
    while (e + (uint64_t(e) + 1) * sub < n) ++e;
    const size_t rest = n - e;
    // The remaining values are spread evenly, the first subtrees taking one more where they do not
    // divide. In the example of 200 values, 197 are left for four subtrees: 50, 49, 49 and 49.
    std::vector<size_t> sizes(e + 1, rest / (e + 1));
    for (size_t i = 0; i < rest % (e + 1); ++i) ++sizes[i];
    size_t pos = lo;
    // The position is shared with the loop below: a subtree takes its values, then the entry takes
    // the next one, and so on. That keeps the values in key order across the whole tree.
    auto subtree = [&](size_t count, uint32_t& childOut, uint32_t& countOut) {
      childOut = count ? PlanBTree(v, pos, pos + count, myOffset) : 0;
      countOut = uint32_t(count);
      pos += count;
    };
    // The results go through locals because the recursion adds nodes and can move nodes_; a
    // reference to a field of nodes_[me] passed into it could be left dangling.
    uint32_t c = 0, cc = 0;
    subtree(sizes[0], c, cc);
    nodes_[me].child = c;
    nodes_[me].childCount = cc;
    for (uint32_t i = 0; i < e; ++i) {
      NodePlan::Entry entry;
      entry.value = v[pos++];
      subtree(sizes[i + 1], entry.child, entry.count);
      nodes_[me].entries.push_back(entry);
    }
    return myOffset;
  }

  // MSN: the last values sit in the top node; its child holds the ones before, and so on.
  uint32_t PlanChain(const std::vector<uint32_t>& v) {
    size_t hi = v.size();
    uint32_t parent = 0;
    uint32_t top = 0;
    size_t prev = SIZE_MAX;
    while (hi > 0) {
      // Full nodes are cut from the end, so the lowest node takes what is left over. With 100
      // values and a limit of 38, the top holds values 62 to 99, the next 24 to 61 and the last 0
      // to 23.
      const size_t lo = hi > max_ ? hi - max_ : 0;
      const size_t me = NewNode(parent);
      if (!top) top = nodes_[me].offset;
      if (prev != SIZE_MAX) {
        nodes_[prev].child = nodes_[me].offset;
        // At this point hi is the number of values not yet placed above this node, which is what
        // the child and its descendants hold: 62 for the top node in the example of 100 values.
        nodes_[prev].childCount = uint32_t(hi);
      }
      for (size_t i = lo; i < hi; ++i) nodes_[me].entries.push_back({v[i], 0, 0});
      parent = nodes_[me].offset;
      prev = me;
      hi = lo;
    }
    return top;
  }

  bool msn_;
  uint32_t max_;
  uint32_t& cursor_;
  std::vector<NodePlan>& nodes_;
};

// Writes a planned node into the zero-filled buffer; the space of unused entries stays zero.
void EmitNode(std::string& file, const NodePlan& n, bool msn) {
  const uint32_t at = n.offset;
  Put32(file, at, at);
  Put32(file, at + 4, 0);
  Put32(file, at + 8, n.child);
  Put32(file, at + 12, n.parent);
  file[at + 16] = 0;
  // One byte holds the count, which is why DefaultMaxEntries stops at 255.
  file[at + 17] = char(n.entries.size());
  Put32(file, at + 20, n.childCount);
  uint32_t p = at + kNodeHeader;
  for (const auto& e : n.entries) {
    Put32(file, p, e.value);
    // In the MSN form the link is in the node header alone, and its entries are 16 bytes apart,
    // with the words after the value left zero.
    Put32(file, p + 4, msn ? 0 : e.child);
    Put32(file, p + 8, msn ? 0 : e.count);
    p += msn ? 16 : 12;
  }
}

// ---- Header -----------------------------------------------------------------------------------

struct Regions {
  // The builders fill these while planning, and EmitHeader copies them to the region table. The
  // parts follow one another from infoEnd: filter chunk and records, message blocks, then index
  // nodes. The record region includes the filter chunk, and a folder list leaves the block values
  // at 0.
  uint32_t infoEnd = 0;
  uint32_t recordsStart = 0, recordsUsed = 0;
  uint32_t bodyStart = 0, bodyUsed = 0;
  uint32_t nodesStart = 0, nodesUsed = 0;
  uint32_t end = 0;
};

void EmitHeader(std::string& file, const StoreOptions& o, const Regions& r, uint32_t filterAt,
                uint32_t itemCount) {
  const bool folders = IsFolderList(o.form);
  const bool msn = IsMSN(o.form);
  std::memcpy(&file[0], kSignature, 4);
  std::memcpy(&file[4], folders ? kFoldersId : kMessagesId, 16);
  uint8_t kind = folders ? kDBXKindFolders : kDBXKindMessages;
  if (msn) kind = kDBXKindMSN;
  // A kind byte given in the options replaces the one derived from the form; the rest of the
  // layout still follows the form.
  if (o.kindByte) kind = *o.kindByte;
  file[kDBXHeaderKindByteOffset] = char(kind);
  for (const FixedWord& w : kHeaderFixedWords) Put32(file, w.offset, w.value);
  if (folders)
    for (const FixedWord& w : kFolderHeaderFixedWords) Put32(file, w.offset, w.value);
  Put16(file, kHdrFixedHalfWord, 2);
  Put32(file, kHdrInfoBlockLength, folders ? kFolderInfoSize : kMessageInfoSize);
  // The used length is written as the allocated length too, so the regions show no spare room. An
  // empty region gets a start of 0 even when the plan has an offset for it.
  auto region = [&](uint32_t at, uint32_t start, uint32_t used) {
    Put32(file, at, used ? start : 0);
    Put32(file, at + 4, used);
    Put32(file, at + 8, used);
  };
  region(kHdrRecordRegion, r.recordsStart, r.recordsUsed);
  region(kHdrNodeRegion, r.nodesStart, r.nodesUsed);
  region(kHdrBlockRegion, r.bodyStart, r.bodyUsed);
  Put32(file, kDBXHeaderInUseOffset, o.inUse);
  Put32(file, kHdrDataEnd, r.end);
  Put32(file, folders ? kHdrFolderFilterChunk : kHdrMessageFilterChunk, filterAt);
  Put32(file, kDBXHeaderItemCountOffset, itemCount);
  // What Outlook Express leaves there; read only when the kind byte is kDBXKindMSN.
  uint8_t msnKind = folders ? 1 : 7;
  if (msn) msnKind = folders ? kDBXMSNKindFolders : kDBXMSNKindMessages;
  if (o.msnKindByte) msnKind = *o.msnKindByte;
  file[kDBXHeaderMSNKindByteOffset] = char(msnKind);
}

void EmitInfoBlock(std::string& file, const StoreOptions& o) {
  const uint32_t b = kDBXInfoBlockOffset;
  if (IsFolderList(o.form)) {
    // A constant, so the creation time does not make two runs with the same input differ.
    const uint64_t created = 0x01D7EF13286CE670ULL;
    Put32(file, b + kFolderInfoCreated, uint32_t(created));
    Put32(file, b + kFolderInfoCreated + 4, uint32_t(created >> 32));
    for (const FixedWord& w : kFolderInfoFixedWords) Put32(file, b + w.offset, w.value);
    return;
  }
  for (const FixedWord& w : kMessageInfoFixedWords) Put32(file, b + w.offset, w.value);
  file[b + kDBXInfoAccountTypeOffset] = char(o.accountType);
  auto text = [&](uint32_t at, const std::string& s) {
    // The text fields are 256 bytes apart, 5 and 0x105, so a text cut at 255 bytes keeps a zero
    // byte after it from the zero-filled buffer.
    const size_t n = std::min<size_t>(s.size(), 255);
    std::memcpy(&file[at], s.data(), n);
  };
  text(b + kInfoAccountName, o.accountName);
  text(b + kInfoFolderName, o.folderName);
  Put32(file, b + kDBXInfoSpecialFolderOffset, o.specialFolder);
  Put32(file, b + kDBXInfoSortColumnOffset, o.sortColumn);
  Put32(file, b + kDBXInfoSortAscendingOffset, o.sortAscending);
}

uint32_t EmitFilterChunk(std::string& file, uint32_t at, bool folders) {
  const char* text = folders ? kFolderFilter : kMessageFilter;
  // The length includes the terminating zero and the padding. It must agree with the space the
  // builders reserve before the first record, 8 + Align4(sizeof) of the same text, where sizeof
  // counts the zero as well.
  const uint32_t len = Align4(uint32_t(std::strlen(text)) + 1);
  Put32(file, at, at);
  Put32(file, at + 4, len);
  std::memcpy(&file[at + 8], text, std::strlen(text));
  return 8 + len;
}

// Takes 64 bits so that a sum beyond the limit is seen here, before it is cut to a 32-bit file
// offset.
void CheckSize(uint64_t size) {
  if (size > 0xFFFFFFF0ULL)
    throw std::invalid_argument("dbxwriter: the store would exceed 4 GB (32-bit offsets)");
}

uint32_t FileEnd(uint32_t infoEnd, uint32_t end, bool compact) {
  if (compact) return end;
  const uint64_t span = uint64_t(end) - infoEnd;
  // Pads the part after the information block to whole steps of 0x10000 bytes. A span of 70000
  // needs two steps, 131072 bytes. An empty span would give none, so one step is added.
  uint64_t padded = infoEnd + ((span + 0xFFFF) / 0x10000) * 0x10000;
  if (padded == infoEnd) padded += 0x10000;
  CheckSize(padded);
  return uint32_t(padded);
}

int DefaultMaxEntries(const StoreOptions& o) {
  // A positive limit from the options is used up to 255, the most that the count byte of a node
  // can hold. Small limits give deep trees from few records.
  if (o.maxNodeEntries > 0) return std::min(o.maxNodeEntries, 255);
  return IsMSN(o.form) ? 38 : 51;
}

}  // namespace

// ---- Public ---------------------------------------------------------------------------------

FileTime FileTimeFromUnix(int64_t unixSeconds, uint32_t extra100ns) {
  // The constant is the distance between the two epochs in units of 100 ns: 134774 days of 86400
  // seconds, times 10000000.
  return FileTime(unixSeconds * 10000000LL + kFileTimeUnixEpoch + extra100ns);
}

// The fraction of a second is dropped, so converting a file time to seconds and back can lose up
// to one second.
int64_t UnixFromFileTime(FileTime ft) { return (int64_t(ft) - kFileTimeUnixEpoch) / 10000000LL; }

namespace {
// The inverse of CivilFromDays in dbxmail.cpp, with the same years starting in March. For
// 1970-01-01 the year becomes 1969, era 4 and yoe 369; doy is 306 and doe 135080, so 4 * 146097 +
// 135080 - 719468 gives 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}
}  // namespace

// Parts are added up without range checks, so a value past its range carries over: second 60 gives
// the start of the next minute. ParseMailDate, which admits second 60, makes use of that.
FileTime FileTimeFromUtc(int year, int month, int day, int hour, int minute, int second,
                         int millisecond) {
  const int64_t days = DaysFromCivil(year, unsigned(month), unsigned(day));
  const int64_t secs = days * 86400 + hour * 3600 + minute * 60 + second;
  return FileTimeFromUnix(secs, uint32_t(millisecond) * 10000u);
}

bool IsMSN(StoreForm form) {
  return form == StoreForm::MSNMessages || form == StoreForm::MSNFolders;
}
bool IsFolderList(StoreForm form) {
  return form == StoreForm::OEFolders || form == StoreForm::MSNFolders;
}

// Plans all offsets first and writes afterwards, because the records hold block offsets and the
// index nodes hold record offsets. The order of planning is records, blocks, nodes; the file
// buffer is created once its final size is known.
std::string BuildMessageStore(const std::vector<Message>& messages, const StoreOptions& options,
                              Layout* layout) {
  if (IsFolderList(options.form))
    throw std::invalid_argument("dbxwriter: BuildMessageStore needs a message store form");
  const bool msn = IsMSN(options.form);
  Regions r;
  r.infoEnd = kDBXInfoBlockOffset + kMessageInfoSize;
  r.recordsStart = r.infoEnd;
  const uint32_t filterAt = r.recordsStart;
  uint64_t cursor = filterAt + 8 + Align4(uint32_t(sizeof(kMessageFilter)));

  // Block counts first: record sizes do not depend on where the blocks go, but a record holds
  // the offset of its first block, whose size (direct or indirect) is fixed by being < 16M or not.
  std::vector<uint32_t> blockCount(messages.size());
  uint64_t totalBlocks = 0;
  for (size_t i = 0; i < messages.size(); ++i) {
    // Rounds up, so 513 bytes take two blocks, and an empty text takes none.
    blockCount[i] = uint32_t((messages[i].text.size() + kBlockData - 1) / kBlockData);
    totalBlocks += blockCount[i];
  }
  // Records are sized with a placeholder body offset of the final width: plan them twice.
  std::vector<uint32_t> recordAt(messages.size());
  std::vector<std::vector<uint32_t>> blocks(messages.size());
  auto planRecords = [&](const std::vector<uint32_t>& firstBlock) {
    uint64_t c = cursor;
    for (size_t i = 0; i < messages.size(); ++i) {
      recordAt[i] = uint32_t(c);
      // Builds the record just to measure it. The size must be the same when the record is built
      // again for writing, or the records would overlap or leave gaps.
      c += BuildMessageRecord(messages[i], msn, i, firstBlock[i], options.autoIndexAndSize)
               .ChunkSize();
      CheckSize(c);
    }
    return c;
  };
  std::vector<uint32_t> firstBlock(messages.size(), 0);
  // 0x1000000 is the smallest value that no longer fits an entry, so the first plan takes the
  // widest form of every automatic body offset.
  for (size_t i = 0; i < messages.size(); ++i) firstBlock[i] = blockCount[i] ? 0x1000000u : 0;
  uint64_t recordsEnd = planRecords(firstBlock);
  // Place the blocks after the records.
  auto placeBlocks = [&](uint64_t bodyStart) {
    CheckSize(bodyStart + totalBlocks * kBlockSize);
    std::vector<uint32_t> slot(totalBlocks);
    for (uint64_t j = 0; j < totalBlocks; ++j) slot[j] = uint32_t(j);
    // Shuffles the places of all blocks together, so the blocks of one message end up among those
    // of others and the chain has to be followed. The shuffle is repeated with the same seed on
    // each call, so the places stay the same relative to bodyStart.
    if (options.scatterBlocks) {
      Rng rng(options.seed ^ 0x5CA77E4ULL);
      for (uint64_t j = totalBlocks; j > 1; --j)
        std::swap(slot[j - 1], slot[rng.Below(uint32_t(j))]);
    }
    // Counts blocks across all messages, so that each block gets a slot of its own.
    uint64_t g = 0;
    for (size_t i = 0; i < messages.size(); ++i) {
      blocks[i].clear();
      for (uint32_t k = 0; k < blockCount[i]; ++k)
        blocks[i].push_back(uint32_t(bodyStart + uint64_t(slot[g++]) * kBlockSize));
      firstBlock[i] = blocks[i].empty() ? 0 : blocks[i][0];
    }
  };
  // Narrower records move the blocks down, which can only make more offsets direct: repeat
  // until the record region stops shrinking.
  for (;;) {
    placeBlocks(recordsEnd);
    const uint64_t again = planRecords(firstBlock);
    // Equal ends mean that the blocks just placed start where the records planned with them stop.
    // The offsets in recordAt and firstBlock then fit together. The end can only move down, by
    // steps that come from body offsets becoming direct, so the loop stops.
    if (again == recordsEnd) break;
    recordsEnd = again;
  }
  r.recordsUsed = uint32_t(recordsEnd - r.recordsStart);
  r.bodyStart = uint32_t(recordsEnd);
  r.bodyUsed = uint32_t(totalBlocks * kBlockSize);
  r.nodesStart = r.bodyStart + r.bodyUsed;

  std::vector<NodePlan> nodes;
  uint32_t nodeCursor = r.nodesStart;
  TreePlanner planner(msn, DefaultMaxEntries(options), nodeCursor, nodes);
  // Messages left out of the index (unindexed or deleted) keep their records and chains.
  std::vector<uint32_t> indexedAt;
  indexedAt.reserve(messages.size());
  for (size_t i = 0; i < messages.size(); ++i)
    if (!messages[i].unindexed && !messages[i].deleted) indexedAt.push_back(recordAt[i]);
  const uint32_t root = planner.Plan(indexedAt);
  r.nodesUsed = nodeCursor - r.nodesStart;
  r.end = nodeCursor;
  const uint32_t fileSize = FileEnd(r.infoEnd, r.end, options.compact);

  // Everything not written below stays zero, including the padding at the end and the unused parts
  // of nodes and blocks.
  std::string file(fileSize, '\0');
  EmitHeader(file, options, r, filterAt, uint32_t(indexedAt.size()));
  Put32(file, kDBXHeaderRootNodeOffset, root);
  int32_t maxIndex = 0;
  // Covers messages left out of the index as well. A message without an index counts with its
  // position plus 1, the number that the automatic index would give it.
  for (size_t i = 0; i < messages.size(); ++i)
    maxIndex = std::max(maxIndex, messages[i].index.value_or(int32_t(i + 1)));
  Put32(file, kHdrHighestIndex, uint32_t(maxIndex));
  EmitInfoBlock(file, options);
  EmitFilterChunk(file, filterAt, false);
  for (size_t i = 0; i < messages.size(); ++i) {
    BuildMessageRecord(messages[i], msn, i, firstBlock[i], options.autoIndexAndSize)
        .Emit(file, recordAt[i]);
    const std::string& text = messages[i].text;
    for (size_t k = 0; k < blocks[i].size(); ++k) {
      const uint32_t at = blocks[i][k];
      const size_t from = k * kBlockData;
      // The last block holds the remainder: for a text of 1000 bytes the first block uses 512 and
      // the second 488.
      const uint32_t used = uint32_t(std::min<size_t>(kBlockData, text.size() - from));
      Put32(file, at, at);
      Put32(file, at + 4, kBlockData);
      Put32(file, at + 8, used);
      // A next offset of 0 ends the chain. The link follows the order of the text and not of the
      // file, which differ when the blocks are scattered.
      Put32(file, at + 12, k + 1 < blocks[i].size() ? blocks[i][k + 1] : 0);
      std::memcpy(&file[at + kBlockHeader], text.data() + from, used);
      // Must follow the normal writes, since it replaces the data size and the first four text
      // bytes just copied. The used length and the link to the next block are kept.
      if (messages[i].deleted) {
        // A freed block: data size 508, a free-list word over the first four text bytes.
        Put32(file, at + 4, kBlockData - 4);
        Put32(file, at + kBlockHeader, 0);
      }
    }
  }
  for (const auto& n : nodes) EmitNode(file, n, msn);

  // The layout records where everything was placed, which ApplyDamage needs to find its targets.
  // It describes the bytes as built and is not updated when they are damaged.
  if (layout) {
    *layout = Layout();
    layout->fileSize = fileSize;
    layout->rootOffset = root;
    layout->recordOffsets = recordAt;
    layout->blockOffsets = blocks;
    for (const auto& n : nodes) {
      layout->nodeOffsets.push_back(n.offset);
      // A leaf has no subtree, neither before its first entry nor after any of them. Leaves are
      // listed in planning order, so the last in the list lies below the end of the key order.
      bool leaf = n.child == 0;
      for (const auto& e : n.entries) leaf = leaf && e.child == 0;
      if (leaf) layout->leafNodeOffsets.push_back(n.offset);
    }
  }
  return file;
}

// Works like BuildMessageStore without message blocks: the index nodes follow the records
// directly. A folder record holds no offset into the file, so one pass fixes all the places.
std::string BuildFolderList(const std::vector<Folder>& folders, const StoreOptions& options,
                            Layout* layout) {
  if (!IsFolderList(options.form))
    throw std::invalid_argument("dbxwriter: BuildFolderList needs a folder list form");
  const bool msn = IsMSN(options.form);
  Regions r;
  r.infoEnd = kDBXInfoBlockOffset + kFolderInfoSize;
  r.recordsStart = r.infoEnd;
  const uint32_t filterAt = r.recordsStart;
  uint64_t c = filterAt + 8 + Align4(uint32_t(sizeof(kFolderFilter)));
  std::vector<uint32_t> recordAt(folders.size());
  std::vector<RecordBuilder> recs;
  recs.reserve(folders.size());
  for (size_t i = 0; i < folders.size(); ++i) {
    // The built records are kept for writing, since their size and contents do not change once
    // they are placed.
    recs.push_back(BuildFolderRecord(folders[i], msn));
    recordAt[i] = uint32_t(c);
    c += recs.back().ChunkSize();
    CheckSize(c);
  }
  r.recordsUsed = uint32_t(c - r.recordsStart);
  r.nodesStart = uint32_t(c);

  std::vector<NodePlan> nodes;
  uint32_t nodeCursor = r.nodesStart;
  TreePlanner planner(msn, DefaultMaxEntries(options), nodeCursor, nodes);
  const uint32_t root = planner.Plan(recordAt);
  // Marks where the nodes of the main tree end. The layout lists no nodes beyond it, so damage
  // aimed at nodes reaches the main tree and leaves the other two alone.
  const size_t mainNodes = nodes.size();
  uint32_t second = 0, visible = 0;
  size_t visibleCount = 0;
  if (!msn) {
    // The other two trees of a folder list: all folders, and the visible ones, by parent and name.
    std::vector<size_t> order(folders.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto lower = [](std::string s) {
      for (auto& ch : s) ch = char(std::tolower(uint8_t(ch)));
      return s;
    };
    // Names compare without regard to case, and folders with the same parent and name keep the
    // order of the input.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      // A folder without a parent number sorts as parent 0 (below the root's -1).
      const int32_t pa = folders[a].parentId.value_or(0), pb = folders[b].parentId.value_or(0);
      if (pa != pb) return pa < pb;
      return lower(folders[a].name.value_or("")) < lower(folders[b].name.value_or(""));
    });
    std::vector<uint32_t> all, vis;
    for (size_t i : order) {
      all.push_back(recordAt[i]);
      // Bit 0 of the flags decides whether a folder is visible; a folder without flags is not.
      if (folders[i].flags.value_or(0) & 1u) vis.push_back(recordAt[i]);
    }
    second = planner.Plan(all);
    // With no visible folder the plan is empty and the root offset is 0, which goes into the
    // header unchanged.
    visible = planner.Plan(vis);
    visibleCount = vis.size();
  }
  // One node region covers the three trees, since they were planned with the same cursor.
  r.nodesUsed = nodeCursor - r.nodesStart;
  r.end = nodeCursor;
  const uint32_t fileSize = FileEnd(r.infoEnd, r.end, options.compact);

  std::string file(fileSize, '\0');
  EmitHeader(file, options, r, filterAt, uint32_t(folders.size()));
  Put32(file, kDBXHeaderRootNodeOffset, root);
  if (!msn) {
    Put32(file, kHdrSecondTreeItemCount, uint32_t(folders.size()));
    Put32(file, kHdrVisibleTreeItemCount, uint32_t(visibleCount));
    Put32(file, kHdrSecondRootNode, second);
    Put32(file, kDBXHeaderVisibleRootNodeOffset, visible);
  }
  EmitInfoBlock(file, options);
  EmitFilterChunk(file, filterAt, true);
  for (size_t i = 0; i < folders.size(); ++i) recs[i].Emit(file, recordAt[i]);
  for (const auto& n : nodes) EmitNode(file, n, msn);

  if (layout) {
    *layout = Layout();
    layout->fileSize = fileSize;
    layout->rootOffset = root;
    layout->secondRootOffset = second;
    layout->visibleRootOffset = visible;
    layout->recordOffsets = recordAt;
    for (size_t k = 0; k < mainNodes; ++k) {
      const auto& n = nodes[k];
      layout->nodeOffsets.push_back(n.offset);
      bool leaf = n.child == 0;
      for (const auto& e : n.entries) leaf = leaf && e.child == 0;
      if (leaf) layout->leafNodeOffsets.push_back(n.offset);
    }
  }
  return file;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot create " + path);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- Damage -------------------------------------------------------------------------------------

namespace {
// Finds the tree entry (or header word) that holds `value` in the main tree; returns its offset.
uint32_t FindEntryHolding(const std::string& bytes, const Layout& l, uint32_t value, bool msn) {
  // Searches the nodes in planning order and returns the first entry that matches. Records left
  // out of the index have no entry, so a search for one ends in the exception.
  for (uint32_t node : l.nodeOffsets) {
    const uint32_t n = uint8_t(bytes[node + 17]);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t at = node + kNodeHeader + i * (msn ? 16 : 12);
      if (Get32(bytes, at) == value) return at;
    }
  }
  throw std::invalid_argument("dbxwriter: no tree entry holds that record");
}
}  // namespace

// Changes bytes in place, with the layout from the build that produced them. Damage can be applied
// several times in a row, but the layout keeps the old offsets: after a cut, a target beyond the
// new end makes Put32 throw.
void ApplyDamage(std::string& bytes, const Layout& l, const Damage& d) {
  auto need = [](bool ok, const char* what) {
    if (!ok) throw std::invalid_argument(std::string("dbxwriter: damage target missing: ") + what);
  };
  auto block = [&](uint32_t msg, uint32_t blk) {
    need(msg < l.blockOffsets.size() && blk < l.blockOffsets[msg].size(), "message block");
    return l.blockOffsets[msg][blk];
  };
  // Node entry width: the MSN form is recognised by the kind byte 0.
  const bool msn = bytes.size() > 4 && bytes[4] == 0;
  switch (d.kind) {
    case DamageKind::Truncate:
      if (d.value < bytes.size()) bytes.resize(d.value);
      break;
    case DamageKind::LoopBlockChain: {
      need(d.target < l.blockOffsets.size() && !l.blockOffsets[d.target].empty(), "message blocks");
      const auto& chain = l.blockOffsets[d.target];
      // Links the last block back to the first where the 0 that ends the chain stood. A message
      // with a single block then points to itself.
      Put32(bytes, chain.back() + 12, chain.front());
      break;
    }
    case DamageKind::LoopTreeChild: {
      need(!l.leafNodeOffsets.empty(), "leaf node");
      const uint32_t leaf = l.leafNodeOffsets.back();
      // A leaf has 0 here; now its child is the top node, with a count of 1 beside it, so a walk
      // down the tree comes round to the start.
      Put32(bytes, leaf + 8, l.nodeOffsets[0]);
      Put32(bytes, leaf + 20, 1);
      break;
    }
    case DamageKind::LoopTreeParent: {
      need(!l.nodeOffsets.empty(), "top node");
      // The top node has parent 0 as built. Here it gets the last leaf, which is the top node
      // itself when the tree has one node.
      const uint32_t leaf = l.leafNodeOffsets.empty() ? l.nodeOffsets[0] : l.leafNodeOffsets.back();
      Put32(bytes, l.nodeOffsets[0] + 12, leaf);
      break;
    }
    case DamageKind::BreakRecordOffset:
      need(d.target < l.recordOffsets.size(), "record");
      // The word no longer matches the record's place, while the tree entry still points to the
      // record.
      Put32(bytes, l.recordOffsets[d.target], l.recordOffsets[d.target] + 4);
      break;
    case DamageKind::BreakNodeOffset:
      need(d.target < l.nodeOffsets.size(), "node");
      Put32(bytes, l.nodeOffsets[d.target], l.nodeOffsets[d.target] + 4);
      break;
    case DamageKind::BreakBlockOffset: {
      const uint32_t at = block(d.target, d.block);
      Put32(bytes, at, at + 4);
      break;
    }
    case DamageKind::BlockSize: Put32(bytes, block(d.target, d.block) + 4, d.value); break;
    case DamageKind::BlockUsed: Put32(bytes, block(d.target, d.block) + 8, d.value); break;
    case DamageKind::RecordOutOfRange: {
      need(d.target < l.recordOffsets.size(), "record");
      const uint32_t at = FindEntryHolding(bytes, l, l.recordOffsets[d.target], msn);
      // The offset lies 0x1000 bytes past the end of the data as it is now, so after a cut it
      // follows the shorter length.
      Put32(bytes, at, uint32_t(bytes.size()) + 0x1000);
      break;
    }
    case DamageKind::RootOutOfRange:
      Put32(bytes, kDBXHeaderRootNodeOffset, uint32_t(bytes.size()) + 0x1000);
      break;
    case DamageKind::RootAtLeaf:
      need(!l.leafNodeOffsets.empty(), "leaf node");
      Put32(bytes, kDBXHeaderRootNodeOffset, l.leafNodeOffsets.back());
      break;
    case DamageKind::NodeParent:
      need(d.target < l.nodeOffsets.size(), "node");
      Put32(bytes, l.nodeOffsets[d.target] + 12, d.value);
      break;
    case DamageKind::MainEntryMismatch: {
      need(!l.nodeOffsets.empty(), "top node");
      const uint32_t top = l.nodeOffsets[0];
      // Makes the child count of the top node disagree with its tree. With a child, the low byte
      // is cleared, so 300 becomes 256; without one, the count claims a value that is not there.
      if (Get32(bytes, top + 8) != 0) Put32(bytes, top + 20, Get32(bytes, top + 20) & ~0xFFu);
      else Put32(bytes, top + 20, 1);
      break;
    }
    case DamageKind::Poke: Put32(bytes, d.offset, d.value); break;
    case DamageKind::WipeIndex:
      need(!l.nodeOffsets.empty(), "top node");
      for (const uint32_t at : l.nodeOffsets) {
        // Nodes that an earlier cut removed, in full or in their header, are skipped instead of
        // failing.
        if (at + kNodeHeader > bytes.size()) continue;
        // The entry count has to be read before the node is cleared. Only the entries in use are
        // wiped, as the rest of the node is zero already.
        const uint32_t size = kNodeHeader + uint8_t(bytes[at + 17]) * (msn ? 16u : 12u);
        std::memset(&bytes[at], 0, std::min<size_t>(size, bytes.size() - at));
      }
      break;
    case DamageKind::WipeHeader:
      std::memset(&bytes[0], 0, std::min<size_t>(kDBXHeaderSize, bytes.size()));
      break;
    case DamageKind::CutPercent:
      // The product is formed in 64 bits before the division. 40 percent of 1000 bytes leaves 400,
      // and 100 leaves the data as it is.
      if (d.value < 100) bytes.resize(size_t(uint64_t(bytes.size()) * d.value / 100));
      break;
    case DamageKind::KindByte:
      need(bytes.size() > 4, "kind byte");
      bytes[4] = char(uint8_t(d.value));
      break;
    case DamageKind::WipeRoot: Put32(bytes, kDBXHeaderRootNodeOffset, 0); break;
  }
}

// Reads a name and its values separated by colons, such as "block-size:0:1:600" for message 0,
// block 1 and value 600. The form is checked here; whether the target exists is left to
// ApplyDamage, which has the layout.
Damage ParseDamage(const std::string& spec) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t c = spec.find(':', start);
    // Empty parts are kept, so "truncate:" counts as having one value, and num then rejects it as
    // a bad number.
    parts.push_back(spec.substr(start, c == std::string::npos ? std::string::npos : c - start));
    if (c == std::string::npos) break;
    start = c + 1;
  }
  auto num = [&](size_t i) -> uint32_t {
    if (i >= parts.size()) throw std::invalid_argument("damage '" + spec + "': number missing");
    size_t used = 0;
    unsigned long long v = 0;
    try {
      // Base 0 accepts decimal, hexadecimal with 0x and octal with a leading 0, so 010 means 8.
      // The check below also refuses trailing characters, and "-1", which wraps to a value far
      // above 32 bits.
      v = std::stoull(parts[i], &used, 0);
    } catch (...) {
      used = 0;
    }
    if (used == 0 || used != parts[i].size() || v > 0xFFFFFFFFULL)
      throw std::invalid_argument("damage '" + spec + "': bad number '" + parts[i] + "'");
    return uint32_t(v);
  };
  // The count leaves out the name itself, which is why one is added.
  auto arity = [&](size_t n) {
    if (parts.size() != n + 1)
      throw std::invalid_argument("damage '" + spec + "': wrong number of values");
  };
  const std::string& k = parts[0];
  Damage d;
  if (k == "truncate") {
    arity(1);
    d.kind = DamageKind::Truncate;
    d.value = num(1);
  } else if (k == "loop-chain") {
    arity(1);
    d.kind = DamageKind::LoopBlockChain;
    d.target = num(1);
  } else if (k == "loop-tree") {
    arity(0);
    d.kind = DamageKind::LoopTreeChild;
  } else if (k == "loop-tree-parent") {
    arity(0);
    d.kind = DamageKind::LoopTreeParent;
  } else if (k == "break-record") {
    arity(1);
    d.kind = DamageKind::BreakRecordOffset;
    d.target = num(1);
  } else if (k == "break-node") {
    arity(1);
    d.kind = DamageKind::BreakNodeOffset;
    d.target = num(1);
  } else if (k == "break-block") {
    // The block number may be left out and is then 0: "break-block:2" means the first block of
    // message 2. With any other number of parts, the call fails on the count.
    if (parts.size() != 2 && parts.size() != 3) arity(2);
    d.kind = DamageKind::BreakBlockOffset;
    d.target = num(1);
    d.block = parts.size() == 3 ? num(2) : 0;
  } else if (k == "block-size") {
    arity(3);
    d.kind = DamageKind::BlockSize;
    d.target = num(1);
    d.block = num(2);
    d.value = num(3);
  } else if (k == "block-used") {
    arity(3);
    d.kind = DamageKind::BlockUsed;
    d.target = num(1);
    d.block = num(2);
    d.value = num(3);
  } else if (k == "record-out-of-range") {
    arity(1);
    d.kind = DamageKind::RecordOutOfRange;
    d.target = num(1);
  } else if (k == "root-out-of-range") {
    arity(0);
    d.kind = DamageKind::RootOutOfRange;
  } else if (k == "root-at-leaf") {
    arity(0);
    d.kind = DamageKind::RootAtLeaf;
  } else if (k == "node-parent") {
    arity(2);
    d.kind = DamageKind::NodeParent;
    d.target = num(1);
    d.value = num(2);
  } else if (k == "main-entry") {
    arity(0);
    d.kind = DamageKind::MainEntryMismatch;
  } else if (k == "wipe-index") {
    arity(0);
    d.kind = DamageKind::WipeIndex;
  } else if (k == "wipe-header") {
    arity(0);
    d.kind = DamageKind::WipeHeader;
  } else if (k == "cut") {
    arity(1);
    d.kind = DamageKind::CutPercent;
    d.value = num(1);
    if (d.value > 100) throw std::invalid_argument("damage '" + spec + "': more than 100 %");
  } else if (k == "kind-byte") {
    arity(1);
    d.kind = DamageKind::KindByte;
    d.value = num(1);
    // Checked here because ApplyDamage keeps just the low byte, so 0x105 would otherwise act as 5.
    if (d.value > 0xFF) throw std::invalid_argument("damage '" + spec + "': not a byte");
  } else if (k == "wipe-root") {
    arity(0);
    d.kind = DamageKind::WipeRoot;
  } else if (k == "poke") {
    arity(2);
    d.kind = DamageKind::Poke;
    d.offset = num(1);
    d.value = num(2);
  } else throw std::invalid_argument("unknown damage '" + spec + "'");
  return d;
}

// ---- Random numbers
// -------------------------------------------------------------------------------

uint64_t Rng::Next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// A bound of 0 returns 0 without advancing the state, while a bound of 1 also returns 0 but uses
// up a number. The difference shifts the numbers that follow.
uint32_t Rng::Below(uint32_t n) { return n ? uint32_t(Next() % n) : 0; }

}  // namespace corvana::gen
