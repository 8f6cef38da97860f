#pragma once
// The recovery of a damaged store from the command line: "-recover FILE" scans FILE for the
// messages its index lists no more (every message with "-recoverall"; the chains of deleted
// messages too with "-deleted") and saves them into "-root DIR" as 0.eml, 1.eml, ... in list
// order, never over an existing file. It never opens the store the normal way, so it works on
// stores whose header or index is damaged. Progress goes through the sink (the terminal
// display), the summary to out, problems to err.
//
// Exit status: 0 every message found was saved whole (also when none was found); 1 no "-root",
// or the file cannot be read at all; 3 some message could not be saved or was saved only in
// part, or a read error ended the scan early; 130 cancelled (SIGINT or SIGTERM).
#include <iosfwd>

#include "platform/job.h"
#include "shell/commandline.h"

namespace corvana {

// True when the command line asks for a recovery ("-recover").
bool RecoverRequested(const TCommandLine& line);

// Runs the whole recovery on the calling thread.
int RunRecover(const TCommandLine& line, IJobSink& sink, std::ostream& out, std::ostream& err);

}  // namespace corvana
