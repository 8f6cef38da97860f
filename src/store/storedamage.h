#pragma once
// Telling a damaged store from a sound one where the header alone cannot: a store whose header
// is zeroed (or whose kind bytes are damaged) reads like an empty MSN store, and a store whose
// index root was wiped like an empty store of its kind. The file tells them apart: an empty
// store holds nothing past its first region, a damaged one still holds its message chains.
//
// Also here: finding a store file whose name differs in letter case from the name a folder
// record gives (copies from CDs and FAT disks), and the check that a message's chain read as a
// chain of the store does (every block before the last full).
#include <cstdint>
#include <string>
#include <string_view>

#include "store/dbxfile.h"

namespace corvana {

class TCustomMessageRec;

// A store that opens as holding nothing although its file holds mail (or folders). What() is
// the reader's sentence with the way to recovery.
class EDBXDamagedStore : public EDBXError {
public:
  using EDBXError::EDBXError;
};

// The size of a store of this kind that holds nothing: the header, the information block and
// the first 64 KB region Outlook Express gives every store. For kinds whose header gives no
// records at all (the unknown MSN kinds, unrecognised headers): the header and the largest
// information block.
uint64_t EmptyStoreSize(TDBXFileType kind);

// The number of message chains (first blocks of normal chains whose text begins with a header
// line) found in the first kQuickLookBytes after the header, up to `enough`.
constexpr uint64_t kQuickLookBytes = 1024 * 1024;
int CountMessageChains(TDBXStream& stream, int enough = 1);

// Why a store that opens as holding no records is damaged, or "" when nothing says so. kind is
// the detected kind, rootOffset the header's root word. Damaged: an MSN kind that holds no
// records (what a zeroed header reads as) in a file larger than an empty store; or any store
// without records (root 0, an unknown kind) in which a quick look finds message chains. A store of
// a sound kind whose root is 0 and that holds no live chain is empty, whatever its size (the
// chains of deleted messages stay in the file until Outlook Express compacts it).
std::string StoreDamageOf(TDBXStream& stream, TDBXFileType kind, uint32_t rootOffset);

// The sentence that leads to recovery: "Recovery can read its messages: use Tools → Recover
// Messages, or -recover FILE".
std::string RecoveryHint(const std::string& fileName);

// The store file at path: path itself when it exists; else the entry of its folder spelt the same
// without regard to case (SameTextFolded); else path as given.
std::string FindStoreFile(const std::string& path);

// Why the text read from a message's chain is not what its record stands for, or "" when it is:
// a chain whose blocks before the last are not all full (a block that lost its bytes-used word
// would give a text missing a part), or a record with a text offset whose chain gives nothing.
// The blocks are those the last read of rec passed (its BlockOffsets), read again through its
// stream.
std::string ChainProblem(const TCustomMessageRec& rec, std::string_view text);

// True when the flags word of an Outlook Express message record is damaged: it holds bits no
// store sets (the six highest). Its downloaded bit cannot be trusted then.
bool FlagsDamaged(const TCustomMessageRec& rec);

}  // namespace corvana
