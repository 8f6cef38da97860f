// Recovering messages from a damaged store: the scan, the listing, duplicates, reading, saving.
#include "store/recovery.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unordered_set>

#include "content/maildecode.h"
#include "content/mime.h"
#include "store/dbxparser.h"
#include "store/dbxrecords.h"

namespace corvana {

namespace fs = std::filesystem;

namespace {

using TClock = std::chrono::steady_clock;
// Loops ask Due before they report, while the start and end of a phase report at once.
constexpr auto kRefresh = std::chrono::milliseconds(200);
// Bytes per read of the scan. Progress and cancel are looked at once after each read, so this also
// sets how quickly a cancel takes effect.
constexpr size_t kScanBlock = 16384;

double Seconds(TClock::time_point from, TClock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// fmt must hold exactly one conversion, for a double. Longer results are cut at 95 characters.
std::string Format(const char* fmt, double v) {
  char buf[96];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

// Rounds to the nearest thousandth: 1 of 3 gives 333. An unknown total gives 0, and a position
// past the total is held at 1000.
int ToPermille(int64_t pos, int64_t total) {
  if (total <= 0) return 0;
  const double p = static_cast<double>(pos) * 1000.0 / static_cast<double>(total);
  return static_cast<int>(std::clamp(std::lround(p), 0L, 1000L));
}

// Folds only A to Z and compares bytes as unsigned, so the order does not depend on the locale.
// When one text begins with the other, the shorter comes first.
int AsciiCompareNoCase(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Reports one progress step to the sink (as texts) and to the observer (as data).
class TReporter {
public:
  // Both arguments are kept as references, so the sink and the observer must outlive the reporter.
  TReporter(IJobSink& sink, const std::function<void(const TRecoveryProgress&)>& observer)
      : FSink(sink), FObserver(observer) {}

  // True when a refresh is due (200 ms since the last one).
  bool Due() const { return TClock::now() - FLast >= kRefresh; }

  void Report(const TRecoveryProgress& p) {
    FLast = TClock::now();
    if (FObserver) FObserver(p);
    TJobProgress j;
    j.Caption = "Corvana Recover";
    j.Visible = p.Phase != TRecoveryPhase::rpDone;
    j.Phase = TJobPhase::jpRecovering;
    j.Position = p.Permille;
    j.ItemsDone = p.Position;
    j.ItemsTotal = p.Total;
    j.MessagesDone = p.Found;
    j.BytesPerSecond = static_cast<int64_t>(p.BytesPerSecond);
    switch (p.Phase) {
      case TRecoveryPhase::rpCheckingValid:
        j.Line1 = RecoveryCheckingText(p.Position, p.Total);
        j.Line2 = RecoveryFileSizeText(p.FileSize);
        j.Line3Visible = false;
        break;
      case TRecoveryPhase::rpParsing:
        j.BytesParsed = p.Position;
        j.Line1 = RecoverySpeedText(p.BytesPerSecond);
        j.Line2 = RecoveryFoundText(p.Found);
        // A negative remaining time means there is no estimate, and the line is hidden.
        if (p.RemainingSeconds >= 0)
          j.Line3 = kRecoveryEstimatedRemaining + RecoveryTimeText(p.RemainingSeconds);
        else j.Line3Visible = false;
        break;
      case TRecoveryPhase::rpDuplicates:
        j.Line1 = "Removing duplicates";
        j.Line2 = RecoveryFoundText(p.Found);
        j.Line3Visible = false;
        break;
      case TRecoveryPhase::rpSaving:
        j.Line1 = "Saving recovered messages";
        // In this phase Found carries the number of messages saved so far, and Total the number to
        // save.
        j.Line2 = "Saved : " + std::to_string(p.Found) + " of " + std::to_string(p.Total);
        j.Line3Visible = false;
        break;
      case TRecoveryPhase::rpDone:
        j.Line1 = RecoverySpeedText(p.BytesPerSecond, true);
        j.Line2 = RecoveryFoundText(p.Found);
        j.Line3 = kRecoveryTotalTime + RecoveryTimeText(p.ElapsedSeconds);
        break;
    }
    FSink.Progress(j);
  }

private:
  IJobSink& FSink;
  const std::function<void(const TRecoveryProgress&)>& FObserver;
  TClock::time_point FLast{};
};

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

// The block offsets of the chain at start, from the block headers alone, appended to out; true
// when the chain reads to its end (its last block's text lies inside the file). A chain that
// breaks or comes back to its own blocks gives false, with why in problem when asked.
bool WalkChain(TDBXStream& stream, uint32_t start, bool deletedMode, std::vector<uint32_t>& out,
               std::string* problem = nullptr) {
  // A freed block has a header of 20 bytes and 508 of text, a live one 16 and 512. Both take up
  // 528 bytes: the extra header word of a freed block covers the first four bytes of its former
  // text.
  const uint32_t headerSize = deletedMode ? 20 : 16;
  const uint32_t dataSize = deletedMode ? 508 : 512;
  const uint32_t maxUsed = deletedMode ? 528 : 512;
  const size_t first = out.size();
  // A chain cannot have more separate blocks than the file has room for, so going past this count
  // shows a loop that does not pass through the first block.
  const uint64_t limit = stream.Size() / 512 + 1;
  auto broken = [&](const std::string& why) {
    if (problem) *problem = why;
    return false;
  };
  for (uint64_t n = 0; start != 0; ++n) {
    if (n > limit) return broken("its chain comes back to a block already read");
    uint8_t hdr[20];
    if (stream.ReadAt(start, hdr, headerSize) != headerSize)
      return broken("its chain goes on at " + Hex(start) + ", past the end of the file");
    // A block must begin with its own offset, which is how a link into unrelated data is noticed.
    if (GetLE32(hdr) != start || GetLE32(hdr + 4) != dataSize || GetLE32(hdr + 8) > maxUsed)
      return broken("its chain goes on at " + Hex(start) + ", where no block of it is");
    // For a freed block the used word serves only as a plausibility check; its whole 508 bytes are
    // taken, here as in ReadChainPart.
    const uint32_t used = deletedMode ? dataSize : GetLE32(hdr + 8);
    if (static_cast<uint64_t>(start) + headerSize + used > stream.Size())
      return broken("the file ends inside its block at " + Hex(start));
    // Offsets stay in out even when the chain breaks later. DropContinuations uses them, while
    // CollectKnownOffsets takes them back.
    out.push_back(start);
    start = GetLE32(hdr + 12);
    // A chain that comes back to its own blocks.
    if (start == out[first]) return broken("its chain comes back to a block already read");
  }
  return true;
}

// Where the header of text ends (past its empty line) when text begins with a header that
// parses: lines of header fields ("Name: value", or continuation lines after a field) up to an
// empty line, at least one field. npos otherwise. In deleted mode the lines that hold the four
// bytes each block lost ("xxxx" at every 512th character) are taken as they are.
size_t ParsedHeaderEnd(const std::string& text, bool deletedMode) {
  size_t pos = 0;
  int fields = 0;
  while (pos < text.size()) {
    const size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) return std::string::npos;
    size_t lineEnd = eol;
    if (lineEnd > pos && text[lineEnd - 1] == '\r') --lineEnd;
    // An empty line ends the header, but only after at least one field; a text that starts with an
    // empty line is refused.
    if (lineEnd == pos) return fields > 0 ? eol + 1 : std::string::npos;
    bool tolerated = false;
    if (deletedMode) {
      // k is the first gap that ends at or after pos, where gap k covers characters 512k to
      // 512k+3. For pos 515 it is 1, so that line touches the gap; for pos 516 it is 2, and the
      // line is tolerated only if it reaches character 1024. Gap 0 is raised to 1, so the first
      // line gets no tolerance for its own lost bytes.
      size_t k = ((pos >= 3 ? pos - 3 : 0) + 511) / 512;
      if (k == 0) k = 1;
      tolerated = 512 * k <= eol;
    }
    const char c = text[pos];
    if (c == ' ' || c == '\t') {
      if (fields == 0 && !tolerated) return std::string::npos;
    } else {
      // A field name is one or more printable ASCII characters without a space, closed by a colon.
      // A space before the colon therefore refuses the line, unless it is tolerated.
      size_t i = pos;
      while (i < lineEnd && text[i] != ':' && static_cast<unsigned char>(text[i]) > 32 &&
             static_cast<unsigned char>(text[i]) < 127)
        ++i;
      if ((i == pos || i >= lineEnd || text[i] != ':') && !tolerated) return std::string::npos;
      ++fields;
    }
    pos = eol + 1;
  }
  return std::string::npos;
}

// A deleted chain whose first four bytes were taken by the free-list link: "xxxx: " and a mail
// address where "From: " was.
void RestoreFrom(std::string& text) {
  if (text.compare(0, 6, "xxxx: ") != 0) return;
  const size_t eol = text.find('\n');
  const size_t at = text.find('@');
  // The '@' must be on the first line. Without it the lost name could be another four-letter one,
  // and the text stays as it is.
  if (at == std::string::npos || (eol != std::string::npos && at > eol)) return;
  // Both words have four letters, so the 512-character spacing of the gaps is not disturbed.
  text.replace(0, 4, "From");
}

// The chain reader of ReadChainAsFarAsItGoes; stopAtHeaderEnd: stop once the text holds an
// empty line.
std::string ReadChainPart(TDBXStream& stream, uint32_t start, bool deletedMode, std::string& text,
                          size_t maxBytes, bool stopAtHeaderEnd) {
  // Returns an empty string when the chain ends or a limit is reached, else the reason it broke.
  // The text gathered before the break stays in text, which lets callers use a part of a message.
  const uint32_t headerSize = deletedMode ? 20 : 16;
  const uint32_t dataSize = deletedMode ? 508 : 512;
  const uint32_t maxUsed = deletedMode ? 528 : 512;
  text.clear();
  std::unordered_set<uint32_t> seen;
  uint8_t data[528];
  size_t searched = 0;
  while (start != 0) {
    const auto where = [start] { return "the chain breaks at " + Hex(start) + ": "; };
    // Remembering each offset catches a loop back to any block, not just to the first.
    if (!seen.insert(start).second) return where() + "it comes back to a block already read";
    uint8_t hdr[20];
    if (stream.ReadAt(start, hdr, headerSize) != headerSize)
      return where() + "the block lies past the end of the file";
    if (GetLE32(hdr) != start) return where() + "Message has an invalid begin address !";
    if (GetLE32(hdr + 4) != dataSize) return where() + "Message has an invalid block size !";
    const uint32_t used = GetLE32(hdr + 8);
    if (used > maxUsed) return where() + "Message has an invalid part length !";
    if (used != 0) {
      // The four lost bytes are held by a placeholder, so each freed block adds 512 characters.
      // ParsedHeaderEnd relies on that spacing.
      if (deletedMode) text.append("xxxx");
      const uint32_t n = deletedMode ? dataSize : used;
      const size_t got = stream.ReadAt(static_cast<uint64_t>(start) + headerSize, data, n);
      // The bytes that could be read are added before the short read is reported, so a message cut
      // off by the end of the file keeps its last piece.
      text.append(reinterpret_cast<const char*>(data), got);
      if (got < n) return "the file ends inside the block at " + Hex(start);
      if (text.size() > stream.Size()) return where() + "its blocks overlap";
    }
    // The limit is tested after a whole block is added, so the text can exceed it by part of a
    // block. 0 means no limit.
    if (maxBytes && text.size() >= maxBytes) return {};
    if (stopAtHeaderEnd) {
      // Steps back three characters, because the empty line may begin in one block and end in the
      // next. Starting from the front each time would search long headers again and again.
      const size_t from = searched >= 3 ? searched - 3 : 0;
      if (text.find("\n\r\n", from) != std::string::npos ||
          text.find("\n\n", from) != std::string::npos || text.compare(0, 2, "\r\n") == 0)
        return {};
      searched = text.size();
    }
    start = GetLE32(hdr + 12);
  }
  return {};
}

// The scan loop over an open stream. Candidates that pass go to found.
struct TScanState {
  // RunRecoveryScan fills this by position, so the order of the fields matters. The references
  // must stay valid for the whole scan.
  TDBXStream& Stream;
  const std::vector<uint32_t>& Known;
  bool DeletedMode;
  std::vector<TRecoveredMessage>& Found;
  int64_t Dropped = 0;
  uint64_t Reached = 0;
  bool Cancelled = false;
  std::string Error;
};

void ScanFile(TScanState& s, IJobSink& sink, TReporter& reporter, TClock::time_point start) {
  // Block offsets are 32-bit numbers, so nothing past 4 GB could point to itself and the scan ends
  // there.
  const uint64_t size = std::min<uint64_t>(s.Stream.Size(), uint64_t(1) << 32);
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kScanBlock]);
  const uint32_t* knownBegin = s.Known.data();
  const uint32_t* knownEnd = knownBegin + s.Known.size();
  // Cursor into the sorted known offsets. It only moves forward, so all lookups together cost a
  // single pass over the list.
  const uint32_t* known = knownBegin;
  uint64_t q = 0;
  auto report = [&](TRecoveryPhase phase) {
    TRecoveryProgress p;
    p.Phase = phase;
    p.Position = static_cast<int64_t>(q);
    p.Total = static_cast<int64_t>(size);
    p.FileSize = static_cast<int64_t>(s.Stream.Size());
    p.Permille = ToPermille(p.Position, p.Total);
    p.Found = static_cast<int64_t>(s.Found.size());
    p.ElapsedSeconds = Seconds(start, TClock::now());
    if (p.ElapsedSeconds > 0) {
      p.BytesPerSecond = static_cast<double>(q) / p.ElapsedSeconds;
      if (p.BytesPerSecond > 0) {
        // The estimate assumes a steady speed. With 25 of 100 MB read in 5 seconds, the speed is 5
        // MB/s, the total 20 seconds and the remainder 15.
        p.EstimatedTotalSeconds = static_cast<double>(size) / p.BytesPerSecond;
        p.RemainingSeconds = std::max(0.0, p.EstimatedTotalSeconds - p.ElapsedSeconds);
      }
    }
    reporter.Report(p);
  };
  report(TRecoveryPhase::rpParsing);
  // A tail of fewer than four bytes cannot hold an offset word and is left out.
  while (q + 4 <= size) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kScanBlock, size - q));
    size_t got = 0;
    try {
      got = s.Stream.ReadAt(q, buffer.get(), want);
    } catch (const std::exception& e) {
      s.Error = e.what();
      break;
    }
    // A short read ends the scan with an error, but the messages found so far are kept and still
    // get listed.
    if (got < want) {
      s.Error = "Stream read error";
      break;
    }
    const size_t words = got / 4;
    const uint8_t* p = buffer.get();
    // q is below 4 GB here, so the cast loses nothing.
    uint32_t at = static_cast<uint32_t>(q);
    for (size_t i = 0; i < words; ++i, at += 4) {
      uint32_t w;
      std::memcpy(&w, p + 4 * i, 4);
      // Nearly every word fails this test, so it comes first and the costlier checks run only on
      // words equal to their own offset. At 0x2A10, for example, the word must read 0x2A10.
      if (w != at) [[likely]]
        continue;
      // The block header: its own offset, the size word (a live block 512, a freed one 508)
      // and the bytes used (at most 512, or 528 freed). Records and index nodes begin with
      // their own offset too and fail here, without the chain reader.
      uint8_t header[12] = {};
      // When the header runs past the end of the buffer, it is read from the stream instead.
      // Without this, a block starting in the last two words of a read would be judged by zeros
      // and missed.
      if (i + 3 <= words) std::memcpy(header, p + 4 * i, 12);
      else s.Stream.ReadAt(at, header, 12);
      const uint32_t blockSize = GetLE32(header + 4);
      const bool freed = blockSize == 508;
      // A live block is tested in either mode, a freed one only in deleted mode.
      if (freed ? !s.DeletedMode : blockSize != 512) continue;
      if (GetLE32(header + 8) > (freed ? 528u : 512u)) continue;
      if (!freed) {
        // The known offsets are sorted and the scan goes up: a cursor follows it.
        while (known != knownEnd && *known < at) ++known;
        // Skips blocks of messages that the index lists and whose chains are whole. Freed blocks
        // are not looked up, as the known chains consist of live blocks only.
        if (known != knownEnd && *known == at) continue;
      }
      // Length 0 means that nothing could be read, and the candidate is not counted. Text without
      // any wanted header field counts as dropped.
      TRecoveredMessage m = TestRecoveryCandidate(s.Stream, at, freed);
      if (m.Length != 0 && m.AnyFlag()) s.Found.push_back(std::move(m));
      else if (m.Length != 0) ++s.Dropped;
    }
    // Advances by whole words, so q stays a multiple of four and each read starts on a word.
    q += words * 4;
    s.Reached = q;
    if (reporter.Due()) report(TRecoveryPhase::rpParsing);
    if (sink.Cancel().Requested()) {
      s.Cancelled = true;
      break;
    }
    if (words == 0) break;
  }
  s.Reached = q;
}

// Drops the results that are later blocks of another result's chain, and marks the ones whose
// chain does not read to its end. Returns how many were dropped.
int64_t DropContinuations(TDBXStream& stream, std::vector<TRecoveredMessage>& found) {
  // Offsets of second and later blocks over all results. The set must be complete before anything
  // is erased, because a chain may run backwards and its first block may come after the others in
  // the file.
  std::unordered_set<uint32_t> later;
  std::vector<uint32_t> blocks;
  for (TRecoveredMessage& m : found) {
    blocks.clear();
    std::string problem;
    m.Incomplete = !WalkChain(stream, static_cast<uint32_t>(m.Offset), m.Deleted, blocks, &problem);
    m.Problem = m.Incomplete ? problem : std::string();
    // The first block is left out, since it is the result itself. For a chain 0x1000, 0x2000 the
    // set gets 0x2000; if the text of that block happened to look like a header, its separate
    // result is dropped.
    for (size_t i = 1; i < blocks.size(); ++i) later.insert(blocks[i]);
  }
  const size_t before = found.size();
  found.erase(std::remove_if(found.begin(), found.end(),
                             [&](const TRecoveredMessage& m) {
                               return later.count(static_cast<uint32_t>(m.Offset)) != 0;
                             }),
              found.end());
  return static_cast<int64_t>(before - found.size());
}

std::string ReadWholeChain(TDBXStream& stream, uint32_t offset, bool deletedMode) {
  std::string text;
  TLongwordArray blocks;
  ReadBlockChain(text, stream, deletedMode, INT_MAX, offset, blocks);
  return text;
}

}  // namespace

// ---- texts ----------------------------------------------------------------------------------

std::string TRecoveredMessage::Key() const {
  char hex[9];
  // Offset is stored signed. Without the cast, a block at 0x90000000 would count as negative; with
  // it the key ends in "90000000".
  std::snprintf(hex, sizeof hex, "%08X", static_cast<uint32_t>(Offset));
  return From + Subject + hex;
}

bool RecoveredKeyLess(const TRecoveredMessage& a, const TRecoveredMessage& b) {
  const std::string ka = a.Key(), kb = b.Key();
  const int c = AsciiCompareNoCase(ka, kb);
  // Case decides only when nothing else differs, so "bob" and "Bob" sort together while the order
  // stays the same from run to run.
  if (c != 0) return c < 0;
  return ka < kb;
}

std::string RecoveryCheckingText(int64_t index, int64_t count) {
  return "Checking valid message " + std::to_string(index) + " of " + std::to_string(count) + "  ";
}

std::string RecoverySpeedText(double bytesPerSecond, bool final) {
  return Format(final ? "Parsing speed : %.1f kb/s    " : "Parsing speed : %.0f kb/s    ",
                bytesPerSecond / 1024.0);
}

std::string RecoveryFoundText(int64_t count) {
  return "Found messages : " + std::to_string(count) + "   ";
}

std::string RecoveryFileSizeText(int64_t bytes) {
  return Format("File size : %.2f MB", static_cast<double>(bytes) / 1024.0 / 1024.0);
}

std::string RecoveryTimeText(double seconds) {
  // Written as a negation so that a value that is not a number becomes 0 as well as a negative
  // one.
  if (!(seconds >= 0)) seconds = 0;
  const long long s = std::llround(seconds);
  char buf[48];
  // Hours are not wrapped at 24. 3725.6 seconds round to 3726 and give "01:02:06".
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
  return buf;
}

// ---- the steps ------------------------------------------------------------------------------

std::vector<uint32_t> CollectKnownOffsets(const std::string& fileName,
                                          const std::function<bool(int64_t, int64_t)>& progress) {
  TMessageParser parser;
  parser.Open(fileName);
  std::vector<uint32_t> known;
  TMessageList& list = parser.Messages();
  const int64_t n = list.Count();
  // The stream belongs to the parser, so it is used only while the parser lives.
  TDBXStream& stream = *parser.Stream();
  for (int64_t i = 0; i < n; ++i) {
    // A false answer stops the walk, and the result then covers only the messages visited so far.
    if (progress && !progress(i, n)) break;
    const TCustomMessageRec* m = list.Message(static_cast<int>(i));
    // A listed message whose chain does not read to its end is not known: the scan finds it
    // and brings back what its chain still holds.
    const size_t before = known.size();
    if (!WalkChain(stream, static_cast<uint32_t>(m->Data.BodyOffset), false, known))
      known.resize(before);
  }
  if (progress) progress(n, n);
  // ScanFile moves its cursor upward through this list, so it must be sorted. Two index entries
  // may also lead to the same chain, hence the removal of equal offsets.
  std::sort(known.begin(), known.end());
  known.erase(std::unique(known.begin(), known.end()), known.end());
  return known;
}

std::string ReadChainAsFarAsItGoes(TDBXStream& stream, uint32_t start, bool deletedMode,
                                   std::string& text, size_t maxBytes) {
  return ReadChainPart(stream, start, deletedMode, text, maxBytes, false);
}

// Reads only the start of the chain, up to the first empty line or the header cap, because the
// scan may test a great many blocks.
TRecoveredMessage TestRecoveryCandidate(TDBXStream& stream, uint32_t offset, bool deletedMode) {
  TRecoveredMessage r;
  r.Offset = static_cast<int32_t>(offset);
  r.Deleted = deletedMode;
  try {
    std::string text;
    ReadChainPart(stream, offset, deletedMode, text, kRecoveryHeaderCap, true);
    // The number of characters read for the test, not the size of the message. It is set before
    // the header check, so a refused text still has a length and ScanFile can count it.
    r.Length = static_cast<int32_t>(text.size());
    if (text.empty()) return r;
    // Must come before the header is parsed, or the sender of a deleted message would not be seen
    // as a From field.
    if (deletedMode) RestoreFrom(text);
    // Only a text that begins with a header is a message: the later blocks of a message, an
    // index node or a record are not.
    const size_t end = ParsedHeaderEnd(text, deletedMode);
    if (end == std::string::npos) return r;
    // Cuts off the part of the body that came with the last block, so that no body line is taken
    // for a field.
    text.resize(end);
    TMimeMsg msg(std::move(text));
    r.HasFrom = msg.HasField("From");
    r.HasTo = msg.HasField("To");
    r.HasReturnPath = msg.HasField("Return-Path");
    r.HasReceived = msg.HasField("Received");
    r.HasReplyTo = msg.HasField("Reply-To");
    r.HasSubject = msg.HasField("Subject");
    if (r.HasFrom) r.From = HeaderTextToUtf8(msg.UndecodedFieldValue("From", false));
    if (r.HasSubject) r.Subject = HeaderTextToUtf8(msg.UndecodedFieldValue("Subject", false));
  } catch (const std::exception&) {
    // A fresh result discards whatever was filled in before the error. Its length of 0 makes
    // ScanFile pass over the block without counting it, and the scan goes on.
    TRecoveredMessage none;
    none.Offset = static_cast<int32_t>(offset);
    none.Deleted = deletedMode;
    return none;
  }
  return r;
}

void ListRecovered(std::vector<TRecoveredMessage>& results) {
  results.erase(std::remove_if(results.begin(), results.end(),
                               [](const TRecoveredMessage& m) { return !m.AnyFlag(); }),
                results.end());
  // Sorting by sender, subject and offset brings copies of a message next to each other, which
  // RemoveRecoveredDuplicates needs.
  std::stable_sort(results.begin(), results.end(), RecoveredKeyLess);
}

int64_t RemoveRecoveredDuplicates(std::vector<TRecoveredMessage>& list, TDBXStream& stream,
                                  const std::function<bool(int64_t, int64_t)>& progress) {
  int64_t removed = 0;
  auto fullText = [&](const TRecoveredMessage& m) {
    std::string text;
    // The returned problem is ignored on purpose of comparison: a broken chain takes part with the
    // text it still gives.
    ReadChainPart(stream, static_cast<uint32_t>(m.Offset), m.Deleted, text, 0, false);
    if (m.Deleted) RestoreFrom(text);
    return text;
  };
  size_t i = 0;
  // Only neighbours are compared, so the list must be in the order of ListRecovered. After a
  // removal i stays, and the survivor meets the next entry: A, A, A shrinks to one A without
  // moving i.
  while (i + 1 < list.size()) {
    if (progress && !progress(static_cast<int64_t>(i), static_cast<int64_t>(list.size()))) break;
    const TRecoveredMessage& a = list[i];
    const TRecoveredMessage& b = list[i + 1];
    // Comparing the stored fields first avoids reading both chains for messages that differ
    // anyway.
    if (a.From != b.From || a.Subject != b.Subject) {
      ++i;
      continue;
    }
    const std::string ta = fullText(a), tb = fullText(b);
    // An empty text is contained in every other one, so without this test an unreadable message
    // would be removed as a duplicate.
    if (ta.empty() || tb.empty()) {
      ++i;
      continue;
    }
    if (ta == tb) {
      // Sender and subject are equal here, so the entries are in offset order and the copy further
      // on in the file is kept.
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (ta.size() > tb.size() && ta.find(tb) != std::string::npos) {
      // The shorter text lies wholly inside the longer one, as with a copy whose end is missing,
      // so the longer one is kept.
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i + 1));
    } else if (tb.size() > ta.size() && tb.find(ta) != std::string::npos) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
      continue;
    }
    ++removed;
  }
  if (progress) progress(static_cast<int64_t>(list.size()), static_cast<int64_t>(list.size()));
  return removed;
}

std::string ReadRecoveredText(const std::string& fileName, uint32_t offset, bool deletedMode) {
  TDBXFileStream stream(fileName);
  // Returns the text as ReadBlockChain delivers it, without the repair of the From line that the
  // other overload makes.
  return ReadWholeChain(stream, offset, deletedMode);
}

std::string ReadRecoveredText(const std::string& fileName, const TRecoveredMessage& message) {
  TDBXFileStream stream(fileName);
  std::string text;
  const std::string problem =
      ReadChainPart(stream, static_cast<uint32_t>(message.Offset), message.Deleted, text, 0, false);
  // Raises only when nothing at all could be read. With some text the break goes unreported, and
  // the caller gets the part that is there.
  if (text.empty() && !problem.empty()) throw EDBXError(problem);
  if (message.Deleted) RestoreFrom(text);
  return text;
}

// ---- the job --------------------------------------------------------------------------------

TRecoveryResult RunRecoveryScan(const TRecoveryOptions& options, IJobSink& sink) {
  TRecoveryResult result;
  result.FileName = options.FileName;
  result.DeletedMode = options.DeletedMode;
  TReporter reporter(sink, options.OnProgress);
  const auto begin = TClock::now();

  std::unique_ptr<TDBXFileStream> stream;
  try {
    // If the file cannot be opened, the job ends here with Error set, before any progress has been
    // reported.
    stream = std::make_unique<TDBXFileStream>(options.FileName);
  } catch (const std::exception& e) {
    result.Error = e.what();
    return result;
  }
  result.FileSize = static_cast<int64_t>(stream->Size());

  // The messages the index lists.
  std::vector<uint32_t> known;
  if (options.IgnoreValid) {
    TRecoveryProgress p;
    p.Phase = TRecoveryPhase::rpCheckingValid;
    p.FileSize = result.FileSize;
    reporter.Report(p);
    try {
      known = CollectKnownOffsets(options.FileName, [&](int64_t i, int64_t n) {
        if (reporter.Due()) {
          p.Position = i;
          p.Total = n;
          p.Permille = ToPermille(i, n);
          p.ElapsedSeconds = Seconds(begin, TClock::now());
          reporter.Report(p);
        }
        return !sink.Cancel().Requested();
      });
    } catch (const std::exception& e) {
      // A damaged index is no reason to stop. With an empty list the scan simply finds the listed
      // messages as well, and IndexError tells why.
      known.clear();
      result.IndexError = e.what();
    }
    result.KnownOffsets = static_cast<int64_t>(known.size());
  }

  // The file scan.
  std::vector<TRecoveredMessage> found;
  const auto scanStart = TClock::now();
  // A cancel while the index was walked leaves known incomplete. Skipping the scan keeps listed
  // messages from being reported as recovered ones.
  if (!sink.Cancel().Requested()) {
    TScanState s{*stream, known, options.DeletedMode, found, 0, 0, false, {}};
    ScanFile(s, sink, reporter, scanStart);
    // Later blocks of a chain are removed before Found is counted, and they are added to Dropped.
    result.Dropped = s.Dropped + DropContinuations(*stream, found);
    result.BytesScanned = static_cast<int64_t>(s.Reached);
    result.Cancelled = s.Cancelled;
    // A read error does not end the job; the steps below still list what was found before it.
    result.Error = s.Error;
  } else {
    result.Cancelled = true;
  }
  result.ScanSeconds = Seconds(scanStart, TClock::now());
  result.Found = static_cast<int64_t>(found.size());

  // The listing and the duplicates. A cancel during the scan still lists what was found.
  ListRecovered(found);
  TRecoveryProgress d;
  d.Phase = TRecoveryPhase::rpDuplicates;
  d.FileSize = result.FileSize;
  d.Total = static_cast<int64_t>(found.size());
  d.Found = d.Total;
  reporter.Report(d);
  // The same stream serves here again, because comparing two messages means reading their chains
  // from the file.
  result.DuplicatesRemoved = RemoveRecoveredDuplicates(found, *stream, [&](int64_t i, int64_t n) {
    if (reporter.Due()) {
      d.Position = i;
      d.Total = n;
      d.Found = n;
      d.Permille = ToPermille(i, n);
      reporter.Report(d);
    }
    // Stopping here leaves a usable list that may still hold some duplicates.
    if (sink.Cancel().Requested()) {
      result.Cancelled = true;
      return false;
    }
    return true;
  });
  // Counted last, so that it covers only the messages that remain in the result.
  for (const TRecoveredMessage& m : found) result.Incomplete += m.Incomplete ? 1 : 0;
  result.Messages = std::move(found);
  result.TotalSeconds = Seconds(begin, TClock::now());

  TRecoveryProgress done;
  done.Phase = TRecoveryPhase::rpDone;
  done.FileSize = result.FileSize;
  done.Position = result.BytesScanned;
  done.Total = result.FileSize;
  done.Permille = 1000;
  done.Found = static_cast<int64_t>(result.Messages.size());
  done.ElapsedSeconds = result.TotalSeconds;
  // The final speed is taken over the scan alone, not over the index walk and the comparison of
  // duplicates.
  if (result.ScanSeconds > 0)
    done.BytesPerSecond = static_cast<double>(result.BytesScanned) / result.ScanSeconds;
  reporter.Report(done);
  return result;
}

// ---- saving ---------------------------------------------------------------------------------

namespace {

// Writes text into a new file named "<n>.eml" in folder, n counting up from next past every
// name that exists. Returns the path, or raises with the reason.
std::string WriteNewEml(const fs::path& folder, int64_t& next, const std::string& text) {
  for (;;) {
    const fs::path path = folder / (std::to_string(next) + ".eml");
    std::error_code ec;
    // symlink_status looks at the name itself, so a link that leads nowhere also counts as taken.
    if (fs::exists(fs::symlink_status(path, ec))) {
      ++next;
      continue;
    }
    // O_EXCL makes creation fail if another process took the name after the test above, and EEXIST
    // then moves on to the next number. An existing file is thus never overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) {
        ++next;
        continue;
      }
      throw Exception("Cannot create file \"" + path.string() + "\". " + std::strerror(errno));
    }
    // The number is used up once the file has been created, so a file that fails to be written
    // leaves a gap in the numbering. The caller keeps next between calls, which saves testing the
    // earlier names again.
    ++next;
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      // A signal may interrupt the call before anything is written, so the same bytes are tried
      // again.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // The reason is taken first, because close and unlink may change errno. A write of 0 bytes
        // sets no error and is reported as a full disk.
        const std::string reason = std::strerror(n < 0 ? errno : ENOSPC);
        ::close(fd);
        ::unlink(path.c_str());
        throw Exception("Cannot write file \"" + path.string() + "\". " + reason);
      }
      // write may take fewer bytes than asked, so the loop goes on from where it stopped.
      done += static_cast<size_t>(n);
    }
    // Some write errors appear only at closing, so the file counts as saved only after this
    // succeeds.
    if (::close(fd) != 0) {
      const std::string reason = std::strerror(errno);
      ::unlink(path.c_str());
      throw Exception("Cannot write file \"" + path.string() + "\". " + reason);
    }
    return path.string();
  }
}

}  // namespace

TRecoverySaveResult SaveRecovered(const std::string& fileName,
                                  const std::vector<TRecoveredMessage>& results,
                                  const std::string& folder, IJobSink& sink,
                                  const std::function<void(const TRecoveryProgress&)>& onProgress) {
  TRecoverySaveResult out;
  const fs::path dir(folder);
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    fs::create_directories(dir, ec);
    // Without a folder nothing can be saved, so this raises, unlike the failures of single
    // messages further down.
    if (ec || !fs::is_directory(dir))
      throw Exception("Cannot create the folder \"" + folder + "\". " + ec.message());
  }
  TReporter reporter(sink, onProgress);
  const auto begin = TClock::now();
  const int64_t total = static_cast<int64_t>(results.size());
  auto report = [&](int64_t k, TRecoveryPhase phase) {
    TRecoveryProgress p;
    p.Phase = phase;
    p.Position = k;
    p.Total = total;
    p.Permille = ToPermille(k, total);
    p.Found = out.Saved;
    p.ElapsedSeconds = Seconds(begin, TClock::now());
    reporter.Report(p);
  };
  report(0, TRecoveryPhase::rpSaving);

  std::unique_ptr<TDBXFileStream> stream;
  std::string openError;
  try {
    stream = std::make_unique<TDBXFileStream>(fileName);
  } catch (const std::exception& e) {
    // The failure is kept and not raised, so each message is listed as skipped with this reason.
    openError = e.what();
  }
  int64_t next = 0;
  for (int64_t k = 0; k < total; ++k) {
    if (sink.Cancel().Requested()) {
      out.Cancelled = true;
      break;
    }
    if (reporter.Due()) report(k, TRecoveryPhase::rpSaving);
    const TRecoveredMessage& m = results[static_cast<size_t>(k)];
    char where[16];
    std::snprintf(where, sizeof where, "%08X", static_cast<uint32_t>(m.Offset));
    const std::string label = "Message at " + std::string(where) + " (" + m.Subject + ")";
    std::string text, problem;
    try {
      if (!stream) throw Exception(openError);
      // text and problem can both be set: a broken chain with some text is saved in part, and only
      // one without text is skipped.
      problem = ReadChainPart(*stream, static_cast<uint32_t>(m.Offset), m.Deleted, text, 0, false);
      if (text.empty()) throw Exception(problem.empty() ? "The message has no text" : problem);
      if (m.Deleted) RestoreFrom(text);
    } catch (const std::exception& e) {
      ++out.Skipped;
      out.Problems.push_back(label + ": " + e.what());
      continue;
    }
    try {
      // The path is recorded and Saved raised only after the whole file is written. A partial
      // message counts under both Saved and Incomplete.
      out.Files.push_back(WriteNewEml(dir, next, text));
      ++out.Saved;
      if (!problem.empty()) {
        // What the chain still holds is saved; that the rest is missing is said.
        ++out.Incomplete;
        out.Problems.push_back(label + ": saved only in part (" + std::to_string(text.size()) +
                               " bytes), " + problem);
      }
    } catch (const std::exception& e) {
      // A failed write concerns this message alone, and the loop goes on with the next one.
      ++out.Skipped;
      out.Problems.push_back(label + ": " + e.what());
    }
  }
  report(total, TRecoveryPhase::rpSaving);
  return out;
}

}  // namespace corvana
