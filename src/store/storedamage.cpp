/*
 * Decides whether a store that opens as empty has really lost its index, and whether one message's
 * text came through whole. StoreDamageOf combines the detected kind and root offset with a raw
 * scan by CountMessageChains, and falls back on the file size measured against EmptyStoreSize.
 * ChainProblem works on a record already read, going over its BlockOffsets again through the
 * record's stream. Findings come back as sentences, with an empty string meaning nothing was
 * found.
 */
#include "store/storedamage.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "store/dbxrecords.h"
#include "store/identities.h"

namespace corvana {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kFirstRegion = 0x10000;
constexpr uint32_t kBlockDataSize = 512;

// True when text begins with a header field name and its colon ("Received:", "From:").
bool BeginsWithFieldName(const uint8_t* p, size_t n) {
  // "Received:" succeeds at i = 8, while "Hello world" fails at its space. A leading colon fails,
  // and so does text that ends before a colon appears.
  size_t i = 0;
  while (i < n && i < 76) {
    const uint8_t c = p[i];
    if (c == ':') return i > 0;
    if (c <= 32 || c >= 127) return false;
    ++i;
  }
  return false;
}

}  // namespace

uint64_t EmptyStoreSize(TDBXFileType kind) {
  switch (kind) {
    case dftMessages:
    case dftMSNMessages: return kDBXHeaderSize + 0x618 + kFirstRegion;
    case dftFolders:
    case dftMSNFolders: return kDBXHeaderSize + 0x108 + kFirstRegion;
    default: return kDBXHeaderSize + 0x618;
  }
}

int CountMessageChains(TDBXStream& stream, int enough) {
  const uint64_t size = stream.Size();
  const uint64_t end = std::min<uint64_t>(size, kDBXHeaderSize + kQuickLookBytes);
  int found = 0;
  // Blocks are found without the index: a block's first word holds its own file offset, so a
  // candidate at 0x2400 must begin with 0x2400. Offsets past 32 bits could not match such a word,
  // hence the UINT32_MAX bound.
  for (uint64_t at = kDBXHeaderSize; at + 16 + 8 <= end && at <= UINT32_MAX; at += 4) {
    size_t got = 0;
    const uint8_t* p = stream.Peek(at, 4, got);
    if (got < 4 || GetLE32(p) != at) continue;
    uint8_t hdr[16 + 76];
    const size_t n = stream.ReadAt(at, hdr, sizeof hdr);
    if (n < 16 + 8) continue;
    const uint32_t used = GetLE32(hdr + 8);
    if (GetLE32(hdr + 4) != kBlockDataSize || used == 0 || used > kBlockDataSize) continue;
    // Only bytes that were both read and counted as used are examined, so leftovers behind a short
    // text cannot pass for a field name.
    if (!BeginsWithFieldName(hdr + 16, std::min<size_t>(n - 16, used))) continue;
    if (++found >= enough) break;
  }
  return found;
}

std::string StoreDamageOf(TDBXStream& stream, TDBXFileType kind, uint32_t rootOffset) {
  if (kind == dftOffline || kind == dftPop3Uidl) return {};
  const bool kindHoldsRecords =
      kind == dftMessages || kind == dftFolders || kind == dftMSNMessages || kind == dftMSNFolders;
  // A nonzero root clears only kinds that hold records; for other kinds the root word is ignored
  // and the scan still runs.
  if (kindHoldsRecords && rootOffset != 0) return {};
  if (CountMessageChains(stream) > 0)
    return kindHoldsRecords ? "The store is damaged: its header says it holds no messages, but the "
                              "file still holds message texts"
                            : "The store is damaged: its header does not say what kind of store it "
                              "is, but the file still holds message texts";
  // A zeroed header reads as an MSN kind that holds no records: the file's size tells.
  if ((kind == dftMSNKind0 || kind == dftMSNKind4) && stream.Size() > EmptyStoreSize(kind))
    return "The store is damaged: its header does not say what kind of store it is, but the file "
           "is larger than an empty store";
  return {};
}

std::string RecoveryHint(const std::string& fileName) {
  return "Recovery can read its messages: use Tools \u2192 Recover Messages, or -recover " +
         (fileName.empty() ? std::string("FILE") : fileName);
}

std::string FindStoreFile(const std::string& path) {
  std::error_code ec;
  const fs::path given(path);
  // symlink_status does not follow links, so a dangling link counts as existing and its path is
  // returned unchanged.
  if (path.empty() || fs::exists(fs::symlink_status(given, ec))) return path;
  const fs::path dir = given.has_parent_path() ? given.parent_path() : fs::path(".");
  const std::string name = given.filename().string();
  if (name.empty()) return path;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (SameTextFolded(entry, name))
      return given.has_parent_path() ? (dir / entry).string() : entry;
  }
  return path;
}

std::string ChainProblem(const TCustomMessageRec& rec, std::string_view text) {
  char where[64];
  std::snprintf(where, sizeof where, "0x%X", static_cast<unsigned>(rec.Data.BodyOffset));
  if (rec.Data.BodyOffset != 0 && text.empty())
    return std::string("The chain of the message text at offset ") + where + " gives no text";
  TDBXStream* stream = rec.Stream();
  if (!stream || rec.BlockOffsets.size() < 2) return {};
  // The last block is left out because it may be partly filled: a 700-byte text takes 512 + 188,
  // and only the 512 is checked.
  for (size_t i = 0; i + 1 < rec.BlockOffsets.size(); ++i) {
    uint8_t used[4];
    if (stream->ReadAt(static_cast<uint64_t>(rec.BlockOffsets[i]) + 8, used, 4) != 4) break;
    const uint32_t n = GetLE32(used);
    if (n != kBlockDataSize) {
      char block[96];
      std::snprintf(block, sizeof block, "block %zu (at 0x%X) holds %u bytes instead of 512", i + 1,
                    rec.BlockOffsets[i], n);
      return std::string("The chain of the message text at offset ") + where +
             " does not read as a chain: " + block + ", so a part of the text is missing";
    }
  }
  return {};
}

bool FlagsDamaged(const TCustomMessageRec& rec) {
  if (dynamic_cast<const TOEMessageRec*>(&rec) == nullptr) return false;
  // The mask covers bits 26 to 31: 0x03FFFFFF passes, 0x04000000 is damaged.
  return (rec.Data.Flags & 0xFC000000u) != 0;
}

}  // namespace corvana
