/*
 * Builds the English progress, balloon and menu texts from plain counts. SetArchivingLines joins
 * the builders by writing the three lines back into the progress record it reads from, so the
 * counts must be filled in first.
 */
#include "archive/archivetexts.h"

#include "platform/formatsize.h"

namespace corvana {

std::string ParsedLine(int64_t messages, int64_t bytes, int64_t bytesPerSecond) {
  // A rate of 0 is still shown; only a negative one drops the " at .../s" part.
  const std::string speed = bytesPerSecond >= 0 ? " at " + FormatSize(bytesPerSecond) + "/s" : "";
  // Both 0 and 1 take the singular: "0 mail parsed".
  if (messages < 2)
    return std::to_string(messages) + " mail parsed ( " + FormatSize(bytes) + speed + ")";
  return std::to_string(messages) + " mails parsed (" + FormatSize(bytes) + speed + ")";
}

std::string NewFilesLine(int64_t files, int64_t bytes) {
  if (files == 0) return "No new file added";
  return std::to_string(files) + (files == 1 ? " new file added (" : " new files added (") +
         FormatSize(bytes) + ")";
}

void SetArchivingLines(TJobProgress& progress) {
  progress.Line1 = progress.Subject;
  progress.Line2 = ParsedLine(progress.MessagesDone, progress.BytesParsed, progress.BytesPerSecond);
  progress.Line3 = NewFilesLine(progress.FilesWritten, progress.BytesWritten);
}

std::string ArchivingBalloonText(int64_t messages) {
  return "Archiving " + std::to_string(messages) + " messages";
}

std::string CopyingLine(const std::string& source, int64_t bytesPerSecond) {
  return "Copying " + source + " at " + FormatSize(bytesPerSecond) + "/s";
}

std::string DeleteLastSavedCaption(size_t files) {
  return "Delete Last Saved (" + std::to_string(files) + " Files)";
}

}  // namespace corvana
