#pragma once
// Merging mails: the selected messages as one web page, one after another, each with its
// mail-information table and its text as the view shows it, closed by a rule.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "content/mime.h"
#include "platform/job.h"

namespace corvana {

// Whether the merge decodes a part: true exactly when the part is not inside an attached
// message, is text or unspecified, its disposition is not "attachment", and it is not "plain",
// or "plain" without a sibling text part other than plain in a multipart/alternative parent.
// So the HTML alternative is taken when there is one, the plain text otherwise.
bool MergeDecodePart(const TMimeMsg& part);

// Cleans the text of a merged page: makes sure it starts an "<html>", closes it with a centred
// rule, removes the script, style and head elements and the first body tags.
void MergeCleanPage(std::string& text);

// One message of a merge, taken on the owner thread: the store file and the record's offset,
// and its grid row number (which names its page).
struct TMergeItem {
  std::string StoreFile;
  uint32_t Offset = 0;
  int Row = 0;
};

struct TMergeResult {
  bool Cancelled = false;
  bool Failed = false;
  std::string Message;  // why it failed
  std::string File;     // the merged document ("" when none was written)
  int Pages = 0;        // pages joined
};

// Reads the raw text of a message (on the job's thread, read-only); throws the store's error.
using TMergeTextReader = std::function<std::string(const TMergeItem& item)>;

// The merge job. Each item's message is rendered as the view shows it (RenderMessageText: all
// its texts, sanitized; its pictures written into folder as "m<row>-<name>"), after its
// mail-information table and closed by a centred rule; the pages are joined, in order, in one
// UTF-8 document written to folder + "mergedmails.htm" (replacing an older one). A message
// without text of its own adds no page. Progress through the sink ("Mail Merging"); the cancel
// token is checked at every message: a cancelled merge writes no result and leaves no picture
// behind, nor does a failed one. folder ends in '/' and should hold nothing but the merge: the
// merged page may read every file of it.
TMergeResult MergeMessages(const std::vector<TMergeItem>& items, const std::string& folder,
                           IJobSink& sink, const TMergeTextReader& readText);

}  // namespace corvana
