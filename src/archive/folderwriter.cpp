/*
 * Picks the folder writer for a save type and holds the helpers that writers share for names,
 * dates and line ends. The helpers keep no state, so the same input gives the same result on each
 * call.
 */
#include "archive/folderwriter.h"

#include "archive/naming.h"
#include "archive/savetypes.h"
#include "platform/codepage.h"
#include "store/dbxrecords.h"

namespace corvana {

// Made in their own files.
std::unique_ptr<TFolderWriter> MakeMboxFolderWriter(TArchiveWriter& writer,
                                                    TFolderWriteReport report,
                                                    TFolderWriteMode mode);
std::unique_ptr<TFolderWriter> MakeMaildirFolderWriter(TArchiveWriter& writer,
                                                       TFolderWriteReport report);

// The mode reaches the mbox writer only. Callers must be ready for a null result.
std::unique_ptr<TFolderWriter> MakeFolderWriter(uint8_t saveType, TArchiveWriter& writer,
                                                TFolderWriteReport report, TFolderWriteMode mode) {
  if (saveType == stMbox) return MakeMboxFolderWriter(writer, report, mode);
  if (saveType == stMaildir) return MakeMaildirFolderWriter(writer, report);
  return nullptr;
}

std::string FolderFileName(std::string_view ansiName, bool fileName) {
  std::string name = SanitizeUtf8(fileName ? std::string(ansiName) : AnsiToUtf8(ansiName));
  for (char& c : name)
    if (c == '\\') c = '_';
  while (!name.empty() && name.back() == ' ') name.pop_back();
  // Blanks go before the checks below, so " .. " is caught as ".." and "  .x" as a name with a
  // leading dot.
  size_t start = 0;
  while (start < name.size() && name[start] == ' ') ++start;
  name = name.substr(start);
  if (name.empty() || name == "." || name == "..") name = "_";
  // The name can't be empty here, so name[0] exists. ".cache" becomes "_cache", which keeps the
  // folder from being hidden.
  if (name[0] == '.') name[0] = '_';
  return name;
}

// A time of 0 means not set. The last fallback is a constant, not the current time, so names built
// from the date stay the same from run to run.
TDateTime RecordDate(const TCustomMessageRec& record) {
  if (record.Data.ReceivedTime != 0) return record.GetReceivedDate();
  if (record.Data.SentTime != 0) return record.GetSentDate();
  return EncodeDateTime(1970, 1, 1);
}

std::string WithLfLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly before an LF is dropped: "a\r\r\nb" becomes "a\r\nb".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

}  // namespace corvana
