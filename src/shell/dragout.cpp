/*
 * Gives dragged messages their file paths and later writes their raw texts there.
 * PrepareDragFolder supplies an emptied folder and DragFilePath a path in it, before there is a
 * file. TDragWriter keeps the items with one done flag each; WriteAll fetches texts through a
 * TStoreTextReader and sets the flags, which Written and RemoveWritten then rely on.
 */
#include "shell/dragout.h"

#include <algorithm>
#include <cstring>

#include <unistd.h>

#include "platform/error.h"
#include "platform/fsio.h"
#include "platform/tempfolder.h"
#include "store/dbxlists.h"
#include "store/dbxrecords.h"
#include "store/sources.h"

namespace corvana {

namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The number of characters (code points) of UTF-8 text.
int Utf8Length(std::string_view s) {
  return static_cast<int>(
      std::count_if(s.begin(), s.end(), [](char c) { return !IsContinuationByte(c); }));
}

// The first count characters of UTF-8 text (never a part of a sequence).
std::string_view Utf8Prefix(std::string_view s, int count) {
  size_t i = 0;
  for (int taken = 0; i < s.size() && taken < count; ++taken) {
    // Steps over the lead byte and then its continuation bytes, so a cut falls between characters.
    ++i;
    while (i < s.size() && IsContinuationByte(s[i])) ++i;
  }
  return s.substr(0, i);
}

}  // namespace

std::string DragFileName(std::string_view subject, uint32_t bodyOffset, int maxLength,
                         int ansiCodePage) {
  // Decoded first: the characters replaced are ASCII, which UTF-8 never uses inside a sequence,
  // while a trail byte of a double-byte page may look like one of them.
  std::string s = CodePageToUtf8(subject, ansiCodePage);
  // The unsigned cast keeps UTF-8 bytes from 0x80 up from counting as negative and being replaced
  // as control characters.
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 32 || std::strchr("\"*/:;<>?|", c)) c = '_';
  if (!s.empty() && s[0] == '.') s[0] = '_';
  std::replace(s.begin(), s.end(), '\\', '_');
  const std::string number = std::to_string(bodyOffset);
  // With maxLength 85 and offset 4096 the subject keeps at most 81 characters; a budget below zero
  // leaves only the number part.
  const int budget = std::max(0, maxLength - static_cast<int>(number.size()));
  const std::string name = std::string(Utf8Prefix(s, budget)) + " (" + number + ").eml";
  std::string out;
  out.reserve(name.size());
  // Each pair is consumed whole, so three spaces become two. Running over the finished name also
  // merges a subject's last space with the one before the bracket.
  for (size_t i = 0; i < name.size(); ++i) {
    out += name[i];
    if (name[i] == ' ' && i + 1 < name.size() && name[i + 1] == ' ') ++i;
  }
  return out;
}

std::string DragFilePath(const std::string& folder, std::string_view subject, uint32_t bodyOffset,
                         int ansiCodePage) {
  // The four characters of ".eml" are not counted, so a path cut to the budget has 104.
  const int maxLength = 100 - Utf8Length(folder + " ()");
  return folder + DragFileName(subject, bodyOffset, maxLength, ansiCodePage);
}

std::string PrepareDragFolder() {
  std::string base = TempFolder();
  if (!base.empty() && base.back() == '/') base.pop_back();
  const std::string folder = MakePrivateFolder(base, "drag");
  // Must come before the drag's files are written, since it would delete them too.
  EmptyFolder(folder);
  return folder;
}

// Defined here because destroying the map's unique_ptr needs the complete TMessageSource, which
// the header only forward-declares.
TStoreTextReader::TStoreTextReader() = default;
TStoreTextReader::~TStoreTextReader() = default;

std::string TStoreTextReader::Read(const std::string& storeFile, uint32_t offset) {
  std::unique_ptr<TMessageSource>& source = FSources[storeFile];
  if (!source) {
    // Stored in the map only after Open succeeds; if it throws, the entry stays null and the next
    // Read tries again.
    auto opened = std::make_unique<TMessageSource>();
    opened->SetFileName(storeFile);
    opened->Open();
    source = std::move(opened);
  }
  TCustomMessageRec* rec =
      source->Messages()
          ? FindWithChildren(*source->Messages(),
                             [offset](const TCustomMessageRec& m) { return m.Offset() == offset; })
          : nullptr;
  if (!rec) throw Exception("The message is no longer in its store file (" + storeFile + ")");
  return rec->Content();
}

TDragWriter::TDragWriter(std::vector<TDragItem> items, int ansiCodePage)
    : FItems(std::move(items)), FDone(FItems.size(), false), FCodePage(ansiCodePage) {}

std::vector<std::string> TDragWriter::Paths() const {
  std::vector<std::string> paths;
  for (const TDragItem& item : FItems) paths.push_back(item.Path);
  return paths;
}

bool TDragWriter::Written() const {
  // True for no items as well, so WriteAll returns before it would divide by n.
  return std::all_of(FDone.begin(), FDone.end(), [](bool done) { return done; });
}

void TDragWriter::RemoveWritten() {
  for (size_t k = 0; k < FItems.size(); ++k) {
    if (!FDone[k]) continue;
    ::unlink(FItems[k].Path.c_str());
    FDone[k] = false;
  }
}

void TDragWriter::WriteAll(IJobSink& sink) {
  if (Written()) return;
  TJobProgress progress;
  progress.Caption = " Preparing drag and drop... ";
  progress.Line1 = progress.Line2 = progress.Line3 = "---";
  progress.Visible = true;
  sink.Progress(progress);
  TStoreTextReader reader;
  const int n = static_cast<int>(FItems.size());
  progress.MessagesTotal = n;
  for (int k = 0; k < n; ++k) {
    const TDragItem& item = FItems[static_cast<size_t>(k)];
    progress.Subject = item.Subject;
    progress.Line1 = CodePageToUtf8(item.Subject, FCodePage);
    progress.Line2 = "Message " + std::to_string(k + 1) + " out of " + std::to_string(n);
    // Runs from 0 to below 1000, for example 333 for the second of three; the product is 64-bit so
    // that large counts cannot overflow.
    progress.Position = static_cast<int>(static_cast<int64_t>(k) * 1000 / n);
    progress.MessagesDone = k;
    sink.Progress(progress);
    if (FDone[static_cast<size_t>(k)]) continue;
    const std::string text =
        item.Recreated ? std::string() : reader.Read(item.StoreFile, item.Offset);
    if (int err = ReplaceFileContents(item.Path, text); err != 0)
      throw Exception("Cannot write " + item.Path + ": " + std::strerror(err));
    // Set only after a successful write, so a call after an exception resumes with the file that
    // failed.
    FDone[static_cast<size_t>(k)] = true;
  }
  progress.Caption = " Sending to destination, please wait... ";
  progress.Line1 = progress.Line2 = progress.Line3 = "---";
  progress.Subject.clear();
  progress.Position = 1000;
  progress.MessagesDone = n;
  sink.Progress(progress);
}

}  // namespace corvana
