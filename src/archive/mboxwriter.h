#pragma once
// Mailbox files (mbox): one file per folder, in the mboxrd form that Thunderbird, Evolution,
// KMail and mutt read. Each message begins with a "From " line (the sender's address and the
// received date in asctime form); every line of the message that reads like one (">" any
// number of times, then "From ") gains one ">"; line ends are LF (the store's CR LF become LF,
// nothing else changes); a blank line ends each message. No "Status:" field is invented.
//
// The tree is Thunderbird's Local Folders layout in the folder "Mail" of the archive root: the
// folder Inbox is the file "Mail/Inbox", its sub-folders are in "Mail/Inbox.sbd/". A folder is
// written to a new file that appears only when the folder is complete. The mailbox an earlier
// run wrote for the same folder (the archive manifest lists it with the folder's store file,
// and it still has the size and time recorded there) is written again the same way, renamed over
// the old one, when its content would change, and left as it is when it would not; "Save
// Message" adds its message to that mailbox unless it holds it already. Any other file of that
// name is never touched: when its content is not what the folder would write, the folder gets
// a numbered name ("Inbox (2)"); when it is, nothing is written.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datetime.h"

namespace corvana {

class TCustomMessageRec;

inline constexpr const char* kMboxTreeFolder = "Mail";

// The asctime form of a local date-time: "Thu Mar 21 14:30:05 2002" (English names, the day of
// the month padded with a space).
std::string AsctimeDate(TDateTime date);
// The "From " line of a message, with its LF: the sender's address when it is one word of
// printable characters (else "MAILER-DAEMON") and the received date (else the sent date).
std::string MboxFromLine(const TCustomMessageRec& record);
// A message as an mbox entry: the from line, the text with LF line ends and mboxrd quoting,
// a final line end when the text has none, and the blank line that ends the entry.
std::string MboxEntry(std::string_view fromLine, std::string_view text);
// The file of a folder path (file names as FolderFileName makes them) below the tree folder:
// {"Inbox", "2002"} -> "Inbox.sbd/2002".
std::string MboxRelativePath(const std::vector<std::string>& fileNames);
// A folder name made safe for the layout: a name ending in ".sbd" or ".msf" (the layout's own
// endings) gains a "_".
std::string MboxFileName(std::string_view ansiName, bool fileName = false);
// The messages of a mailbox file (its lines that begin with "From "); -1 when it cannot be read.
int64_t MboxMessageCount(const std::string& path);

}  // namespace corvana
