#pragma once
// dbxwriter: writes Outlook Express 5+ store files (.dbx), the folder list and message stores, in
// the Outlook Express form and in the MSN form, from an in-memory description. It exists to make
// stores for tests, benchmarks and fuzz seeds: it is an implementation of the file format of its
// own, independent of the store reader, so the two check each other. It takes from the reader
// only the names of the header words both read and write (store/dbxfile.h); the stores made by
// Outlook Express itself (the fixtures) hold both to the same numbers.
//
// Layout written (all numbers little-endian, offsets from the start of the file):
//   0x0000  file header, 0x24BC bytes (signature, kind byte at 4, region table, free-list table,
//           item counts at 0xC4.., tree roots at 0xE4/0xE8/0xEC, MSN kind byte at 0x22F0)
//   0x24BC  store information block (0x618 bytes for message stores, 0x108 for folder lists)
//   then    the column filter chunk, the record region, the body-block region (message stores)
//           and the index-node region, each as one contiguous region described in the header,
//           and zero padding to a 64 KiB multiple past the information block (unless compact).
// Index nodes are B-tree nodes of up to 51 entries of 12 bytes (Outlook Express form) or chains
// of nodes of up to 38 entries of 16 bytes (MSN form). Records are 12-byte chunk headers, the
// field entries and the packed data area. Message texts are chains of 512-byte blocks.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvana::gen {

// A Windows FILETIME: 100-nanosecond intervals since 1601-01-01 00:00 UTC.
using FileTime = uint64_t;
FileTime FileTimeFromUnix(int64_t unixSeconds, uint32_t extra100ns = 0);
FileTime FileTimeFromUtc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                         int millisecond = 0);
int64_t UnixFromFileTime(FileTime ft);

enum class StoreForm {
  OEMessages,   // kind byte 0xC5, a folder's message store
  OEFolders,    // kind byte 0xC6, Folders.dbx
  MSNMessages,  // kind byte 0x00, MSN kind 1
  MSNFolders,   // kind byte 0x00, MSN kind 2
};
bool IsMSN(StoreForm form);
bool IsFolderList(StoreForm form);

// One extra field entry written after the known fields of a record (for odd or hostile
// records: unknown ids, duplicate ids, direct strings, ...).
struct RawField {
  uint8_t id = 0;  // 0..127 (bit 7 of the entry byte is the direct flag)
  bool direct = false;
  uint32_t value = 0;  // direct: the 24-bit value (higher bits dropped)
  std::string data;    // indirect: bytes appended to the data area; the entry points at them
  std::optional<uint32_t> rawOffset;  // indirect: point here instead (data then unused)
};

// A message record and its text. Absent optionals are not written (the field's presence flag
// stays off). Strings are ANSI bytes; the MSN form stores them as UTF-16 (converted from the
// ANSI code page). Ids in comments: Outlook Express / MSN.
struct Message {
  std::string text;                              // raw RFC 822 text, stored in the block chain
  std::optional<int32_t> index;                  // 0 / 0   (written as position + 1 when absent
                                                 //          and StoreOptions::autoIndexAndSize)
  std::optional<uint32_t> flags;                 // 1 / -
  std::optional<FileTime> sentTime;              // 2 / -
  std::optional<int32_t> lines;                  // 3 / -
  std::optional<uint32_t> bodyOffset;            // 4 / 9   overrides the block chain's offset
  std::optional<std::string> sortSubject;        // 5 / -
  std::optional<FileTime> time6;                 // 6 / -
  std::optional<std::string> messageId;          // 7 / 1
  std::optional<std::string> subject;            // 8 / 3
  std::optional<std::string> text9;              // 9 / 12
  std::optional<std::string> referenceIds;       // 10 / -  ids separated by single spaces
  std::optional<std::string> text11;             // 11 / -
  std::optional<std::string> text12;             // 12 / -
  std::optional<std::string> senderName;         // 13 / 4
  std::optional<std::string> senderAddress;      // 14 / -
  std::optional<int32_t> priority;               // 16 / -  1 high, 3 normal, 5 low
  std::optional<int32_t> size;                   // 17 / -  (text length when absent and auto)
  std::optional<FileTime> receivedTime;          // 18 / 8
  std::optional<std::string> receiverNames;      // 19 / 5
  std::optional<std::string> receiverAddresses;  // 20 / -
  std::optional<std::string> account;            // 26 / -
  std::optional<bool> msnRead;                   // - / 6
  std::vector<RawField> extraFields;
  // Not reachable from the index: the record and its chain are written, but the tree has no
  // entry for it (a store whose index lost some messages).
  bool unindexed = false;
  // A deleted message: not in the index, and its chain lies in freed blocks, whose headers
  // are 20 bytes (own offset, data size 508, bytes used, next block, a free-list word written
  // over the first four text bytes); the text after those four bytes stays in place.
  bool deleted = false;
};

// Message flag bits (the Flags field) that the program reads.
constexpr uint32_t kMsgFlagRead = 1u << 7;           // state bit 5
constexpr uint32_t kMsgFlagOffline = 1u << 8;        // state bit 6
constexpr uint32_t kMsgFlagThreadByRefs = 1u << 11;  // state bit 7 (on the first message)
constexpr uint32_t kMsgFlagFlagged = 1u << 5;        // state bit 3
constexpr uint32_t kMsgFlagAttachment = 1u << 14;    // state bit 10
constexpr uint32_t kMsgFlagWatched = 1u << 22;       // state bit 16
constexpr uint32_t kMsgFlagIgnored = 1u << 23;       // state bit 17

// A folder record of a folder list. Ids: Outlook Express / MSN.
struct Folder {
  std::optional<int32_t> id;             // 0 / 0
  std::optional<int32_t> parentId;       // 1 / -
  std::optional<std::string> name;       // 2 / 1
  std::optional<std::string> msnText2;   // - / 2
  std::optional<std::string> fileName;   // 3 / 6
  std::optional<int32_t> value4;         // 4 / -
  std::optional<std::string> text5;      // 5 / -
  std::optional<uint32_t> flags;         // 6 / -   bit 0 = visible (subscribed)
  std::optional<int32_t> messageCount;   // 7 / -
  std::optional<int32_t> unreadCount;    // 8 / -
  std::optional<int32_t> specialFolder;  // 9 / -   1 inbox, 2 outbox, 3 sent, 4 deleted, 5 drafts
  std::optional<int32_t> accountType;    // 10 / -  0 news, 1 IMAP, 2 HTTP, 3 mail, 4 root, 5 MSN
  std::optional<int32_t> value14;        // 14 / -
  std::optional<int32_t> value15;        // 15 / -
  std::optional<int32_t> value24;        // 24 / -
  std::vector<RawField> extraFields;
};

struct StoreOptions {
  StoreForm form = StoreForm::OEMessages;
  // Store information block of a message store (at 0x24BC).
  uint8_t accountType = 3;  // 0x24C0
  std::string accountName = "LocalStore";
  std::string folderName;        // written into the information block
  uint8_t specialFolder = 0;     // 0x26C4
  uint8_t sortColumn = 3;        // 0x26CC
  uint32_t sortAscending = 1;    // 0x26D0
  uint32_t inUse = 0;            // header word 0x68
  bool autoIndexAndSize = true;  // write Index = position + 1 and Size = text length when absent
  // End the file right after the last node instead of padding it to a 64 KiB multiple past the
  // information block (small files for fuzz seeds).
  bool compact = false;
  // Place message blocks in a seeded random order over the body region (chains then jump back
  // and forth) instead of one after another.
  bool scatterBlocks = false;
  uint64_t seed = 0;
  // Largest number of entries per index node (1..255; defaults: 51 Outlook Express, 38 MSN).
  int maxNodeEntries = 0;
  // Write exactly this kind byte (offset 4) / MSN kind byte (0x22F0) instead of the form's.
  std::optional<uint8_t> kindByte;
  std::optional<uint8_t> msnKindByte;
};

// Where the writer put things, for tests and for damaging the output.
struct Layout {
  uint32_t fileSize = 0;
  uint32_t rootOffset = 0;              // header 0xE4
  uint32_t secondRootOffset = 0;        // header 0xE8 (folder lists: all folders by parent, name)
  uint32_t visibleRootOffset = 0;       // header 0xEC (folder lists: visible folders)
  std::vector<uint32_t> recordOffsets;  // per record, in the order given
  std::vector<std::vector<uint32_t>> blockOffsets;  // per message, its chain in order
  std::vector<uint32_t> nodeOffsets;                // nodes of the main tree; [0] is the top node
  std::vector<uint32_t> leafNodeOffsets;            // main-tree nodes without any child node
};

// Builds a message store (OEMessages or MSNMessages) or a folder list (OEFolders or MSNFolders).
// Throws std::invalid_argument for a form that does not fit, or a store too large for 32-bit
// offsets.
std::string BuildMessageStore(const std::vector<Message>& messages, const StoreOptions& options,
                              Layout* layout = nullptr);
std::string BuildFolderList(const std::vector<Folder>& folders, const StoreOptions& options,
                            Layout* layout = nullptr);

// Writes bytes to a file (throws std::runtime_error on failure).
void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);

// ---- Damage, for tests of the reader's checks -------------------------------------------------
enum class DamageKind {
  Truncate,           // cut the file to `value` bytes
  LoopBlockChain,     // message `target`: its last block's next word points at its first block
  LoopTreeChild,      // a leaf node's child word (and count) point at the top node
  LoopTreeParent,     // the top node's parent word points at a leaf node (or itself)
  BreakRecordOffset,  // record `target`: own-offset word + 4
  BreakNodeOffset,    // main-tree node `target` (0 = top): own-offset word + 4
  BreakBlockOffset,   // message `target`, block `block`: own-offset word + 4
  BlockSize,          // message `target`, block `block`: size word = `value`
  BlockUsed,          // message `target`, block `block`: bytes-used word = `value`
  RecordOutOfRange,   // record `target`: its tree entry points past the end of the file
  RootOutOfRange,     // header 0xE4 points past the end of the file
  RootAtLeaf,         // header 0xE4 points at a leaf node instead of the top node
  NodeParent,         // main-tree node `target` (not the top): parent word = `value`
  MainEntryMismatch,  // top node: child count cleared while its child offset stays (or vice versa)
  Poke,               // write the 32-bit `value` at file offset `offset`
  WipeIndex,          // every node of the main tree is overwritten with zeros (root word kept)
  WipeHeader,         // the whole file header (0x24BC bytes) is overwritten with zeros
  CutPercent,         // cut the file to `value` percent of its size (rounded down)
  KindByte,           // the kind byte (offset 4) set to `value`
  WipeRoot,           // the header's root word (0xE4) set to 0: the index is not reached
};
struct Damage {
  DamageKind kind = DamageKind::Truncate;
  uint32_t target = 0;
  uint32_t block = 0;
  uint32_t value = 0;
  uint32_t offset = 0;
};
// Applies one damage to a store built with `layout`. Throws std::invalid_argument when the
// target does not exist in the layout.
void ApplyDamage(std::string& bytes, const Layout& layout, const Damage& damage);
// Parses "truncate:N", "loop-chain:MSG", "loop-tree", "loop-tree-parent", "break-record:I",
// "break-node:I", "break-block:MSG[:BLOCK]", "block-size:MSG:BLOCK:V", "block-used:MSG:BLOCK:V",
// "record-out-of-range:I", "root-out-of-range", "root-at-leaf", "node-parent:I:V",
// "main-entry", "poke:OFFSET:V", "wipe-index", "wipe-header", "cut:PERCENT", "kind-byte:V",
// "wipe-root" (numbers decimal or 0x hex). Throws std::invalid_argument.
Damage ParseDamage(const std::string& spec);

// ---- Messages from mail text ------------------------------------------------------------------
// A message whose record fields come from the header of `raw` (Subject, From, To, Date,
// Message-ID, References / In-Reply-To); unknown or missing headers leave fields absent.
// Sets Flags to read, Priority 3 (or from X-Priority), SortSubject (Subject without "Re: "/"Fw: "
// prefixes), ReceivedTime = SentTime.
Message MessageFromRaw(std::string raw);
// Parses an RFC 822 date ("Mon, 5 Jan 2004 12:00:00 +0100"); nullopt if it cannot.
std::optional<FileTime> ParseMailDate(const std::string& text);

// ---- Generated messages -----------------------------------------------------------------------
struct GenerateOptions {
  uint32_t count = 10;
  uint64_t seed = 1;
  uint32_t minSize = 600;  // approximate size of the text, headers included
  uint32_t maxSize = 2400;
  int64_t startUnix = 1072958400;  // 2004-01-01 12:00:00 UTC
  int64_t intervalSeconds = 3600;  // between consecutive messages (plus seeded jitter < interval)
  std::string subjectPrefix = "Test message";
  // Reply chains: every `threadLength` consecutive messages form one discussion (the first is
  // the start, each next one replies to a seeded earlier one of the same discussion, with
  // References and In-Reply-To in its text and ReferenceIds in its record). 1 = no replies.
  uint32_t threadLength = 1;
  // Every n-th message (1-based position % n == 0) gets a base64 attachment of attachmentSize
  // bytes as a multipart/mixed part. 0 = none.
  uint32_t attachmentEvery = 0;
  uint32_t attachmentSize = 4096;
  std::string domain = "example.com";
  std::string account = "Example Mail";
  // Flag bits added to every generated message (0x1: the text is downloaded, so the program
  // archives it; the default leaves them as headers the program lists but does not save).
  uint32_t extraFlags = 0;
  // Every n-th message (1-based position % n == 0) is left out of the index (unindexedEvery)
  // or written as a deleted message (deletedEvery; it wins when both apply). 0 = none.
  uint32_t unindexedEvery = 0;
  uint32_t deletedEvery = 0;
};
std::vector<Message> GenerateMessages(const GenerateOptions& options);

// ---- Descriptions (the dbxgen text format; `dbxgen --help` documents it) ---------------------
// One store of a description: its file name, options, records and damages.
struct StoreSpec {
  std::string file = "store.dbx";
  StoreOptions options;
  std::vector<Message> messages;
  std::vector<Folder> folders;
  std::vector<std::string> damages;  // ParseDamage specs, applied in order
};
// Parses description text; mail files named by "eml" are read relative to baseDir. Errors are
// std::exception with "SOURCE:LINE: what".
std::vector<StoreSpec> ParseDescription(const std::string& text, const std::string& baseDir = ".",
                                        const std::string& sourceName = "description");
std::vector<StoreSpec> ReadDescription(const std::string& path);
// The bytes of one store (message store or folder list by its form), damages applied.
std::string BuildStore(const StoreSpec& spec, Layout* layout = nullptr);
// Writes every store into dir under its file name; returns the paths written.
std::vector<std::string> WriteStores(const std::vector<StoreSpec>& stores, const std::string& dir);
// Single keys of the [store] and [generate] sections (also used by the command line).
void ApplyStoreKey(StoreSpec& spec, const std::string& key, const std::string& value);
void ApplyGenerateKey(GenerateOptions& options, const std::string& key, const std::string& value);
StoreForm ParseStoreForm(const std::string& kind);  // messages, folders, msn-messages, msn-folders

// Deterministic pseudo-random numbers (splitmix64), the same on every platform.
class Rng {
public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t Next();
  uint32_t Below(uint32_t n);  // 0..n-1 (0 when n is 0)
private:
  uint64_t state_;
};

}  // namespace corvana::gen
