#pragma once
// Recovering messages from a damaged store. The scan ignores the store's index: it reads the raw
// file in 16 KB blocks and takes every 4-byte word that equals its own file offset as the
// possible start of a message chain. Such a candidate's chain is read until its header ends (the
// first empty line, at most kRecoveryHeaderCap bytes) and kept when it begins with a header
// that parses: lines of header fields up to an empty line, with at least one of six typical
// fields. With deleted mode the chains of deleted messages are tested too, and added to the
// others. A candidate that is a later block of another result's chain is never a result. The
// results are listed in key order (sender, subject, offset), duplicates are removed, and any of
// them can be read in full (as far as its chain reads) or saved as "<n>.eml" files.
//
// Usage (on the worker thread, as a job):
//   TRecoveryOptions options;
//   options.FileName = path;  options.IgnoreValid = true;  options.DeletedMode = false;
//   options.OnProgress = [&](const TRecoveryProgress& p) { ... };   // optional, worker thread
//   TRecoveryResult result = RunRecoveryScan(options, sink);         // scan, list, duplicates
//   TRecoverySaveResult saved = SaveRecovered(path, result.Messages, folder, false, sink);
//
// Threads: RunRecoveryScan, SaveRecovered and ReadRecoveredText open their own read-only file
// and share nothing with other streams; they run on any one thread (the worker for a job). The
// sink and OnProgress are called on that thread; progress at most every 200 ms (and once at
// the start and the end of each phase). Cancel: sink.Cancel() is read at each refresh point;
// the scan then stops and keeps (lists) what it found so far; a save stops between files.
//
// Text: From and Subject of a result are UTF-8: the header value with its encoded words decoded
// from their own charsets, the rest taken from the ANSI code page (HeaderTextToUtf8). Message
// texts (ReadRecoveredText, the saved files) are the store's bytes, unchanged.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/job.h"
#include "store/dbxfile.h"

namespace corvana {

// One candidate of the scan.
struct TRecoveredMessage {
  int32_t Offset = 0;  // file offset of the chain's first block
  int32_t Length = 0;  // length of the text read for the test (at most 4 blocks); 0 = no message
  bool HasFrom = false;
  bool HasTo = false;
  bool HasReturnPath = false;
  bool HasReceived = false;
  bool HasReplyTo = false;
  bool HasSubject = false;
  std::string From;     // UTF-8, encoded words decoded
  std::string Subject;  // UTF-8, encoded words decoded
  // Found in deleted mode: its chain is read in deleted mode.
  bool Deleted = false;
  // Its chain does not read to its end (a store cut short, a broken link): only the part before
  // the break comes back. Problem says where it breaks.
  bool Incomplete = false;
  std::string Problem;

  // True when any of the six header flags is set (only such results are listed).
  bool AnyFlag() const {
    return HasFrom || HasTo || HasReturnPath || HasReceived || HasReplyTo || HasSubject;
  }
  // From + Subject + the offset as 8 upper-case hexadecimal digits.
  std::string Key() const;
};

// The list order of results: keys compared ignoring ASCII case, then byte by byte.
bool RecoveredKeyLess(const TRecoveredMessage& a, const TRecoveredMessage& b);

enum class TRecoveryPhase {
  rpCheckingValid,  // reading the index for the messages it already lists (Position of Total)
  rpParsing,        // scanning the file (Position = bytes scanned of Total = file size)
  rpDuplicates,     // removing duplicates (Position = list index of Total = list count)
  rpSaving,         // writing files (Position = results handled of Total)
  rpDone,           // the scan has ended (a save ends with rpSaving at Position == Total)
};

// Progress of a scan or a save, as data. Times are in seconds; a negative estimate is unknown.
struct TRecoveryProgress {
  TRecoveryPhase Phase = TRecoveryPhase::rpCheckingValid;
  int64_t Position = 0;
  int64_t Total = 0;
  int Permille = 0;           // 0..1000
  int64_t Found = 0;          // candidates kept by the scan / results listed / files saved
  int64_t FileSize = 0;       // bytes
  double BytesPerSecond = 0;  // scan speed
  double ElapsedSeconds = 0;
  double EstimatedTotalSeconds = -1;
  double RemainingSeconds = -1;
};

// The texts the window and the terminal show.
// "Checking valid message %d of %d  "
std::string RecoveryCheckingText(int64_t index, int64_t count);
// "Parsing speed : %.0f kb/s    " (final: "%.1f"); kb = 1024 bytes.
std::string RecoverySpeedText(double bytesPerSecond, bool final = false);
// "Found messages : %d   "
std::string RecoveryFoundText(int64_t count);
// "File size : %.2f MB" (bytes / 1024 / 1024)
std::string RecoveryFileSizeText(int64_t bytes);
// Seconds as a time of day "hh:mm:ss" (whole seconds, rounded; hours go past 23).
std::string RecoveryTimeText(double seconds);
inline constexpr const char* kRecoveryEstimatedTotal = "Estimated total time : ";
inline constexpr const char* kRecoveryEstimatedRemaining = "Estimated remaining time : ";
inline constexpr const char* kRecoveryTotalTime = "Total processing time : ";
inline constexpr const char* kRecoveryBanner =
    "--== Recovered messages will be displayed in this window ==--";

// The most text read to find the end of a candidate's header.
constexpr size_t kRecoveryHeaderCap = 64 * 1024;

struct TRecoveryOptions {
  std::string FileName;      // the store file (opened read-only by the scan)
  bool IgnoreValid = true;   // leave out the chains of every message the index lists (whose
                             // chain reads to its end)
  bool DeletedMode = false;  // also test the chains of deleted messages, added to the others
  // Structured progress (worker thread); the sink's Progress gets the same as texts too.
  std::function<void(const TRecoveryProgress&)> OnProgress;
};

struct TRecoveryResult {
  std::string FileName;
  bool DeletedMode = false;
  // Listed results: key order, only those with a flag, duplicates removed.
  std::vector<TRecoveredMessage> Messages;
  int64_t Found = 0;  // candidates kept by the scan, before duplicate removal
  int64_t DuplicatesRemoved = 0;
  // Candidates whose chain read but that are no message: no header that parses, or a later
  // block of another result's chain.
  int64_t Dropped = 0;
  // Listed results whose chain does not read to its end.
  int64_t Incomplete = 0;
  int64_t KnownOffsets = 0;  // block offsets taken from the index
  std::string IndexError;    // why the index could not be read ("" when it was, or unused)
  int64_t FileSize = 0;
  int64_t BytesScanned = 0;  // offset the scan reached
  double ScanSeconds = 0;    // the file scan alone
  double TotalSeconds = 0;   // index, scan, listing and duplicates
  bool Cancelled = false;
  // A read error that ended the scan (the results found before it are listed), or a file that
  // could not be opened (nothing found). "" when none.
  std::string Error;
};

// The whole scan as a job: known offsets (IgnoreValid and not DeletedMode; an index that cannot
// be read gives none and the scan goes on), the file scan, the listing and duplicate removal.
// Never raises for the store's content; a file that cannot be opened ends with Error set.
TRecoveryResult RunRecoveryScan(const TRecoveryOptions& options, IJobSink& sink);

// ---- the steps, for the job above, the window and the tests ---------------------------------

// The block offsets of every message the store's index lists, sorted ascending. Raises the
// errors of the store open (EFOpenError, EDBXError, ...) when the index cannot be read.
// progress(i, n) is called for each message (the caller throttles); returning false stops.
std::vector<uint32_t> CollectKnownOffsets(const std::string& fileName,
                                          const std::function<bool(int64_t, int64_t)>& progress);

// Tests the candidate chain at offset: read until its header ends (at most kRecoveryHeaderCap
// bytes), then flags and From/Subject when it begins with a header that parses (else no flag is
// set). A chain that cannot be read at all gives Length 0. In deleted mode a text whose first
// four bytes were taken by the free list ("xxxx: " and a mail address) gets its "From" back.
TRecoveredMessage TestRecoveryCandidate(TDBXStream& stream, uint32_t offset, bool deletedMode);

// The text of the chain at start, as far as it reads: the blocks before the first that does not
// hold (and what the file still has of that one). Returns "" when the chain reads to its end,
// else why it stops. maxBytes: stop once that much text is read (0: no limit).
std::string ReadChainAsFarAsItGoes(TDBXStream& stream, uint32_t start, bool deletedMode,
                                   std::string& text, size_t maxBytes = 0);

// Sorts into key order and drops the records without a flag.
void ListRecovered(std::vector<TRecoveredMessage>& results);

// Removes duplicates from a listed vector: neighbours with equal From and Subject have both
// full texts read (each in its own mode); equal texts drop the first, else the shorter is
// dropped when the longer contains it; an empty or unreadable text leaves both. Returns how many
// were removed. progress(i, count) at each step; returning false stops (the list stays valid).
int64_t RemoveRecoveredDuplicates(std::vector<TRecoveredMessage>& list, TDBXStream& stream,
                                  const std::function<bool(int64_t, int64_t)>& progress);

// The whole chain at offset (the full text of a result), in normal or deleted mode. Raises
// EFOpenError when the file cannot be opened and the chain errors of the store format
// (EDBXError, EReadError) when the chain cannot be read; what() is the message to show.
std::string ReadRecoveredText(const std::string& fileName, uint32_t offset, bool deletedMode);
// The text of a result as saved: its chain in its own mode as far as it reads ("From" given
// back to a deleted one). Raises EFOpenError, and the chain's error when nothing reads.
std::string ReadRecoveredText(const std::string& fileName, const TRecoveredMessage& message);

struct TRecoverySaveResult {
  int64_t Saved = 0;
  int64_t Incomplete = 0;             // saved, but only as far as their chains read
  int64_t Skipped = 0;                // chains that could not be read, files not written
  std::vector<std::string> Files;     // the files written, in order
  std::vector<std::string> Problems;  // one line per result skipped or failed
  bool Cancelled = false;
};

// Writes each result's text (ReadRecoveredText) byte for byte as "<n>.eml" into folder (created
// when it does not exist). n starts at 0 and goes up; a name that exists (as anything, a symlink
// too) is passed over, so no file is ever replaced. A result whose chain reads only in part is
// saved as far as it reads, counted in Incomplete with a line in Problems. A result whose chain
// cannot be read at all, or whose file cannot be written, is counted in Skipped with a line in
// Problems and leaves no file. Progress (rpSaving) through the sink; cancel between files.
// Raises only when the folder cannot be made.
TRecoverySaveResult SaveRecovered(
    const std::string& fileName, const std::vector<TRecoveredMessage>& results,
    const std::string& folder, IJobSink& sink,
    const std::function<void(const TRecoveryProgress&)>& onProgress = nullptr);

}  // namespace corvana
