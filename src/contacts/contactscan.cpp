// The contact scan: senders and recipients of every message, collected as sightings.
#include "contacts/contactscan.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <unordered_set>

#include "platform/paths.h"
#include "platform/strutil.h"
#include "store/dbxparser.h"
#include "store/dbxrecords.h"
#include "store/sources.h"
#include "store/storedamage.h"

namespace corvana {

namespace {

constexpr int64_t kReportIntervalMs = 10;

// A steady clock, so that setting the system time cannot disturb the report interval.
int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// True when the lower-cased text holds a header line starting with "Received:".
bool HasReceivedLine(const std::string& text) {
  // The leading CR LF ties the match to the start of a line, so "X-Received:" does not count. The
  // needle must stay in lower case, because only the letters of the text are folded.
  static constexpr char kNeedle[] = "\r\nreceived:";
  constexpr size_t n = sizeof(kNeedle) - 1;
  if (text.size() < n) return false;
  for (size_t i = 0; i + n <= text.size(); ++i) {
    if (text[i] != '\r') continue;
    size_t k = 0;
    while (k < n) {
      char c = text[i + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != kNeedle[k]) break;
      ++k;
    }
    if (k == n) return true;
  }
  return false;
}

// "/mail/Inbox.dbx" gives "Inbox"; a name without an extension is returned whole.
std::string FileStem(const std::string& path) {
  std::string name = ExtractFileName(path);
  const std::string ext = ExtractFileExt(name);
  return name.substr(0, name.size() - ext.size());
}

}  // namespace

// The state bits decide first, as they cost no reading; only a message marked neither news nor
// received has its first blocks read. There a Received line outweighs the written-by-me bit, and a
// message with neither counts as received. blocksRead stays 0 when the bits were enough.
TMessageClass ClassifyMessage(TCustomMessageRec& message, int* blocksRead) {
  if (blocksRead) *blocksRead = 0;
  if (message.InState(kMsgStateNews)) return mcNews;
  if (message.InState(kMsgStateReceived)) return mcReceived;
  std::string head;
  message.GetPartialContent(head, kClassifyBlocks, false);
  if (blocksRead) *blocksRead = static_cast<int>(message.BlockOffsets.size());
  if (HasReceivedLine(head)) return mcReceived;
  return message.InState(kMsgStateWrittenByMe) ? mcSent : mcReceived;
}

// ScanFolder and ScanFile open one store at a time, ScanSource walks its messages, and ScanMessage
// hands each sender and recipient to Add, which collects them in FResult until TakeResult. The
// counting book may be null and must otherwise outlive the scanner; it is reindexed here, before
// the first AddAddress.
TContactScanner::TContactScanner(IJobSink& sink, TAddressBook* countingBook,
                                 TFilterRecordEvent filter)
    : FSink(sink), FCounting(countingBook), FFilter(std::move(filter)) {
  if (FCounting) FCounting->Reindex();
  FProgress.Caption = kContactScanCaption;
  FProgress.Phase = TJobPhase::jpScanningContacts;
  FProgress.Line3Visible = false;
  FProgress.Visible = true;
}

TContactScanner::~TContactScanner() = default;

bool TContactScanner::Cancelled() const { return FSink.Cancel().Requested(); }

int TContactScanner::ContactCount() const {
  if (FCounting) return FCounting->Count();
  return static_cast<int>(FSeen.size());
}

void TContactScanner::Report(int position, bool force) {
  const int64_t now = NowMs();
  // An update that comes too early is dropped, not queued, so the count shown can lag behind until
  // the next report.
  if (!force && FLastReport >= 0 && now - FLastReport <= kReportIntervalMs) return;
  FLastReport = now;
  FProgress.Position = position;
  char buf[64];
  std::snprintf(buf, sizeof buf, kContactCountFormat, ContactCount());
  FProgress.Line2 = buf;
  FSink.Progress(FProgress);
}

void TContactScanner::Add(const std::string& name, const std::string& address, uint8_t flags,
                          TDateTime date) {
  if (FCounting) {
    FCounting->AddAddress(name, address, flags, date);
  } else {
    // Distinct normalised addresses: a cheap stand-in for the number of contacts.
    FSeen.insert(NormalizeAddress(address));
  }
  // The sighting is recorded in both cases; the counting book and FSeen serve the displayed count.
  FResult.Sightings.push_back({name, address, flags, date});
}

void TContactScanner::ScanMessage(TCustomMessageRec& message) {
  int blocks = 0;
  const TMessageClass cls = ClassifyMessage(message, &blocks);
  // Only messages whose content ClassifyMessage had to read enter the reading statistics.
  if (!message.InState(kMsgStateNews) && !message.InState(kMsgStateReceived)) {
    ++FResult.MessagesRead;
    FResult.BlocksRead += blocks;
    if (blocks > FResult.MaxBlocksRead) FResult.MaxBlocksRead = blocks;
  }
  ++FResult.MessagesScanned;
  const TDateTime date = message.GetReceivedDate();
  const uint8_t senderFlag = cls == mcNews   ? efNewsSender
                             : cls == mcSent ? efSentSender
                                             : efReceivedSender;
  const uint8_t recipientFlag = cls == mcNews   ? efNewsRecipient
                                : cls == mcSent ? efSentRecipient
                                                : efReceivedRecipient;
  Add(message.Data.SenderName, message.Data.SenderAddress, senderFlag, date);
  std::vector<std::string> names, addresses;
  SplitString(message.Data.ReceiverNames, ";", names);
  SplitString(message.Data.ReceiverAddresses, ";", addresses);
  // Names and addresses are paired by position. When the two lists differ in length no pairing can
  // be relied on, and all recipients of the message are left out; the sender is already added.
  if (names.size() == addresses.size())
    for (size_t i = 0; i < names.size(); ++i) Add(names[i], addresses[i], recipientFlag, date);
  // Children are classified and counted as messages of their own. An exception from one reaches
  // ScanSource, which notes one unreadable message and goes on with the next top-level one;
  // sightings added before it remain.
  for (TCustomMessageRec* child : message.Children()) ScanMessage(*child);
}

void TContactScanner::ScanSource(TMessageSource& source) {
  if (!source.Active()) return;
  const int n = source.MessageCount();
  for (int i = 0; i < n; ++i) {
    // The position is in thousandths: message 100 of 400 gives 250. The product is formed in 64
    // bits because an index above about two million would overflow 32. An empty source never
    // reaches the division.
    Report(static_cast<int>(static_cast<int64_t>(i) * 1000 / n), i == 0);
    if (Cancelled()) {
      FResult.Cancelled = true;
      return;
    }
    try {
      ScanMessage(*source.GetMessage(i));
    } catch (const EDBXTextBudgetError&) {
      // Passed on rather than counted as an unreadable message, so it ends the whole scan;
      // ScanContacts turns it into the result's error text. This handler has to stay ahead of the
      // more general ones.
      throw;
    } catch (const EDBXError&) {
      NoteUnreadable(source.FileName(), false);
    } catch (const EReadError&) {
      NoteUnreadable(source.FileName(), false);
    }
  }
}

void TContactScanner::NoteUnreadable(const std::string& store, bool wholeStore) {
  if (wholeStore) ++FResult.UnreadableStores;
  else ++FResult.UnreadableMessages;
  // Only the first store is kept, whether a message in it or the whole store failed.
  if (FResult.FirstUnreadableStore.empty()) FResult.FirstUnreadableStore = store;
}

void TContactScanner::ScanFile(const std::string& fileName, const std::string& label) {
  FProgress.Line1 = label;
  FProgress.Folder = label;
  FProgress.Position = 0;
  FSink.Progress(FProgress);
  FSource = std::make_unique<TMessageSource>();
  // The filter is set before Open, so it is in place when the store is read.
  if (FFilter) FSource->SetOnFilterRecord(FFilter);
  FSource->SetFileName(fileName);
  FSource->Open();
  ScanSource(*FSource);
  FSource.reset();
}

void TContactScanner::ScanFolder(const TContactScanFolder& folder) {
  // Tested on entry to every folder, so after a cancel the remaining siblings and subfolders
  // return at once.
  if (Cancelled()) {
    FResult.Cancelled = true;
    return;
  }
  std::error_code ec;
  const std::string file = FindStoreFile(folder.FileName);
  if (!file.empty() && std::filesystem::is_regular_file(file, ec)) {
    try {
      ScanFile(file, folder.Name);
    } catch (const EDBXOpenCancelled&) {
      // A cancelled opening and an exhausted text budget leave the folder walk; other errors cost
      // just this store, and its subfolders are still scanned.
      throw;
    } catch (const EDBXTextBudgetError&) {
      throw;
    } catch (const Exception&) {
      // ScanFile did not reach its own reset, so the failed source is released here.
      FSource.reset();
      NoteUnreadable(file, true);
    }
  } else {
    FProgress.Line1 = folder.Name;
    FProgress.Folder = folder.Name;
  }
  for (const TContactScanFolder& sub : folder.SubFolders) ScanFolder(sub);
}

// The result is replaced by a fresh one, since a moved-from object has no dependable content.
// FSeen is not cleared.
TContactScanResult TContactScanner::TakeResult() {
  TContactScanResult r = std::move(FResult);
  FResult = TContactScanResult{};
  return r;
}

// The input is taken by value and so keeps the counting book alive for as long as the scanner uses
// it. Exceptions derived from std::exception do not leave the scan; they end up in Error.
TContactScanResult ScanContacts(TContactScanInput input, IJobSink& sink) {
  TContactScanner scanner(sink, input.CountingBook.get(), input.Filter);
  std::string error;
  try {
    if (input.FolderListOpen) {
      for (const TContactScanFolder& f : input.Folders) scanner.ScanFolder(f);
    } else if (!input.StoreFile.empty()) {
      scanner.ScanFile(input.StoreFile, FileStem(input.StoreFile));
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  // What was found stays, also after an error or a cancel.
  TContactScanResult r = scanner.TakeResult();
  r.Error = error;
  // An error takes precedence: a cancel request is added here only when no error was caught.
  if (error.empty() && sink.Cancel().Requested()) r.Cancelled = true;
  TJobProgress hide;
  hide.Caption = kContactScanCaption;
  hide.Phase = TJobPhase::jpScanningContacts;
  hide.Visible = false;
  sink.Progress(hide);
  return r;
}

// The sightings are replayed in the order they were found, after an index rebuild that AddAddress
// can then work from.
void ApplyContactSightings(TAddressBook& book, const std::vector<TContactSighting>& sightings) {
  book.Reindex();
  for (const TContactSighting& s : sightings) book.AddAddress(s.Name, s.Address, s.Flags, s.Date);
}

}  // namespace corvana
