#pragma once
// What an archive on start from the command line prints when it ends, and its exit status.
#include <iosfwd>
#include <string>
#include <vector>

#include "archive/archiverun.h"
#include "platform/job.h"

namespace corvana {

class TMainCore;

// Prints the summary of an archive on start to out/err (notices go to the host) and gives the
// exit status: 0 done, 2 failed or stopped, 3 done with errors, 4 nothing to archive, 130 a
// signal ended it.
int ArchiveOnStartSummary(TMainCore& core, const TArchiveResult& result, bool signalled,
                          IJobSink& host, std::ostream& out, std::ostream& err);

// The entries of the error report as lines of text, one per entry.
std::vector<std::string> ReportEntriesAsText(const std::string& entries);

// Keeps a copy of the error report page in the data folder (the temporary folder is emptied at
// close); the copy's path, "" when none could be kept.
std::string KeepErrorReport(TMainCore& core, const std::string& report);

}  // namespace corvana
