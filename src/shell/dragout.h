#pragma once
// Dragging messages out of the grid: each dragged message becomes one ".eml" file holding its
// raw text in a folder of the drag's own. The names are announced when the drag starts; the
// files are written only when the drop target asks for them (TDragWriter), so an abandoned drag
// writes nothing.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage.h"
#include "platform/job.h"

namespace corvana {

class TMessageSource;

// "%s (%d).eml" from the subject and the body offset: in the subject every character below 32
// and '"' '*' '/' ':' ';' '<' '>' '?' '|' become '_', a leading '.' becomes '_', then every '\'
// becomes '_'; the subject is cut to maxLength less the digits of the offset (characters), and
// each pair of spaces of the name is made one in one left-to-right pass. The subject is store
// text: it is decoded with ansiCodePage, so the name is UTF-8 for the file system.
std::string DragFileName(std::string_view subject, uint32_t bodyOffset, int maxLength,
                         int ansiCodePage);

// The path a dragged message is offered under: folder + DragFileName with the budget
// 100 - the length of (folder + " ()").
std::string DragFilePath(const std::string& folder, std::string_view subject, uint32_t bodyOffset,
                         int ansiCodePage);

// The drag's own subfolder of the temporary folder (TempFolder() + "drag/"), made private and
// emptied (links removed, never followed); call it at each new drag. Ends in '/'.
std::string PrepareDragFolder();

// Reads raw message texts from store files by record offset, read-only; each store file is
// opened once. Usable on any one thread at a time.
class TStoreTextReader {
public:
  TStoreTextReader();
  ~TStoreTextReader();
  TStoreTextReader(const TStoreTextReader&) = delete;
  TStoreTextReader& operator=(const TStoreTextReader&) = delete;
  // The raw text of the message record at offset; throws the store's errors, and an Exception
  // when no message of the file lies there.
  std::string Read(const std::string& storeFile, uint32_t offset);

private:
  std::map<std::string, std::unique_ptr<TMessageSource>> FSources;
};

// One dragged message: the path it is offered under, where its raw text comes from, and its
// subject (store text, shown while writing). A recreated message of a discussion has no text:
// its file is empty.
struct TDragItem {
  std::string Path;
  std::string StoreFile;
  uint32_t Offset = 0;
  bool Recreated = false;
  std::string Subject;
};

// Writes the files of one drag when the drop target asks for them (on the thread that asks,
// inside the drag loop). Writing is idempotent: a file written once is not written again.
class TDragWriter {
public:
  explicit TDragWriter(std::vector<TDragItem> items, int ansiCodePage = AnsiCodePage());
  const std::vector<TDragItem>& Items() const { return FItems; }
  // The announced paths, in order.
  std::vector<std::string> Paths() const;
  // True when every file has been written.
  bool Written() const;
  // Writes the files not written yet, the raw text byte for byte, reporting progress through
  // the sink. Throws the store's error for a message whose text cannot be read, or an Exception
  // for a file that cannot be written; the files written before stay (and count as written).
  void WriteAll(IJobSink& sink);
  // Removes the files this writer has written (a drag that ended without a drop); they count
  // as not written again.
  void RemoveWritten();

private:
  std::vector<TDragItem> FItems;
  std::vector<bool> FDone;
  int FCodePage;
};

}  // namespace corvana
