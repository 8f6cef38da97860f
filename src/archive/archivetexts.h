#pragma once
// The English texts of the archive's progress, balloons and menus, built from counts in one
// place: the engine fills the progress data and these turn it into the lines the progress
// window shows (a window could build its own, in another language, from the same data).
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/job.h"

namespace corvana {

// "N mail(s) parsed (SIZE at RATE/s)"; the rate is left out when BytesPerSecond < 0.
std::string ParsedLine(int64_t messages, int64_t bytes, int64_t bytesPerSecond);
// "No new file added", "1 new file added (SIZE)", "N new files added (SIZE)".
std::string NewFilesLine(int64_t files, int64_t bytes);
// Line1 = the subject, Line2 = ParsedLine, Line3 = NewFilesLine, from the progress data.
void SetArchivingLines(TJobProgress& progress);
// The balloon of a folder whose messages are being archived.
std::string ArchivingBalloonText(int64_t messages);
// "Copying SOURCE at RATE/s".
std::string CopyingLine(const std::string& source, int64_t bytesPerSecond);
// "Delete Last Saved (N Files)".
std::string DeleteLastSavedCaption(size_t files);

}  // namespace corvana
