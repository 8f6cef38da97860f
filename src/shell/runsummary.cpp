#include "shell/runsummary.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ostream>

#include "archive/archiveindex.h"
#include "platform/formatsize.h"
#include "platform/fsio.h"
#include "platform/text.h"
#include "shell/datafolder.h"
#include "shell/headlesshost.h"
#include "shell/maincore.h"

namespace corvana {

namespace {
bool FileOrFolderExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}
}  // namespace

// The entries of the error report as lines of text, one per entry, for when no report page
// could be kept: what was not archived is then said on the terminal.
std::vector<std::string> ReportEntriesAsText(const std::string& entries) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i] == '<') {
      const size_t end = entries.find('>', i);
      if (end == std::string::npos) break;
      std::string tag = entries.substr(i + 1, end - i - 1);
      tag = LowerAscii(tag);
      if (tag == "br") line += "; ";
      if (tag == "p" && !line.empty()) lines.push_back(std::move(line)), line.clear();
      i = end;
    } else if (entries[i] == '&') {
      static const std::pair<const char*, char> kEntities[] = {
          {"&quot;", '"'}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&#39;", '\''}};
      bool done = false;
      for (const auto& [name, c] : kEntities)
        if (entries.compare(i, std::strlen(name), name) == 0) {
          line += c;
          i += std::strlen(name) - 1;
          done = true;
          break;
        }
      if (!done) line += '&';
    } else {
      line += entries[i];
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// The error report lives in the temporary folder, which the close sequence empties: a copy is
// kept in the data folder (a build or portable copy) or the cache folder (an installed one).
std::string KeepErrorReport(TMainCore& core, const std::string& report) {
  if (report.empty() || !FileOrFolderExists(report)) return {};
  const std::string folder = ErrorReportFolder(core.ProgramPath(), core.DataFolder());
  // Without a writable folder there is nowhere to keep it: the page in the temporary folder is
  // gone once the program ends, so no path is given.
  if (folder.empty() || (folder == core.DataFolder() && core.ReadOnlyMode())) return {};
  std::string kept = folder + kKeptErrorReportName;
  // The report of the last run replaces the one before, whole or not at all.
  return CopyFile(report, kept, TOverwrite::Replace) == 0 ? kept : std::string();
}

int ArchiveOnStartSummary(TMainCore& core, const TArchiveResult& result, bool signalled,
                          IJobSink& host, std::ostream& out, std::ostream& err) {
  int status = 0;
  const std::string& errors = core.ArchiveErrors();
  if (!result.Started) {
    host.Notice(!result.Message.empty()
                    ? result.Message
                    : "Nothing to archive: open a folder list (-ff), an identity (-i) or a "
                      "store file (-mf, or a path)");
    status = signalled ? 130 : 4;
  } else {
    out << result.MessagesDone << (result.MessagesDone == 1 ? " mail" : " mails") << " handled, "
        << result.FilesWritten << (result.FilesWritten == 1 ? " new file" : " new files") << " ("
        << FormatSize(result.BytesWritten) << ")\n";
    for (const std::string& line : result.Skipped) out << "Skipped: " << TerminalText(line) << "\n";
    for (const std::string& line : result.Unlisted)
      out << "Archived without a folder record: " << TerminalText(line) << "\n";
    // The index of this run's root (the page the run showed), never a root remembered from
    // an earlier run, and only when it is an index page: a file of the user's own of that
    // name, left in place, is not shown as the index.
    if (!core.RunRoot().empty()) {
      const std::string& index = result.IndexPath;
      if (!index.empty() && TArchiveWriter::EntryKind(index) == ekRegular && IsIndexPage(index))
        out << "Archive index: " << index << "\n";
    }
    const bool withErrors = !errors.empty() || result.ErrorCount > 0 || !result.Skipped.empty();
    if (withErrors) {
      std::string report = KeepErrorReport(core, result.ReportPath);
      out << "Errors were reported: "
          << (report.empty() ? "(no report page could be kept)" : report) << "\n";
      // The cause of each entry on the terminal too: all of them when no page keeps them,
      // else the first ones and where the rest are.
      const std::vector<std::string> lines = ReportEntriesAsText(errors);
      const size_t shown = report.empty() ? lines.size() : std::min<size_t>(lines.size(), 20);
      for (size_t i = 0; i < shown; ++i) err << "Error report: " << TerminalText(lines[i]) << "\n";
      if (shown < lines.size())
        err << "\xE2\x80\xA6 and " << lines.size() - shown << " more, in " << report << "\n";
      else if (!report.empty() && shown > 0) err << "The error report: " << report << "\n";
    }
    // Only a signal is a cancellation; a run that stopped by itself (a question nobody can
    // answer) failed.
    if (signalled) {
      host.Notice("Cancelled");
      status = 130;
    } else if (result.Failed || result.Cancelled) {
      host.Notice(result.Message.empty()
                      ? std::string("The run stopped before its end: a question needed an "
                                    "answer and nobody can be asked")
                      : result.Message);
      status = 2;
    } else if (withErrors) {
      status = 3;
    }
  }
  return status;
}

}  // namespace corvana
