#pragma once
// The contact scan: every sender and recipient of every message of the open stores becomes an
// address-book entry, tagged with how it was seen (sent, received, newsgroup).
//
// The scan is a job. It reads its own read-only copies of the stores and never touches the
// book the windows own: it collects the sightings (name, address, flags, date) in the order
// they were met, and the owner applies them with ApplyContactSightings when the job ends, so
// edits made while the scan ran are kept and the result equals a scan made in one go. The
// running "%d contacts" count comes from a private copy of the book that the scan feeds with
// the same sightings (the exact number the book will show, less edits made meanwhile).
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "contacts/mailaddresses.h"
#include "platform/datetime.h"
#include "platform/job.h"
#include "store/dbxlists.h"

namespace corvana {

class TCustomMessageRec;
class TMessageSource;

inline constexpr const char* kContactScanCaption = "Contact Scan";
inline constexpr const char* kContactCountFormat = "%d contacts";
inline constexpr const char* kScanFilterQuestion =
    "Messages are filtered, which can affect the results and performance of the\r\ncontact "
    "scan.\r\n\r\nWould you like to clear all filter fields ?";

// How a message was come by.
enum TMessageClass { mcNews, mcReceived, mcSent };

// The state bits that decide the class without reading the message.
constexpr int kMsgStateNews = 7;
constexpr int kMsgStateReceived = 13;
constexpr int kMsgStateWrittenByMe = 0;
// At most this many blocks (2048 bytes) are read to look for a "Received:" line.
constexpr int kClassifyBlocks = 4;

// The class of a message: bit 7 news, bit 13 received, else a "Received:" header line in the
// first four blocks → received, else bit 0 → sent, else received. blocksRead (optional) gets
// the number of blocks read (0 when the state bits decided).
TMessageClass ClassifyMessage(TCustomMessageRec& message, int* blocksRead = nullptr);

// One name/address pair met in a message.
struct TContactSighting {
  std::string Name, Address;
  uint8_t Flags = 0;
  TDateTime Date = 0;
};

// A folder of the folder list as the scan needs it: its name (for the progress window), the
// full path of its store file, and its sub-folders in tree order.
struct TContactScanFolder {
  std::string Name;
  std::string FileName;
  std::vector<TContactScanFolder> SubFolders;
};

// What the scan reads, taken when it starts.
struct TContactScanInput {
  // true: the folder list is open and Folders are its top-level folders in tree order;
  // false: StoreFile is the last store opened by name ("" when none is open).
  bool FolderListOpen = false;
  std::vector<TContactScanFolder> Folders;
  std::string StoreFile;
  // The message filter: messages it rejects are not read. Empty: every message.
  TFilterRecordEvent Filter;
  // A copy of the book for the running count (may be null: the count then shows the
  // sightings' distinct addresses instead).
  std::unique_ptr<TAddressBook> CountingBook;
};

struct TContactScanResult {
  std::vector<TContactSighting> Sightings;  // in the order they were met
  bool Cancelled = false;
  std::string Error;  // an error that ended the scan ("" when none)
  // Messages whose text could not be read (skipped: the scan goes on with the next), stores
  // that could not be opened (skipped with their messages), and the first store of either.
  int64_t UnreadableMessages = 0;
  int64_t UnreadableStores = 0;
  std::string FirstUnreadableStore;
  int64_t MessagesScanned = 0;
  int64_t MessagesRead = 0;  // messages whose first blocks had to be read to classify them
  int64_t BlocksRead = 0;    // blocks read for those
  int MaxBlocksRead = 0;     // the most blocks read for one message
};

// The three levels of the scan, reporting to a job sink.
class TContactScanner {
public:
  // countingBook may be null.
  TContactScanner(IJobSink& sink, TAddressBook* countingBook, TFilterRecordEvent filter);
  ~TContactScanner();
  TContactScanner(const TContactScanner&) = delete;
  TContactScanner& operator=(const TContactScanner&) = delete;

  // Stops at once when cancelled; a missing store file is skipped, its sub-folders are not; so
  // is a store that cannot be opened (counted in UnreadableStores). The store file is found
  // without regard to the letter case of its name.
  void ScanFolder(const TContactScanFolder& folder);
  // Opens the store file and scans it (the progress window names it by its file name
  // without extension).
  void ScanFile(const std::string& fileName, const std::string& label);
  // Every message of an open source, with progress at most every 10 ms; stops before the next
  // message when cancelled. A message whose text cannot be read is skipped and counted.
  void ScanSource(TMessageSource& source);
  // The sender and, when the recipient names and addresses have as many items, every
  // recipient; then the message's replies.
  void ScanMessage(TCustomMessageRec& message);

  bool Cancelled() const;
  // Moves the collected sightings and counters into a result.
  TContactScanResult TakeResult();

private:
  void Add(const std::string& name, const std::string& address, uint8_t flags, TDateTime date);
  int ContactCount() const;
  void Report(int position, bool force);
  void NoteUnreadable(const std::string& store, bool wholeStore);

  IJobSink& FSink;
  TAddressBook* FCounting;
  TFilterRecordEvent FFilter;
  std::unique_ptr<TMessageSource> FSource;
  TContactScanResult FResult;
  std::unordered_set<std::string> FSeen;  // distinct addresses, without a counting book
  TJobProgress FProgress;
  int64_t FLastReport = -1;  // steady-clock milliseconds of the last progress report
};

// The whole scan of a snapshot. Unreadable messages and stores are skipped and counted; the
// sightings of everything else are in the result. Cancelling keeps what was found.
TContactScanResult ScanContacts(TContactScanInput input, IJobSink& sink);

// Adds the sightings to the book in order (AddAddress each), after indexing the book.
void ApplyContactSightings(TAddressBook& book, const std::vector<TContactSighting>& sightings);

}  // namespace corvana
